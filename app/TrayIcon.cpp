/*
 * Keeps the agent's one tray icon in step with the shell through a stored notify record. The
 * record's icon field shows whether the tray holds our icon, and SetIcon uses it to choose between
 * add, modify and delete.
 */
#include "TrayIcon.h"

#include "Resources.h"

CTrayIcon::~CTrayIcon()
{
    // Only a Create call sets an owner, so an icon never created is not deleted.
    if (m_nid.m_pOwner)
        Shell_NotifyIcon(NIM_DELETE, m_nid);
}

LONG CTrayIcon::OnTrayNotification(UINT nId, UINT nMouseMessage)
{
    // Tells whether the message is for our icon; the mouse message is not looked at.
    return nId == m_nid.m_nId ? 1 : 0;
}

LONG CTrayIcon::OnTaskbarCreated(UINT, LONG)
{
    const SIconHandle hIcon = m_nid.m_hIcon;
    // A new taskbar no longer holds the icon: clearing the record makes SetIcon add it rather than
    // modify it.
    m_nid.m_hIcon = {};
    if (hIcon)
        SetIcon(hIcon);
    return 0;
}

BOOL CTrayIcon::Create(QObject* pOwner, UINT nId, UINT nCallbackMessage, const SIconHandle& hIcon,
                       const QString& strTip)
{
    m_nid.m_pOwner = pOwner;
    m_nid.m_nId = nId;
    m_nid.m_nCallbackMessage = nCallbackMessage;
    m_nid.m_hIcon = hIcon;
    m_nid.m_nFlags = NIF_MESSAGE | NIF_ICON;
    if (!strTip.isNull()) {
        m_nid.m_nFlags |= NIF_TIP;
        m_nid.m_strTip = CutTrayTip(strTip);
    }
    return Shell_NotifyIcon(NIM_ADD, m_nid);
}

BOOL CTrayIcon::SetIcon(const SIconHandle& hIcon)
{
    m_nid.m_nFlags = 0;
    DWORD nOperation;
    if (hIcon) {
        // Add when the tray holds no icon of ours, modify when it does.
        nOperation = m_nid.m_hIcon ? NIM_MODIFY : NIM_ADD;
        m_nid.m_hIcon = hIcon;
        m_nid.m_nFlags = NIF_ICON;
    } else {
        // Removing an icon already gone counts as success and calls nothing.
        if (!m_nid.m_hIcon)
            return TRUE;
        nOperation = NIM_DELETE;
    }
    if (m_nid.m_nCallbackMessage != 0 && m_nid.m_pOwner)
        m_nid.m_nFlags |= NIF_MESSAGE;

    const BOOL bResult = Shell_NotifyIcon(nOperation, m_nid);
    if (bResult && nOperation != NIM_DELETE)
        return TRUE;
    // A refused change means the tray no longer has our icon: the next change adds it.
    m_nid.m_hIcon = {};
    return bResult;
}

SIconHandle CTrayIcon::LoadIconResource(UINT nResId)
{
    const QIcon icon = LoadResIcon(nResId);
    if (icon.isNull())
        return {};
    return {nResId, icon};
}

BOOL CTrayIcon::SetIconFromResource(UINT nResId)
{
    const SIconHandle hIcon = LoadIconResource(nResId);
    if (!hIcon)
        return FALSE;
    return SetIcon(hIcon);
}

BOOL CTrayIcon::SetTooltipText(const QString& strTip)
{
    // A null tip keeps the current one, while an empty one is stored and sent without the tip
    // flag.
    if (!strTip.isNull())
        m_nid.m_strTip = CutTrayTip(strTip);
    if (!m_nid.m_strTip.isEmpty())
        m_nid.m_nFlags |= NIF_TIP;
    return Shell_NotifyIcon(NIM_MODIFY, m_nid);
}
