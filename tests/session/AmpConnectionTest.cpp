// The connection manager and the AMP socket against a byte-exact peer.
#include "AmpConnection.h"
#include "AmpTestSupport.h"
#include "LoopbackTransport.h"
#include "RefusingPort.h"
#include "TcpKeepAlive.h"
#include "TestPeer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <cerrno>
#include <memory>
#include <utility>

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
const QString kPsn = QStringLiteral("1234567890123456");
const QString kPassword = QStringLiteral("SEpI2gRH3iTmgpq3NmH1qj/MUrjI9gdA4ZHVNW82AZQ=");

class AmpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pConnection = std::make_unique<CAmpConnection>(&m_listener);
    }

    // Connects, checks the login packet and answers it with result 0.
    void LogIn(DWORD nSessionId = 0xA1B2C3D4u)
    {
        const int nLogins = m_listener.Count(SSessionEvent::Login);
        m_pConnection->Connect(kHost, m_peer.Port(), kPsn, kPassword);
        ASSERT_TRUE(m_peer.Accept());
        ASSERT_TRUE(m_peer.WaitReceived(AMP_LOGIN_SIZE));
        ASSERT_EQ(m_peer.Received(), BuildAmpLogin(kPsn.toLatin1(), kPassword.toLatin1()));
        m_peer.Received().clear();
        m_peer.Send(LoginReply(0, nSessionId));
        ASSERT_TRUE(m_listener.WaitFor(SSessionEvent::Login, nLogins + 1));
        ASSERT_EQ(m_listener.m_events.back().nResult, 0);
        ASSERT_EQ(m_pConnection->GetState(), AMP_STATE_RECEIVE);
    }

    CTestEnvironment m_env;
    CMessageBoxRecorder m_boxes;
    CTestPeer m_peer;
    CRecordingListener m_listener;
    std::unique_ptr<CAmpConnection> m_pConnection;
};

// The same connection over the in-memory transport, for what must NOT
// happen: everything the connection does starts from the event loop, so once
// the loop has run dry nothing more follows until the test acts.
class AmpConnectionQuietTest : public ::testing::Test {
protected:
    void SetUp() override { m_connection.SetTransportFactory(m_peer.Factory()); }

    // Connects, checks the login packet and answers it with result 0.
    void LogIn(DWORD nSessionId = 0xA1B2C3D4u)
    {
        const int nLogins = m_listener.Count(SSessionEvent::Login);
        m_connection.Connect(kHost, 9300, kPsn, kPassword);
        ASSERT_TRUE(RunUntilIdle());
        ASSERT_EQ(m_peer.m_received, BuildAmpLogin(kPsn.toLatin1(), kPassword.toLatin1()));
        m_peer.m_received.clear();
        ASSERT_TRUE(m_peer.Send(LoginReply(0, nSessionId)));
        ASSERT_TRUE(RunUntilIdle());
        ASSERT_EQ(m_listener.Count(SSessionEvent::Login), nLogins + 1);
        ASSERT_EQ(m_listener.m_events.back().nResult, 0);
        ASSERT_EQ(m_connection.GetState(), AMP_STATE_RECEIVE);
    }

    // Logs out and answers with nResult; the logout packet that went out.
    QByteArray LogOut(LONG nResult)
    {
        m_connection.Logout();
        EXPECT_TRUE(RunUntilIdle());
        const QByteArray packet = std::exchange(m_peer.m_received, QByteArray());
        EXPECT_TRUE(m_peer.Send(BuildAmpLogoutReply(nResult)));
        EXPECT_TRUE(RunUntilIdle());
        return packet;
    }

    CTestEnvironment m_env;
    CMessageBoxRecorder m_boxes;
    CLoopbackPeer m_peer;
    CRecordingListener m_listener;
    CAmpConnection m_connection {&m_listener};
};

} // namespace

