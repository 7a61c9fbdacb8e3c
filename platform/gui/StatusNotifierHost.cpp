/*
 * Reports a StatusNotifierItem host as present only when the session bus is connected, the
 * watcher's name is owned, and the watcher's IsStatusNotifierHostRegistered property reads true
 * through the standard Properties Get call.
 */
#include "StatusNotifierHost.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace {
const char* const c_szWatcherService = "org.kde.StatusNotifierWatcher";
const char* const c_szWatcherPath = "/StatusNotifierWatcher";
// A watcher answers at once or not at all; the desktop must not wait on it.
constexpr int c_nAnswerMs = 2000;
} // namespace

bool IsStatusNotifierHostRegistered(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface* pBusInterface = bus.interface();
    if (!pBusInterface || !pBusInterface->isServiceRegistered(QString::fromLatin1(c_szWatcherService)).value())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(c_szWatcherService), QString::fromLatin1(c_szWatcherPath),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QString::fromLatin1(c_szWatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
    // The call blocks for at most c_nAnswerMs; a timeout or an error reply leaves the reply
    // invalid, which counts as no host.
    const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, c_nAnswerMs);
    return reply.isValid() && reply.value().variant().toBool();
}
