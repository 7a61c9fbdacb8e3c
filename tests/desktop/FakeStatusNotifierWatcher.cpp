/*
 * Serves a StatusNotifierWatcher from a worker thread. CWatcherOnBus creates the watcher, moves it
 * to its own QThread and exports it on a named session-bus connection. The watcher appends each
 * registering item to a mutex-guarded list that the test thread reads. Registration and teardown
 * run on the watcher's thread through blocking queued calls, so the constructor and destructor
 * return only once those steps are done.
 */
#include "FakeStatusNotifierWatcher.h"

#include <QMutexLocker>

namespace {
const char* const c_szService = "org.kde.StatusNotifierWatcher";
const char* const c_szPath = "/StatusNotifierWatcher";
} // namespace

QStringList CFakeStatusNotifierWatcher::RegisteredStatusNotifierItems() const
{
    QMutexLocker lock(&m_mutex);
    return m_items;
}

void CFakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& strService, const QDBusMessage& message)
{
    // An item names its bus name, or only its object path on the caller's.
    const QString strItem = strService.startsWith(QLatin1Char('/')) ? message.service() + strService : strService;
    QMutexLocker lock(&m_mutex);
    m_items << strItem;
}

CWatcherOnBus::CWatcherOnBus()
    : m_pWatcher(new CFakeStatusNotifierWatcher)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-status-notifier-watcher")))
{
    // The thread must already run, or the blocking call below would never be served.
    m_thread.start();
    m_pWatcher->moveToThread(&m_thread);
    // Without a bus, m_bRunning stays false.
    if (!m_bus.isConnected())
        return;
    // Registered from the watcher's own thread, where its calls are served.
    QMetaObject::invokeMethod(m_pWatcher, [this] {
        m_bRunning = m_bus.registerObject(QString::fromLatin1(c_szPath), m_pWatcher,
                                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
            && m_bus.registerService(QString::fromLatin1(c_szService));
    }, Qt::BlockingQueuedConnection);
}

CWatcherOnBus::~CWatcherOnBus()
{
    if (m_bus.isConnected()) {
        QMetaObject::invokeMethod(m_pWatcher, [this] {
            m_bus.unregisterService(QString::fromLatin1(c_szService));
            m_bus.unregisterObject(QString::fromLatin1(c_szPath));
        }, Qt::BlockingQueuedConnection);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-status-notifier-watcher"));
    m_thread.quit();
    m_thread.wait();
    // Deleted only after its thread has ended, so no call is being served on it.
    delete m_pWatcher;
}
