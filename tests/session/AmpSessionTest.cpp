// The session engine as a table of scripts: the user's commands and a peer's
// answers in, the states, reports and stored values out. The peer is the
// in-memory one, or a byte level server inside the test where a real socket
// matters; the clock and the randomness are the test's.
#include "AmpPackets.h"
#include "AmpSession.h"
#include "AmpTestSupport.h"
#include "FakeSessionClock.h"
#include "Inbox.h"
#include "LoopbackTransport.h"
#include "Settings.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cerrno>
#include <functional>
#include <vector>

namespace {

// SaveLoginOf(A) runs before every row, so A is always the saved PSN and B never is; the rows
// about another PSN rely on this.
const QString A = QStringLiteral("1000001");
const QString B = QStringLiteral("1000002");
// Saved with A before each row; rows that log in with a different password or with B show that a
// refusal then leaves the saved login alone.
const QString kPassword = QStringLiteral("c2NyYW1ibGVk");

// Short tags keep each row's expected log on one readable line: a trailing "?" marks a state under
// way ("in?" logging in, "out?" logging out). The final return covers a value outside the enum.
const char* StateName(EAmpSessionState state)
{
    switch (state) {
    case EAmpSessionState::LoggedOut: return "out";
    case EAmpSessionState::LoggingIn: return "in?";
    case EAmpSessionState::LoggedIn: return "in";
    case EAmpSessionState::LoggingOut: return "out?";
    case EAmpSessionState::WaitingToReconnect: return "wait";
    case EAmpSessionState::Ended: return "end";
    }
    return "?";
}

// Runs the engine against CTestPeer, a socket server on the loopback address, for the tests where
// a real connection matters. The clock is never moved, the randomness is fixed and the backoff
// base is 20. Members are destroyed in reverse order, so the session goes before the clock and
// peer it was given.
struct SWorld {
    CTestEnvironment env;
    CMessageBoxRecorder boxes; // none may appear: the engine shows nothing
    CTestPeer peer;
    CFakeSessionClock clock; // moved by no one: none of the engine's timers fires
    CAmpSession session;
    QStringList log;

    SWorld()
    {
        // Each attempt's endpoint comes from this callback; capturing this lets it read the peer's
        // port rather than a fixed one.
        session.SetServerSource([this](CAmpSession::SEndpoint& endpoint) {
            endpoint.strHost = QStringLiteral("127.0.0.1");
            endpoint.nPort = peer.Port();
        });
        session.SetClock(clock);
        // With the random factor fixed at 0.5 and a base of 20, the announced waits come out as
        // exactly 20, 40, 80, as the rows' logs expect.
        session.SetRandom([] { return 0.5; }); // no variation: the delays are exact
        session.SetBackoffBase(20);
        // Every signal appends one token to log, so a test compares the whole history as a single
        // space-joined string.
        QObject::connect(&session, &CAmpSession::stateChanged, [this](EAmpSessionState s) { log << StateName(s); });
        QObject::connect(&session, &CAmpSession::psnChanged, [this](const QString& strPsn) { log << "psn " + strPsn; });
        QObject::connect(&session, &CAmpSession::loginRefused, [this](LONG n) { log << QStringLiteral("refused %1").arg(n); });
        // Only the word "failed" is kept here; the failure kind, error number and text are
        // dropped, unlike in SMemoryWorld.
        QObject::connect(&session, &CAmpSession::connectFailed, [this](EAmpFailure, DWORD, const QString&) { log << "failed"; });
        QObject::connect(&session, &CAmpSession::pushArrived, [this](const QString& strTitle, const QByteArray&) { log << "push " + strTitle; });
        QObject::connect(&session, &CAmpSession::reconnectScheduled, [this](int n) { log << QStringLiteral("retry %1").arg(n); });
        QObject::connect(&session, &CAmpSession::ended, [this] { log << "ended"; });
    }

    // The peer takes the next connection and answers its login.
    void Answer(LONG nResult)
    {
        // The peer takes the next connection and waits for a complete login; clearing what it
        // received makes the next wait count from zero again.
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(peer.WaitReceived(AMP_LOGIN_SIZE));
        peer.Received().clear();
        SAmpLoginReply reply;
        reply.nResult = nResult;
        reply.nSessionId = 77;
        peer.Send(BuildAmpLoginReply(reply));
        // A refusal leaves LoggingIn, but an overloaded answer may be retried without leaving it,
        // so for that result the condition holds at once and the wait only lets pending events
        // run.
        ASSERT_TRUE(WaitUntil([&] { return session.State() != EAmpSessionState::LoggingIn || nResult == AMP_RESULT_OVERLOADED; }));
    }
    void AnswerLogout()
    {
        ASSERT_TRUE(peer.WaitReceived(AMP_LOGOUT_SIZE));
        peer.Received().clear();
        peer.Send(BuildAmpLogoutReply(0));
    }
    void Push(const QByteArray& title)
    {
        // The header announces a 4-byte body (its second field is the length) and "<wml" supplies
        // exactly those 4 bytes, so the engine has a whole push and must acknowledge it.
        peer.Send(BuildAmpPushHeader(1, 4, 2, title) + "<wml");
        ASSERT_TRUE(peer.WaitReceived(AMP_ACK_SIZE));
        peer.Received().clear();
    }
    void Drop()
    {
        // Closing the peer's side is the server dropping the session; the wait ends once the
        // engine has noticed and left LoggedIn.
        peer.Close();
        ASSERT_TRUE(WaitUntil([&] { return session.State() != EAmpSessionState::LoggedIn; }));
    }
    // On a timeout the failure message names the state the engine was left in.
    void WaitState(EAmpSessionState state) { ASSERT_TRUE(WaitUntil([&] { return session.State() == state; })) << StateName(session.State()); }
};

// The engine over the in-memory peer on the test's clock: its timers fire
// only when a script moves the clock, so no row waits for time to pass.
struct SScriptWorld {
    CTestEnvironment env;
    CMessageBoxRecorder boxes; // none may appear: the engine shows nothing
    // In-memory peer: connections and bytes go through it, and it counts connects in
    // m_nConnections and sets a connect error through m_nConnectError.
    CLoopbackPeer peer;
    CFakeSessionClock clock;
    CAmpSession session;
    QStringList log;

