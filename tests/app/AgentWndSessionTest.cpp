#include "AgentWndFixture.h"
#include "AmpConnection.h"
#include "DevServer.h"
#include "FormSession.h"
#include "MenuTemplates.h"
#include "PropertySheet.h"
#include "Scrambled.h"
#include "Settings.h"
#include "StringTable.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
const QString c_strPsn = QStringLiteral("4711");

class AgentSession : public ::testing::Test {
protected:
    void StartServer(QStringList extra = {})
    {
        ASSERT_TRUE(m_server.Start(QStringList{QStringLiteral("--account"), QStringLiteral("4711:secret:48.5:11.25"),
                                               QStringLiteral("--account"), QStringLiteral("4712:other")} + extra))
            << m_server.StartError().toStdString();
        m_server.ProvisionAmpServer();
        // The connection reads the server's address when the window is made.
        m_world.pWnd = std::make_unique<CTestAgentWnd>();
    }
    void SaveLoginFor(const QString& strPsn, const char* pszPassword)
    {
        ASSERT_TRUE(SaveLogin(strPsn, Scrambled(pszPassword)));
        ASSERT_TRUE(AddPsn(strPsn));
    }
    CTestAgentWnd& Wnd() { return *m_world.pWnd; }

    SAgentWorld m_world;
    CDevServer m_server;
};
} // namespace

TEST_F(AgentSession, FirstStartWithoutPsnRunsTheWizardAndNoDialog)
{
    ASSERT_TRUE(Wnd().Create());
    ASSERT_TRUE(WaitUntil([&] { return Wnd().m_nWizards == 1; }));
    EXPECT_EQ(Wnd().m_nLoginDialogs, 0);
    EXPECT_FALSE(Wnd().IsLoginPending());
    EXPECT_EQ(m_world.IconId(), 106u);
    EXPECT_EQ(m_world.Tip(), QStringLiteral("Not connected - Tavelo Veda Vadod"));
}

// A login named on the command line, with no PSN known yet, waits for the
// first-start wizard; one the wizard started itself goes first.
TEST_F(AgentSession, CommandLineLoginFollowsTheFirstStartWizard)
{
    StartServer();
    ASSERT_TRUE(Wnd().Create(TRUE));
    Wnd().Login(c_strPsn, Scrambled("secret"));
    EXPECT_FALSE(Wnd().IsLoginPending());
    EXPECT_EQ(Wnd().m_nWizards, 0);
    ASSERT_TRUE(WaitUntil([&] { return Wnd().IsConnected() == TRUE; }));
    EXPECT_EQ(Wnd().m_nWizards, 1);
    EXPECT_EQ(Wnd().GetCurrentPsn(), c_strPsn);
}

// The name the account services send: the title, then the first and the third
// component of the version this build was made with.
TEST_F(AgentSession, HttpAgentNameCarriesTheBuildVersion)
{
    ASSERT_TRUE(Wnd().Create());
    const QStringList parts = QStringLiteral(VV_BUILD_VERSION).split(QLatin1Char('.'));
    ASSERT_EQ(parts.size(), 4) << VV_BUILD_VERSION;
    EXPECT_EQ(Wnd().HttpAgentName(), QStringLiteral("Tavelo Veda Vadod\\") + parts[0] + QLatin1Char('.') + parts[2]);
    // The form session the account services share goes by that name.
    ASSERT_NE(Wnd().GetFormSession(), nullptr);
    EXPECT_EQ(Wnd().GetFormSession()->GetAgentName(), Wnd().HttpAgentName());
}

// "Se&ttings..." runs the sheet in its settings form with the General page alone.
TEST_F(AgentSession, SettingsCommandRunsTheSheetWithTheGeneralPage)
{
    ASSERT_TRUE(Wnd().Create());
    bool bSeen = false;
    QTimer::singleShot(0, [&] {
        CPropertySheet* pSheet = nullptr;
        ASSERT_TRUE(WaitUntil([&] {
            pSheet = dynamic_cast<CPropertySheet*>(QApplication::activeModalWidget());
            return pSheet && pSheet->isVisible();
        }));
        bSeen = true;
        EXPECT_EQ(pSheet->windowTitle(), QStringLiteral("Settings"));
        EXPECT_FALSE(pSheet->IsWizard());
        ASSERT_EQ(pSheet->GetPageCount(), 1);
        EXPECT_EQ(pSheet->GetPage(0)->GetTemplateId(), 144u);
        EXPECT_NE(pSheet->GetDlgItem(ID_APPLY_NOW), nullptr);
        EXPECT_EQ(pSheet->GetDlgItem(ID_WIZNEXT), nullptr);
        pSheet->PressButton(PSBTN_CANCEL);
    });
    Wnd().OnCommand(ID_SETTINGS);
    EXPECT_TRUE(bSeen);
}

