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