    SScriptWorld()
    {
        // Every transport the engine makes now comes from the peer's factory, so the endpoint
        // below (a documentation-only address) is only what the engine is told; no socket is
        // opened.
        session.Connection()->SetTransportFactory(peer.Factory());
        session.SetServerSource([](CAmpSession::SEndpoint& endpoint) {
            endpoint.strHost = QStringLiteral("192.0.2.1");
            endpoint.nPort = 9300;
        });
        session.SetClock(clock);
        session.SetRandom([] { return 0.5; }); // no variation: the delays are exact
        session.SetBackoffBase(20);
        QObject::connect(&session, &CAmpSession::stateChanged, [this](EAmpSessionState s) { log << StateName(s); });
        QObject::connect(&session, &CAmpSession::psnChanged, [this](const QString& strPsn) { log << "psn " + strPsn; });
        QObject::connect(&session, &CAmpSession::loginRefused, [this](LONG n) { log << QStringLiteral("refused %1").arg(n); });
        QObject::connect(&session, &CAmpSession::connectFailed, [this](EAmpFailure, DWORD, const QString&) { log << "failed"; });
        QObject::connect(&session, &CAmpSession::pushArrived, [this](const QString& strTitle, const QByteArray&) { log << "push " + strTitle; });
        QObject::connect(&session, &CAmpSession::reconnectScheduled, [this](int n) { log << QStringLiteral("retry %1").arg(n); });
        QObject::connect(&session, &CAmpSession::ended, [this] { log << "ended"; });
    }

    // The agent's wait for its next attempt passes: the clock moves on by the
    // delay it announced, and the attempt starts.
    void WaitPasses()
    {
        // Finds the latest "retry N" in the log and checks that N equals the delay of the timer
        // the fake clock holds, so the announced wait is the one really armed; FireNext then runs
        // that timer and starts the attempt without any real time passing.
        ASSERT_EQ(session.State(), EAmpSessionState::WaitingToReconnect);
        const qsizetype nAt = log.lastIndexOf(QRegularExpression(QStringLiteral("retry \\d+")));
        ASSERT_GE(nAt, 0);
        EXPECT_EQ(QStringLiteral("retry %1").arg(clock.NextDueInMs()), log[nAt]);
        ASSERT_TRUE(clock.FireNext());
    }
    // The next login (after the agent's wait, if it waits) is answered.
    void Answer(LONG nResult)
    {
        // An attempt that waits for its timer would never send a login, so the wait is let pass
        // first.
        if (session.State() == EAmpSessionState::WaitingToReconnect) {
            WaitPasses();
        }
        // Waits for at least a login's worth of bytes, then demands exactly that many, so a second
        // login or stray bytes fail the row.
        ASSERT_TRUE(WaitUntil([&] { return peer.m_received.size() >= AMP_LOGIN_SIZE; }));
        EXPECT_EQ(peer.m_received.size(), AMP_LOGIN_SIZE);
        peer.m_received.clear();
        SAmpLoginReply reply;
        reply.nResult = nResult;
        reply.nSessionId = 77;
        ASSERT_TRUE(peer.Send(BuildAmpLoginReply(reply)));
        // As in SWorld::Answer, an overloaded answer may be retried without leaving LoggingIn, so
        // for it the condition holds at once.
        ASSERT_TRUE(WaitUntil([&] { return session.State() != EAmpSessionState::LoggingIn || nResult == AMP_RESULT_OVERLOADED; }));
    }
    void WaitLogout()
    {
        // Takes the logout but sends no reply, which is what the rows about a logout that is never
        // answered need.
        ASSERT_TRUE(WaitUntil([&] { return peer.m_received.size() >= AMP_LOGOUT_SIZE; }));
        EXPECT_EQ(peer.m_received.size(), AMP_LOGOUT_SIZE);
        peer.m_received.clear();
    }
    void AnswerLogout()
    {
        WaitLogout();
        ASSERT_TRUE(peer.Send(BuildAmpLogoutReply(0)));
    }
    void Push(const QByteArray& title)
    {
        // The acknowledgement must be exactly BuildAmpAck's bytes, with nothing else sent
        // alongside it.
        ASSERT_TRUE(peer.Send(BuildAmpPushHeader(1, 4, 2, title) + "<wml"));
        ASSERT_TRUE(WaitUntil([&] { return peer.m_received.size() >= AMP_ACK_SIZE; }));
        EXPECT_EQ(peer.m_received, BuildAmpAck());
        peer.m_received.clear();
    }
    void Drop()
    {
        peer.Close();
        ASSERT_TRUE(WaitUntil([&] { return session.State() != EAmpSessionState::LoggedIn; }));
    }
    void WaitState(EAmpSessionState state) { ASSERT_TRUE(WaitUntil([&] { return session.State() == state; })) << StateName(session.State()); }
    // Nothing more happens: the event loop has run dry (the peer's reports
    // included) and none of the engine's timers runs, so however long the
    // clock moved on, nothing would follow.
    void ExpectQuiet()
    {
        // RunUntilIdle must drain the event loop, and NextDueInMs returning -1 means the clock
        // holds no timer, so moving it on would change nothing.
        EXPECT_TRUE(RunUntilIdle());
        EXPECT_EQ(clock.NextDueInMs(), -1);
    }
};

// One script row: what the user and the peer do, and the three outcomes the loop checks
// afterwards.
struct SRow {
    const char* pszName;
    std::function<void(SScriptWorld&)> fnScript;
    const char* pszLog;          // what the engine said, in order
    bool bPasswordKept;          // the saved login (made before the script) is still there
    int nConnections;            // connects the agent started
};

// An ASSERT inside a helper returns only from the helper, so a failed save is recorded but the row
// still runs.
void SaveLoginOf(const QString& strPsn)
{
    ASSERT_TRUE(SaveLogin(strPsn, kPassword));
}

// GetSavedLogin returns a BOOL, hence the comparison with TRUE; the values it fills in are not
// looked at.
bool HasSavedPassword()
{
    QString strPsn;
    QString strPassword;
    return GetSavedLogin(strPsn, strPassword) == TRUE;
}

} // namespace

