#pragma once
// The string table: every user-visible text of the agent by its resource id.
#include "WinTypes.h"

#include <QString>

enum : UINT {
    IDS_TITLE = 1,                 // "Tavelo Veda Vadod"
    IDS_SOCKET_INIT_FAILED = 108,
    IDS_WIZARD_CAPTION = 109,
    IDS_DIALOG_FONT = 110,
    IDS_PASSWORDS_DIFFER = 111,
    IDS_PSN_RETRIEVAL_FAILED = 112,
    IDS_SETTINGS_CAPTION = 113,
    IDS_CONNECTING = 114,
    IDS_NOT_CONNECTED = 115,
    IDS_INBOX_TIME_FORMAT = 118,
    IDS_PSN_RETRIEVAL_ABORTED = 119,
    IDS_LOGOUT = 120,
    IDS_LOGIN = 121,
    IDS_PASSWORD_SENT = 122,
    IDS_PASSWORD_NOT_SENT = 123,
    IDS_FILL_REQUIRED = 124,
    IDS_INCORRECT_INFORMATION = 125,
    IDS_UNLOAD_FAILED = 126,
    IDS_UNABLE_TO_CONNECT = 127,
    IDS_CHANGE_PASSWORD_FAILED = 128,
    IDS_PASSWORD_CHANGED = 129,
    IDS_BROWSER_LAUNCH_FAILED = 131,
    IDS_BROWSER_NOT_FOUND = 132,
    IDS_RESULT_FIRST = 134,        // 134..142: session result codes 0..8
    IDS_RESULT_LAST = 142,
    IDS_CONNECT_FAILED = 143,
    IDS_STATUS_RESOLVING = 144,    // 144..157: HTTP exchange status texts
    IDS_PASSWORD_TOO_LONG = 158,
    IDS_PASSWORD_CHANGED_UNLOAD = 159,
};

// The text of a string resource; empty for an id the table does not hold.
QString LoadResString(UINT nId);
