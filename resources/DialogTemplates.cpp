#include "DialogTemplates.h"

#include "Resources.h"

#include <map>
#include <mutex>

namespace {

using K = EDlgControl;

// Standard frame of the agent's modal dialogs.
constexpr DWORD MODAL_FRAME = DS_MODALFRAME | WS_CAPTION | WS_SYSMENU;
// The account dialogs have a caption but no system menu.
constexpr DWORD MODAL_FRAME_NO_MENU = DS_MODALFRAME | WS_CAPTION;
// A property page: a child of its sheet, the caption is the tab's text.
constexpr DWORD PROPERTY_PAGE = 0;
constexpr DWORD TAB = WS_TABSTOP;
constexpr DWORD PASSWORD_EDIT = ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD PSN_LIST = CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP;

const std::map<UINT, SDialogTemplate>& Templates()
{
    static const std::map<UINT, SDialogTemplate> s_templates{
        {IDD_LOGIN,
         {IDD_LOGIN, "Veda Vadod Login", 177, 97, "MS Sans Serif", 8, MODAL_FRAME,
          {
              {K::Static, IDC_STATIC, "&Password", 7, 28, 40, 8},
              {K::Edit, IDC_PASSWORD, "", 50, 26, 120, 12, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
              {K::CheckBox, IDC_SAVE_PASSWORD, "&Save password", 50, 44, 120, 10, WS_TABSTOP},
              {K::EtchedHorz, IDC_STATIC, "", 7, 64, 163, 1},
              {K::DefPushButton, IDOK, "&Login", 66, 76, 50, 14, WS_TABSTOP},
              {K::PushButton, IDCANCEL, "Cancel", 120, 76, 50, 14, WS_TABSTOP},
              {K::Static, IDC_STATIC, "PS&N", 7, 10, 40, 8},
              {K::ComboBox, IDC_PSN, "", 50, 7, 120, 80, CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP},
          }}},
        {IDD_CHANGE_PASSWORD,
         {IDD_CHANGE_PASSWORD, "Change password", 219, 127, "MS Sans Serif", 8, MODAL_FRAME_NO_MENU,
          {
              {K::Static, IDC_STATIC, "&PSN:", 7, 9, 74, 8},
              {K::ComboBox, IDC_PSN, "", 85, 7, 127, 61, PSN_LIST},
              {K::Static, IDC_STATIC, "&Old password:", 7, 30, 74, 8},
              {K::Edit, IDC_OLD_PASSWORD, "", 85, 27, 127, 14, PASSWORD_EDIT},
              {K::Static, IDC_STATIC, "&New password:", 7, 52, 74, 8},
              {K::Edit, IDC_NEW_PASSWORD, "", 85, 49, 127, 14, PASSWORD_EDIT},
              {K::Static, IDC_STATIC, "&Confirm password:", 7, 74, 74, 8},
              {K::Edit, IDC_CONFIRM_PASSWORD, "", 85, 71, 127, 14, PASSWORD_EDIT},
              {K::EtchedHorz, IDC_STATIC, "", 7, 95, 205, 1},
              {K::DefPushButton, IDC_CHANGE, "C&hange", 103, 104, 50, 14, TAB},
              {K::PushButton, IDCANCEL, "Cancel", 162, 104, 50, 14, TAB},
          }}},
        {IDD_GENERAL,
         {IDD_GENERAL, "General", 317, 178, "MS Sans Serif", 8, PROPERTY_PAGE,
          {
              {K::GroupBox, IDC_STATIC, "When push &arrives", 7, 7, 191, 45},
              {K::CheckBox, IDC_RUN_IMMEDIATELY, "&Run Tavelo immediately", 16, 21, 142, 10, TAB},
              {K::CheckBox, IDC_PLAY_SOUND, "Play &sound", 16, 35, 142, 10, TAB},
              {K::GroupBox, IDC_STATIC, "&Inbox", 205, 7, 105, 45},
              {K::Icon, IDC_STATIC, nullptr, 214, 24, 20, 20, 0, IDI_INBOX_PICTURE},
              {K::PushButton, IDC_CLEAR_INBOX, "&Clear Inbox", 252, 28, 50, 14, TAB},
              {K::GroupBox, IDC_STATIC, "Pass&word", 7, 55, 303, 49},
              {K::Static, IDC_STATIC, "You can change password. Click Change button to do it.", 16, 68, 224, 11},
              {K::PushButton, IDC_CHANGE_PASSWORD, "C&hange...", 252, 66, 50, 14, TAB},
              {K::Static, IDC_STATIC, "Forgot password? Click Forgot and we will send password to you by email.", 16, 83, 224, 17},
              {K::PushButton, IDC_FORGOT, "&Forgot...", 252, 83, 50, 14, TAB},
              {K::GroupBox, IDC_STATIC, "&Profile", 7, 107, 303, 50},
              {K::Static, IDC_STATIC, "One user can have several Subscriber Numbers. To get new PSN click Get PSN button.", 16, 117, 224, 16},
              {K::PushButton, IDC_GET_PSN, "&Get PSN...", 252, 117, 50, 14, TAB},
              {K::Static, IDC_STATIC, "To unload password, click Unload.", 16, 141, 224, 10},
              {K::PushButton, IDC_UNLOAD, "&Unload", 252, 134, 50, 14, TAB},
              {K::CheckBox, IDC_AUTOSTART, "Launch Push Agen&t on Windows startup", 7, 161, 215, 10, TAB},
          }}},
        {IDD_FORGOT_PASSWORD,
         {IDD_FORGOT_PASSWORD, "I forgot password", 174, 63, "MS Sans Serif", 8, MODAL_FRAME_NO_MENU,
          {
              {K::Static, IDC_STATIC, "&PSN:", 7, 14, 31, 8},
              {K::ComboBox, IDC_PSN, "", 41, 12, 126, 75, PSN_LIST},
              {K::EtchedHorz, IDC_STATIC, "", 7, 33, 160, 1},
              {K::DefPushButton, IDC_SEND, "&Send", 58, 42, 50, 14, TAB},
              {K::PushButton, IDCANCEL, "Cancel", 117, 42, 50, 14, TAB},
          }}},
        {IDD_PROGRESS,
         {IDD_PROGRESS, "Personal Subscriber Number Wizard", 317, 178, "MS Sans Serif", 8, PROPERTY_PAGE,
          {
              {K::Static, IDC_PROGRESS_HEADER, "Registering...", 7, 0, 289, 9},
              {K::Static, IDC_STATIC, "Please wait while wizard is registering you.", 21, 9, 275, 17},
              {K::EtchedHorz, IDC_STATIC, "", 0, 28, 317, 1},
              {K::Static, IDC_STATIC, "Wizard is performing the following steps:", 21, 37, 126, 8},
              {K::Icon, IDC_STEP1_ICON, nullptr, 21, 54, 20, 20},
              {K::Static, IDC_STATIC, "Submitting your information", 34, 56, 262, 8},
              {K::Icon, IDC_STEP2_ICON, nullptr, 21, 68, 20, 20},
              {K::Static, IDC_STATIC, "Retrieving Whois information from NIC", 34, 70, 262, 8},
              {K::Icon, IDC_STEP3_ICON, nullptr, 21, 82, 20, 20},
              {K::Static, IDC_STATIC, "Retrieving Personal Subscriber Number", 34, 84, 262, 8},
              {K::Static, IDC_STEP_STATUS, "...", 21, 110, 275, 8},
              {K::Progress, IDC_STEP_BAR, nullptr, 21, 121, 275, 9},
              {K::Static, IDC_STATIC, "Overall progress", 21, 140, 275, 8},
              {K::Progress, IDC_OVERALL_BAR, nullptr, 21, 152, 275, 9},
          }}},
    };
    return s_templates;
}

} // namespace

const SDialogTemplate* GetDialogTemplate(UINT nId)
{
    // Every dialog built from these templates shows the agent's own pictures.
    static std::once_flag s_pictures;
    std::call_once(s_pictures, [] {
        SetDialogImageLoader([](UINT nImageId, EDlgControl) { return LoadResPicture(nImageId); });
    });
    auto it = Templates().find(nId);
    return it == Templates().end() ? nullptr : &it->second;
}