TEST(AmpSession, Scripts)
{
    const SRow rows[] = {
        {"login ok", [](SScriptWorld& w) { w.session.Login(A, kPassword); w.Answer(0); },
         "psn 1000001 in? in", true, 1},
        {"refused 2 deletes the password", [](SScriptWorld& w) { w.session.Login(A, kPassword); w.Answer(2); },
         "psn 1000001 in? refused 2 out", false, 1},
        {"refused 4 deletes the password", [](SScriptWorld& w) { w.session.Login(A, kPassword); w.Answer(4); },
         "psn 1000001 in? refused 4 out", false, 1},
        {"refused 2 for another PSN keeps the saved one", [](SScriptWorld& w) { w.session.Login(B, kPassword); w.Answer(2); },
         "psn 1000002 in? refused 2 out", true, 1},
        {"refused 4 for another password keeps the saved one",
         [](SScriptWorld& w) { w.session.Login(A, QStringLiteral("b3RoZXI=")); w.Answer(4); },
         "psn 1000001 in? refused 4 out", true, 1},
        // Refusals that say nothing about the credentials: reported once, the
        // password kept, and the same login tried again later by itself.
        {"refused 1: reported once, then tried again quietly with growing waits until the logout",
         [](SScriptWorld& w) {
             // The second refusal answers the engine's own retry after the wait of 20; it logs no
             // "refused" line, and the next wait doubles to 40 before Logout ends it, with 2
             // connections in all.
             w.session.Login(A, kPassword);
             w.Answer(1);
             w.Answer(1);
             w.session.Logout();
         },
         "psn 1000001 in? refused 1 out wait retry 20 in? out wait retry 40 out", true, 2},
        {"refused 7 keeps it and waits", [](SScriptWorld& w) { w.session.Login(A, kPassword); w.Answer(7); w.session.Exit(); },
         "psn 1000001 in? refused 7 out wait retry 20 end ended", true, 1},
        {"refused 8 keeps it and waits", [](SScriptWorld& w) { w.session.Login(A, kPassword); w.Answer(8); w.session.Exit(); },
         "psn 1000001 in? refused 8 out wait retry 20 end ended", true, 1},
        {"unknown result 200 keeps it and waits", [](SScriptWorld& w) { w.session.Login(A, kPassword); w.Answer(200); w.session.Exit(); },
         "psn 1000001 in? refused 200 out wait retry 20 end ended", true, 1},
        {"refused 5 with Reconnect=0: reported, then logged out",
         [](SScriptWorld& w) {
             // With Reconnect set to 0 before the login, a refusal with 5 goes straight to "out"
             // with no wait and no retry.
             ASSERT_TRUE(SetSettingDword(QStringLiteral("Reconnect"), 0, TRUE));
             w.session.Login(A, kPassword);
             w.Answer(5);
         },
         "psn 1000001 in? refused 5 out", true, 1},
        {"overloaded three times: two silent retries, reported, then logged in later by itself",
         [](SScriptWorld& w) {
             // The first two overloaded answers are retried at once and log nothing; the third is
             // reported and leads to a wait. Answer returns at once after an overloaded answer,
             // hence the explicit WaitState before the fourth answer, which passes the wait; 3 + 1
             // = 4 connections.
             w.session.Login(A, kPassword);
             w.Answer(3);
             w.Answer(3);
             w.Answer(3);
             w.WaitState(EAmpSessionState::WaitingToReconnect);
             w.Answer(0);
         },
         "psn 1000001 in? refused 3 out wait retry 20 in? in", true, 4},
        {"a login refused with 6, tried again later, is saved when it succeeds as the user asked",
         [](SScriptWorld& w) {
             // The third argument asks for the login to be saved; refused with 6 it waits, and the
             // retry that succeeds saves B in place of A, so a password is still kept, now B's.
             w.session.Login(B, kPassword, TRUE);
             w.Answer(6);
             w.Answer(0);
             QString strPsn;
             QString strPassword;
             ASSERT_TRUE(GetSavedLogin(strPsn, strPassword));
             EXPECT_EQ(strPsn, B);
         },
         "psn 1000002 in? refused 6 out wait retry 20 in? in", true, 2},
        {"overloaded twice, then in",
         [](SScriptWorld& w) {
             // The two overloaded answers leave no trace in the log, not even a state change; only
             // the three connections show the retries.
             w.session.Login(A, kPassword);
             w.Answer(3);
             w.Answer(3);
             w.Answer(0);
         },
         "psn 1000001 in? in", true, 3},
        {"switch while connected: logout, then the other PSN",
         [](SScriptWorld& w) {
             // SwitchAccount while logged in sends a logout first ("out?"); only once its reply
             // has come does the engine log in as B over a second connection.
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.session.SwitchAccount(B, kPassword);
             w.AnswerLogout();
             w.Answer(0);
             EXPECT_EQ(w.session.Psn(), B);
         },
         "psn 1000001 in? in out? out psn 1000002 in? in", true, 2},
        {"logout while logging in ends the attempt",
         [](SScriptWorld& w) {
             // Logout while the login is unanswered closes the transport at once, and ExpectQuiet
             // shows that no login timeout stays armed to fire later.
             w.session.Login(A, kPassword);
             ASSERT_TRUE(WaitUntil([&] { return w.peer.IsConnected(); }));
             w.session.Logout();
             EXPECT_FALSE(w.peer.IsConnected());
             w.ExpectQuiet();
         },
         "psn 1000001 in? out", true, 1},
        {"exit while connected logs out first",
         [](SScriptWorld& w) {
             // Exit while logged in does not end at once: the engine stays LoggingOut until the
             // logout reply, then ends.
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.session.Exit();
             EXPECT_EQ(w.session.State(), EAmpSessionState::LoggingOut);
             w.AnswerLogout();
             w.WaitState(EAmpSessionState::Ended);
         },
         "psn 1000001 in? in out? out end ended", true, 1},
        {"exit while logging in ends at once",
         [](SScriptWorld& w) {
             // Exit during the login goes straight to "end" with no "out?" step and no timer left
             // behind.
             w.session.Login(A, kPassword);
             ASSERT_TRUE(WaitUntil([&] { return w.peer.IsConnected(); }));
             w.session.Exit();
             EXPECT_FALSE(w.peer.IsConnected());
             w.ExpectQuiet();
         },
         "psn 1000001 in? end ended", true, 1},
        {"exit while waiting to reconnect ends at once, no attempt follows",
         [](SScriptWorld& w) {
             // A base of 1000 makes the wait announce "retry 1000"; Exit inside that wait cancels
             // it, so the connection count stays at 1.
             w.session.SetBackoffBase(1000);
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.Drop();
             w.session.Exit();
             w.ExpectQuiet();
         },
         "psn 1000001 in? in out wait retry 1000 end ended", true, 1},
        {"a session that lasted: the reconnect starts at the base wait",
         [](SScriptWorld& w) {
             // A session that lasted 600 ms, 30 base waits, resets the reconnect wait: each drop
             // is followed by "retry 20" again, not by a doubled wait.
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.clock.Advance(600); // 30 base waits
             w.Drop();
             w.Answer(0);
             w.clock.Advance(600);
             w.Drop();
             w.Answer(0);
         },
         "psn 1000001 in? in out wait retry 20 in? in out wait retry 20 in? in", true, 3},
        {"drops soon after each login: the waits grow",
         [](SScriptWorld& w) {
             // 599 ms, one short of the 600 of the previous row, counts as a short session, so the
             // waits double: 20, 40, 80.
             w.session.Login(A, kPassword);
             w.Answer(0);
             for (int i = 0; i < 3; ++i) {
                 w.clock.Advance(599);
                 w.Drop();
                 w.Answer(0);
             }
         },
         "psn 1000001 in? in out wait retry 20 in? in out wait retry 40 in? in out wait retry 80 in? in", true, 4},
        {"the agent's own attempt refused with 2 ends the reconnect, is reported, and deletes the password",
         [](SScriptWorld& w) {
             // The agent's own attempt refused with 2 is reported like the user's, deletes the
             // saved password (hence false) and ends reconnecting with "out".
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.Drop();
             w.Answer(2);
         },
         "psn 1000001 in? in out wait retry 20 in? refused 2 out", false, 2},
        {"the agent's own attempt refused with 4 for another PSN keeps the saved login",
         [](SScriptWorld& w) {
             // Logged in as B, so the refusal with 4 does not match the saved login of A and
             // leaves it in place.
             w.session.Login(B, kPassword);
             w.Answer(0);
             w.Drop();
             w.Answer(4);
         },
         "psn 1000002 in? in out wait retry 20 in? refused 4 out", true, 2},
        {"the agent's own attempt refused with 7 is quiet and waits longer",
         [](SScriptWorld& w) {
             // The agent's own attempt refused with 7 logs no "refused" line; the wait simply
             // doubles to 40.
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.Drop();
             w.Answer(7);
             w.session.Exit();
         },
         "psn 1000001 in? in out wait retry 20 in? out wait retry 40 end ended", true, 2},
        // The Login command while the agent waits to log in again.
        {"Login while waiting: the user's attempt, refused with 2, deletes the password and ends the schedule",
         [](SScriptWorld& w) {
             // LoginAgain starts the attempt at once, without the timer of 1000; being the user's,
             // its refusal with 2 is reported, deletes the password and ends the schedule.
             w.session.SetBackoffBase(1000);
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.Drop();
             ASSERT_TRUE(w.session.LoginAgain());
             w.Answer(2);
         },
         "psn 1000001 in? in out wait retry 1000 in? refused 2 out", false, 2},
        {"Login while waiting: the user's attempt that finds no server is reported; the schedule goes on",
         [](SScriptWorld& w) {
             // The connect error is set before the drop so that the next connect is refused; the
             // user's attempt is reported as "failed", yet the schedule goes on with the wait
             // doubled to 2000.
             w.session.SetBackoffBase(1000);
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.peer.m_nConnectError = ECONNREFUSED; // the server is gone
             w.Drop();
             ASSERT_TRUE(w.session.LoginAgain());
             ASSERT_TRUE(WaitUntil([&] { return w.log.contains(QStringLiteral("retry 2000")); }));
             w.session.Exit();
         },
         "psn 1000001 in? in out wait retry 1000 in? failed out wait retry 2000 end ended", true, 2},
        {"Login while the agent's own attempt is under way makes it the user's: its refusal is reported",
         [](SScriptWorld& w) {
             // LoginNow starts the agent's own attempt ahead of its timer; LoginAgain during it
             // returns true and makes it the user's, so its refusal with 7 is reported, while the
             // wait still doubles to 2000.
             w.session.SetBackoffBase(1000);
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.Drop();
             ASSERT_TRUE(w.session.LoginNow(QStringLiteral("test")));
             ASSERT_TRUE(w.session.LoginAgain());
             w.Answer(7);
             w.session.Exit();
         },
         "psn 1000001 in? in out wait retry 1000 in? refused 7 out wait retry 2000 end ended", true, 2},
        {"Login with nothing waiting changes nothing",
         [](SScriptWorld& w) {
             // LoginAgain returns false while logged out, during the user's own login and once
             // logged in, and adds nothing to the log.
             EXPECT_FALSE(w.session.LoginAgain());
             w.session.Login(A, kPassword);
             EXPECT_FALSE(w.session.LoginAgain()); // the user's own attempt already
             w.Answer(0);
             EXPECT_FALSE(w.session.LoginAgain());
         },
         "psn 1000001 in? in", true, 1},
        {"the user's attempt that finds no server is reported; no reconnect follows",
         [](SScriptWorld& w) {
             // A refused connect on the user's first attempt is reported as "failed", and
             // ExpectQuiet shows that no retry is scheduled.
             w.peer.m_nConnectError = ECONNREFUSED;
             w.session.Login(A, kPassword);
             w.WaitState(EAmpSessionState::LoggedOut);
             w.ExpectQuiet();
         },
         "psn 1000001 in? failed out", true, 1},
        {"the agent's own attempt that finds no server is quiet and waits longer",
         [](SScriptWorld& w) {
             // After the drop the wait passes and the connect is refused; the agent's own failure
             // logs nothing and the next wait doubles to 40.
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.peer.m_nConnectError = ECONNREFUSED;
             w.Drop();
             w.WaitPasses();
             ASSERT_TRUE(WaitUntil([&] { return w.log.contains(QStringLiteral("retry 40")); }));
             w.session.Exit();
         },
         "psn 1000001 in? in out wait retry 20 in? out wait retry 40 end ended", true, 2},
        {"Reconnect=0: a dropped session stays closed",
         [](SScriptWorld& w) {
             // With Reconnect at 0 a dropped session only logs "out"; no wait follows.
             ASSERT_TRUE(SetSettingDword(QStringLiteral("Reconnect"), 0, TRUE));
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.Drop();
             w.ExpectQuiet();
         },
         "psn 1000001 in? in out", true, 1},
        {"a login never answered counts as a failed connect after 30 s",
         [](SScriptWorld& w) {
             // The login timeout is 30000 ms from the moment the login has arrived at the peer: at
             // 29999 the engine is still LoggingIn, and one more millisecond reports "failed",
             // goes out and closes the transport.
             w.session.Login(A, kPassword);
             ASSERT_TRUE(WaitUntil([&] { return w.peer.m_received.size() == AMP_LOGIN_SIZE; }));
             w.clock.Advance(29999);
             EXPECT_EQ(w.session.State(), EAmpSessionState::LoggingIn);
             w.clock.Advance(1);
             EXPECT_EQ(w.session.State(), EAmpSessionState::LoggedOut);
             EXPECT_FALSE(w.peer.IsConnected());
             w.ExpectQuiet();
         },
         "psn 1000001 in? failed out", true, 1},
        {"the agent's own attempt never answered is quiet and waits longer",
         [](SScriptWorld& w) {
             // The agent's own login, started by LoginNow, times out after 30000 ms without a
             // "failed" line, and the wait doubles from 1000 to 2000.
             w.session.SetBackoffBase(1000);
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.Drop();
             ASSERT_TRUE(w.session.LoginNow(QStringLiteral("test")));
             ASSERT_TRUE(WaitUntil([&] { return w.peer.m_received.size() == AMP_LOGIN_SIZE; }));
             w.clock.Advance(30000);
             EXPECT_TRUE(w.log.contains(QStringLiteral("retry 2000")));
             w.session.Exit();
         },
         "psn 1000001 in? in out wait retry 1000 in? out wait retry 2000 end ended", true, 2},
        {"a logout never answered closes after 10 s",
         [](SScriptWorld& w) {
             // An unanswered logout closes after 10000 ms: still LoggingOut at 9999, logged out
             // and disconnected at 10000.
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.session.Logout();
             w.WaitLogout();
             w.clock.Advance(9999);
             EXPECT_EQ(w.session.State(), EAmpSessionState::LoggingOut);
             w.clock.Advance(1);
             EXPECT_EQ(w.session.State(), EAmpSessionState::LoggedOut);
             EXPECT_FALSE(w.peer.IsConnected());
             w.ExpectQuiet();
         },
         "psn 1000001 in? in out? out", true, 1},
        {"a switch whose logout is never answered goes on to the other PSN",
         [](SScriptWorld& w) {
             // After the 10000 ms logout timeout the switch still goes on and logs in as B over a
             // second connection.
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.session.SwitchAccount(B, kPassword);
             w.WaitLogout();
             w.clock.Advance(10000);
             w.Answer(0);
             EXPECT_EQ(w.session.Psn(), B);
         },
         "psn 1000001 in? in out? out psn 1000002 in? in", true, 2},
        {"exit after exit does not extend the logout's wait",
         [](SScriptWorld& w) {
             // Exits at 2500, 5000 and 7500 ms, then 2499 more make 9999 ms, still LoggingOut; the
             // end comes at 10000, counted from the first Exit, so repeated Exits do not restart
             // the timer.
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.session.Exit();
             w.WaitLogout();
             // Exit again and again within the wait: it ends 10 s after the first all the same.
             for (int i = 0; i < 3; ++i) {
                 w.clock.Advance(2500);
                 EXPECT_EQ(w.session.State(), EAmpSessionState::LoggingOut);
                 w.session.Exit();
             }
             w.clock.Advance(2499);
             EXPECT_EQ(w.session.State(), EAmpSessionState::LoggingOut);
             w.clock.Advance(1);
             EXPECT_EQ(w.session.State(), EAmpSessionState::Ended);
         },
         "psn 1000001 in? in out? out end ended", true, 1},
        {"a push is acknowledged and reported",
         [](SScriptWorld& w) {
             // Push itself checks that the acknowledgement bytes went out; the log shows that the
             // push was reported after the login.
             w.session.Login(A, kPassword);
             w.Answer(0);
             w.Push("Hello");
         },
         "psn 1000001 in? in push Hello", true, 1},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.pszName);
        // A new world for each row, so no state, timer or peer data passes from one row to the
        // next.
        SScriptWorld w;
        SaveLoginOf(A);
        row.fnScript(w);
        EXPECT_EQ(w.log.join(QLatin1Char(' ')).toStdString(), std::string(row.pszLog));
        EXPECT_EQ(HasSavedPassword(), row.bPasswordKept);
        EXPECT_EQ(w.peer.m_nConnections, row.nConnections);
        // The engine reports only through signals; any message box recorded is a failure.
        EXPECT_TRUE(w.boxes.m_calls.empty());
    }
}