TEST_F(AgentSession, SavedLoginConnectsAtOnceAndStoresPosition)
{
    StartServer();
    SaveLoginFor(c_strPsn, "secret");
    ASSERT_TRUE(Wnd().Create());
    EXPECT_EQ(Wnd().m_nLoginDialogs, 0);
    EXPECT_TRUE(Wnd().IsLoginPending());
    EXPECT_TRUE(Wnd().TrayIcon()->IsAnimating());
    EXPECT_EQ(m_world.Tip(), QStringLiteral("Connecting... - Tavelo Veda Vadod"));

    ASSERT_TRUE(WaitUntil([&] { return Wnd().IsConnected() == TRUE; }));
    EXPECT_EQ(m_world.IconId(), 2201u);
    EXPECT_EQ(m_world.Tip(), QStringLiteral("4711 - Tavelo Veda Vadod"));
    EXPECT_EQ(Wnd().GetCurrentPsn(), c_strPsn);
    QString strLatitude;
    QString strLongitude;
    EXPECT_TRUE(GetRegString(QStringLiteral("Latitude"), strLatitude, TRUE, QStringLiteral("Geo")));
    EXPECT_TRUE(GetRegString(QStringLiteral("Longitude"), strLongitude, TRUE, QStringLiteral("Geo")));
    EXPECT_EQ(strLatitude, QStringLiteral("48.500"));
    EXPECT_EQ(strLongitude, QStringLiteral("11.250"));
    EXPECT_TRUE(m_world.boxes.m_calls.empty());
}

