// The agent logs in again by itself after a session it did not end, against
// the reference server; the user's own actions stop it.
#include "AgentWndFixture.h"
#include "AmpConnection.h"
#include "ConnectivityWatch.h"
#include "DevServer.h"
#include "FakeSessionClock.h"
#include "ReconnectBackoff.h"
#include "ScrambledPassword.h"
#include "Settings.h"

#include <QAbstractEventDispatcher>
#include <QStringList>
#include <gtest/gtest.h>

namespace {
const QString c_strPsn = QStringLiteral("4711");

QStringList Accounts() { return {QStringLiteral("--account"), QStringLiteral("4711:secret")}; }

class Reconnect : public ::testing::Test {
public:
    // A short schedule (base nBaseMs, ceiling 60 times that) keeps the tests fast.
    void Connect(int nBaseMs = 20, QStringList extra = {})
    {
        m_world.env.Set("VEDAVADOD_RECONNECT_BASE_MS", QByteArray::number(nBaseMs));
        ASSERT_TRUE(m_server.Start(Accounts() + extra)) << m_server.StartError().toStdString();
        m_server.ProvisionAmpServer();
        m_world.pWnd = std::make_unique<CTestAgentWnd>();
        if (m_bFakeClock)
            Wnd().Session().SetClock(m_clock);
        QObject::connect(m_world.pWnd.get(), &CAgentWnd::reconnectScheduled, [this](int nMs) { m_delays.push_back(nMs); });
        ASSERT_TRUE(AddPsn(c_strPsn));
        ASSERT_TRUE(Wnd().Create());
        Wnd().Login(c_strPsn, CScrambledPassword(QByteArray("secret")).Text());
        ASSERT_TRUE(WaitUntil([&] { return Wnd().IsConnected() == TRUE; }));
        m_nDialogsAtStart = Wnd().m_nLoginDialogs; // the cancelled one of the start
    }
    // The server comes back, with other hooks if asked. On a port of its
    // own (the one before may be anyone's once free): the agent reads the
    // server's address from its settings at each attempt.
    void RestartServer(QStringList extra = {})
    {
        ASSERT_TRUE(m_server.Start(Accounts() + extra)) << m_server.StartError().toStdString();
        m_server.ProvisionAmpServer();
    }
    CTestAgentWnd& Wnd() { return *m_world.pWnd; }

    // When set, the session's waits pass only as the test moves m_clock.
    bool m_bFakeClock = false;
    CFakeSessionClock m_clock; // outlives the window's session
    SAgentWorld m_world;
    CDevServer m_server;
    std::vector<int> m_delays;
    int m_nDialogsAtStart = 0;
};
} // namespace

TEST(ReconnectBackoff, DoublesFromTheBaseToSixtyTimesItWithinTwentyPercent)
{
    // 1 s, 2 s, ... 32 s, then the 60 s ceiling; the extremes of the variation.
    const int anExpected[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    CReconnectBackoff low;
    CReconnectBackoff middle;
    CReconnectBackoff high;
    for (int nExpected : anExpected) {
        EXPECT_EQ(low.NextDelayMs(0.0), nExpected * 8 / 10);
        EXPECT_EQ(middle.NextDelayMs(0.5), nExpected);
        const int nHigh = high.NextDelayMs(0.999999);
        EXPECT_GT(nHigh, nExpected * 119 / 100);
        EXPECT_LE(nHigh, nExpected * 12 / 10);
    }
    middle.Reset();
    EXPECT_EQ(middle.NextDelayMs(0.5), 1000);
}

// The server goes away: the icon shows disconnected while the agent waits,
// every refused attempt waits twice as long as the one before (within the
// variation, up to the ceiling), and no box appears for any of them. When the
// server is back the agent logs in without being asked, and a push
// queued meanwhile arrives.
TEST_F(Reconnect, ServerRestartIsFollowedByALoginAndTheWaitsGrow)
{
    ASSERT_NO_FATAL_FAILURE(Connect(10));
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    m_server.Stop();
    ASSERT_TRUE(WaitUntil([&] { return m_delays.size() >= 9; }, 20000));
    EXPECT_FALSE(Wnd().IsConnected());
    const int anExpected[] = {10, 20, 40, 80, 160, 320, 600, 600, 600};
    for (size_t i = 0; i < std::size(anExpected); ++i) {
        EXPECT_GE(m_delays[i], anExpected[i] * 8 / 10) << "wait " << i;
        EXPECT_LE(m_delays[i], anExpected[i] * 12 / 10) << "wait " << i;
    }
    ASSERT_TRUE(WaitUntil([&] { return Wnd().IsReconnectWaiting() == TRUE; }));
    EXPECT_EQ(m_world.IconId(), 106u);

    ASSERT_NO_FATAL_FAILURE(RestartServer());
    ASSERT_EQ(m_server.Push(c_strPsn, QStringLiteral("Meanwhile"), QByteArray("<wml/>")), 200);
    ASSERT_TRUE(WaitUntil([&] { return Wnd().IsConnected() == TRUE; }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return Wnd().Inbox().size() == 1; }));
    EXPECT_EQ(Wnd().Inbox()[0]->m_strTitle, QStringLiteral("Meanwhile"));
    EXPECT_EQ(Wnd().m_nLoginDialogs, m_nDialogsAtStart);
    EXPECT_TRUE(m_world.boxes.m_calls.empty());
}