// A login that succeeds saves the login when asked, adds the PSN to the known
// ones and stores a reported position; a position that is no number is not stored.
TEST(AmpSession, SuccessfulLoginStoresWhatItLearnt)
{
    SWorld w;
    // TRUE asks for the login to be saved on success.
    w.session.Login(B, kPassword, TRUE);
    ASSERT_TRUE(w.peer.Accept());
    ASSERT_TRUE(w.peer.WaitReceived(AMP_LOGIN_SIZE));
    SAmpLoginReply reply;
    reply.fLatitude = 48.125f;
    // The NaN longitude makes the position as a whole unusable, so not even the valid latitude may
    // be stored.
    reply.fLongitude = std::numeric_limits<float>::quiet_NaN();
    w.peer.Send(BuildAmpLoginReply(reply));
    w.WaitState(EAmpSessionState::LoggedIn);
    QString strPsn;
    QString strPassword;
    ASSERT_TRUE(GetSavedLogin(strPsn, strPassword));
    EXPECT_EQ(strPsn, B);
    EXPECT_EQ(strPassword, kPassword);
    // After this one login, GetFirstPsn yields B.
    ASSERT_TRUE(GetFirstPsn(strPsn));
    EXPECT_EQ(strPsn, B);
    QString strLatitude;
    EXPECT_FALSE(GetRegString(QStringLiteral("Latitude"), strLatitude, TRUE, QStringLiteral("Geo")));
}

