/*
 * Turns the session state into the tray icon and tooltip. The constructor builds the three
 * tooltips once from string resources. Each Show method first stops any running animation, so a
 * later frame cannot replace the still icon it sets.
 */
#include "AgentTrayIcon.h"

#include "Resources.h"
#include "StringTable.h"

CAgentTrayIcon::CAgentTrayIcon(CAgentTrayOwner* pMainWnd)
    : m_pMainWnd(pMainWnd)
{
    const QString strTitle = LoadResString(IDS_TITLE);
    m_strConnectingTip = LoadResString(IDS_CONNECTING) + QStringLiteral(" - ") + strTitle;
    // The PSN is put in at each connected display through arg(), so the format keeps its %1
    // placeholder.
    m_strConnectedTipFormat = QStringLiteral("%1 - ") + strTitle;
    m_strDisconnectedTip = LoadResString(IDS_NOT_CONNECTED) + QStringLiteral(" - ") + strTitle;
}

QString CAgentTrayIcon::ConnectedTip() const
{
    return m_strConnectedTipFormat.arg(m_pMainWnd ? m_pMainWnd->GetTrayPsn() : QString());
}

BOOL CAgentTrayIcon::ShowConnecting()
{
    StopAnimation();
    if (!SetTooltipText(m_strConnectingTip))
        return FALSE;
    return StartAnimation(IDI_CONNECTING_FIRST, IDI_CONNECTING_LAST, CONNECTING_INTERVAL, TRUE);
}

BOOL CAgentTrayIcon::ShowConnected(BOOL bConnected)
{
    StopAnimation();
    // A nonempty inbox, as the owner reports it, switches both states to the inbox icons.
    if (m_pMainWnd && m_pMainWnd->GetInboxSize() > 0)
        return ShowInboxState(bConnected);
    if (bConnected)
        return SetTooltipText(ConnectedTip()) && SetIconFromResource(IDI_CONNECTED);
    return SetIconFromResource(IDI_DISCONNECTED) && SetTooltipText(m_strDisconnectedTip);
}

BOOL CAgentTrayIcon::ShowInboxState(BOOL bConnected)
{
    StopAnimation();
    if (bConnected)
        return SetTooltipText(ConnectedTip()) && SetIconFromResource(IDI_INBOX_CONNECTED);
    return SetIconFromResource(IDI_INBOX_DISCONNECTED) && SetTooltipText(m_strDisconnectedTip);
}