TEST_F(Reconnect, LoginCommandWhileWaitingTriesAtOnce)
{
    // A base of 1 s: the second wait is about 2 s, far longer than it takes
    // the command's attempt to log in.
    ASSERT_NO_FATAL_FAILURE(Connect(1000));
    m_server.Stop();
    ASSERT_TRUE(WaitUntil([&] { return m_delays.size() >= 2; }, 5000));
    ASSERT_NO_FATAL_FAILURE(RestartServer());
    ASSERT_TRUE(Wnd().IsReconnectWaiting());
    Wnd().OnLogin();
    EXPECT_TRUE(Wnd().IsLoginPending());
    EXPECT_TRUE(Wnd().TrayIcon()->IsAnimating());
    ASSERT_TRUE(WaitUntil([&] { return Wnd().IsConnected() == TRUE; }, 1000));
    EXPECT_EQ(m_delays.size(), 2u);
}

// The command's attempt is the user's own: a refusal is shown, and with 2
// the agent stops trying and asks for a login.
TEST_F(Reconnect, LoginCommandWhileWaitingIsReportedAsTheUsers)
{
    ASSERT_NO_FATAL_FAILURE(Connect(1000));
    m_server.Stop();
    ASSERT_TRUE(WaitUntil([&] { return m_delays.size() >= 2; }, 5000));
    ASSERT_NO_FATAL_FAILURE(RestartServer({QStringLiteral("--refuse-logins")}));
    ASSERT_TRUE(Wnd().IsReconnectWaiting());
    Wnd().OnLogin();
    ASSERT_TRUE(WaitUntil([&] { return Wnd().m_nLoginDialogs == m_nDialogsAtStart + 1; }));
    ASSERT_EQ(m_world.boxes.m_calls.size(), 1u);
    EXPECT_EQ(m_world.boxes.m_calls[0].strText, QStringLiteral("Invalid PSN and/or password."));
    EXPECT_FALSE(Wnd().IsReconnectWaiting());
    EXPECT_EQ(m_delays.size(), 2u);
}

// What ends the attempts: the user's logout, a refused login, the setting.
TEST_F(Reconnect, UserLogoutRefusedLoginAndSettingStopIt)
{
    struct SCase {
        const char* pszName;
        std::function<void(Reconnect&)> fnEndSession;
        bool bRefused;
        size_t nWaits; // reconnects scheduled before the end
    };
    const SCase aCases[] = {
        {"user logout", [](Reconnect& t) { t.Wnd().OnLogin(); }, false, 0},
        {"refused login", [](Reconnect& t) {
             t.m_server.Stop();
             ASSERT_NO_FATAL_FAILURE(t.RestartServer({QStringLiteral("--refuse-logins")}));
         }, true, 1},
        {"Reconnect 0", [](Reconnect& t) {
             ASSERT_TRUE(SetSettingDword(QStringLiteral("Reconnect"), 0, TRUE));
             t.m_server.Stop();
         }, false, 0},
    };
    // On the test's clock: a wait the agent schedules passes at once, and
    // once no timer of the session runs, nothing more follows.
    m_bFakeClock = true;
    for (const SCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        m_server.Stop();
        m_delays.clear();
        m_world.boxes.m_calls.clear();
        ASSERT_NO_FATAL_FAILURE(Connect(20));
        c.fnEndSession(*this);
        // A refused login ends the attempts for good: the user is told and,
        // with no saved login, asked for one, as after their own login.
        const int nDialogs = m_nDialogsAtStart + (c.bRefused ? 1 : 0);
        ASSERT_TRUE(WaitUntil([&] {
            if (Wnd().IsReconnectWaiting())
                m_clock.FireNext();
            return Wnd().Session().State() == EAmpSessionState::LoggedOut && Wnd().m_nLoginDialogs == nDialogs;
        }));
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_EQ(m_clock.NextDueInMs(), -1);
        EXPECT_EQ(m_delays.size(), c.nWaits);
        EXPECT_FALSE(Wnd().IsReconnectWaiting());
        EXPECT_FALSE(Wnd().IsLoginPending());
        EXPECT_FALSE(Wnd().IsConnected());
        EXPECT_EQ(m_world.IconId(), 106u);
        EXPECT_EQ(Wnd().m_nLoginDialogs, nDialogs);
        ASSERT_EQ(m_world.boxes.m_calls.size(), c.bRefused ? 1u : 0u);
        if (c.bRefused) {
            EXPECT_EQ(m_world.boxes.m_calls[0].strText, QStringLiteral("Invalid PSN and/or password."));
        }
    }
}


// Connected and idle, nothing of the agent's waits for a timer: no wake-up
// until something happens on the connection.
TEST_F(Reconnect, NoTimerIsArmedWhileConnected)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    QStringList armed;
    const auto collect = [&](QObject* pRoot) {
        QList<QObject*> objects = pRoot->findChildren<QObject*>();
        objects.prepend(pRoot);
        for (QObject* pObject : objects) {
            for (const QAbstractEventDispatcher::TimerInfo& timer : QAbstractEventDispatcher::instance()->registeredTimers(pObject))
                armed << QStringLiteral("%1 (%2 ms)").arg(QString::fromLatin1(pObject->metaObject()->className())).arg(timer.interval);
        }
    };
    // After the connect animation has ended.
    ASSERT_TRUE(WaitUntil([&] {
        armed.clear();
        collect(&Wnd());
        collect(&Wnd().Session());
        return armed.isEmpty();
    }));
    EXPECT_TRUE(armed.isEmpty()) << armed.join(QLatin1String(", ")).toStdString();
}
