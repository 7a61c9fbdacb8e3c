/*
 * Starts a private dbus-daemon from a generated config and opens named connections to it. The
 * notification server registers on such a connection under the standard notification path and
 * name. It records Notify and CloseNotification calls, can hold back its D-Bus replies, and emits
 * ActionInvoked to play a user's click. The bus destructor drops its connections before it
 * terminates the daemon.
 */
#include "TestNotificationServer.h"

#include <QTimer>

#include <QDBusMessage>
#include <QFile>

CTestSessionBus::CTestSessionBus()
{
    // No service directories: nothing on this bus is started on demand.
    const QString strConfig = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile config(strConfig);
    if (!config.open(QIODevice::WriteOnly))
        return;
    // The policy lets any name be owned and any message be sent. %1 is the path of a socket file
    // named "bus" in m_dir.
    config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig>\n"
                                "  <type>session</type>\n"
                                "  <listen>unix:path=%1</listen>\n"
                                "  <auth>EXTERNAL</auth>\n"
                                "  <policy context=\"default\">\n"
                                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                "    <allow eavesdrop=\"true\"/>\n"
                                "    <allow own=\"*\"/>\n"
                                "  </policy>\n"
                                "</busconfig>\n")
                     .arg(m_dir.filePath(QStringLiteral("bus")))
                     .toUtf8());
    config.close();
    // --nofork keeps the daemon as the child process, and --print-address=1 writes its address to
    // standard output.
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + strConfig,
                                                   QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(10000))
        return;
    // The address line is the daemon's sign that it listens.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
    }
    m_strAddress = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

CTestSessionBus::~CTestSessionBus()
{
    // The connections are dropped before the daemon is terminated.
    for (const QString& strName : m_connections)
        QDBusConnection::disconnectFromBus(strName);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(10000);
    }
}

QDBusConnection CTestSessionBus::Connect(const QString& strName)
{
    m_connections << strName;
    // The name is kept so the destructor can disconnect it. Qt returns the existing connection for
    // a name that is already in use.
    return QDBusConnection::connectToBus(m_strAddress, strName);
}

bool CTestNotificationServer::Register(const QDBusConnection& connection)
{
    m_bus = connection;
    // ExportAllSlots exposes the object's public slots as D-Bus methods. Returns true only when
    // both the object and the service name register.
    return m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots)
        && m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

void CTestNotificationServer::InvokeAction(uint nId, const QString& strKey)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    // ActionInvoked carries the notification id, then the action key.
    signal << nId << strKey;
    m_bus.send(signal);
}

uint CTestNotificationServer::Notify(const QString& strAppName, uint nReplacesId, const QString& strIcon,
                                     const QString& strSummary, const QString& strBody, const QStringList& actions,
                                     const QVariantMap& hints, int nTimeout)
{
    // Ids increase by one per call, and the call is recorded before any reply goes out.
    const uint nId = m_nNextId++;
    m_calls.push_back({strAppName, nReplacesId, strIcon, strSummary, strBody, actions, hints, nTimeout, nId});
    // The delay applies only to calls made over D-Bus. With setDelayedReply, Qt does not send the
    // return value, so the timer sends the reply built from this message.
    if (m_nReplyDelayMs > 0 && calledFromDBus()) {
        setDelayedReply(true);
        const QDBusMessage reply = message().createReply(nId);
        QDBusConnection bus = connection();
        QTimer::singleShot(m_nReplyDelayMs, this, [this, bus, reply]() mutable {
            bus.send(reply);
            ++m_nRepliesSent;
        });
        return nId;
    }
    // m_nRepliesSent counts replies actually sent, which lets a test tell when a delayed reply has
    // gone out.
    ++m_nRepliesSent;
    return nId;
}

void CTestNotificationServer::CloseNotification(uint nId)
{
    m_closed.push_back(nId);
}

QStringList CTestNotificationServer::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

// The return value and the three out parameters become the D-Bus reply: name, vendor, version,
// spec version.
QString CTestNotificationServer::GetServerInformation(QString& strVendor, QString& strVersion, QString& strSpecVersion)
{
    strVendor = QStringLiteral("vedavadod tests");
    strVersion = QStringLiteral("1");
    strSpecVersion = QStringLiteral("1.2");
    return QStringLiteral("recording notification server");
}
