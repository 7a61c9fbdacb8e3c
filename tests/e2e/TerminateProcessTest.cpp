// A clean end in every state: SIGTERM ends the real agent within 15 s whatever
// it is doing, logging out first when connected; and an inbox survives SIGKILL.
#include "AgentProcess.h"
#include "DevServer.h"
#include "Scrambled.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <QFile>
#include <csignal>
#include <sys/stat.h>
#include <functional>

namespace {

// TLS for the push connection, with a FIFO made in strDir as the CA file.
QString FifoCaFileReg(const QString& strDir)
{
    const QString strFifo = strDir + QStringLiteral("/ca-fifo.pem");
    ::mkfifo(QFile::encodeName(strFifo).constData(), 0600);
    return QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                          "[HKEY_LOCAL_MACHINE\\Software\\Ondrix\\VedaVadod\\Settings]\r\n"
                          "\"AMP TLS\"=dword:00000001\r\n"
                          "\"CA File\"=\"%1\"\r\n")
        .arg(strFifo);
}
} // namespace

TEST(AgentProcess, TerminateSignalsEndTheAgentInEveryState)
{
    struct SCase {
        const char* pszName;
        QStringList serverArgs;
        std::function<void()> fnPrepare; // the user hive before the start
        bool bAnswerBoxes;
        QStringList agentArgs;
        const char* pszState; // the trace line that shows the state is reached
        const char* pszAfter; // a trace line the end must show, or null
        int nSignal = SIGTERM;
    };
    // Dialogs and boxes really stay open in these runs; only where a refused
    // login must lead on to the login dialog do the boxes answer themselves.
    const QString strPsn = QStringLiteral("4711");
    QString strCaseDir; // the folder of the case being run
    const SCase aCases[] = {
        {"login dialog at start-up", {}, [&] { AddPsn(strPsn); }, false, {}, "login dialog", nullptr},
        {"registration wizard at the first start", {}, [] {}, false, {}, "registration wizard", nullptr},
        {"message box of a refused login", {QStringLiteral("--refuse-logins")}, [&] { SaveLogin(strPsn, Scrambled("secret")); AddPsn(strPsn); },
         false, {}, "message box: Invalid PSN and/or password.", nullptr},
        {"login dialog after a refused login", {QStringLiteral("--refuse-logins")}, [&] { SaveLogin(strPsn, Scrambled("secret")); AddPsn(strPsn); },
         true, {}, "login dialog", nullptr},
        {"server never answers the login", {QStringLiteral("--delay-ms"), QStringLiteral("600000")}, [&] { AddPsn(strPsn); }, false,
         {QStringLiteral("4711"), QStringLiteral("secret")}, "AMP login sent", nullptr},
        // A FIFO as the CA file once blocked the agent in opening it.
        {"CA file that is a FIFO", {}, [&] { AddPsn(strPsn); ASSERT_EQ(ImportReg(strCaseDir, FifoCaFileReg(strCaseDir)), 0); }, false,
         {QStringLiteral("4711"), QStringLiteral("secret")}, "not a regular file", nullptr},
        {"connected", {}, [&] { AddPsn(strPsn); }, false, {QStringLiteral("4711"), QStringLiteral("secret")}, "AMP login result 0",
         "AMP logout result 0"},
        // The terminal or the session that started it went away.
        {"connected, hang-up", {}, [&] { AddPsn(strPsn); }, false, {QStringLiteral("4711"), QStringLiteral("secret")},
         "AMP login result 0", "AMP logout result 0", SIGHUP},
        {"connected, interrupt", {}, [&] { AddPsn(strPsn); }, false, {QStringLiteral("4711"), QStringLiteral("secret")},
         "AMP login result 0", "AMP logout result 0", SIGINT},
    };
    for (const SCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        CTestEnvironment env;
        strCaseDir = env.Dir();
        CDevServer server;
        ASSERT_TRUE(server.Start(QStringList {QStringLiteral("--account"), QStringLiteral("4711:secret")} + c.serverArgs))
            << server.StartError().toStdString();
        server.ProvisionAmpServer();
        ASSERT_EQ(ImportReg(env.Dir(), ServiceUrlsReg()), 0);
        c.fnPrepare();

        QProcess agent;
        StartAgent(agent, c.agentArgs, c.bAnswerBoxes);
        QString strErr;
        if (c.bAnswerBoxes) { // the state follows the answered box
            ASSERT_TRUE(WaitForStderr(agent, strErr, QStringLiteral("message box:"), 20000)) << strErr.toStdString();
            strErr = strErr.mid(strErr.indexOf(QStringLiteral("message box:")));
        }
        ASSERT_TRUE(WaitForStderr(agent, strErr, QString::fromLatin1(c.pszState), 20000)) << strErr.toStdString();
        ::kill(static_cast<pid_t>(agent.processId()), c.nSignal);
        const bool bEnded = agent.waitForFinished(15000);
        if (!bEnded) {
            agent.kill();
            agent.waitForFinished();
        }
        strErr += QString::fromUtf8(agent.readAllStandardError());
        EXPECT_TRUE(bEnded) << strErr.toStdString();
        EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit);
        EXPECT_TRUE(strErr.contains(QStringLiteral("terminate signal: exiting"))) << strErr.toStdString();
        if (c.pszAfter) {
            EXPECT_TRUE(strErr.contains(QString::fromLatin1(c.pszAfter))) << strErr.toStdString();
        }
    }
}

// An acknowledged push is the agent's: killed without warning, the agent
// finds its inbox again when it next logs in with the same PSN.
TEST(AgentProcess, InboxSurvivesSigkill)
{
    CTestEnvironment env;
    CDevServer server;
    ASSERT_TRUE(server.Start({QStringLiteral("--account"), QStringLiteral("4711:secret")})) << server.StartError().toStdString();
    server.ProvisionAmpServer();
    ASSERT_EQ(ImportReg(env.Dir(), ServiceUrlsReg()), 0);
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    const QStringList args {QStringLiteral("4711"), QStringLiteral("secret")};
    ASSERT_TRUE(AddPsn(QStringLiteral("4711"))); // no first-start wizard before the login

    QProcess agent;
    StartAgent(agent, args);
    QString strErr;
    ASSERT_TRUE(WaitForStderr(agent, strErr, QStringLiteral("AMP login result 0"))) << strErr.toStdString();
    ASSERT_EQ(server.Push(QStringLiteral("4711"), QStringLiteral("One"), QByteArray("\0one", 4)), 200);
    ASSERT_EQ(server.Push(QStringLiteral("4711"), QStringLiteral("Two"), QByteArray("two")), 200);
    ASSERT_TRUE(WaitUntil([&] { return server.Stat(QStringLiteral("4711"), QStringLiteral("acked")) == 2; }, 10000));
    agent.kill();
    ASSERT_TRUE(agent.waitForFinished(10000));

    QProcess again;
    StartAgent(again, args);
    QString strAgain;
    ASSERT_TRUE(WaitForStderr(again, strAgain, QStringLiteral("inbox restored: 2 entries"))) << strAgain.toStdString();
    ::kill(static_cast<pid_t>(again.processId()), SIGTERM);
    EXPECT_TRUE(again.waitForFinished(15000));
}

// The loop ends while the tray's menu is open (a terminate signal does that):
// the menu goes while the application still stands and the end is clean.
TEST(AgentProcess, AnEndWithTheTrayMenuOpenIsClean)
{
    QProcess probe;
    probe.start(QStringLiteral(VV_PROBE_TRAY_MENU_EXIT), QStringList());
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
}