TEST_F(AgentSession, RefusedLoginShowsMessageForgetsPasswordAndAsksAgain)
{
    StartServer();
    SaveLoginFor(c_strPsn, "wrong");
    ASSERT_TRUE(Wnd().Create());
    ASSERT_TRUE(WaitUntil([&] { return Wnd().m_nLoginDialogs == 1; }));
    ASSERT_EQ(m_world.boxes.m_calls.size(), 1u);
    EXPECT_EQ(m_world.boxes.m_calls[0].strText, QStringLiteral("Invalid PSN and/or password."));
    EXPECT_EQ(m_world.boxes.m_calls[0].nType & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
    QString strPsn;
    QString strPassword;
    EXPECT_FALSE(GetSavedLogin(strPsn, strPassword));
    EXPECT_TRUE(GetLastPsn(strPsn));
    EXPECT_EQ(strPsn, c_strPsn);
    EXPECT_FALSE(Wnd().IsConnected());
    EXPECT_EQ(m_world.IconId(), 106u);
}

// An overloaded server says nothing about the password: the saved login
// stays, and no login dialog asks for it again.
TEST_F(AgentSession, ThirdOverloadIsReportedAfterTwoSilentRetries)
{
    StartServer({QStringLiteral("--overload"), QStringLiteral("3")});
    SaveLoginFor(c_strPsn, "secret");
    m_world.env.Set("VEDAVADOD_RECONNECT_BASE_MS", "20");
    m_world.pWnd = std::make_unique<CTestAgentWnd>(); // reads the schedule's base
    int nWaits = 0;
    QObject::connect(m_world.pWnd.get(), &CAgentWnd::reconnectScheduled, [&] { ++nWaits; });
    ASSERT_TRUE(Wnd().Create());
    ASSERT_TRUE(WaitUntil([&] { return !m_world.boxes.m_calls.empty(); }));
    ASSERT_EQ(m_world.boxes.m_calls.size(), 1u);
    EXPECT_EQ(m_world.boxes.m_calls[0].strText, QStringLiteral("Server is overloaded, try later"));
    EXPECT_EQ(m_world.boxes.m_calls[0].nType & MB_ICONMASK, UINT(MB_ICONINFORMATION));
    // Then the agent tries again later by itself, quietly: the server (three
    // overloads only) takes that login.
    ASSERT_TRUE(WaitUntil([&] { return Wnd().IsConnected() == TRUE; }));
    EXPECT_EQ(nWaits, 1);
    EXPECT_EQ(m_world.boxes.m_calls.size(), 1u);
    QString strPsn;
    QString strPassword;
    EXPECT_TRUE(GetSavedLogin(strPsn, strPassword));
    EXPECT_EQ(Wnd().m_nLoginDialogs, 0);
}

TEST_F(AgentSession, TwoOverloadsAreRetriedSilently)
{
    StartServer({QStringLiteral("--overload"), QStringLiteral("2")});
    SaveLoginFor(c_strPsn, "secret");
    ASSERT_TRUE(Wnd().Create());
    ASSERT_TRUE(WaitUntil([&] { return Wnd().IsConnected() == TRUE; }));
    EXPECT_TRUE(m_world.boxes.m_calls.empty());
    EXPECT_EQ(Wnd().m_nLoginDialogs, 0);
}

// A browser that cannot start is reported in a box; the push was acknowledged
// before it, and further pushes are read and acknowledged while it is open.
TEST_F(AgentSession, PushesFlowWhileTheBrowserFailureIsShown)
{
    StartServer();
    SaveLoginFor(c_strPsn, "secret");
    ASSERT_TRUE(Wnd().Create());
    ASSERT_TRUE(WaitUntil([&] { return Wnd().IsConnected() == TRUE; }));

    int nBoxes = 0;
    bool bFirstAcked = false;
    bool bSecondAcked = false;
    m_world.boxes.m_fnOnBox = [&](const SMessageBoxCall&) {
        if (++nBoxes > 1)
            return IDOK; // the second push's box
        // While the user leaves the box open, the first push's acknowledgement
        // reaches the server (it was sent before the box: the server may read
        // it a little later), and a second push flows too.
        bFirstAcked = WaitUntil([&] { return m_server.Stat(c_strPsn, QStringLiteral("acked")) == 1; });
        EXPECT_EQ(m_server.Push(c_strPsn, QStringLiteral("Second"), QByteArray("<wml/>")), 200);
        bSecondAcked = WaitUntil([&] { return m_server.Stat(c_strPsn, QStringLiteral("acked")) == 2; });
        return IDOK;
    };
    ASSERT_EQ(m_server.Push(c_strPsn, QStringLiteral("First"), QByteArray("<wml/>")), 200);
    ASSERT_TRUE(WaitUntil([&] { return m_world.boxes.m_calls.size() == 2; }));
    EXPECT_TRUE(bFirstAcked);
    EXPECT_TRUE(bSecondAcked);
    EXPECT_EQ(m_world.boxes.m_calls[0].strText, QStringLiteral("Tavelo was not found on this computer."));
    ASSERT_EQ(Wnd().Inbox().size(), 2u); // both kept
}

TEST_F(AgentSession, ExitWhileConnectedWaitsForTheLogoutReply)
{
    StartServer({QStringLiteral("--delay-ms"), QStringLiteral("1000")});
    SaveLoginFor(c_strPsn, "secret");
    ASSERT_TRUE(Wnd().Create());
    ASSERT_TRUE(WaitUntil([&] { return Wnd().IsConnected() == TRUE; }));
    Wnd().OnExit();
    // The logout is out and its reply still on the way (the server delays
    // it): the window is still there meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return Wnd().Connection()->GetState() == AMP_STATE_LOGOUT; }));
    EXPECT_EQ(Wnd().m_nDestroyed, 0);
    EXPECT_TRUE(Wnd().IsConnected());
    ASSERT_TRUE(WaitUntil([&] { return Wnd().m_nDestroyed == 1; }));
    EXPECT_FALSE(Wnd().IsConnected());
}

TEST_F(AgentSession, ExitWhileLoggingInClosesAtOnce)
{
    // The login reply would come long after the generous wait below: a window
    // that waited for it would not be gone by then.
    StartServer({QStringLiteral("--delay-ms"), QStringLiteral("120000")});
    SaveLoginFor(c_strPsn, "secret");
    ASSERT_TRUE(Wnd().Create());
    ASSERT_TRUE(Wnd().IsLoginPending());
    Wnd().OnExit();
    ASSERT_TRUE(WaitUntil([&] { return Wnd().m_nDestroyed == 1; }, 30000));
    // Ended without the reply: the attempt's connection is gone with it.
    EXPECT_EQ(Wnd().Session().State(), EAmpSessionState::Ended);
    EXPECT_FALSE(Wnd().Connection()->GetSocket()->IsCreated());
    EXPECT_FALSE(Wnd().IsConnected());
}

TEST_F(AgentSession, LoginWithSamePsnKeepsInboxOtherPsnEmptiesIt)
{
    StartServer();
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    ASSERT_TRUE(AddPsn(c_strPsn));
    ASSERT_TRUE(Wnd().Create());
    Wnd().Login(c_strPsn, Scrambled("secret"));
    ASSERT_TRUE(WaitUntil([&] { return Wnd().IsConnected() == TRUE; }));
    ASSERT_EQ(m_server.Push(c_strPsn, QStringLiteral("Alpha"), QByteArray("<wml/>")), 200);
    ASSERT_TRUE(WaitUntil([&] { return Wnd().Inbox().size() == 1; }));
    EXPECT_EQ(m_world.IconId(), 2301u);

    Wnd().OnLogin(); // connected: logs out
    ASSERT_TRUE(WaitUntil([&] { return Wnd().IsConnected() == FALSE; }));
    EXPECT_EQ(m_world.IconId(), 2304u);
    EXPECT_EQ(m_world.Tip(), QStringLiteral("Not connected - Tavelo Veda Vadod"));

    Wnd().Login(c_strPsn, Scrambled("secret"));
    ASSERT_TRUE(WaitUntil([&] { return Wnd().IsConnected() == TRUE; }));
    EXPECT_EQ(Wnd().Inbox().size(), 1u);

    Wnd().SwitchAccount(QStringLiteral("4712"), Scrambled("other"));
    ASSERT_TRUE(WaitUntil([&] { return Wnd().IsConnected() == TRUE && Wnd().GetCurrentPsn() == QStringLiteral("4712"); }));
    EXPECT_TRUE(Wnd().Inbox().empty());
    EXPECT_EQ(m_world.IconId(), 2201u);
}
