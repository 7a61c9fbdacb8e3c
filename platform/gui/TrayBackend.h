#pragma once
// The notification-area icon as the agent's tray classes see it: one call that
// adds, modifies or deletes an icon described by an SNotifyIconData. The
// process-wide backend behind it is the desktop's tray (QSystemTrayIcon);
// tests install a recording backend instead.
#include "WinTypes.h"

#include <QIcon>
#include <QString>
#include <functional>

class QMenu;
class QObject;

// Mouse messages delivered for an icon (the low word of the callback message).
enum : UINT {
    WM_MOUSEMOVE = 0x200,
    WM_LBUTTONDOWN = 0x201,
    WM_LBUTTONUP = 0x202,
    WM_LBUTTONDBLCLK = 0x203,
    WM_RBUTTONDOWN = 0x204,
    WM_RBUTTONUP = 0x205,
    WM_RBUTTONDBLCLK = 0x206,
    WM_MBUTTONDOWN = 0x207,
    WM_MBUTTONUP = 0x208,
};

// What a call does to the icon.
enum : DWORD { NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2 };
// Which fields of the description an operation carries.
enum : UINT { NIF_MESSAGE = 0x1, NIF_ICON = 0x2, NIF_TIP = 0x4 };

// Longest tooltip, in characters (the description holds 64 with the NUL).
constexpr int TRAY_TIP_MAX = 63;

// An icon image as the tray keeps it: the resource id it came from (0 when it
// came from elsewhere) and the image. Empty means "no icon".
struct SIconHandle {
    UINT m_nResId = 0;
    QIcon m_icon;

    bool IsNull() const { return m_nResId == 0 && m_icon.isNull(); }
    explicit operator bool() const { return !IsNull(); }
};

using TrayNotifyHandler = std::function<void(UINT nIconId, UINT nMouseMessage)>;
// Fills the empty menu for the agent's state now. bShowing: a click is about
// to show it; otherwise the state changed and the menu is brought up to date
// for hosts that read it at any moment.
using TrayMenuProvider = std::function<void(QMenu* pMenu, bool bShowing)>;

struct SNotifyIconData {
    QObject* m_pOwner = nullptr;   // owner window; with m_nId it names the icon
    UINT m_nId = 0;
    UINT m_nFlags = 0;             // NIF_* fields that the operation carries
    UINT m_nCallbackMessage = 0;
    SIconHandle m_hIcon;
    QString m_strTip;              // at most TRAY_TIP_MAX characters
    // Delivery of the callback message (with NIF_MESSAGE): icon id and mouse message.
    TrayNotifyHandler m_fnNotify;
    // When set (with NIF_MESSAGE), the tray host's context menu is this
    // provider's: it fills the menu at once, whenever MenuChanged says so and
    // each time the menu is about to show; a right click is then not
    // delivered as WM_RBUTTONUP.
    TrayMenuProvider m_fnContextMenu;
};

// Cuts a tooltip to TRAY_TIP_MAX characters (never inside a surrogate pair).
QString CutTrayTip(const QString& strTip);

class CTrayBackend {
public:
    virtual ~CTrayBackend() = default;
    // Returns TRUE when the operation was carried out: NIM_ADD fails for an
    // icon that exists, NIM_MODIFY and NIM_DELETE for one that does not.
    virtual BOOL NotifyIcon(DWORD nMessage, const SNotifyIconData& data) = 0;
    // What the icon's context menu shows has changed: hosts that read the
    // menu without a click (StatusNotifierItem hosts) get it refilled.
    virtual void MenuChanged(const SNotifyIconData& data) = 0;
};

// The one entry point of the tray classes; forwards to the current backend.
BOOL Shell_NotifyIcon(DWORD nMessage, const SNotifyIconData& data);
void TrayMenuChanged(const SNotifyIconData& data);

// Installs a backend (not owned) and returns the previous one; nullptr
// restores the desktop's tray.
CTrayBackend* SetTrayBackend(CTrayBackend* pBackend);
CTrayBackend& GetTrayBackend();