// The mistyped PSN: A's pages wait in the inbox, a login as B is refused,
// and A's next login finds them all again.
TEST(AmpSession, ARefusedLoginWithAnotherPsnKeepsTheInboxOfTheFirst)
{
    SWorld w;
    CInbox inbox;
    // The inbox follows the session: psnChanged switches it to that PSN's pages and pushArrived
    // adds each push to them.
    QObject::connect(&w.session, &CAmpSession::psnChanged, &inbox, &CInbox::ShowPsn);
    QObject::connect(&w.session, &CAmpSession::pushArrived, &inbox, &CInbox::Add);
    w.session.Login(A, kPassword);
    w.Answer(0);
    for (const char* pszTitle : {"One", "Two", "Three"})
        w.Push(pszTitle);
    ASSERT_EQ(inbox.Size(), 3u);
    w.session.Logout();
    w.AnswerLogout();
    w.WaitState(EAmpSessionState::LoggedOut);

    w.session.Login(B, kPassword);
    // psnChanged comes with Login itself, before any reply, so B's empty inbox shows at once.
    EXPECT_EQ(inbox.Size(), 0u); // B's inbox is shown while B logs in
    w.Answer(2);
    // After B's refusal, A's login brings back A's three pages in their order, and the first one's
    // content is the 4-byte body Push sent.
    w.session.Login(A, kPassword);
    w.Answer(0);
    ASSERT_EQ(inbox.Size(), 3u);
    EXPECT_EQ(inbox.Items()[2]->m_strTitle, QStringLiteral("Three"));
    QByteArray content;
    ASSERT_TRUE(inbox.ReadContent(0, content));
    EXPECT_EQ(content, QByteArray("<wml"));
}

