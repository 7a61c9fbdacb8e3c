#pragma once
// The agent's dialog templates by resource id.
#include "DialogBuilder.h"
#include "WinTypes.h"

enum : UINT {
    IDD_LOGIN = 141,
};

// Controls addressed by id.
enum : int {
    IDC_PASSWORD = 1016,
    IDC_PSN = 1025,
    IDC_SAVE_PASSWORD = 1053,
};

// The template of a dialog id, or null.
const SDialogTemplate* GetDialogTemplate(UINT nId);
