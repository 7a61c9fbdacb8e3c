#pragma once
// A tray that keeps what it is told instead of showing it: every call with its
// result, and the icons as a host would show them now. Tests install it to
// watch the tray classes and to play the user (clicks, context menu) and the
// desktop (a tray host that restarts and forgets its icons).
#include "TrayBackend.h"

#include <map>
#include <utility>
#include <vector>

struct STrayCall {
    DWORD m_nMessage = 0;
    SNotifyIconData m_data;
    BOOL m_bResult = FALSE;
};

struct SShownTrayIcon {
    UINT m_nResId = 0;
    QIcon m_icon;
    QString m_strTip;
    UINT m_nCallbackMessage = 0;
    TrayNotifyHandler m_fnNotify;
    TrayMenuProvider m_fnContextMenu;
};

class CRecordingTrayBackend : public CTrayBackend {
public:
    // Installs itself as the process's tray; the destructor restores the previous one.
    CRecordingTrayBackend();
    ~CRecordingTrayBackend() override;
    CRecordingTrayBackend(const CRecordingTrayBackend&) = delete;
    CRecordingTrayBackend& operator=(const CRecordingTrayBackend&) = delete;

    BOOL NotifyIcon(DWORD nMessage, const SNotifyIconData& data) override;
    void MenuChanged(const SNotifyIconData& data) override;

    // The icon shown for (owner, id), or null.
    const SShownTrayIcon* Find(const QObject* pOwner, UINT nId) const;
    // The only icon shown, or null when there is none or more than one.
    const SShownTrayIcon* Only() const;
    // Resource ids of the images shown by successful calls, in order; a call
    // that repeats the image shown last is not a change.
    std::vector<UINT> ImageChanges() const;

    // The host restarted: every icon is gone.
    void ForgetIcons() { m_icons.clear(); }
    // Delivers a mouse message for a shown icon; false when it has no handler.
    bool Notify(QObject* pOwner, UINT nId, UINT nMouseMessage);
    // Lets the icon's menu provider fill pMenu, as for a click (bShowing) or
    // a change of state; false when it has none.
    bool FillContextMenu(QObject* pOwner, UINT nId, QMenu* pMenu, bool bShowing = true);

    std::vector<STrayCall> m_calls;
    // How often a shown icon's menu was said to have changed.
    int m_nMenuChanges = 0;
    // Refuse the next n calls (as a busy or missing host does).
    int m_nFailNext = 0;

private:
    using Key = std::pair<QObject*, UINT>;
    std::map<Key, SShownTrayIcon> m_icons;
    CTrayBackend* m_pPrevious;
};
