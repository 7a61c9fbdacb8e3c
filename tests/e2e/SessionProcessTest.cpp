#include "AgentProcess.h"
#include "DevServer.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <csignal>

// The command-line login end to end: the password leaves the visible command
// line at once, the agent logs in and receives a push, and SIGTERM logs out
// before the process ends.
TEST(AgentProcess, CommandLineLoginAndLogoutOnSigterm)
{
    CTestEnvironment env;
    CDevServer server;
    ASSERT_TRUE(server.Start({QStringLiteral("--account"), QStringLiteral("4711:top secret")})) << server.StartError().toStdString();
    server.ProvisionAmpServer();
    ASSERT_EQ(ImportReg(env.Dir(), ServiceUrlsReg()), 0);

    // A PSN is known: no first-start wizard comes before the login.
    ASSERT_TRUE(AddPsn(QStringLiteral("4711")));
    QProcess agent;
    StartAgent(agent, {QStringLiteral("4711"), QStringLiteral("top"), QStringLiteral("secret")});
    QString strErr;
    ASSERT_TRUE(WaitForStderr(agent, strErr, QStringLiteral("AMP login result 0"))) << strErr.toStdString();

    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(agent.processId()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    // Without the program's path, which may itself contain such words.
    const QByteArray all = cmdline.readAll();
    const QByteArray args = all.mid(all.indexOf('\0'));
    EXPECT_TRUE(args.contains("4711"));
    EXPECT_FALSE(args.contains("top"));
    EXPECT_FALSE(args.contains("secret"));

    // No browser is registered: the push is kept in the inbox and reported.
    ASSERT_EQ(server.Push(QStringLiteral("4711"), QStringLiteral("Hello"), QByteArray("<wml/>")), 200);
    ASSERT_TRUE(WaitForStderr(agent, strErr, QStringLiteral("Tavelo was not found on this computer."))) << strErr.toStdString();

    ::kill(static_cast<pid_t>(agent.processId()), SIGTERM);
    ASSERT_TRUE(agent.waitForFinished(10000));
    strErr += QString::fromUtf8(agent.readAllStandardError());
    EXPECT_EQ(agent.exitCode(), 0);
    EXPECT_TRUE(strErr.contains(QStringLiteral("AMP logout result 0"))) << strErr.toStdString();
    EXPECT_FALSE(strErr.contains(QStringLiteral("secret")));
}