TEST_F(AmpConnectionTest, LoginThenLogoutCarriesTheSessionIdentifier)
{
    m_pConnection->Connect(kHost, m_peer.Port(), kPsn, kPassword);
    ASSERT_TRUE(m_peer.Accept());
    ASSERT_TRUE(m_peer.WaitReceived(AMP_LOGIN_SIZE));
    EXPECT_EQ(m_peer.Received(), BuildAmpLogin(kPsn.toLatin1(), kPassword.toLatin1()));
    m_peer.Received().clear();

    m_peer.Send(LoginReply(0, 0xA1B2C3D4u, 0.0f, 0.0f));
    ASSERT_TRUE(m_listener.WaitFor(SSessionEvent::Login));
    const SSessionEvent& login = m_listener.m_events.back();
    EXPECT_EQ(login.nResult, 0);
    EXPECT_EQ(FloatBits(login.fLatitude), 0u);
    EXPECT_EQ(FloatBits(login.fLongitude), 0u);
    EXPECT_EQ(m_pConnection->GetState(), AMP_STATE_RECEIVE);

    m_pConnection->Logout();
    ASSERT_TRUE(m_peer.WaitReceived(AMP_LOGOUT_SIZE));
    EXPECT_EQ(m_peer.Received().toHex(), QByteArray("01000000d4c3b2a1"));

    m_peer.Send(BuildAmpLogoutReply(0));
    ASSERT_TRUE(m_listener.WaitFor(SSessionEvent::Logout));
    EXPECT_EQ(m_listener.m_events.back().nResult, 0);
    EXPECT_FALSE(m_pConnection->GetSocket()->IsCreated());
    EXPECT_TRUE(m_peer.WaitPeerGone());
    EXPECT_TRUE(m_boxes.m_calls.empty());
}

// The logout result is the whole report: no session-closed call follows.
TEST_F(AmpConnectionQuietTest, AnAnsweredLogoutIsTheLastReport)
{
    LogIn();
    EXPECT_EQ(LogOut(0).toHex(), QByteArray("01000000d4c3b2a1"));
    ASSERT_EQ(m_listener.m_events.size(), 2u);
    EXPECT_EQ(m_listener.m_events.back().kind, SSessionEvent::Logout);
    EXPECT_FALSE(m_peer.IsConnected());
    EXPECT_TRUE(m_boxes.m_calls.empty());
}

TEST_F(AmpConnectionQuietTest, RefusedLoginKeepsTheEarlierIdentifierAndLogoutThenOnlyCloses)
{
    LogIn(0x11111111u);
    ASSERT_EQ(LogOut(0).size(), AMP_LOGOUT_SIZE);
    ASSERT_EQ(m_listener.Count(SSessionEvent::Logout), 1);

    m_connection.Connect(kHost, 9300, kPsn, kPassword);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(m_peer.m_received.size(), AMP_LOGIN_SIZE);
    m_peer.m_received.clear();
    ASSERT_TRUE(m_peer.Send(LoginReply(2, 0x22222222u)));
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(m_listener.Count(SSessionEvent::Login), 2);
    EXPECT_EQ(m_listener.m_events.back().nResult, 2);
    EXPECT_EQ(m_connection.GetState(), AMP_STATE_LOGIN);
    EXPECT_EQ(m_connection.GetSocket()->GetSessionId(), 0x11111111u);

    // Not logged in: no logout packet with the old identifier, the
    // connection just ends and the session is reported closed, once.
    m_connection.Logout();
    EXPECT_EQ(m_listener.Count(SSessionEvent::Closed), 1);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(m_peer.IsConnected());
    EXPECT_TRUE(m_peer.m_received.isEmpty());
    EXPECT_EQ(m_listener.Count(SSessionEvent::Closed), 1);
}

TEST_F(AmpConnectionTest, ARetryToAnotherServerSilencesTheRefusedConnection)
{
    CTestPeer second;
    m_listener.m_fnOnLogin = [&](LONG nResult) {
        if (nResult == 3)
            m_pConnection->Connect(kHost, second.Port(), kPsn, kPassword); // the engine's retry
    };
    m_pConnection->Connect(kHost, m_peer.Port(), kPsn, kPassword);
    ASSERT_TRUE(m_peer.Accept());
    ASSERT_TRUE(m_peer.WaitReceived(AMP_LOGIN_SIZE));

    m_peer.Send(LoginReply(3, 0));
    ASSERT_TRUE(m_listener.WaitFor(SSessionEvent::Login));
    EXPECT_EQ(m_pConnection->GetServerPort(), second.Port());

    ASSERT_TRUE(second.Accept());
    ASSERT_TRUE(second.WaitReceived(AMP_LOGIN_SIZE));
    // The refused connection was closed by the retry, and nothing of it
    // reaches the listener.
    EXPECT_TRUE(m_peer.WaitPeerGone());
    second.Send(LoginReply(0, 5));
    ASSERT_TRUE(m_listener.WaitFor(SSessionEvent::Login, 2));
    EXPECT_EQ(m_listener.m_events.back().nResult, 0);
    // A push after the login, heard only after whatever came before it.
    second.Send(Push("Probe", "p"));
    ASSERT_TRUE(m_listener.WaitFor(SSessionEvent::Push));
    EXPECT_EQ(m_listener.Count(SSessionEvent::Closed), 0);
}

