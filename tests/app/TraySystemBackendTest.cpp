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
    data.m_fnContextMenu = [](QMenu* pMenu) { pMenu->addAction(QStringLiteral("E&xit")); };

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

TEST(TraySystemBackend, ActivationsBecomeMouseMessages)
{
    EXPECT_EQ(CSystemTrayBackend::MouseMessageFor(QSystemTrayIcon::DoubleClick), UINT(WM_LBUTTONDBLCLK));
    EXPECT_EQ(CSystemTrayBackend::MouseMessageFor(QSystemTrayIcon::Context), UINT(WM_RBUTTONUP));
    EXPECT_EQ(CSystemTrayBackend::MouseMessageFor(QSystemTrayIcon::Trigger), UINT(WM_LBUTTONUP));
    EXPECT_EQ(CSystemTrayBackend::MouseMessageFor(QSystemTrayIcon::MiddleClick), UINT(WM_MBUTTONUP));
    EXPECT_EQ(CSystemTrayBackend::MouseMessageFor(QSystemTrayIcon::Unknown), 0u);
}
