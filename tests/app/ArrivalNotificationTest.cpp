// Desktop notifications of arriving pages, on a private bus with a recording
// notification server.
#include "AgentWndFixture.h"
#include "ArrivalNotifier.h"
#include "DesktopNotifications.h"
#include "DevServer.h"
#include "Hive.h"
#include "ScrambledPassword.h"
#include "Settings.h"
#include "TestNotificationServer.h"

#include <QDBusArgument>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

const QString c_strPsn = QStringLiteral("4711");

// A browser that takes any document and ends at once.
bool RegisterTrueBrowser()
{
    CRegKey key;
    return key.Create(EHiveRoot::LocalMachine,
                      QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tavelo.exe")) == ERROR_SUCCESS
        && key.SetStringValue(QString(), QStringLiteral("/bin/true")) == ERROR_SUCCESS;
}

class ArrivalNotification : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.IsRunning());
        m_agentBus = m_bus.Connect(QStringLiteral("agent"));
        ASSERT_TRUE(m_agentBus.isConnected());
        CDesktopNotifications::UseBus(m_agentBus);
    }
    void TearDown() override { CDesktopNotifications::UseBus(QDBusConnection(QString())); }

    void StartServerAndLogIn()
    {
        ASSERT_TRUE(m_server.Start({QStringLiteral("--account"), c_strPsn + QStringLiteral(":secret")}))
            << m_server.StartError().toStdString();
        m_server.ProvisionAmpServer();
        ASSERT_TRUE(SaveLogin(c_strPsn, CScrambledPassword(QByteArray("secret")).Text()));
        ASSERT_TRUE(AddPsn(c_strPsn));
        ASSERT_TRUE(RegisterTrueBrowser());
        m_world.pWnd = std::make_unique<CTestAgentWnd>();
        ASSERT_TRUE(Wnd().Create());
        ASSERT_TRUE(WaitUntil([&] { return Wnd().IsConnected() != FALSE; }, 10000));
    }
    void StartNotificationServer()
    {
        ASSERT_TRUE(m_notifications.Register(m_bus.Connect(QStringLiteral("server"))));
    }
    // Pushes a page through the server and waits until the agent has it.
    void Push(const QString& strTitle, const QByteArray& content)
    {
        const int nAcked = m_server.Stat(c_strPsn, QStringLiteral("acked"));
        ASSERT_EQ(m_server.Push(c_strPsn, strTitle, content), 200);
        ASSERT_TRUE(WaitUntil([&] { return m_server.Stat(c_strPsn, QStringLiteral("acked")) > nAcked; }, 10000));
    }
    QStringList InboxTitles() const
    {
        QStringList titles;
        for (const auto& pItem : m_world.pWnd->Inbox())
            titles << pItem->m_strTitle;
        return titles;
    }
    CTestAgentWnd& Wnd() { return *m_world.pWnd; }

    CTestSessionBus m_bus;
    QDBusConnection m_agentBus{QString()};
    CTestNotificationServer m_notifications;
    SAgentWorld m_world;
    CDevServer m_server;
};

} // namespace