// Only a position on the globe is stored: ±90 degrees of latitude, ±180 of
// longitude; a reply beyond that leaves "Geo" as it was.
TEST(AmpSession, OnlyAPositionOnTheGlobeIsStored)
{
    // A position is stored as text with three decimals (11.5 becomes "11.500"); ±90 and ±180 are
    // inside, while 90.5 and -180.5 are not, and 3e38 is a finite float far out of range.
    const struct {
        float fLatitude;
        float fLongitude;
        const char* pszLatitude;   // stored, or nullptr for nothing stored
        const char* pszLongitude;
    } rows[] = {
        {48.125f, 11.5f, "48.125", "11.500"},
        {-90.0f, 180.0f, "-90.000", "180.000"},
        {90.5f, 11.5f, nullptr, nullptr},
        {1000.0f, 11.5f, nullptr, nullptr},
        {48.0f, -180.5f, nullptr, nullptr},
        {48.0f, 3e38f, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.fLatitude << " " << row.fLongitude);
        SWorld w;
        w.session.Login(A, kPassword);
        ASSERT_TRUE(w.peer.Accept());
        ASSERT_TRUE(w.peer.WaitReceived(AMP_LOGIN_SIZE));
        SAmpLoginReply reply;
        reply.fLatitude = row.fLatitude;
        reply.fLongitude = row.fLongitude;
        w.peer.Send(BuildAmpLoginReply(reply));
        w.WaitState(EAmpSessionState::LoggedIn);
        QString strLatitude;
        QString strLongitude;
        // A false return means no value exists under "Geo", which is what the rows out of range
        // expect.
        const bool bLatitude = GetRegString(QStringLiteral("Latitude"), strLatitude, TRUE, QStringLiteral("Geo"));
        const bool bLongitude = GetRegString(QStringLiteral("Longitude"), strLongitude, TRUE, QStringLiteral("Geo"));
        if (row.pszLatitude) {
            EXPECT_EQ(strLatitude, QLatin1String(row.pszLatitude));
            EXPECT_EQ(strLongitude, QLatin1String(row.pszLongitude));
        } else {
            EXPECT_FALSE(bLatitude);
            EXPECT_FALSE(bLongitude);
        }
    }
}

