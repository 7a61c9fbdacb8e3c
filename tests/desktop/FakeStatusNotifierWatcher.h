#pragma once
// A StatusNotifierItem watcher on the session bus, as desktop panels run it,
// that says a host is registered and keeps the items that register (its
// signals are left out: the toolkit's item does not need them). It lives
// in a thread of its own: the toolkit asks it with blocking calls from the
// thread the tests run on.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

class CFakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
public:
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }
    QStringList RegisteredStatusNotifierItems() const;

public slots:
    void RegisterStatusNotifierItem(const QString& strService, const QDBusMessage& message);
    void RegisterStatusNotifierHost(const QString& strService) {}

private:
    mutable QMutex m_mutex;
    QStringList m_items; // "bus name" or "bus name/object path"
};

// Runs the watcher on its own connection and thread while it lives.
class CWatcherOnBus {
public:
    CWatcherOnBus();
    ~CWatcherOnBus();
    // False when there is no session bus or the name is taken.
    bool IsRunning() const { return m_bRunning; }
    // The items registered so far, oldest first.
    QStringList Items() const { return m_pWatcher->RegisteredStatusNotifierItems(); }

private:
    QThread m_thread;
    CFakeStatusNotifierWatcher* m_pWatcher;
    QDBusConnection m_bus;
    bool m_bRunning = false;
};
