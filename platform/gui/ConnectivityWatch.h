#pragma once
// Tells when a connection attempt is worth making at once, without ever
// waking up on its own: the machine resumed from suspend (logind's
// PrepareForSleep(false) on the system bus), or the network became reachable
// again (Qt's network information, where a backend loads). Where neither is
// there, nothing is told: the keepalive and the reconnect backoff recover.
#include <QDBusConnection>
#include <QObject>

// Where reachability comes from: Qt's network information by default; tests
// give a source of their own.
class CReachabilitySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Qt's network information, when a backend with reachability loads; null otherwise.
    static CReachabilitySource* FromNetworkInformation(QObject* pParent);

signals:
    void changed(bool bReachable);
};

class CConnectivityWatch : public QObject {
    Q_OBJECT
public:
    // The system bus and Qt's network information.
    explicit CConnectivityWatch(QObject* pParent = nullptr);
    // A bus that carries logind's signals (a test's private one) and a
    // reachability source (may be null).
    CConnectivityWatch(const QDBusConnection& systemBus, CReachabilitySource* pReachability, QObject* pParent = nullptr);

    // Whether logind's signal is listened to.
    bool WatchesSleep() const { return m_bWatchesSleep; }

signals:
    // The reason, for the trace: "network reachable" or "resumed".
    void regained(const QString& strWhy);

private slots:
    void OnPrepareForSleep(bool bStarting);

private:
    void Watch(const QDBusConnection& systemBus, CReachabilitySource* pReachability);

    bool m_bWatchesSleep = false;
};