TEST_F(ArrivalNotification, InboxEntryNotificationShowsTitleAndPsnAndOpensThatEntry)
{
    StartNotificationServer();
    StartServerAndLogIn();
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    Push(QStringLiteral("Alpha"), "a");
    Push(QStringLiteral("Beta <b>&"), "b");
    Push(QStringLiteral("Gamma"), "g");
    ASSERT_TRUE(WaitUntil([&] { return m_notifications.m_calls.size() == 3; }));
    const SNotifyCall& beta = m_notifications.m_calls[1];
    EXPECT_EQ(beta.strAppName, QStringLiteral("Tavelo Veda Vadod"));
    EXPECT_EQ(beta.strIcon, QStringLiteral("vedavadod"));
    EXPECT_EQ(beta.strSummary, QStringLiteral("Beta <b>&")); // the summary is plain text
    EXPECT_EQ(beta.strBody, QStringLiteral("for PSN 4711"));
    // Run from the build folder no icon theme has the agent's icon: the
    // picture travels along (48 x 48, RGBA).
    ASSERT_TRUE(beta.hints.contains(QStringLiteral("image-data")));
    const QDBusArgument image = beta.hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
    int nWidth = 0;
    int nHeight = 0;
    int nStride = 0;
    bool bAlpha = false;
    int nBits = 0;
    int nChannels = 0;
    QByteArray pixels;
    image.beginStructure();
    image >> nWidth >> nHeight >> nStride >> bAlpha >> nBits >> nChannels >> pixels;
    image.endStructure();
    EXPECT_EQ(nWidth, 48);
    EXPECT_EQ(nHeight, 48);
    EXPECT_EQ(nChannels, 4);
    EXPECT_EQ(pixels.size(), 48 * nStride);
    EXPECT_EQ(beta.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
    EXPECT_EQ(beta.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("vedavadod"));
    EXPECT_EQ(beta.nReplacesId, 0u);
    EXPECT_EQ(beta.nTimeout, -1);

    // Alpha opened from the menu first: its notification is withdrawn; Beta
    // moves to Alpha's place, and its notification still opens Beta.
    Wnd().OnInboxItem(ID_INBOX_FIRST);
    ASSERT_EQ(InboxTitles(), (QStringList{QStringLiteral("Beta <b>&"), QStringLiteral("Gamma")}));
    ASSERT_TRUE(WaitUntil([&] { return m_notifications.m_closed.size() == 1; }));
    EXPECT_EQ(m_notifications.m_closed[0], m_notifications.m_calls[0].nId);
    m_notifications.InvokeAction(beta.nId, QStringLiteral("default"));
    ASSERT_TRUE(WaitUntil([&] { return InboxTitles().size() == 1; }));
    EXPECT_EQ(InboxTitles(), QStringList{QStringLiteral("Gamma")});

    // Activating notifications of entries already opened does nothing; the
    // last one (Gamma's) shows that the earlier ones have been handled.
    m_notifications.InvokeAction(beta.nId, QStringLiteral("default"));
    m_notifications.InvokeAction(m_notifications.m_calls[0].nId, QStringLiteral("default"));
    m_notifications.InvokeAction(m_notifications.m_calls[2].nId, QStringLiteral("default"));
    ASSERT_TRUE(WaitUntil([&] { return InboxTitles().isEmpty(); }));
    EXPECT_TRUE(m_world.boxes.m_calls.empty());
}

TEST_F(ArrivalNotification, SameTitleTwiceOpensTheOneWhoseNotificationWasActivated)
{
    StartNotificationServer();
    StartServerAndLogIn();
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    Push(QStringLiteral("News"), "first");
    Push(QStringLiteral("News"), "second");
    ASSERT_TRUE(WaitUntil([&] { return m_notifications.m_calls.size() == 2; }));
    m_notifications.InvokeAction(m_notifications.m_calls[1].nId, QStringLiteral("default"));
    ASSERT_TRUE(WaitUntil([&] { return Wnd().Inbox().size() == 1; }));
    QByteArray content;
    ASSERT_TRUE(Wnd().ReadInboxContent(*Wnd().Inbox()[0], content));
    EXPECT_EQ(content, QByteArray("first"));
}

// A busy desktop answers late: a click is matched by the id the server
// hands back, whenever its answer comes (here after the 25 s a D-Bus call
// waits by default), and also when the click comes before the answer.
TEST_F(ArrivalNotification, AnAnswerThatComesLateStillOpensTheEntry)
{
    StartNotificationServer();
    StartServerAndLogIn();
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    const struct {
        int nDelayMs;
        bool bClickFirst;
    } cases[] = {{26000, false}, {400, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nDelayMs);
        m_notifications.m_nReplyDelayMs = c.nDelayMs;
        const size_t nCalls = m_notifications.m_calls.size();
        Push(QStringLiteral("Late"), "late");
        ASSERT_TRUE(WaitUntil([&] { return m_notifications.m_calls.size() == nCalls + 1; }));
        ASSERT_EQ(Wnd().Inbox().size(), 1u);
        const uint nId = m_notifications.m_calls.back().nId;
        if (!c.bClickFirst)
            ASSERT_TRUE(WaitUntil([&] { return m_notifications.m_nRepliesSent == nCalls + 1; }, c.nDelayMs + 10000));
        m_notifications.InvokeAction(nId, QStringLiteral("default"));
        ASSERT_TRUE(WaitUntil([&] { return Wnd().Inbox().empty(); }, c.nDelayMs + 10000));
    }
}

TEST_F(ArrivalNotification, InstantModeOnlyInforms)
{
    StartNotificationServer();
    StartServerAndLogIn();
    Push(QStringLiteral("Now"), "n");
    ASSERT_TRUE(WaitUntil([&] { return m_notifications.m_calls.size() == 1; }));
    EXPECT_EQ(m_notifications.m_calls[0].strSummary, QStringLiteral("Now"));
    EXPECT_EQ(m_notifications.m_calls[0].strBody, QStringLiteral("for PSN 4711"));
    EXPECT_TRUE(m_notifications.m_calls[0].actions.isEmpty());
    EXPECT_TRUE(Wnd().Inbox().empty());
}

// "&Clear Inbox" withdraws the notifications of every entry it removes.
TEST_F(ArrivalNotification, ClearingTheInboxWithdrawsItsNotifications)
{
    StartNotificationServer();
    StartServerAndLogIn();
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    Push(QStringLiteral("One"), "1");
    Push(QStringLiteral("Two"), "2");
    ASSERT_TRUE(WaitUntil([&] { return m_notifications.m_calls.size() == 2; }));
    // The agent has heard both ids.
    ASSERT_TRUE(WaitUntil([&] { return Wnd().Notifier() && Wnd().Notifier()->PendingCount() == 2; }));
    Wnd().ClearInbox();
    ASSERT_TRUE(WaitUntil([&] { return m_notifications.m_closed.size() == 2; }));
    std::sort(m_notifications.m_closed.begin(), m_notifications.m_closed.end());
    EXPECT_EQ(m_notifications.m_closed, (std::vector<uint>{m_notifications.m_calls[0].nId, m_notifications.m_calls[1].nId}));
}

TEST_F(ArrivalNotification, NotifyZeroTurnsThemOff)
{
    StartNotificationServer();
    StartServerAndLogIn();
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    ASSERT_TRUE(SetSettingDword(QStringLiteral("Notify"), 0, TRUE));
    Push(QStringLiteral("Quiet"), "q");
    ASSERT_EQ(Wnd().Inbox().size(), 1u);
    // Read at every arrival: switched back on, the next page is announced,
    // and calls arrive in order, so the quiet one would have come first.
    ASSERT_TRUE(SetSettingDword(QStringLiteral("Notify"), 1, TRUE));
    Push(QStringLiteral("Loud"), "l");
    ASSERT_TRUE(WaitUntil([&] { return !m_notifications.m_calls.empty(); }));
    ASSERT_EQ(m_notifications.m_calls.size(), 1u);
    EXPECT_EQ(m_notifications.m_calls[0].strSummary, QStringLiteral("Loud"));
}

TEST_F(ArrivalNotification, NoServerMeansNoNotificationAndNoError)
{
    // A bus without a notification server: the call is answered with an
    // error that nobody sees.
    CDesktopNotifications notifications;
    int nShown = -1;
    ASSERT_TRUE(notifications.Notify({QStringLiteral("app"), QString(), QStringLiteral("s"), QString(), {}, {}},
                                     [&](UINT nId) { nShown = static_cast<int>(nId); }));
    ASSERT_TRUE(WaitUntil([&] { return nShown >= 0; }));
    EXPECT_EQ(nShown, 0);

    StartServerAndLogIn();
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    Push(QStringLiteral("Unseen"), "u");
    EXPECT_EQ(InboxTitles(), QStringList{QStringLiteral("Unseen")});
    EXPECT_TRUE(m_world.boxes.m_calls.empty());

    // No bus at all: nothing is sent.
    CDesktopNotifications::UseBus(QDBusConnection(QString()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vedavadod-tests");
    CDesktopNotifications busless;
    EXPECT_FALSE(busless.Notify({QStringLiteral("app"), QString(), QStringLiteral("s"), QString(), {}, {}}));
}