// The push server's name is looked up aside from the event loop: the test
// answers each lookup when it likes, or never.
TEST(AmpSession, TheServersNameIsLookedUpWithoutWaitingForIt)
{
    using SLookups = CScriptedHostLookup::SState;
    // The address every answered lookup returns, where the peer is listening.
    const QHostAddress local(QHostAddress::LocalHost);
    const struct {
        const char* pszName;
        std::function<void(SWorld&, SLookups&)> fnScript;
        const char* pszLog;
        int nConnections;
    } rows[] = {
        {"never answered: Exit ends at once",
         [](SWorld& w, SLookups& lookups) {
             w.session.Login(A, kPassword);
             // Exactly one lookup for the server's name is asked for; Exit ends at once with it
             // unanswered and cancels it, so no connection is made.
             EXPECT_EQ(lookups.asked, QStringList {QStringLiteral("push.example")});
             w.session.Exit();
             EXPECT_GE(lookups.nCancels, 1);
         },
         "psn 1000001 in? end ended", 0},
        {"answered later: the login goes on to the address found",
         [&](SWorld& w, SLookups& lookups) {
             w.session.Login(A, kPassword);
             ASSERT_EQ(lookups.pending.size(), 1u);
             // Calling the pending callback with an address and an empty error is the lookup's
             // answer; the connect then goes on to the peer.
             lookups.pending[0](local, QString());
             w.Answer(0);
         },
         "psn 1000001 in? in", 1},
        {"failed: reported with the lookup's reason, no reconnect",
         [](SWorld& w, SLookups& lookups) {
             QString strDetail;
             QObject::connect(&w.session, &CAmpSession::connectFailed,
                              [&](EAmpFailure failure, DWORD, const QString& str) {
                                  EXPECT_EQ(failure, EAmpFailure::CannotConnect);
                                  strDetail = str;
                              });
             w.session.Login(A, kPassword);
             ASSERT_EQ(lookups.pending.size(), 1u);
             // A null address with a reason is a failed lookup: reported as CannotConnect carrying
             // the lookup's own text, and no reconnect follows.
             lookups.pending[0](QHostAddress(), QStringLiteral("Name or service not known"));
             EXPECT_EQ(strDetail, QStringLiteral("Name or service not known"));
         },
         "psn 1000001 in? failed out", 0},
        {"logout during the lookup: its late answer connects nothing",
         [&](SWorld& w, SLookups& lookups) {
             w.session.Login(A, kPassword);
             // Logout cancels the lookup, but its callback is still held; answering it afterwards
             // must not create a socket.
             w.session.Logout();
             EXPECT_GE(lookups.nCancels, 1);
             ASSERT_EQ(lookups.pending.size(), 1u);
             lookups.pending[0](local, QString());
             EXPECT_FALSE(w.session.Connection()->GetSocket()->IsCreated());
         },
         "psn 1000001 in? out", 0},
        {"a newer attempt: only its own lookup counts",
         [&](SWorld& w, SLookups& lookups) {
             w.session.Login(A, kPassword);
             // The second Login supersedes the first, logging only "psn" with no new "in?"; the
             // answer to the first lookup is ignored, so only one connection is made and the PSN
             // is B.
             w.session.Login(B, kPassword);
             ASSERT_EQ(lookups.pending.size(), 2u);
             lookups.pending[0](local, QString());
             lookups.pending[1](local, QString());
             w.Answer(0);
             EXPECT_EQ(w.session.Psn(), B);
         },
         "psn 1000001 in? psn 1000002 in", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszName);
        SWorld w;
        // Shared between the test and the scripted lookup that the socket owns, so the test sees
        // each name asked, each cancel and each callback still pending.
        auto pLookups = std::make_shared<SLookups>();
        w.session.Connection()->GetSocket()->SetHostLookup(std::make_unique<CScriptedHostLookup>(pLookups));
        // Replaces the world's source so that the host is a name to be looked up rather than an
        // address.
        w.session.SetServerSource([&w](CAmpSession::SEndpoint& endpoint) {
            endpoint.strHost = QStringLiteral("push.example");
            endpoint.nPort = w.peer.Port();
        });
        row.fnScript(w, *pLookups);
        EXPECT_EQ(w.log.join(QLatin1Char(' ')).toStdString(), std::string(row.pszLog));
        EXPECT_EQ(w.peer.Connections(), row.nConnections);
        EXPECT_TRUE(w.boxes.m_calls.empty());
    }
}

