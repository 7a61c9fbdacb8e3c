#pragma once
// One icon in the desktop's notification area: the icon description and the
// add / modify / delete steps over it.
#include "TrayBackend.h"
#include "WinTypes.h"

#include <QString>

class QObject;

class CTrayIcon {
public:
    CTrayIcon() = default;
    virtual ~CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Mouse messages the owner does not handle itself: 1 when nId is this
    // icon's id, else 0. They need no action.
    virtual LONG OnTrayNotification(UINT nId, UINT nMouseMessage);
    // The tray host came back: adds the icon again with its last image. Returns 0.
    virtual LONG OnTaskbarCreated(UINT nParam1 = 0, LONG nParam2 = 0);
    // Adds the icon; a null strTip means "no tooltip". Returns the tray's result.
    virtual BOOL Create(QObject* pOwner, UINT nId, UINT nCallbackMessage, const SIconHandle& hIcon,
                        const QString& strTip = QString());

    // Shows hIcon (adding the icon when none is shown); an empty handle removes it.
    BOOL SetIcon(const SIconHandle& hIcon);
    // Shows the icon resource nResId; FALSE when it cannot be loaded.
    BOOL SetIconFromResource(UINT nResId);
    // Sets (a null text keeps) the tooltip, cut to 63 characters, and sends it.
    BOOL SetTooltipText(const QString& strTip);

    // Where the callback message goes: (icon id, mouse message). Set before Create.
    void SetNotificationHandler(TrayNotifyHandler fn) { m_nid.m_fnNotify = std::move(fn); }
    // The tray host's context menu: fn fills the empty menu when the icon is
    // added, after each MenuChanged and each time it is about to show. A
    // right click is then not delivered to the handler. Set before Create.
    void SetContextMenuProvider(TrayMenuProvider fn) { m_nid.m_fnContextMenu = std::move(fn); }
    // What the context menu shows has changed.
    void MenuChanged() const
    {
        if (m_nid.m_pOwner)
            TrayMenuChanged(m_nid);
    }

    // The icon image of a resource id; empty when the resource has no icon.
    static SIconHandle LoadIconResource(UINT nResId);

    const SNotifyIconData& GetIconData() const { return m_nid; }

protected:
    SNotifyIconData m_nid;
};
