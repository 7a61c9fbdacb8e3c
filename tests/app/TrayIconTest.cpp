// The tray icon classes against a recording tray: icon and tooltip per state,
// the logging-in animation, recovery after the tray host lost the icon.
#include "AgentTrayIcon.h"
#include "RecordingTrayBackend.h"
#include "Resources.h"
#include "TestSupport.h"

#include <QObject>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The icon id and callback message given to Create; the recording tray finds the shown icon by
// owner and this id.
constexpr UINT TRAY_ID = 107;
constexpr UINT TRAY_CALLBACK = 0x401;

// Stands in for the main window: the icon reads the PSN for its tooltip and the inbox size for its
// choice of picture, and tests change both fields between calls.
class CFakeMainWnd : public CAgentTrayOwner {
public:
    QString GetTrayPsn() const override { return m_strPsn; }
    int GetInboxSize() const override { return m_nInbox; }
    QString m_strPsn = QStringLiteral("7110042");
    int m_nInbox = 0;
};

// Members are built in declaration order and destroyed in reverse, so the icon goes before the
// recording tray and its owner, and the tray is still there to record its removal.
class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Created in SetUp, so every test starts with one NIM_ADD call showing the disconnected
        // icon.
        ASSERT_TRUE(m_icon.Create(&m_owner, TRAY_ID, TRAY_CALLBACK, CTrayIcon::LoadIconResource(IDI_DISCONNECTED)));
    }
    // A missing icon fails the test, but an empty static value is returned so that chained field
    // checks never dereference null.
    const SShownTrayIcon& Shown() const
    {
        const SShownTrayIcon* p = m_tray.Find(&m_owner, TRAY_ID);
        EXPECT_NE(p, nullptr);
        static const SShownTrayIcon s_none;
        return p ? *p : s_none;
    }
    // ImageChanges lists the resource ids in the order shown, starting with the disconnected icon
    // from Create, so its size counts frames.
    size_t FrameCount() const { return m_tray.ImageChanges().size(); }
    // Runs the event loop until an independent timer of nIntervalMs has fired
    // nTicks times: any frame the icon still had due at that interval would
    // have been shown by then, however slow the machine.
    static void LetIntervalsPass(int nIntervalMs, int nTicks)
    {
        // An independent timer used only as a clock, so the wait scales with the machine's real
        // timer speed.
        QTimer witness;
        QSignalSpy ticks(&witness, &QTimer::timeout);
        witness.start(nIntervalMs);
        ASSERT_TRUE(WaitUntil([&] { return ticks.count() >= nTicks; }, 60000));
    }

    CRecordingTrayBackend m_tray;
    QObject m_owner;
    CFakeMainWnd m_wnd;
    CAgentTrayIcon m_icon{&m_wnd};
};

const QString kNotConnected = QStringLiteral("Not connected - Tavelo Veda Vadod");
const QString kConnected = QStringLiteral("7110042 - Tavelo Veda Vadod");

