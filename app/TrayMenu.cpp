/*
 * Maps the inbox's newest entries onto a fixed range of menu command ids and adjusts the tray
 * popup to the agent's state. InboxEntryCommand and InboxEntryIndex use the same offset from
 * FirstListedEntry, so each undoes the other for a given entry count. PrepareTrayMenu works on
 * submenu 0 of the loaded menu: it picks the default item, fills or trims the inbox submenu, sets
 * the login text and grays the login item while a login is pending.
 */
#include "TrayMenu.h"

#include "MenuTemplates.h"
#include "StringTable.h"


namespace {
// Positions in the popup.
constexpr UINT POS_OPEN_BROWSER = 0;
constexpr UINT POS_INBOX = 1;
constexpr UINT POS_LOGIN = 2;
constexpr size_t c_nInboxCommands = ID_INBOX_LAST - ID_INBOX_FIRST + 1;

// Index of the oldest entry that still gets a command. With a range of N commands and N + 3
// entries it is 3, so entry 3 maps to ID_INBOX_FIRST and entry N + 2 to ID_INBOX_LAST.
size_t FirstListedEntry(size_t nEntries)
{
    return nEntries > c_nInboxCommands ? nEntries - c_nInboxCommands : 0;
}
} // namespace

UINT InboxEntryCommand(size_t nIndex, size_t nEntries)
{
    const size_t nFirst = FirstListedEntry(nEntries);
    if (nIndex < nFirst || nIndex >= nEntries)
        return 0;
    return ID_INBOX_FIRST + static_cast<UINT>(nIndex - nFirst);
}

int InboxEntryIndex(UINT nId, size_t nEntries)
{
    if (nId < ID_INBOX_FIRST || nId > ID_INBOX_LAST)
        return -1;
    const size_t nIndex = FirstListedEntry(nEntries) + (nId - ID_INBOX_FIRST);
    return nIndex < nEntries ? static_cast<int>(nIndex) : -1;
}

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
            // Position 1 is counted after ID_CLEAR_INBOX has been removed.
            pInbox->RemoveMenu(1, MF_BYPOSITION);
        } else {
            pInbox->RemoveMenu(0, MF_BYPOSITION);
            // Newest first, as many as the command range holds, each put
            // after the one before it: only the few items that follow the
            // list move, so the menu builds in linear time.
            const size_t nEntries = static_cast<size_t>(state.m_inboxTexts.size());
            UINT nPos = 0;
            // The post-decrement compare ends the unsigned loop without wrapping when the first
            // listed entry is 0: with 3 entries, i runs 2, 1, 0 into positions 0, 1, 2.
            for (size_t i = nEntries; i-- > FirstListedEntry(nEntries); ++nPos)
                pInbox->InsertMenu(nPos, MF_BYPOSITION | MF_STRING, InboxEntryCommand(i, nEntries), state.m_inboxTexts.at(static_cast<qsizetype>(i)));
            if (state.m_bConnected)
                pInbox->SetDefaultItem(0, TRUE);
        }
    }

    // Offline with no saved login, the template's own text stays.
    if (state.m_bConnected)
        pPopup->SetMenuItemText(ID_LOGIN, MF_BYCOMMAND, LoadResString(IDS_LOGOUT));
    else if (state.m_bSavedLogin)
        pPopup->SetMenuItemText(ID_LOGIN, MF_BYCOMMAND, LoadResString(IDS_LOGIN));

    if (state.m_bLoginPending) {
        // An absent item leaves the menu untouched, and an existing MF_DISABLED bit is kept while
        // graying.
        const UINT nState = pPopup->GetMenuState(ID_LOGIN, MF_BYCOMMAND);
        if (nState != NO_MENU_COMMAND)
            pPopup->EnableMenuItem(ID_LOGIN, MF_BYCOMMAND | MF_GRAYED | (nState & MF_DISABLED));
    }
    return pPopup;
}
