// What wakes the agent: signals only. Resume and a returning network come as
// signals (a logind of the test's own on a private bus, a reachability source
// of its own); the session bus is used only where there is one; a browser is
// started with one spawn, its argument whole.
#include "ConnectivityWatch.h"
#include "DesktopNotifications.h"
#include "ProcessLauncher.h"
#include "TestNotificationServer.h"
#include "TestSupport.h"

#include <QAbstractEventDispatcher>
#include <QDBusMessage>
#include <QFile>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Emits logind's PrepareForSleep from the test's connection that owns org.freedesktop.login1: true
// means going to sleep, false means resumed. An ASSERT here only returns from this helper, not
// from the calling test.
void SendPrepareForSleep(QDBusConnection& logind, bool bStarting)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << bStarting;
    ASSERT_TRUE(logind.send(signal));
}
} // namespace

// The watch must be woken only by signals: no timer on it or on any child. A resume must emit
// regained("resumed") and a return of reachability must emit "network reachable", each once.
TEST(ConnectivityWatch, ResumeAndNetworkReturnAreSignalsNotPolls)
{
    CTestSessionBus bus;
    ASSERT_TRUE(bus.IsRunning());
    QDBusConnection logind = bus.Connect(QStringLiteral("logind"));
    // The name is registered so that the PrepareForSleep signals come from a connection owning the
    // logind name on the private bus.
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    CReachabilitySource network;
    // The watch gets its own connection to the test bus and the test's reachability source, so
    // nothing it hears comes from the machine's real buses.
    CConnectivityWatch watch(bus.Connect(QStringLiteral("agent")), &network);
    EXPECT_TRUE(watch.WatchesSleep());
    // Nothing of its own wakes it up.
    EXPECT_TRUE(QAbstractEventDispatcher::instance()->registeredTimers(&watch).isEmpty());
    // Children are checked as well, since a timer owned by a helper object would wake the watch
    // just the same.
    for (QObject* pChild : watch.findChildren<QObject*>())
        EXPECT_TRUE(QAbstractEventDispatcher::instance()->registeredTimers(pChild).isEmpty());

    QStringList reasons;
    QObject::connect(&watch, &CConnectivityWatch::regained, [&](const QString& strWhy) { reasons << strWhy; });
    // Only the false (resume) signal may add a reason; the exact list compared at the end proves
    // this one added none.
    SendPrepareForSleep(logind, true); // going to sleep: nothing to do
    SendPrepareForSleep(logind, false);
    // The bus signal is delivered through the event loop, so the test waits for it; the
    // reachability emits below are expected to be handled before the comparison runs.
    ASSERT_TRUE(WaitUntil([&] { return !reasons.isEmpty(); }));
    // Losing the network adds nothing; only changed(true) adds a reason.
    emit network.changed(false);
    emit network.changed(true);
    EXPECT_EQ(reasons, (QStringList {QStringLiteral("resumed"), QStringLiteral("network reachable")}));
}

// SessionBusAddress prefers DBUS_SESSION_BUS_ADDRESS. Without it, a "bus" socket in
// XDG_RUNTIME_DIR gives "unix:path=<dir>/bus". If neither is available, the result is empty.
TEST(SessionBus, OnlyABusThatIsThereIsUsed)
{
    CTestEnvironment env;
    const QString strRuntime = env.Dir() + QStringLiteral("/runtime");
    ASSERT_EQ(::mkdir(QFile::encodeName(strRuntime).constData(), 0700), 0);
    const QString strEmptyRuntime = env.Dir() + QStringLiteral("/empty-runtime");
    ASSERT_EQ(::mkdir(QFile::encodeName(strEmptyRuntime).constData(), 0700), 0);
    // A bus socket in the runtime directory, as a user session has one.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(strRuntime + QStringLiteral("/bus"));
    // address was zero-initialised, so copying at most size - 1 bytes leaves sun_path
    // NUL-terminated.
    std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The first row keeps the set address although a socket also exists, so the variable takes
    // priority over the directory.
    const struct {
        const char* pszName;
        QString strAddress;
        QString strRuntime;
        QString strExpected;
    } rows[] = {
        {"address set", QStringLiteral("unix:path=/run/user/1000/bus"), strRuntime, QStringLiteral("unix:path=/run/user/1000/bus")},
        {"socket in the runtime directory", QString(), strRuntime, QStringLiteral("unix:path=") + strRuntime + QStringLiteral("/bus")},
        {"neither", QString(), strEmptyRuntime, QString()},
        {"no runtime directory either", QString(), QString(), QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszName);
        // A fresh environment per row means only that row's variables are seen, never those of the
        // process running the tests.
        QProcessEnvironment environment;
        if (!row.strAddress.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), row.strAddress);
        if (!row.strRuntime.isEmpty())
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), row.strRuntime);
        EXPECT_EQ(SessionBusAddress(environment), row.strExpected);
    }
    ::close(fd);

    // Without a bus the notifier does not even try: no connection, no bus
    // daemon started for it, no notification.
    env.Set("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    // Unset in the real process environment too, so no address is inherited from whatever runs the
    // tests.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The runtime directory now holds no socket, so the fallback finds nothing either.
    env.Set("XDG_RUNTIME_DIR", strEmptyRuntime.toUtf8());
    CDesktopNotifications::UseBus(QDBusConnection(QString()));
    CDesktopNotifications notifications;
    // Notify fails rather than connecting or starting a bus daemon.
    EXPECT_FALSE(notifications.Notify(SDesktopNotification()));
}

// StartDetachedProcess returns 0 on success and the errno value when the program cannot be
// started. It must hand each argument to the program as one argv entry, with no shell splitting.
TEST(ProcessLauncher, TheArgumentArrivesWholeAndFailuresCarryTheirCode)
{
    CTestEnvironment env;
    const QString strOut = env.Dir() + QStringLiteral("/out with blanks.txt");
    // Full of shell syntax: if it passed through a shell, $(touch x) would create x in env.Dir(),
    // the working directory.
    const QString strArgument = QStringLiteral("a b; $(touch x) 'q' \"d\" `e` | f > g");
    // "sh" fills $0, so the argument becomes $1 and the output path, blanks included, becomes $2;
    // printf writes $1 byte for byte.
    ASSERT_EQ(StartDetachedProcess(QStringLiteral("/bin/sh"),
                                   {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" > \"$2\""), QStringLiteral("sh"), strArgument, strOut},
                                   env.Dir()),
              0u);
    // The child is detached, so poll until the file holds exactly the argument's bytes.
    ASSERT_TRUE(WaitUntil([&] {
        QFile file(strOut);
        return file.open(QIODevice::ReadOnly) && file.readAll() == strArgument.toUtf8();
    }));
    // No x file proves the command substitution never ran.
    EXPECT_FALSE(QFile::exists(env.Dir() + QStringLiteral("/x")));

    // The missing program's ENOENT comes back to the caller as the return value, not from a child
    // that has already gone.
    EXPECT_EQ(StartDetachedProcess(env.Dir() + QStringLiteral("/missing"), {}, env.Dir()), DWORD(ENOENT));
    const QString strNotExecutable = env.Dir() + QStringLiteral("/not-executable");
    {
        QFile file(strNotExecutable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
    }
    ::chmod(QFile::encodeName(strNotExecutable).constData(), 0644);
    EXPECT_EQ(StartDetachedProcess(strNotExecutable, {}, env.Dir()), DWORD(EACCES));
}