TEST_F(AmpConnectionTest, PushesArriveWholeWhateverTheSegmentsAndAreEachAcknowledged)
{
    const QByteArray big(70000, 'b');
    const QByteArray huge(300000, 'h');
    struct SCase {
        const char* pszName;
        std::vector<std::pair<QByteArray, QByteArray>> pushes;
        int nPiece; // 0: everything in one write
    };
    const SCase cases[] = {
        {"one-byte pieces", {{"Split", "<wml>0123456789</wml>"}}, 1},
        // The second push is already there while the first waits for its
        // acknowledgement; it is read after the acknowledgement went out.
        {"two pushes in one segment", {{"First", "one"}, {"Second", "two"}}, 0},
        {"empty body", {{"Empty", ""}}, 0},
        {"large body in pieces", {{"Big", big}}, 16384},
        // Large enough that the socket waits for the rest of it whole...
        {"body waited for whole", {{"Huge", huge}}, 150000},
        // ...and afterwards wakes for a small push again.
        {"small push after it", {{"After", "a"}}, 0},
    };
    LogIn();
    int nDone = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_peer.Received().clear();
        QByteArray bytes;
        for (const auto& push : c.pushes)
            bytes += Push(push.first, push.second);
        if (c.nPiece > 0)
            m_peer.SendInPieces(bytes, c.nPiece);
        else
            m_peer.Send(bytes);

        const int nPushes = static_cast<int>(c.pushes.size());
        ASSERT_TRUE(m_listener.WaitFor(SSessionEvent::Push, nDone + nPushes));
        ASSERT_TRUE(m_peer.WaitReceived(AMP_ACK_SIZE * nPushes));
        EXPECT_EQ(m_peer.Received(), BuildAmpAck().repeated(nPushes));
        for (int i = 0; i < nPushes; ++i) {
            const SSessionEvent& event = m_listener.m_events[m_listener.m_events.size() - nPushes + i];
            EXPECT_EQ(event.title, c.pushes[i].first);
            EXPECT_EQ(event.content, c.pushes[i].second);
        }
        nDone += nPushes;
    }
    EXPECT_EQ(m_pConnection->GetState(), AMP_STATE_RECEIVE);
    EXPECT_EQ(m_listener.Count(SSessionEvent::Closed), 0);
}

// The order of acknowledgements, seen byte by byte through the in-memory
// transport (its peer has every byte the moment it is sent): a push is
// acknowledged once the listener has returned, having kept it, and before the
// next push is read. A listener's call never runs a nested event loop (boxes
// and dialogs are shown from queued calls); should one run anyway, the socket
// reads nothing until the call has returned, so no event reaches the listener
// inside another and no acknowledgement goes out early.
TEST(AmpConnectionInMemory, APushIsAcknowledgedAfterTheListenerAndNothingIsReadDuringACall)
{
    CTestEnvironment env;
    CLoopbackPeer peer;
    CRecordingListener listener;
    CAmpConnection connection(&listener);
    connection.SetTransportFactory(peer.Factory());
    // What a listener's call saw when it returned.
    struct SSeen {
        SSessionEvent::EKind kind;
        int nPushes;
        qsizetype nSent;
    };
    std::vector<SSeen> seen;
    const auto nestedLoop = [] {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    };
    listener.m_fnOnLogin = [&](LONG) {
        nestedLoop();
        seen.push_back({SSessionEvent::Login, listener.Count(SSessionEvent::Push), peer.m_received.size()});
    };
    listener.m_fnOnPush = [&] {
        nestedLoop();
        seen.push_back({SSessionEvent::Push, listener.Count(SSessionEvent::Push), peer.m_received.size()});
    };

    connection.Connect(kHost, 1, kPsn, kPassword);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.m_received.size() == AMP_LOGIN_SIZE; }));
    peer.m_received.clear();
    // The reply and two pushes in one piece: all there while the login reply
    // is being told.
    peer.Send(LoginReply(0, 7) + Push("First", "one") + Push("Second", "two"));
    ASSERT_TRUE(listener.WaitFor(SSessionEvent::Push, 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.m_received.size() >= 2 * AMP_ACK_SIZE; }));
    EXPECT_EQ(peer.m_received, BuildAmpAck().repeated(2));

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, SSessionEvent::Login);
    EXPECT_EQ(seen[0].nPushes, 0);
    EXPECT_EQ(seen[0].nSent, 0);
    EXPECT_EQ(seen[1].kind, SSessionEvent::Push);
    EXPECT_EQ(seen[1].nPushes, 1);
    EXPECT_EQ(seen[1].nSent, 0); // its own acknowledgement not yet out
    EXPECT_EQ(seen[2].kind, SSessionEvent::Push);
    EXPECT_EQ(seen[2].nPushes, 2);
    EXPECT_EQ(seen[2].nSent, AMP_ACK_SIZE); // the first one's is
    EXPECT_EQ(listener.m_events[1].title, QByteArray("First"));
    EXPECT_EQ(listener.m_events[2].title, QByteArray("Second"));
    EXPECT_EQ(listener.Count(SSessionEvent::Closed), 0);
}

