#pragma once
// The agent's menu templates by resource id.
#include "MenuModel.h"
#include "WinTypes.h"

enum : UINT {
    IDR_TRAY_MENU = 107,         // the tray icon's popup (also the tray icon's id)
    ID_OPEN_BROWSER = 32776,     // "Open &Tavelo"
    ID_INBOX_EMPTY = 65535,      // "Empty" (grayed)
    ID_CLEAR_INBOX = 1051,       // "&Clear Inbox"
    ID_LOGIN = 40002,            // "&Login...", "&Login" or "&Logout"
    ID_SETTINGS = 32772,         // "Se&ttings..."
    ID_EXIT = 40003,             // "E&xit"
    ID_INBOX_FIRST = 15000,      // the inbox entries listed, oldest first (InboxEntryCommand)
    ID_INBOX_LAST = 17048,
};

// Loads menu template nId into menu (emptied first). FALSE for an unknown id.
BOOL LoadMenuTemplate(UINT nId, CMenuModel& menu);
