#pragma once
// The tray menu adjusted to the agent's state: which item is the default,
// the inbox entries, and the login item's text and state.
#include "MenuModel.h"

#include <QStringList>

struct STrayMenuState {
    bool m_bConnected = false;
    bool m_bLoginPending = false;
    bool m_bSavedLogin = false;
    // Texts of the inbox entries ("%H:%M title"), oldest first.
    QStringList m_inboxTexts;
};

// Adjusts the popup of the loaded tray menu to state and returns it; null
// when the menu has no popup.
CMenuModel* PrepareTrayMenu(CMenuModel& menu, const STrayMenuState& state);

// The menu has command ids for the newest ID_INBOX_LAST - ID_INBOX_FIRST + 1
// entries; older ones are reached once newer ones are opened. With an inbox of
// nEntries entries (oldest first): the command of entry nIndex, or 0 when it
// is not listed; and the entry a command names, or -1.
UINT InboxEntryCommand(size_t nIndex, size_t nEntries);
int InboxEntryIndex(UINT nId, size_t nEntries);
