#pragma once
// A private session bus (a dbus-daemon of its own, no services to start) and
// a notification server on it that records every call and can activate a
// notification's action, as a user's click would.
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <vector>

class CTestSessionBus {
public:
    CTestSessionBus();
    ~CTestSessionBus();
    bool IsRunning() const { return !m_strAddress.isEmpty(); }
    QString Address() const { return m_strAddress; }
    // A new connection to the bus under a name of its own.
    QDBusConnection Connect(const QString& strName);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_strAddress;
    QStringList m_connections;
};

struct SNotifyCall {
    QString strAppName;
    uint nReplacesId = 0;
    QString strIcon;
    QString strSummary;
    QString strBody;
    QStringList actions;
    QVariantMap hints;
    int nTimeout = 0;
    uint nId = 0; // what the server answered
};

class CTestNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Owns org.freedesktop.Notifications on connection; false when it could not.
    bool Register(const QDBusConnection& connection);

    std::vector<SNotifyCall> m_calls;
    // Answers Notify this late (0: at once), as a busy server does.
    int m_nReplyDelayMs = 0;
    // Answers to Notify sent so far.
    size_t m_nRepliesSent = 0;
    // Notifications withdrawn by CloseNotification, in order.
    std::vector<uint> m_closed;

    // Sends ActionInvoked for a notification, as a click does.
    void InvokeAction(uint nId, const QString& strKey);

public slots:
    uint Notify(const QString& strAppName, uint nReplacesId, const QString& strIcon, const QString& strSummary,
                const QString& strBody, const QStringList& actions, const QVariantMap& hints, int nTimeout);
    void CloseNotification(uint nId);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& strVendor, QString& strVersion, QString& strSpecVersion);

private:
    QDBusConnection m_bus{QString()};
    uint m_nNextId = 1;
};
