#include "TrayMenu.h"

#include "MenuTemplates.h"
#include "StringTable.h"

#include <algorithm>

namespace {
// Positions in the popup.
constexpr UINT POS_OPEN_BROWSER = 0;
constexpr UINT POS_INBOX = 1;
constexpr UINT POS_LOGIN = 2;
} // namespace

CMenuModel* PrepareTrayMenu(CMenuModel& menu, const STrayMenuState& state)
{
    CMenuModel* pPopup = menu.GetSubMenu(0);
    if (!pPopup)
        return nullptr;

    const bool bInboxEmpty = state.m_inboxTexts.isEmpty();
    if (state.m_bConnected)
        pPopup->SetDefaultItem(bInboxEmpty ? POS_OPEN_BROWSER : POS_INBOX, TRUE);
    else
        pPopup->SetDefaultItem(POS_LOGIN, TRUE);

    if (CMenuModel* pInbox = pPopup->GetSubMenu(POS_INBOX)) {
        if (bInboxEmpty) {
            pInbox->RemoveMenu(ID_CLEAR_INBOX, MF_BYCOMMAND);
            pInbox->RemoveMenu(1, MF_BYPOSITION);
        } else {
            pInbox->RemoveMenu(0, MF_BYPOSITION);
            // Only entries with a command of the inbox range are listed, so
            // every listed entry can be opened.
            const int nCount = std::min<int>(state.m_inboxTexts.size(), ID_INBOX_LAST - ID_INBOX_FIRST + 1);
            // Newest first, each put after the one before it: only the few
            // items that follow the list move, so the menu builds in linear time.
            for (int k = 0; k < nCount; ++k) {
                const int i = nCount - 1 - k;
                pInbox->InsertMenu(UINT(k), MF_BYPOSITION | MF_STRING, ID_INBOX_FIRST + i, state.m_inboxTexts.at(i));
            }
            if (state.m_bConnected)
                pInbox->SetDefaultItem(0, TRUE);
        }
    }

    if (state.m_bConnected)
        pPopup->SetMenuItemText(ID_LOGIN, MF_BYCOMMAND, LoadResString(IDS_LOGOUT));
    else if (state.m_bSavedLogin)
        pPopup->SetMenuItemText(ID_LOGIN, MF_BYCOMMAND, LoadResString(IDS_LOGIN));

    if (state.m_bLoginPending) {
        const UINT nState = pPopup->GetMenuState(ID_LOGIN, MF_BYCOMMAND);
        if (nState != NO_MENU_COMMAND)
            pPopup->EnableMenuItem(ID_LOGIN, MF_BYCOMMAND | MF_GRAYED | (nState & MF_DISABLED));
    }
    return pPopup;
}
