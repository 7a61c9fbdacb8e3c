// The agent on the desktops people run: without any session bus it starts
// no bus daemon of its own, and in a Wayland session it runs on Qt's Wayland
// plugin.
#include "AgentProcess.h"
#include "DevServer.h"
#include "ScrambledPassword.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <csignal>
#include <set>

namespace {

// A display server (Xvfb, a Wayland compositor) for the length of a test.
class CServerProcess {
public:
    ~CServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess m_process;
};

// Starts Xvfb on a free display; its name (":N"), or empty when it did not start.
QString StartXvfb(CServerProcess& xvfb)
{
    xvfb.m_process.setProcessChannelMode(QProcess::SeparateChannels);
    xvfb.m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                  QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                                  QStringLiteral("tcp")});
    if (!xvfb.m_process.waitForStarted() || !WaitUntil([&] { return xvfb.m_process.canReadLine(); }, 10000))
        return QString();
    return QLatin1Char(':') + QString::fromLatin1(xvfb.m_process.readLine().trimmed());
}

// The processes of a bus daemon (or its launcher) whose environment names
// strDisplay: the ones a process on that display would have started.
std::set<qint64> BusDaemonsOn(const QString& strDisplay)
{
    std::set<qint64> pids;
    const QByteArray needle = "DISPLAY=" + strDisplay.toUtf8() + '\0';
    for (const QString& strPid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool bNumber = false;
        const qint64 nPid = strPid.toLongLong(&bNumber);
        if (!bNumber)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(nPid));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name != "dbus-daemon" && name != "dbus-launch")
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(nPid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().contains(needle))
            pids.insert(nPid);
    }
    return pids;
}

} // namespace

// The D-Bus library starts a bus daemon on the X display when a process asks
// for a session bus that is not there; nothing in the agent may ask so.
TEST(DesktopSession, NoBusDaemonIsStartedWithoutASessionBus)
{
    CTestEnvironment env; // its runtime directory has no "bus" socket
    CDevServer server;
    ASSERT_TRUE(server.Start({QStringLiteral("--account"), QStringLiteral("4711:secret")})) << server.StartError().toStdString();
    server.ProvisionAmpServer();
    ASSERT_EQ(ImportReg(env.Dir(), ServiceUrlsReg()), 0);
    ASSERT_TRUE(AddPsn(QStringLiteral("4711"))); // no first-start wizard before the login

    CServerProcess xvfb;
    const QString strDisplay = StartXvfb(xvfb);
    ASSERT_FALSE(strDisplay.isEmpty()) << "Xvfb did not start (scripts/setup installs it)";

    QProcess agent;
    StartAgent(agent, {QStringLiteral("4711"), QStringLiteral("secret")}, true, [&](QProcessEnvironment& environment) {
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("DISPLAY"), strDisplay);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    });
    QString strErr;
    ASSERT_TRUE(WaitForStderr(agent, strErr, QStringLiteral("AMP login result 0"))) << strErr.toStdString();
    ::kill(static_cast<pid_t>(agent.processId()), SIGTERM);
    ASSERT_TRUE(agent.waitForFinished(15000));
    EXPECT_EQ(agent.exitCode(), 0);

    const std::set<qint64> started = BusDaemonsOn(strDisplay);
    for (qint64 nPid : started)
        ::kill(static_cast<pid_t>(nPid), SIGTERM);
    EXPECT_TRUE(started.empty()) << started.size() << " bus processes were started on " << strDisplay.toStdString();
}

// Under a Wayland compositor the agent logs in with its saved login, and
// without one it opens the login dialog; either way a terminate signal ends
// it cleanly. The compositor runs on a virtual X display, which gives it a
// seat: Qt 6.4's Wayland plugin crashes painting a text field under a
// compositor without one (weston's headless backend), as no desktop is.
TEST(DesktopSession, RunsInAWaylandSession)
{
    const QString strWeston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (strWeston.isEmpty())
        GTEST_SKIP() << "weston is not installed: the Wayland session cannot be tried here";

    CTestEnvironment env;
    CDevServer server;
    ASSERT_TRUE(server.Start({QStringLiteral("--account"), QStringLiteral("4711:secret")})) << server.StartError().toStdString();
    server.ProvisionAmpServer();
    ASSERT_EQ(ImportReg(env.Dir(), ServiceUrlsReg()), 0);
    ASSERT_TRUE(AddPsn(QStringLiteral("4711")));
    ASSERT_TRUE(SaveLogin(QStringLiteral("4711"), CScrambledPassword(QByteArray("secret")).Text()));

    CServerProcess xvfb;
    const QString strDisplay = StartXvfb(xvfb);
    ASSERT_FALSE(strDisplay.isEmpty()) << "Xvfb did not start (scripts/setup installs it)";
    const QString strSocket = QStringLiteral("vedavadod-test-wayland");
    CServerProcess weston;
    QProcessEnvironment westonEnv = QProcessEnvironment::systemEnvironment();
    westonEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), env.RuntimeDir());
    westonEnv.insert(QStringLiteral("DISPLAY"), strDisplay);
    weston.m_process.setProcessEnvironment(westonEnv);
    weston.m_process.setProcessChannelMode(QProcess::MergedChannels);
    weston.m_process.start(strWeston, {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--socket=") + strSocket,
                                       QStringLiteral("--idle-time=0")});
    const QString strSocketPath = env.RuntimeDir() + QLatin1Char('/') + strSocket;
    if (!WaitUntil([&] { return QFileInfo::exists(strSocketPath) || weston.m_process.state() == QProcess::NotRunning; }, 15000)
        || !QFileInfo::exists(strSocketPath))
        GTEST_SKIP() << "weston could not run here: " << weston.m_process.readAll().toStdString();

    const auto onWayland = [&](QProcessEnvironment& environment) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), strSocket);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    };
    const auto endAgent = [](QProcess& agent, QString& strErr) {
        ::kill(static_cast<pid_t>(agent.processId()), SIGTERM);
        ASSERT_TRUE(agent.waitForFinished(20000));
        strErr += QString::fromUtf8(agent.readAllStandardError());
        EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(agent.exitCode(), 0) << strErr.toStdString();
        EXPECT_FALSE(strErr.contains(QStringLiteral("platform plugin"))) << strErr.toStdString();
    };

    {
        QProcess agent;
        StartAgent(agent, {}, false, onWayland);
        QString strErr;
        ASSERT_TRUE(WaitForStderr(agent, strErr, QStringLiteral("AMP login result 0"), 20000)) << strErr.toStdString();
        endAgent(agent, strErr);
        EXPECT_TRUE(strErr.contains(QStringLiteral("AMP logout result 0"))) << strErr.toStdString();
    }
    ASSERT_TRUE(DeleteSavedPassword());
    {
        QProcess agent;
        StartAgent(agent, {}, false, onWayland);
        QString strErr;
        ASSERT_TRUE(WaitForStderr(agent, strErr, QStringLiteral("login dialog"), 20000)) << strErr.toStdString();
        endAgent(agent, strErr);
    }
}
