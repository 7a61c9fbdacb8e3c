// The desktop tray backend without a tray host (the offscreen platform has
// none): the agent's icon must still be accepted, and the shell's rules on
// adding, changing and removing an icon hold.
#include "Resources.h"
#include "SystemTrayBackend.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

TEST(TraySystemBackend, WorksWithoutATrayHost)
{
    CSystemTrayBackend tray;
    QObject owner;
    SNotifyIconData data;
    data.m_pOwner = &owner;
    data.m_nId = 107;
    data.m_nCallbackMessage = 0x401;
    data.m_nFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.m_hIcon = {IDI_DISCONNECTED, LoadResIcon(IDI_DISCONNECTED)};
    data.m_strTip = QStringLiteral("Not connected - Tavelo Veda Vadod");
    data.m_fnContextMenu = [](QMenu* pMenu, bool) { pMenu->addAction(QStringLiteral("E&xit")); };

    EXPECT_TRUE(tray.NotifyIcon(NIM_ADD, data));
    EXPECT_FALSE(tray.NotifyIcon(NIM_ADD, data)); // already there
    data.m_nFlags = NIF_ICON;
    data.m_hIcon = {IDI_CONNECTED, LoadResIcon(IDI_CONNECTED)};
    EXPECT_TRUE(tray.NotifyIcon(NIM_MODIFY, data));
    EXPECT_TRUE(tray.NotifyIcon(NIM_DELETE, data));
    EXPECT_FALSE(tray.NotifyIcon(NIM_MODIFY, data));
    EXPECT_FALSE(tray.NotifyIcon(NIM_DELETE, data));
    // A second icon of the same owner is a separate icon.
    data.m_nId = 108;
    EXPECT_TRUE(tray.NotifyIcon(NIM_ADD, data));
}

// An XEmbed tray reports clicks as they are; a StatusNotifierItem host has no
// double click, and its Activate (a left click) stands for one.
TEST(TraySystemBackend, ActivationsBecomeMouseMessages)
{
    struct SCase {
        QSystemTrayIcon::ActivationReason nReason;
        UINT nXEmbed;
        UINT nStatusNotifier;
    } cases[] = {
        {QSystemTrayIcon::DoubleClick, WM_LBUTTONDBLCLK, WM_LBUTTONDBLCLK},
        {QSystemTrayIcon::Trigger, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
        {QSystemTrayIcon::Context, WM_RBUTTONUP, WM_RBUTTONUP},
        {QSystemTrayIcon::MiddleClick, WM_MBUTTONUP, WM_MBUTTONUP},
        {QSystemTrayIcon::Unknown, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.nReason);
        EXPECT_EQ(CSystemTrayBackend::MouseMessageFor(c.nReason, false), c.nXEmbed);
        EXPECT_EQ(CSystemTrayBackend::MouseMessageFor(c.nReason, true), c.nStatusNotifier);
    }
}