// A large body is waited for whole: one wake-up for the rest of it, not one
// per piece; the next small push wakes the reader again.
TEST(AmpConnectionInMemory, ALargeBodyIsReadInOneGoOnceAllOfItIsThere)
{
    CTestEnvironment env;
    CLoopbackPeer peer;
    CRecordingListener listener;
    CAmpConnection connection(&listener);
    connection.SetTransportFactory(peer.Factory());
    connection.Connect(kHost, 1, kPsn, kPassword);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.m_received.size() == AMP_LOGIN_SIZE; }));
    peer.Send(LoginReply(0, 7));
    ASSERT_TRUE(listener.WaitFor(SSessionEvent::Login, 1));

    const QByteArray body(300000, 'h');
    const QByteArray push = Push("Huge", body);
    const qsizetype nHeader = push.size() - body.size();
    peer.Send(push.left(nHeader + 1000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.Unread() == 0; }));
    EXPECT_EQ(peer.LowWater(), 299000);
    // All but the last byte: nothing is read meanwhile.
    peer.Send(push.mid(nHeader + 1000, 298999));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(peer.Unread(), 298999);
    EXPECT_EQ(listener.Count(SSessionEvent::Push), 0);
    peer.Send(push.right(1));
    ASSERT_TRUE(listener.WaitFor(SSessionEvent::Push, 1));
    EXPECT_EQ(listener.m_events.back().content, body);

    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.m_received.size() == AMP_LOGIN_SIZE + AMP_ACK_SIZE; }));
    peer.Send(Push("After", "a"));
    ASSERT_TRUE(listener.WaitFor(SSessionEvent::Push, 2));
    EXPECT_EQ(listener.m_events.back().content, QByteArray("a"));
    EXPECT_EQ(peer.LowWater(), 1);

    // A server that ends in the middle of such a body is seen at once.
    peer.Send(Push("Cut", body).left(nHeader + 1000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.Unread() == 0 && peer.LowWater() == 299000; }));
    peer.Close();
    ASSERT_TRUE(listener.WaitFor(SSessionEvent::Closed, 1));
    EXPECT_EQ(listener.Count(SSessionEvent::Push), 2);
}

TEST_F(AmpConnectionTest, BytesAfterTheLoginReplyAreKeptForThePush)
{
    m_pConnection->Connect(kHost, m_peer.Port(), kPsn, kPassword);
    ASSERT_TRUE(m_peer.Accept());
    ASSERT_TRUE(m_peer.WaitReceived(AMP_LOGIN_SIZE));
    m_peer.Send(LoginReply(0, 9) + Push("Hello", "<wml/>"));
    ASSERT_TRUE(m_listener.WaitFor(SSessionEvent::Push));
    EXPECT_EQ(m_listener.m_events.back().title, QByteArray("Hello"));
    EXPECT_EQ(m_listener.m_events.back().content, QByteArray("<wml/>"));
}

