// The reference server under the faults of real use: an agent logging in
// again while its old session is still open, more connections than it has
// descriptors for, and a restart with pushes still waiting.
#include "AmpConnection.h"
#include "AmpTestSupport.h"
#include "Scrambled.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kPsn = QStringLiteral("4711");
const QString kHost = QStringLiteral("127.0.0.1");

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

// Processor time of this thread so far, in clock ticks.
qint64 OwnCpuTicks()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (qint64(now.tv_sec) * 1000000000 + now.tv_nsec) / (1000000000 / sysconf(_SC_CLK_TCK));
}

// The server's processor time while this thread keeps a processor busy until
// it has used nOwnTicks itself: a window bounded by work done, not by the
// wall clock. A spinning server is as runnable as this loop and gets about as
// much time, however busy the machine; a waiting one next to nothing.
qint64 ServerTicksBesideABusyLoop(qint64 nPid, qint64 nOwnTicks)
{
    const qint64 nBefore = CpuTicks(nPid);
    const qint64 nOwnStart = OwnCpuTicks();
    while (OwnCpuTicks() - nOwnStart < nOwnTicks) {
    }
    const qint64 nAfter = CpuTicks(nPid);
    return nBefore < 0 || nAfter < 0 ? -1 : nAfter - nBefore;
}

// The server waits without spinning: beside half a second of this thread's
// busy loop it gets well under a quarter of that (a spinning one about all).
void ExpectNoSpin(const CDevServer& server)
{
    constexpr qint64 c_nWindowTicks = 50;
    const qint64 nUsed = ServerTicksBesideABusyLoop(server.ProcessId(), c_nWindowTicks);
    ASSERT_GE(nUsed, 0);
    EXPECT_LT(nUsed, c_nWindowTicks / 4) << nUsed << " ticks beside " << c_nWindowTicks << " of the test's";
}

// The server with at most nLimit descriptors, saying on its log what it does.
void StartWithDescriptorLimit(CDevServer& server, int nLimit)
{
    server.SetDescriptorLimit(nLimit);
    ASSERT_TRUE(server.Start(Account() + QStringList {QStringLiteral("--verbose")})) << server.StartError().toStdString();
}

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

void ConnectMore(const CDevServer& server, Sockets& sockets, int nCount)
{
    for (int i = 0; i < nCount; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(kHost, server.AmpPort());
    }
}

// Connects up to nTotal in batches that the listening socket's queue holds,
// each taken by the server before the next comes, until it has taken all or
// says it can take no more. (All at once, most would wait for the kernel to
// try their connect again, seconds later.)
void ConnectInBatches(CDevServer& server, Sockets& sockets, int nTotal)
{
    const QByteArray full = "further connections wait";
    while (int(sockets.size()) < nTotal && !server.Log().contains(full)) {
        ConnectMore(server, sockets, std::min(40, nTotal - int(sockets.size())));
        const qsizetype nWanted = qsizetype(sockets.size());
        ASSERT_TRUE(WaitUntil([&] { return server.Log().count("connection from") >= nWanted || server.Log().contains(full); }, 20000))
            << server.Log().count("connection from") << " of " << nWanted << " taken";
    }
}

// Once the held connections are gone, the server takes a new session.
void ExpectALoginOnceTheyEnd(CDevServer& server, Sockets& sockets)
{
    sockets.clear();
    CRecordingListener listener;
    CAmpConnection connection(&listener);
    connection.Connect(kHost, server.AmpPort(), kPsn, Scrambled());
    ASSERT_TRUE(listener.WaitFor(SSessionEvent::Login, 1, 20000));
    EXPECT_EQ(listener.m_events.back().nResult, 0);
    connection.Close();
    EXPECT_EQ(server.Stop(), 0);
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
    ASSERT_NO_FATAL_FAILURE(StartWithDescriptorLimit(server, 256));
    Sockets sockets;
    ASSERT_NO_FATAL_FAILURE(ConnectInBatches(server, sockets, 300));
    // It has taken what it can and says so; the rest wait.
    ASSERT_TRUE(server.Log().contains("further connections wait")) << server.Log().count("connection from") << " taken";
    ConnectMore(server, sockets, 300 - int(sockets.size()));
    ExpectNoSpin(server);
    ExpectALoginOnceTheyEnd(server, sockets);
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
    ASSERT_NO_FATAL_FAILURE(StartWithDescriptorLimit(server, 1024));
    Sockets sockets;
    ASSERT_NO_FATAL_FAILURE(ConnectInBatches(server, sockets, 298));
    ASSERT_EQ(server.Log().count("connection from"), 298);
    const rlimit lower {256, 256};
    ASSERT_EQ(::prlimit(pid_t(server.ProcessId()), RLIMIT_NOFILE, &lower, nullptr), 0);
    ConnectMore(server, sockets, 20);
    // It reads the limit again by itself and closes what no longer fits:
    // once those are closed at this end too, it has settled.
    ASSERT_TRUE(server.WaitForLog("descriptor limit now 256: ")) << server.Log().right(2000).toStdString();
    const QRegularExpressionMatch closed = QRegularExpression(QStringLiteral("descriptor limit now 256: (\\d+) sessions closed"))
                                               .match(QString::fromUtf8(server.Log()));
    ASSERT_TRUE(closed.hasMatch());
    const qsizetype nClosed = closed.captured(1).toLongLong();
    EXPECT_GT(nClosed, 0);
    ASSERT_TRUE(WaitUntil([&] {
        return std::count_if(sockets.begin(), sockets.end(), [](const auto& p) { return p->state() == QAbstractSocket::UnconnectedState; }) >= nClosed;
    }, 20000));
    ExpectNoSpin(server);
    ExpectALoginOnceTheyEnd(server, sockets);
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
