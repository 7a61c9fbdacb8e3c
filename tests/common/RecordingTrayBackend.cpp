/*
 * Replaces the process's tray backend for the object's lifetime. NotifyIcon applies a host's rules
 * to a map of shown icons keyed by owner and id, and logs every call with its result. The helpers
 * read that map, or call the handlers stored in it to act as the user.
 */
#include "RecordingTrayBackend.h"

CRecordingTrayBackend::CRecordingTrayBackend()
    : m_pPrevious(SetTrayBackend(this))
{
}

CRecordingTrayBackend::~CRecordingTrayBackend()
{
    SetTrayBackend(m_pPrevious);
}

BOOL CRecordingTrayBackend::NotifyIcon(DWORD nMessage, const SNotifyIconData& data)
{
    const Key key{data.m_pOwner, data.m_nId};
    auto it = m_icons.find(key);
    BOOL bResult = FALSE;
    // A pending failure uses up one call of any kind and leaves the icons as they are, but the
    // call is still logged with FALSE.
    if (m_nFailNext > 0) {
        --m_nFailNext;
    } else if (nMessage == NIM_ADD && it == m_icons.end()) {
        it = m_icons.emplace(key, SShownTrayIcon{}).first;
        bResult = TRUE;
    } else if ((nMessage == NIM_MODIFY || nMessage == NIM_DELETE) && it != m_icons.end()) {
        bResult = TRUE;
    }

    if (bResult && nMessage == NIM_DELETE) {
        m_icons.erase(it);
    } else if (bResult) {
        SShownTrayIcon& shown = it->second;
        // Only the fields whose flag is set are updated. For example, NIM_MODIFY with NIF_TIP
        // alone keeps the icon and the handlers.
        if (data.m_nFlags & NIF_ICON) {
            shown.m_nResId = data.m_hIcon.m_nResId;
            shown.m_icon = data.m_hIcon.m_icon;
        }
        if (data.m_nFlags & NIF_TIP)
            shown.m_strTip = CutTrayTip(data.m_strTip);
        if (data.m_nFlags & NIF_MESSAGE) {
            shown.m_nCallbackMessage = data.m_nCallbackMessage;
            shown.m_fnNotify = data.m_fnNotify;
            shown.m_fnContextMenu = data.m_fnContextMenu;
        }
    }
    m_calls.push_back({nMessage, data, bResult});
    return bResult;
}

const SShownTrayIcon* CRecordingTrayBackend::Find(const QObject* pOwner, UINT nId) const
{
    auto it = m_icons.find({const_cast<QObject*>(pOwner), nId});
    return it == m_icons.end() ? nullptr : &it->second;
}

const SShownTrayIcon* CRecordingTrayBackend::Only() const
{
    return m_icons.size() == 1 ? &m_icons.begin()->second : nullptr;
}

std::vector<UINT> CRecordingTrayBackend::ImageChanges() const
{
    std::vector<UINT> ids;
    // For example, successful icon calls with ids 5, 5, 7, 5 give 5, 7, 5.
    for (const STrayCall& call : m_calls)
        if (call.m_bResult && call.m_nMessage != NIM_DELETE && (call.m_data.m_nFlags & NIF_ICON)
            && (ids.empty() || ids.back() != call.m_data.m_hIcon.m_nResId))
            ids.push_back(call.m_data.m_hIcon.m_nResId);
    return ids;
}

bool CRecordingTrayBackend::Notify(QObject* pOwner, UINT nId, UINT nMouseMessage)
{
    const SShownTrayIcon* pShown = Find(pOwner, nId);
    if (!pShown || !pShown->m_fnNotify)
        return false;
    // The handler is copied before the call because it may erase the very map entry it came from.
    TrayNotifyHandler fn = pShown->m_fnNotify; // the handler may remove the icon
    fn(nId, nMouseMessage);
    return true;
}

bool CRecordingTrayBackend::FillContextMenu(QObject* pOwner, UINT nId, QMenu* pMenu, bool bShowing)
{
    const SShownTrayIcon* pShown = Find(pOwner, nId);
    if (!pShown || !pShown->m_fnContextMenu)
        return false;
    TrayMenuProvider fn = pShown->m_fnContextMenu;
    fn(pMenu, bShowing);
    return true;
}

void CRecordingTrayBackend::MenuChanged(const SNotifyIconData& data)
{
    // A change is counted only for an icon that is shown at the moment.
    if (Find(data.m_pOwner, data.m_nId))
        ++m_nMenuChanges;
}
