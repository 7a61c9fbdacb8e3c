#pragma once
// The agent's dialog templates by resource id.
#include "Dialog.h"
#include "DialogBuilder.h"
#include "WinTypes.h"

#include <vector>

enum : UINT {
    IDD_WELCOME = 112,
    IDD_FINISH = 114,
    IDD_LOCATION = 115,
    IDD_PASSWORD = 118,
    IDD_PERSONAL = 119,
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

// Controls of the wizard pages. Some share a value with a control of
// another dialog (1010, 1011, 1025): ids are unique only within a dialog.
enum : int {
    IDC_PAGE_TITLE = 1000,
    IDC_PAGE_HEADER = 1003,
    IDC_FIRST_NAME = 1004,
    IDC_LAST_NAME = 1005,
    IDC_AGE = 1006,
    IDC_OCCUPATION = 1009,
    IDC_EMAIL = 1010,
    IDC_GENDER = 1011,
    IDC_LONGITUDE = 1010,
    IDC_LATITUDE = 1011,
    IDC_CITY = 1012,
    IDC_STATE = 1013,
    IDC_ZIP = 1014,
    IDC_COUNTRY = 1015,
    IDC_LONGITUDE_HEMISPHERE = 1024,
    IDC_LATITUDE_HEMISPHERE = 1025,
    IDC_NEW_PSN = 1025,
    IDC_LOGIN_AFTER_FINISH = 1059,
    IDC_GEO_LINK = 1061,
};

// One string of a dialog's initialisation data: added to the list of
// control m_nId when the dialog is created.
struct SDlgInitItem {
    int m_nId;
    const char* m_pszText; // UTF-8
};

// The template of a dialog id, or null.
const SDialogTemplate* GetDialogTemplate(UINT nId);

// The initialisation data of a dialog id, in resource order; empty for a
// dialog that has none.
const std::vector<SDlgInitItem>& GetDialogInitData(UINT nId);

// Adds the initialisation data of dialog nDialogId to the combo boxes of
// pDlg (each list as its style sorts it). Run once, after the controls were
// made and before OnInitDialog fills them.
void ExecuteDlgInit(CDialog* pDlg, UINT nDialogId);
