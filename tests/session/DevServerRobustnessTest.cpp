// The reference server under the faults of real use: an agent logging in
// again while its old session is still open, more connections than it has
// descriptors for, and a restart with pushes still waiting.
#include "AmpConnection.h"
#include "AmpTestSupport.h"
#include "ScrambledPassword.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include <QFile>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kPsn = QStringLiteral("4711");
const QString kHost = QStringLiteral("127.0.0.1");

QString Scrambled() { return CScrambledPassword(QStringLiteral("secret")).Text(); }

QStringList Account() { return {QStringLiteral("--account"), kPsn + QStringLiteral(":secret")}; }

// User and system CPU time of a process so far, in clock ticks.
qint64 CpuTicks(qint64 nPid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(nPid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command (which may hold blanks) in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

} // namespace

// The new session takes over: it gets the pushes, the old one is closed, and
// the server lives on.
TEST(DevServerRobustness, ASecondLoginOfTheSamePsnTakesOver)
{
    CTestEnvironment env;
    CDevServer server(Account());
    ASSERT_TRUE(server.IsRunning()) << server.StartError().toStdString();
    CRecordingListener first;
    CRecordingListener second;
    CAmpConnection firstConnection(&first);
    CAmpConnection secondConnection(&second);
    for (int nRound = 0; nRound < 3; ++nRound) {
        SCOPED_TRACE(nRound);
        first.m_events.clear();
        second.m_events.clear();
        firstConnection.Connect(kHost, server.AmpPort(), kPsn, Scrambled());
        ASSERT_TRUE(first.WaitFor(SSessionEvent::Login, 1, 10000));
        ASSERT_EQ(first.m_events.back().nResult, 0);
        secondConnection.Connect(kHost, server.AmpPort(), kPsn, Scrambled());
        ASSERT_TRUE(second.WaitFor(SSessionEvent::Login, 1, 10000));
        ASSERT_EQ(second.m_events.back().nResult, 0);
        ASSERT_TRUE(first.WaitFor(SSessionEvent::Closed, 1, 10000));

        ASSERT_EQ(server.Push(kPsn, QStringLiteral("After"), "page"), 200);
        ASSERT_TRUE(second.WaitFor(SSessionEvent::Push, 1, 10000));
        EXPECT_EQ(first.Count(SSessionEvent::Push), 0);
        secondConnection.Close();
    }
    EXPECT_EQ(server.Stop(), 0);
}

// With 256 descriptors and 300 connections the server takes what it can,
// waits without spinning, and takes the rest as connections end.
TEST(DevServerRobustness, MoreConnectionsThanDescriptorsWaitTheirTurn)
{
    CTestEnvironment env;
    CDevServer server;
    server.SetDescriptorLimit(256);
    ASSERT_TRUE(server.Start(Account())) << server.StartError().toStdString();
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 300; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(kHost, server.AmpPort());
    }
    RunEventsFor(300);
    const qint64 nBefore = CpuTicks(server.ProcessId());
    RunEventsFor(2000);
    const qint64 nUsed = CpuTicks(server.ProcessId()) - nBefore;
    ASSERT_GE(nBefore, 0);
    // A spinning server uses the whole 2 s (about 200 ticks); a waiting one
    // next to nothing, however busy the machine.
    EXPECT_LT(nUsed, sysconf(_SC_CLK_TCK)) << nUsed << " ticks in 2 s";

    sockets.clear();
    CRecordingListener listener;
    CAmpConnection connection(&listener);
    connection.Connect(kHost, server.AmpPort(), kPsn, Scrambled());
    ASSERT_TRUE(listener.WaitFor(SSessionEvent::Login, 1, 20000));
    EXPECT_EQ(listener.m_events.back().nResult, 0);
    EXPECT_EQ(server.Stop(), 0);
}

// Queued pushes are kept in the database beside the accounts.
TEST(DevServerRobustness, QueuedPushesSurviveARestartWithADatabase)
{
    CTestEnvironment env;
    const QStringList args = Account() + QStringList {QStringLiteral("--db"), env.Dir() + QStringLiteral("/dev.db")};
    {
        CDevServer server(args);
        ASSERT_TRUE(server.IsRunning()) << server.StartError().toStdString();
        ASSERT_EQ(server.Push(kPsn, QStringLiteral("One"), "1"), 200);
        ASSERT_EQ(server.Push(kPsn, QStringLiteral("Two"), "2"), 200);
        EXPECT_EQ(server.Stop(), 0);
    }
    CDevServer server(args);
    ASSERT_TRUE(server.IsRunning()) << server.StartError().toStdString();
    EXPECT_EQ(server.Stat(kPsn, QStringLiteral("pending")), 2);
    CRecordingListener listener;
    CAmpConnection connection(&listener);
    connection.Connect(kHost, server.AmpPort(), kPsn, Scrambled());
    ASSERT_TRUE(listener.WaitFor(SSessionEvent::Push, 2, 10000));
    EXPECT_EQ(listener.m_events[1].title, QByteArray("One"));
    EXPECT_EQ(listener.m_events[2].title, QByteArray("Two"));
    ASSERT_TRUE(WaitUntil([&] { return server.Stat(kPsn, QStringLiteral("pending")) == 0; }, 10000));
    connection.Close();
    EXPECT_EQ(server.Stop(), 0);

    // Acknowledged ones are gone from the database too.
    CDevServer again(args);
    ASSERT_TRUE(again.IsRunning());
    EXPECT_EQ(again.Stat(kPsn, QStringLiteral("pending")), 0);
}