TEST_F(AmpConnectionQuietTest, BrokenPushClosesTheSession)
{
    struct SEnvGuard {
        SEnvGuard() { qputenv("VEDAVADOD_MAX_PUSH", "100"); }
        ~SEnvGuard() { qunsetenv("VEDAVADOD_MAX_PUSH"); }
    } envGuard;
    struct SCase {
        const char* pszName;
        QByteArray bytes;
        bool bAccepted;
    };
    QByteArray noNul = BuildAmpPushHeader(0, 0, 0, "");
    noNul.replace(AMP_PUSH_TITLE_OFFSET, AMP_PUSH_TITLE_FIELD, QByteArray(AMP_PUSH_TITLE_FIELD, 't'));
    const SCase cases[] = {
        {"body at the limit", Push("Fits", QByteArray(100, 'x')), true},
        {"body over the limit", BuildAmpPushHeader(0, 101, 0, "Too big"), false},
        {"title without NUL", noNul, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_listener.m_events.clear();
        LogIn();
        ASSERT_TRUE(m_peer.Send(c.bytes));
        ASSERT_TRUE(RunUntilIdle());
        if (c.bAccepted) {
            EXPECT_EQ(m_listener.Count(SSessionEvent::Push), 1);
            m_connection.GetSocket()->Close();
            continue;
        }
        EXPECT_FALSE(m_peer.IsConnected());
        EXPECT_EQ(m_listener.Count(SSessionEvent::Closed), 1);
        EXPECT_EQ(m_listener.Count(SSessionEvent::Push), 0);
    }
}

TEST_F(AmpConnectionQuietTest, LogoutReplyOtherThanZeroKeepsTheConnection)
{
    LogIn();
    ASSERT_EQ(LogOut(5).size(), AMP_LOGOUT_SIZE);
    ASSERT_EQ(m_listener.Count(SSessionEvent::Logout), 1);
    EXPECT_EQ(m_listener.m_events.back().nResult, 5);
    EXPECT_TRUE(m_connection.GetSocket()->IsConnected());
    EXPECT_EQ(m_connection.GetState(), AMP_STATE_LOGOUT);
    EXPECT_TRUE(m_peer.IsConnected());
    EXPECT_EQ(m_listener.Count(SSessionEvent::Closed), 0);
}

TEST_F(AmpConnectionQuietTest, PeerCloseReportsTheSessionClosedOnce)
{
    struct SCase {
        const char* pszName;
        QByteArray before; // sent right before the close
        int nPushes;
    };
    const QByteArray body(4000, 'z');
    const SCase cases[] = {
        {"idle", {}, 0},
        {"in the middle of a body", Push("Cut", body).left(AMP_PUSH_HEADER_SIZE + 1000), 0},
        {"in the middle of a header", Push("Cut", body).left(100), 0},
        {"right after a whole push", Push("Last", "words"), 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_listener.m_events.clear();
        LogIn();
        if (!c.before.isEmpty())
            ASSERT_TRUE(m_peer.Send(c.before));
        m_peer.Close();
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_EQ(m_listener.Count(SSessionEvent::Closed), 1);
        EXPECT_EQ(m_listener.Count(SSessionEvent::Push), c.nPushes);
        EXPECT_FALSE(m_connection.GetSocket()->IsCreated());
    }
    EXPECT_TRUE(m_boxes.m_calls.empty());
}

// The real lookup, aside from the loop: Connect returns before its answer,
// and a name that does not exist is reported with the lookup's reason.
TEST_F(AmpConnectionTest, UnresolvableHostIsReportedWithTheLookupsReason)
{
    CAmpConnection connection(&m_listener);
    connection.Connect(QStringLiteral("nonexistent.invalid"), 9300, kPsn, kPassword);
    EXPECT_TRUE(m_listener.m_events.empty());
    ASSERT_TRUE(m_listener.WaitFor(SSessionEvent::Closed, 1, 30000));
    ASSERT_EQ(m_listener.m_events.size(), 2u);
    EXPECT_EQ(m_listener.m_events[0].kind, SSessionEvent::Failure);
    EXPECT_EQ(m_listener.m_events[0].failure, EAmpFailure::CannotConnect);
    EXPECT_FALSE(m_listener.m_events[0].strDetail.isEmpty());
    EXPECT_FALSE(connection.GetSocket()->IsCreated());
    EXPECT_TRUE(m_boxes.m_calls.empty());
}

TEST_F(AmpConnectionTest, RefusedConnectReportsTheSystemErrorThenClosesTheSession)
{
    CRefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    CAmpConnection connection(&m_listener);
    connection.Connect(kHost, refusing.Port(), kPsn, kPassword);
    EXPECT_TRUE(m_listener.m_events.empty()); // the failure comes later, from the connect notification
    ASSERT_TRUE(m_listener.WaitFor(SSessionEvent::Closed));
    ASSERT_EQ(m_listener.m_events.size(), 2u);
    EXPECT_EQ(m_listener.m_events[0].kind, SSessionEvent::Failure);
    EXPECT_EQ(m_listener.m_events[0].failure, EAmpFailure::ConnectFailed);
    EXPECT_EQ(m_listener.m_events[0].nResult, ECONNREFUSED);
    EXPECT_FALSE(connection.GetSocket()->IsCreated());
    EXPECT_TRUE(m_boxes.m_calls.empty());
}

// After a refused connect the session is reported closed once, and that is all.
TEST_F(AmpConnectionQuietTest, ARefusedConnectIsReportedOnce)
{
    m_peer.m_nConnectError = ECONNREFUSED;
    m_connection.Connect(kHost, 9300, kPsn, kPassword);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(m_listener.m_events.size(), 2u);
    EXPECT_EQ(m_listener.m_events[0].kind, SSessionEvent::Failure);
    EXPECT_EQ(m_listener.m_events[0].nResult, ECONNREFUSED);
    EXPECT_EQ(m_listener.m_events[1].kind, SSessionEvent::Closed);
    EXPECT_EQ(m_peer.m_nConnections, 1);
    EXPECT_TRUE(m_boxes.m_calls.empty());
}

// The listener starts another connection while it hears of the failure (as
// the window does when the user answers a box with a new login): nothing of
// the failed one follows.
TEST_F(AmpConnectionQuietTest, ANewConnectionDuringTheFailureReportSilencesTheFailedOne)
{
    m_peer.m_nConnectError = ECONNREFUSED;
    m_listener.m_fnOnFailure = [&] {
        if (m_listener.Count(SSessionEvent::Failure) == 1) {
            m_peer.m_nConnectError = 0;
            m_connection.Connect(kHost, 9301, kPsn, kPassword);
        }
    };
    m_connection.Connect(kHost, 9300, kPsn, kPassword);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(m_listener.Count(SSessionEvent::Failure), 1);
    EXPECT_EQ(m_peer.m_nConnections, 2);
    EXPECT_EQ(m_peer.m_received, BuildAmpLogin(kPsn.toLatin1(), kPassword.toLatin1()));
    EXPECT_EQ(m_listener.Count(SSessionEvent::Closed), 0);
}

TEST_F(AmpConnectionQuietTest, PsnThatDoesNotFitIsRefusedBeforeConnecting)
{
    m_connection.Connect(kHost, 9300, QStringLiteral("12345678901234567"), kPassword);
    ASSERT_EQ(m_listener.m_events.size(), 2u);
    EXPECT_EQ(m_listener.m_events[0].kind, SSessionEvent::Failure);
    EXPECT_EQ(m_listener.m_events[0].failure, EAmpFailure::PsnTooLong);
    EXPECT_EQ(m_listener.m_events[1].kind, SSessionEvent::Closed);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(m_peer.m_nConnections, 0);
    EXPECT_EQ(m_listener.m_events.size(), 2u);
    EXPECT_TRUE(m_boxes.m_calls.empty());
}

// A dead peer is noticed through the kernel's probes: the options are read
// back from the connected socket itself.
TEST_F(AmpConnectionTest, ConnectedSocketProbesASilentPeer)
{
    LogIn();
    STcpKeepAlive keepAlive;
    ASSERT_EQ(GetTcpKeepAlive(m_pConnection->GetSocket()->GetSocketHandle(), keepAlive), 0u);
    EXPECT_TRUE(keepAlive.bEnabled);
    EXPECT_EQ(keepAlive.nIdleSecs, 60);
    EXPECT_EQ(keepAlive.nIntervalSecs, 10);
    EXPECT_EQ(keepAlive.nProbes, 3);
}