// Create must add the icon once, with the message and icon flags, the disconnected picture, and
// the callback message the tray will send back.
TEST_F(TrayIconTest, CreateAddsTheIconWithItsCallback)
{
    ASSERT_EQ(m_tray.m_calls.size(), 1u);
    const STrayCall& call = m_tray.m_calls[0];
    EXPECT_EQ(call.m_nMessage, NIM_ADD);
    EXPECT_EQ(call.m_data.m_nFlags, UINT(NIF_MESSAGE | NIF_ICON));
    EXPECT_EQ(Shown().m_nResId, UINT(IDI_DISCONNECTED));
    EXPECT_FALSE(Shown().m_icon.isNull());
    // The tray gets every drawn size, so panels of any size pick a sharp one.
    EXPECT_EQ(Shown().m_icon.availableSizes(), (QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
    EXPECT_EQ(Shown().m_nCallbackMessage, TRAY_CALLBACK);
}

// The picture depends on the connection and on whether the inbox holds anything, whichever of the
// two calls is made. The tooltip depends only on the connection: the PSN when connected, "Not
// connected" otherwise.
TEST_F(TrayIconTest, StillIconAndTooltipFollowSessionAndInbox)
{
    struct SCase {
        BOOL bConnected;
        int nInbox;
        bool bInboxCall;
        UINT nIcon;
        QString strTip;
    } cases[] = {
        {FALSE, 0, false, IDI_DISCONNECTED, kNotConnected},
        {TRUE, 0, false, IDI_CONNECTED, kConnected},
        {TRUE, 3, false, IDI_INBOX_CONNECTED, kConnected},
        {FALSE, 1, false, IDI_INBOX_DISCONNECTED, kNotConnected},
        {TRUE, 1, true, IDI_INBOX_CONNECTED, kConnected},
        {FALSE, 1, true, IDI_INBOX_DISCONNECTED, kNotConnected},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "connected " << c.bConnected << " inbox " << c.nInbox << " inbox call " << c.bInboxCall);
        m_wnd.m_nInbox = c.nInbox;
        // Start from another state so that every case changes the icon.
        m_icon.ShowConnecting();
        // The last two cases go through ShowInboxState, the others through ShowConnected.
        const BOOL bResult = c.bInboxCall ? m_icon.ShowInboxState(c.bConnected) : m_icon.ShowConnected(c.bConnected);
        EXPECT_TRUE(bResult);
        EXPECT_FALSE(m_icon.IsAnimating());
        EXPECT_EQ(Shown().m_nResId, c.nIcon);
        EXPECT_EQ(Shown().m_strTip, c.strTip);
    }
}

// When the inbox drops to zero, ShowConnected must switch back from the inbox picture and keep the
// PSN tooltip.
TEST_F(TrayIconTest, OpeningTheLastEntryReturnsToTheConnectedIcon)
{
    m_icon.ShowConnected(TRUE);
    m_wnd.m_nInbox = 1;
    m_icon.ShowInboxState(TRUE);
    EXPECT_EQ(Shown().m_nResId, UINT(IDI_INBOX_CONNECTED));
    m_wnd.m_nInbox = 0;
    m_icon.ShowConnected(TRUE);
    EXPECT_EQ(Shown().m_nResId, UINT(IDI_CONNECTED));
    EXPECT_EQ(Shown().m_strTip, kConnected);
}

// The first six image changes must be the disconnected icon, then 2101, 2102, 2103, 2101, 2102.
// This shows that the loop wraps from 2103 back to 2101 at a 300 ms interval, with the tooltip
// showing "Connecting...".
TEST_F(TrayIconTest, ConnectingCyclesTheThreeFramesEvery300ms)
{
    m_icon.ShowConnected(FALSE);
    ASSERT_TRUE(m_icon.ShowConnecting());
    EXPECT_EQ(m_icon.FrameInterval(), 300);
    EXPECT_EQ(Shown().m_strTip, QStringLiteral("Connecting... - Tavelo Veda Vadod"));
    ASSERT_TRUE(WaitUntil([&] { return FrameCount() >= 6; }, 30000));
    const std::vector<UINT> frames = m_tray.ImageChanges();
    const std::vector<UINT> expected{IDI_DISCONNECTED, 2101, 2102, 2103, 2101, 2102};
    EXPECT_EQ(std::vector<UINT>(frames.begin(), frames.begin() + 6), expected);
    EXPECT_TRUE(m_icon.IsAnimating());
}

// Stopping by a state change must leave no frame pending: after three more 300 ms ticks, no
// further tray call may appear.
TEST_F(TrayIconTest, NoFrameAfterTheAnimationStops)
{
    m_icon.ShowConnecting();
    ASSERT_TRUE(WaitUntil([&] { return FrameCount() >= 3; }));
    ASSERT_TRUE(m_icon.ShowConnected(TRUE));
    const size_t nCalls = m_tray.m_calls.size();
    LetIntervalsPass(300, 3);
    EXPECT_EQ(m_tray.m_calls.size(), nCalls);
    EXPECT_EQ(Shown().m_nResId, UINT(IDI_CONNECTED));
}

// Two stop and start pairs in a row; the last start must still produce at least four new frames,
// so an earlier stop must not cancel the later animation.
TEST_F(TrayIconTest, StartRightAfterStopKeepsAnimating)
{
    ASSERT_TRUE(m_icon.StopAnimation());
    ASSERT_TRUE(m_icon.StartAnimation(2101, 2103, 100, TRUE));
    ASSERT_TRUE(m_icon.StopAnimation());
    ASSERT_TRUE(m_icon.StartAnimation(2101, 2103, 100, TRUE));
    const size_t nBefore = FrameCount();
    EXPECT_TRUE(WaitUntil([&] { return FrameCount() >= nBefore + 4; }, 30000));
}

// A non-looping run shows 2101 to 2103 once, then stops on 2103. Three further 50 ms ticks must
// add no frame beyond that.
TEST_F(TrayIconTest, NonLoopingAnimationStopsOnTheLastFrame)
{
    ASSERT_TRUE(m_icon.StartAnimation(2101, 2103, 50, FALSE));
    ASSERT_TRUE(WaitUntil([&] { return !m_icon.IsAnimating(); }, 30000));
    LetIntervalsPass(50, 3);
    const std::vector<UINT> expected{IDI_DISCONNECTED, 2101, 2102, 2103};
    EXPECT_EQ(m_tray.ImageChanges(), expected);
}

// A 70-character PSN leaves a 63-character tooltip, both on the tray and in the icon's stored
// data.
TEST_F(TrayIconTest, TooltipIsCutTo63Characters)
{
    m_wnd.m_strPsn = QString(70, QLatin1Char('9'));
    ASSERT_TRUE(m_icon.ShowConnected(TRUE));
    EXPECT_EQ(Shown().m_strTip, QString(63, QLatin1Char('9')));
    EXPECT_EQ(m_icon.GetIconData().m_strTip.size(), 63);

    // A character outside the basic plane is never split.
    const QString strWide = QString(62, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F4F1") + QStringLiteral("tail");
    // The emoji takes two UTF-16 units at positions 62 and 63, so a cut at 63 would halve it. The
    // whole character is dropped instead, leaving 62 characters.
    EXPECT_EQ(CutTrayTip(strWide), QString(62, QLatin1Char('x')));
    EXPECT_EQ(CutTrayTip(QStringLiteral("short")), QStringLiteral("short"));
}

// After the tray host forgets its icons, OnTaskbarCreated adds the last picture again with only
// the icon and message flags, so the tooltip stays empty until the next state change sets it.
TEST_F(TrayIconTest, HostRestartBringsBackTheLastImageWithoutTooltip)
{
    ASSERT_TRUE(m_icon.ShowConnected(TRUE));
    m_tray.ForgetIcons();
    EXPECT_EQ(m_icon.OnTaskbarCreated(), 0);
    const STrayCall& call = m_tray.m_calls.back();
    EXPECT_EQ(call.m_nMessage, NIM_ADD);
    EXPECT_TRUE(call.m_bResult);
    EXPECT_EQ(call.m_data.m_nFlags, UINT(NIF_ICON | NIF_MESSAGE));
    EXPECT_EQ(Shown().m_nResId, UINT(IDI_CONNECTED));
    EXPECT_TRUE(Shown().m_strTip.isEmpty());
    // The next state change brings the tooltip back.
    ASSERT_TRUE(m_icon.ShowConnected(TRUE));
    EXPECT_EQ(Shown().m_strTip, kConnected);
}

// During an animation the restart itself adds nothing. The next frame's NIM_MODIFY is refused, and
// the NIM_ADD that follows brings the icon back, with the animation still running.
TEST_F(TrayIconTest, HostRestartDuringAnimationIsRepairedByTheFrames)
{
    ASSERT_TRUE(m_icon.StartAnimation(2101, 2103, 100, TRUE));
    m_tray.ForgetIcons();
    const size_t nCalls = m_tray.m_calls.size();
    EXPECT_EQ(m_icon.OnTaskbarCreated(), 0);
    EXPECT_EQ(m_tray.m_calls.size(), nCalls); // nothing added by the restart itself
    ASSERT_TRUE(WaitUntil([&] { return m_tray.Only() != nullptr; }, 30000));
    ASSERT_GE(m_tray.m_calls.size(), nCalls + 2);
    EXPECT_EQ(m_tray.m_calls[nCalls].m_nMessage, NIM_MODIFY);
    EXPECT_FALSE(m_tray.m_calls[nCalls].m_bResult);
    EXPECT_EQ(m_tray.m_calls[nCalls + 1].m_nMessage, NIM_ADD);
    EXPECT_TRUE(m_tray.m_calls[nCalls + 1].m_bResult);
    EXPECT_TRUE(m_icon.IsAnimating());
}

// A refused NIM_MODIFY is remembered, so the next change for the same picture is sent as NIM_ADD
// and succeeds.
TEST_F(TrayIconTest, RefusedChangeMakesTheNextChangeAnAdd)
{
    m_tray.ForgetIcons();
    EXPECT_FALSE(m_icon.SetIconFromResource(IDI_CONNECTED));
    EXPECT_EQ(m_tray.m_calls.back().m_nMessage, NIM_MODIFY);
    EXPECT_TRUE(m_icon.SetIconFromResource(IDI_CONNECTED));
    EXPECT_EQ(m_tray.m_calls.back().m_nMessage, NIM_ADD);
    EXPECT_EQ(Shown().m_nResId, UINT(IDI_CONNECTED));
}

// m_nFailNext makes the tray refuse its next call. A refused call makes the state change return
// FALSE, and a refused ShowConnecting leaves no animation running. An unknown resource id also
// gives FALSE.
TEST_F(TrayIconTest, StateChangesReportARefusingTray)
{
    m_tray.m_nFailNext = 1;
    EXPECT_FALSE(m_icon.ShowConnected(TRUE)); // the tooltip is refused
    m_tray.m_nFailNext = 1;
    EXPECT_FALSE(m_icon.ShowConnecting());
    EXPECT_FALSE(m_icon.IsAnimating());
    EXPECT_FALSE(m_icon.SetIconFromResource(9999)); // no such icon
}

// An empty picture deletes the icon from the tray; a second empty picture sends no call at all,
// since nothing is shown.
TEST_F(TrayIconTest, EmptyImageRemovesTheIconOnce)
{
    EXPECT_TRUE(m_icon.SetIcon({}));
    EXPECT_EQ(m_tray.m_calls.back().m_nMessage, NIM_DELETE);
    EXPECT_EQ(m_tray.Only(), nullptr);
    const size_t nCalls = m_tray.m_calls.size();
    EXPECT_TRUE(m_icon.SetIcon({}));
    EXPECT_EQ(m_tray.m_calls.size(), nCalls);
}

// The tray's right-click notification reaches the handler with its id and message.
// OnTrayNotification returns 1 for its own id and 0 for another, yet the direct mouse-move call
// adds nothing to events. Leaving the inner scope destroys the icon, which removes it from the
// tray.
TEST(TrayIconLifetime, DestructorRemovesTheIconAndMouseEventsReachTheHandler)
{
    // Declared outside the icon's scope, so the tray outlives the icon and records the NIM_DELETE
    // from its destructor.
    CRecordingTrayBackend tray;
    QObject owner;
    std::vector<std::pair<UINT, UINT>> events;
    {
        CAgentTrayIcon icon(nullptr);
        icon.SetNotificationHandler([&](UINT nId, UINT nMsg) { events.emplace_back(nId, nMsg); });
        ASSERT_TRUE(icon.Create(&owner, TRAY_ID, TRAY_CALLBACK, CTrayIcon::LoadIconResource(IDI_DISCONNECTED)));
        EXPECT_TRUE(tray.Notify(&owner, TRAY_ID, WM_RBUTTONUP));
        EXPECT_EQ(icon.OnTrayNotification(TRAY_ID, WM_MOUSEMOVE), 1);
        EXPECT_EQ(icon.OnTrayNotification(TRAY_ID + 1, WM_MOUSEMOVE), 0);
    }
    EXPECT_EQ(events, (std::vector<std::pair<UINT, UINT>>{{TRAY_ID, WM_RBUTTONUP}}));
    EXPECT_EQ(tray.m_calls.back().m_nMessage, NIM_DELETE);
    EXPECT_EQ(tray.Only(), nullptr);
}

} // namespace