// With 298 sessions held, the descriptor limit is lowered under the server:
// it reads the limit again, waits without spinning, and lives on to take
// new sessions once the held ones end.
TEST(DevServerRobustness, ADescriptorLimitLoweredWhileRunning)
{
    CTestEnvironment env;
    CDevServer server;
    server.SetDescriptorLimit(1024);
    ASSERT_TRUE(server.Start(Account())) << server.StartError().toStdString();
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    auto ConnectMore = [&](int nCount) {
        for (int i = 0; i < nCount; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(kHost, server.AmpPort());
        }
    };
    ConnectMore(298);
    ASSERT_TRUE(WaitUntil([&] {
        return std::all_of(sockets.begin(), sockets.end(), [](const auto& p) { return p->state() == QAbstractSocket::ConnectedState; });
    }, 20000));
    RunEventsFor(300);
    const rlimit lower {256, 256};
    ASSERT_EQ(::prlimit(pid_t(server.ProcessId()), RLIMIT_NOFILE, &lower, nullptr), 0);
    ConnectMore(20);
    RunEventsFor(1000);
    const qint64 nBefore = CpuTicks(server.ProcessId());
    RunEventsFor(2000);
    const qint64 nUsed = CpuTicks(server.ProcessId()) - nBefore;
    ASSERT_GE(nBefore, 0);
    EXPECT_LT(nUsed, sysconf(_SC_CLK_TCK)) << nUsed << " ticks in 2 s";

    sockets.clear();
    CRecordingListener listener;
    CAmpConnection connection(&listener);
    connection.Connect(kHost, server.AmpPort(), kPsn, Scrambled());
    ASSERT_TRUE(listener.WaitFor(SSessionEvent::Login, 1, 20000));
    EXPECT_EQ(listener.m_events.back().nResult, 0);
    connection.Close();
    EXPECT_EQ(server.Stop(), 0);
}

// Clients that refuse the certificate, stall in the handshake, or connect
// and close hold up nobody: a proper login goes through while the stalled
// ones still wait, and those are closed once their handshake's time is up.
TEST(DevServerRobustness, TlsHandshakesThatFailOrStallHoldUpNobody)
{
    CTestEnvironment env;
    CTestCertificates pki(env.Dir());
    const CTestCertificates::SServer cert = pki.Issue(QStringLiteral("ours"), {}, {kHost});
    CDevServer server(Account() + QStringList {QStringLiteral("--tls-cert"), cert.strCertFile, QStringLiteral("--tls-key"), cert.strKeyFile});
    ASSERT_TRUE(server.IsRunning()) << server.StartError().toStdString();
    SAmpTlsOptions tls;
    tls.bEnabled = true;
    {
        // The system's store knows nothing of our authority: refused.
        CRecordingListener refusing;
        CAmpConnection connection(&refusing);
        connection.Connect(kHost, server.AmpPort(), kPsn, Scrambled(), tls);
        ASSERT_TRUE(refusing.WaitFor(SSessionEvent::Closed, 1, 10000));
        ASSERT_EQ(refusing.Count(SSessionEvent::Login), 0);
    }
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    for (int i = 0; i < 6; ++i) {
        auto pSocket = std::make_unique<QTcpSocket>();
        pSocket->connectToHost(kHost, server.AmpPort());
        ASSERT_TRUE(WaitUntil([&] { return pSocket->state() == QAbstractSocket::ConnectedState; }));
        if (i % 2 == 0)
            pSocket->abort(); // connects and closes
        else
            stalled.push_back(std::move(pSocket)); // never says a word
    }
    tls.strCaFile = pki.CaFile();
    CRecordingListener listener;
    CAmpConnection connection(&listener);
    connection.Connect(kHost, server.AmpPort(), kPsn, Scrambled(), tls);
    ASSERT_TRUE(listener.WaitFor(SSessionEvent::Login, 1, 20000));
    EXPECT_EQ(listener.m_events.back().nResult, 0);
    for (const auto& pSocket : stalled)
        EXPECT_EQ(pSocket->state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(WaitUntil([&] {
        return std::none_of(stalled.begin(), stalled.end(), [](const auto& p) { return p->state() == QAbstractSocket::ConnectedState; });
    }, 30000));
    connection.Close();
    EXPECT_EQ(server.Stop(), 0);
}
