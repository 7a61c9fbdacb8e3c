/*
 * End-to-end checks of how the agent starts and ends: without provisioned URLs it reports a
 * missing URL and fails, with them it stays up awaiting registration, sends a second start back to
 * the first, and ends on SIGTERM leaving no temporary entries; a lock left by a killed agent does
 * not block the next start.
 */
#include "AgentProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {
// Hidden and system entries are listed too, so any leftover file, socket or directory starting
// with ~wblq counts.
QStringList AgentTempDirs(const QString& strRuntimeDir)
{
    return QDir(strRuntimeDir).entryList({QStringLiteral("~wblq*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}
} // namespace

TEST(AgentProcess, EmptyMachineHiveShowsNoUrlFoundAndFails)
{
    CTestEnvironment env;
    QProcess agent;
    StartAgent(agent);
    // The agent must end by itself here; StartAgent's default answers the box, so nothing stays
    // open.
    ASSERT_TRUE(agent.waitForFinished(20000));
    const QString strErr = QString::fromUtf8(agent.readAllStandardError());
    EXPECT_TRUE(strErr.contains(QStringLiteral("message box: No URL found!"))) << strErr.toStdString();
    EXPECT_NE(agent.exitCode(), 0);
    EXPECT_TRUE(AgentTempDirs(env.RuntimeDir()).isEmpty());
}

TEST(AgentProcess, ProvisionedAgentRunsHiddenAndEndsOnSigterm)
{
    CTestEnvironment env;
    ASSERT_EQ(ImportReg(env.Dir(), ServiceUrlsReg()), 0);

    QProcess agent;
    StartAgent(agent);
    ASSERT_TRUE(agent.waitForStarted());
    QString strErr;
    // With no PSN known the agent waits for the registration; it stays up.
    ASSERT_TRUE(WaitForStderr(agent, strErr, QStringLiteral("no PSN known yet"))) << strErr.toStdString();
    // Still running after another 500 ms shows it waits rather than being slow to exit.
    EXPECT_FALSE(agent.waitForFinished(500));

    // A second start hands over to the first and ends at once, without a box.
    QProcess second;
    StartAgent(second);
    ASSERT_TRUE(second.waitForFinished(10000));
    const QString strSecondErr = QString::fromUtf8(second.readAllStandardError());
    EXPECT_FALSE(strSecondErr.contains(QStringLiteral("message box"))) << strSecondErr.toStdString();
    EXPECT_TRUE(strSecondErr.contains(QStringLiteral("another instance is running"))) << strSecondErr.toStdString();
    // The first instance must survive the hand-over.
    EXPECT_EQ(agent.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(agent.processId()), SIGTERM);
    ASSERT_TRUE(agent.waitForFinished(10000));
    EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(agent.exitCode(), 0);
    // A clean end must remove its temporary entries.
    EXPECT_TRUE(AgentTempDirs(env.RuntimeDir()).isEmpty()) << AgentTempDirs(env.RuntimeDir()).join(QLatin1Char(' ')).toStdString();

    // The instance lock went with it: a new start runs again.
    QProcess third;
    StartAgent(third);
    QString strThirdErr;
    EXPECT_TRUE(WaitForStderr(third, strThirdErr, QStringLiteral("no PSN known yet"))) << strThirdErr.toStdString();
    ::kill(static_cast<pid_t>(third.processId()), SIGTERM);
    EXPECT_TRUE(third.waitForFinished(10000));
}

TEST(AgentProcess, StaleInstanceLockAfterACrashIsTakenOver)
{
    CTestEnvironment env;
    ASSERT_EQ(ImportReg(env.Dir(), ServiceUrlsReg()), 0);
    QProcess agent;
    StartAgent(agent);
    QString strErr;
    ASSERT_TRUE(WaitForStderr(agent, strErr, QStringLiteral("no PSN known yet"))) << strErr.toStdString();
    // kill sends SIGKILL, so no cleanup runs and the old lock stays behind for the next start to
    // take over.
    agent.kill();
    ASSERT_TRUE(agent.waitForFinished(10000));

    QProcess next;
    StartAgent(next);
    QString strNextErr;
    EXPECT_TRUE(WaitForStderr(next, strNextErr, QStringLiteral("no PSN known yet"))) << strNextErr.toStdString();
    ::kill(static_cast<pid_t>(next.processId()), SIGTERM);
    EXPECT_TRUE(next.waitForFinished(10000));
}
