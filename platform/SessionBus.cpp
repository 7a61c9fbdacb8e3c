/*
 * Finds the session bus address from the environment; KeepSessionBusFromStarting uses the same
 * lookup to decide whether to point DBUS_SESSION_BUS_ADDRESS at an address that can never be
 * reached.
 */
#include "SessionBus.h"

#include <QFile>

#include <cstdlib>
#include <sys/stat.h>

namespace {
// Below a character device no path can ever be made.
const char* const c_szNoBusAddress = "unix:path=/dev/null/vedavadod-no-session-bus";
} // namespace

QString SessionBusAddress(const QProcessEnvironment& environment)
{
    const QString strAddress = environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (!strAddress.isEmpty())
        return strAddress;
    const QString strRuntime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (strRuntime.isEmpty())
        return QString();
    const QString strSocket = strRuntime + QStringLiteral("/bus");
    struct stat st {};
    // lstat does not follow links, so only an actual socket named "bus" counts, not a link to one.
    if (::lstat(QFile::encodeName(strSocket).constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return QString();
    return QStringLiteral("unix:path=") + strSocket;
}

void KeepSessionBusFromStarting()
{
    if (SessionBusAddress(QProcessEnvironment::systemEnvironment()).isEmpty())
        ::setenv("DBUS_SESSION_BUS_ADDRESS", c_szNoBusAddress, 1);
}
