#pragma once
// The agent's dialog templates by resource id.
#include "DialogBuilder.h"
#include "WinTypes.h"

enum : UINT {
    IDD_PROGRESS = 120,
    IDD_LOGIN = 141,
    IDD_CHANGE_PASSWORD = 143,
    IDD_GENERAL = 144,
    IDD_FORGOT_PASSWORD = 145,
};

// Controls addressed by id.
enum : int {
    IDC_OVERALL_BAR = 1000,      // Progress page: the whole registration
    IDC_STEP_BAR = 1002,         // Progress page: the current request
    IDC_PROGRESS_HEADER = 1003,
    IDC_STEP1_ICON = 1020,
    IDC_STEP2_ICON = 1021,
    IDC_STEP3_ICON = 1022,
    IDC_PASSWORD = 1016,
    IDC_CONFIRM_PASSWORD = 1017,
    IDC_OLD_PASSWORD = 1018,
    IDC_PSN = 1025,
    IDC_GET_PSN = 1027,
    IDC_CHANGE = 1031,
    IDC_FORGOT = 1032,
    IDC_NEW_PASSWORD = 1037,
    IDC_RUN_IMMEDIATELY = 1046,
    IDC_PLAY_SOUND = 1047,
    IDC_CHANGE_PASSWORD = 1048,
    IDC_CLEAR_INBOX = 1051,
    IDC_SAVE_PASSWORD = 1053,
    IDC_SEND = 1057,
    IDC_UNLOAD = 1060,
    IDC_STEP_STATUS = 1062,      // Progress page: the status line
    IDC_AUTOSTART = 1064,
};

// The template of a dialog id, or null.
const SDialogTemplate* GetDialogTemplate(UINT nId);