// The same engine over the in-memory peer: no socket, no port, and what the
// agent sent is compared byte for byte once the engine has acted on it.
TEST(AmpSession, InMemoryScripts)
{
    // Like SScriptWorld but with no psnChanged or ended tokens, so its logs start at "in?", and
    // "failed" carries the error number.
    struct SMemoryWorld {
        CTestEnvironment env;
        CMessageBoxRecorder boxes;
        CLoopbackPeer peer;
        CFakeSessionClock clock;
        CAmpSession session;
        QStringList log;
        SMemoryWorld()
        {
            session.Connection()->SetTransportFactory(peer.Factory());
            session.SetClock(clock);
            session.SetServerSource([](CAmpSession::SEndpoint& endpoint) {
                endpoint.strHost = QStringLiteral("192.0.2.1");
                endpoint.nPort = 9300;
            });
            session.SetRandom([] { return 0.5; });
            session.SetBackoffBase(20);
            QObject::connect(&session, &CAmpSession::stateChanged, [this](EAmpSessionState s) { log << StateName(s); });
            QObject::connect(&session, &CAmpSession::loginRefused, [this](LONG n) { log << QStringLiteral("refused %1").arg(n); });
            QObject::connect(&session, &CAmpSession::connectFailed, [this](EAmpFailure, DWORD n, const QString&) {
                // The number is the connect's error; ECONNREFUSED is 111 on Linux, as one row
                // expects.
                log << QStringLiteral("failed %1").arg(n);
            });
            // What the agent had sent when the push was handed over.
            QObject::connect(&session, &CAmpSession::pushArrived, [this](const QString& strTitle, const QByteArray&) {
                // The count of bytes the peer holds when the push is handed over: 0 shows that the
                // acknowledgement had not gone out yet.
                log << QStringLiteral("push %1 after %2 bytes").arg(strTitle).arg(peer.m_received.size());
            });
            QObject::connect(&session, &CAmpSession::reconnectScheduled, [this](int n) { log << QStringLiteral("retry %1").arg(n); });
        }
        // The next login (after the agent's wait, if it waits) is answered.
        void Answer(LONG nResult)
        {
            // Fires the next timer at once without checking the announced delay, unlike
            // WaitPasses.
            if (session.State() == EAmpSessionState::WaitingToReconnect) {
                ASSERT_TRUE(clock.FireNext());
            }
            ASSERT_TRUE(WaitUntil([&] { return peer.m_received.size() >= AMP_LOGIN_SIZE; }));
            EXPECT_EQ(peer.m_received.size(), AMP_LOGIN_SIZE);
            peer.m_received.clear();
            SAmpLoginReply reply;
            reply.nResult = nResult;
            ASSERT_TRUE(peer.Send(BuildAmpLoginReply(reply)));
            ASSERT_TRUE(WaitUntil([&] { return session.State() != EAmpSessionState::LoggingIn || nResult == AMP_RESULT_OVERLOADED; }));
        }
    };
    const struct {
        const char* pszName;
        std::function<void(SMemoryWorld&)> fnScript;
        const char* pszLog;
        int nConnections;
    } rows[] = {
        {"a push is handed over before its acknowledgement goes out, which follows at once",
         [](SMemoryWorld& w) {
             w.session.Login(A, kPassword);
             w.Answer(0);
             ASSERT_TRUE(w.peer.Send(BuildAmpPushHeader(1, 4, 2, "Hi") + "<wml"));
             ASSERT_TRUE(WaitUntil([&] { return w.peer.m_received.size() >= AMP_ACK_SIZE; }));
             EXPECT_EQ(w.peer.m_received, BuildAmpAck());
         },
         "in? in push Hi after 0 bytes", 1},
        {"refused 5: reported once, tried again later, then logged in",
         [](SMemoryWorld& w) {
             // The first refusal with 5 is reported; the second answers the agent's own retry,
             // logs no "refused" and doubles the wait to 40; the third connection logs in.
             w.session.Login(A, kPassword);
             w.Answer(5);
             w.Answer(5);
             w.Answer(0);
         },
         "in? refused 5 out wait retry 20 in? out wait retry 40 in? in", 3},
        {"the connect refused: reported with its error",
         [](SMemoryWorld& w) {
             // The connect itself is refused, so the login never leaves the agent, and "failed
             // 111" then "out" follow with 1 connection counted.
             w.peer.m_nConnectError = ECONNREFUSED;
             w.session.Login(A, kPassword);
             ASSERT_TRUE(WaitUntil([&] { return w.session.State() == EAmpSessionState::LoggedOut; }));
         },
         "in? failed 111 out", 1},
        {"the server drops the session: the agent logs in again by itself",
         [](SMemoryWorld& w) {
             w.session.Login(A, kPassword);
             w.Answer(0);
             // The peer's side closing is the server dropping the session; the engine waits 20 and
             // then logs in again over a second connection.
             w.peer.Close();
             ASSERT_TRUE(WaitUntil([&] { return w.session.State() == EAmpSessionState::WaitingToReconnect; }));
             w.Answer(0);
         },
         "in? in out wait retry 20 in? in", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszName);
        SMemoryWorld w;
        SaveLoginOf(A);
        row.fnScript(w);
        EXPECT_EQ(w.log.join(QLatin1Char(' ')).toStdString(), std::string(row.pszLog));
        EXPECT_EQ(w.peer.m_nConnections, row.nConnections);
        EXPECT_TRUE(w.boxes.m_calls.empty());
    }
}
