/*
 * Sends notifications to the freedesktop notification server and relays its ActionInvoked and
 * NotificationClosed signals as Qt signals. The bus is settled once, in the constructor: the name
 * UseBus stored, else the session bus. A notifier that finds no bus makes every later call do
 * nothing. Notify hands back the server's id through a callback when the reply arrives, and the
 * relayed signals and Close refer to that id.
 */
#include "DesktopNotifications.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcessEnvironment>


namespace {

const char* const c_szService = "org.freedesktop.Notifications";
const char* const c_szPath = "/org/freedesktop/Notifications";
const char* const c_szInterface = "org.freedesktop.Notifications";

// Serialises UseBus's write of g_strBusName with the constructors' reads of it.
QMutex g_busMutex;
QString g_strBusName; // empty: the session bus

QDBusConnection ChosenBus()
{
    QMutexLocker lock(&g_busMutex);
    if (!g_strBusName.isEmpty())
        return QDBusConnection(g_strBusName);
    // Only a bus that is there: asking for "the session bus" without one
    // would start a bus daemon on the display, which outlives nothing useful.
    const QString strAddress = SessionBusAddress(QProcessEnvironment::systemEnvironment());
    if (strAddress.isEmpty())
        return QDBusConnection(QString());
    // With the variable set, Qt's own session bus connection serves. Otherwise the found address
    // is connected under a fixed connection name, which later calls get back rather than opening
    // another.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(strAddress, QStringLiteral("vedavadod-session"));
}

} // namespace

void CDesktopNotifications::UseBus(const QDBusConnection& connection)
{
    QMutexLocker lock(&g_busMutex);
    // Only the name is kept: later constructors reopen the connection by it, while existing
    // notifiers keep the bus they already hold.
    g_strBusName = connection.isConnected() ? connection.name() : QString();
}

CDesktopNotifications::CDesktopNotifications(QObject* pParent)
    : QObject(pParent), m_bus(ChosenBus())
{
    if (!m_bus.isConnected())
        return;
    const QString strService = QString::fromLatin1(c_szService);
    const QString strPath = QString::fromLatin1(c_szPath);
    const QString strInterface = QString::fromLatin1(c_szInterface);
    m_bus.connect(strService, strPath, strInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(OnActionInvoked(uint, QString)));
    m_bus.connect(strService, strPath, strInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(OnNotificationClosed(uint, uint)));
}

BOOL CDesktopNotifications::Notify(const SDesktopNotification& notification, std::function<void(UINT nId)> fnShown)
{
    if (!m_bus.isConnected())
        return FALSE;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(c_szService), QString::fromLatin1(c_szPath),
                                                       QString::fromLatin1(c_szInterface), QStringLiteral("Notify"));
    // No bus activation: a desktop without a notification server stays without one.
    call.setAutoStartService(false);
    // The standard Notify arguments in order: replaces_id 0 asks for a new notification, and an
    // expire timeout of -1 leaves the duration to the server.
    call << notification.strAppName << uint(0) << notification.strIcon << notification.strSummary
         << notification.strBody << notification.actions << notification.hints << int(-1);
    // The server's answer names the notification; however late it comes
    // (a busy desktop), a click is matched by that id, so no time limit.
    constexpr int c_nNoTimeout = 0x7fffffff;
    // The watcher is parented to this notifier, so if the notifier is deleted first the watcher
    // goes with it and fnShown is never called.
    auto* pWatcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, c_nNoTimeout), this);
    connect(pWatcher, &QDBusPendingCallWatcher::finished, this,
            [fnShown = std::move(fnShown)](QDBusPendingCallWatcher* pCall) {
                const QDBusPendingReply<uint> reply = *pCall;
                pCall->deleteLater();
                if (fnShown)
                    fnShown(reply.isValid() ? reply.value() : 0);
            });
    return TRUE;
}

void CDesktopNotifications::OnActionInvoked(uint nId, const QString& strActionKey)
{
    emit actionInvoked(nId, strActionKey);
}

void CDesktopNotifications::OnNotificationClosed(uint nId, uint nReason)
{
    emit notificationClosed(nId, nReason);
}

void CDesktopNotifications::Close(UINT nId)
{
    // 0 is what fnShown reports when nothing was shown, so there is nothing to withdraw; send
    // waits for no reply.
    if (!m_bus.isConnected() || nId == 0)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(c_szService), QString::fromLatin1(c_szPath),
                                                       QString::fromLatin1(c_szInterface), QStringLiteral("CloseNotification"));
    call.setAutoStartService(false);
    call << nId;
    m_bus.send(call);
}

namespace {
// (iiibiiay): width, height, row stride, alpha, bits per sample, channels, bytes.
struct SNotificationImage {
    QImage image;
};

QDBusArgument& operator<<(QDBusArgument& argument, const SNotificationImage& value)
{
    // Converting to RGBA8888 makes the fixed 8 bits and 4 channels true for any input; rows go out
    // with Qt's stride, so a 2×2 image gives stride 8 and 16 bytes.
    const QImage rgba = value.image.convertToFormat(QImage::Format_RGBA8888);
    argument.beginStructure();
    argument << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes());
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SNotificationImage&)
{
    return argument;
}
} // namespace

Q_DECLARE_METATYPE(SNotificationImage)

QVariant NotificationImageHint(const QImage& image)
{
    // The static registers the D-Bus marshalling once, on the first call, before any hint value is
    // built.
    static const QMetaType s_type = qDBusRegisterMetaType<SNotificationImage>();
    Q_UNUSED(s_type);
    return QVariant::fromValue(SNotificationImage {image});
}

QString NotificationBodyText(const QString& strPlain)
{
    // Escapes &, <, > and quotes, so "a<b" reaches the server as "a&lt;b" and shows literally.
    return strPlain.toHtmlEscaped();
}
