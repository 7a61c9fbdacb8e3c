/*
 * Keeps the agent's dialog layouts and combo box entries in static tables keyed by dialog id. A
 * template carries its id, caption, width and height in dialog units, font name and size, window
 * style and a list of controls. Each control has a kind, id, text, position and size, and may also
 * have style bits and a picture resource id. GetDialogTemplate hands out pointers into its table
 * and, on its first call, installs the image loader that scales the wizard bitmap. ExecuteDlgInit
 * adds the listed strings to a dialog's combo boxes.
 */
#include "DialogTemplates.h"

#include "Resources.h"

#include <QComboBox>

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
// Only a tab stop, for check boxes and push buttons, which need no other style bits here.
constexpr DWORD TAB = WS_TABSTOP;
// A masked, bordered, horizontally scrolling edit; the Login dialog spells out the same bits in
// place instead of using this name.
constexpr DWORD PASSWORD_EDIT = ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// The same bits as CHOICE_LIST, under a separate name for the PSN pickers of the change and
// forgotten password dialogs. The Login dialog's PSN box uses CBS_DROPDOWN instead.
constexpr DWORD PSN_LIST = CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP;
// A bordered single-line edit that scrolls horizontally, for the wizard's free-text fields.
constexpr DWORD TEXT_EDIT = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// A sorted drop-down list with a vertical scroll bar, for the Location, Gender and Occupation
// choices.
constexpr DWORD CHOICE_LIST = CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP;
// Shared by the Welcome, Finish, Location, Password and Personal pages; Progress writes out the
// same words as a literal.
const char* const WIZARD_CAPTION = "Personal Subscriber Number Wizard";

// Built once on the first call and never changed afterwards. Because it is a function-local
// static, pointers to its templates stay valid for the rest of the process. Each map key repeats
// the id stored as the template's own first field, and the two must stay equal.
const std::map<UINT, SDialogTemplate>& Templates()
{
    // The wizard pages and General share a 317 by 178 page. Welcome and Finish give their bitmap
    // the left 101 units at full height, and ScaledBitmap reads that area back from Welcome.
    static const std::map<UINT, SDialogTemplate> s_templates{
        {IDD_WELCOME,
         {IDD_WELCOME, WIZARD_CAPTION, 317, 178, "MS Sans Serif", 8, PROPERTY_PAGE,
          {
              {K::Bitmap, IDC_STATIC, nullptr, 0, 0, 101, 178, 0, IDB_WIZARD},
              {K::Static, IDC_PAGE_TITLE, "Welcome to Personal Subscriber Number Wizard", 115, 1, 195, 24},
              {K::Static, IDC_STATIC,
               "In order to receive push messages you need to obtain Personal Subscriber Number (PSN), which will identify you.",
               115, 33, 195, 38},
              {K::Static, IDC_STATIC, "This wizard will guide you through the process of obtaining PSN.\n\n", 115, 81, 195,
               25},
              {K::Static, IDC_STATIC, "Click Next to continue and follow onscreen instructions.", 115, 111, 195, 27},
          }}},
        {IDD_FINISH,
         {IDD_FINISH, WIZARD_CAPTION, 317, 178, "MS Sans Serif", 8, PROPERTY_PAGE,
          {
              {K::Bitmap, IDC_STATIC, nullptr, 0, 0, 101, 178, 0, IDB_WIZARD},
              {K::Static, IDC_PAGE_TITLE, "Congratulations!", 115, 1, 195, 24},
              {K::Static, IDC_STATIC, "You have successfully completed the registration.", 115, 33, 195, 8},
              {K::Static, IDC_STATIC, "Your PSN is", 115, 62, 89, 8},
              {K::Static, IDC_NEW_PSN, "711000", 124, 76, 186, 16, SS_CENTER | SS_CENTERIMAGE},
              {K::Static, IDC_STATIC, "Please remember it.", 124, 101, 118, 8},
              {K::CheckBox, IDC_LOGIN_AFTER_FINISH, "&Login after finish", 124, 126, 144, 10, TAB},
              {K::Static, IDC_STATIC, "To close wizard, click Finish", 115, 153, 195, 8},
          }}},
        {IDD_LOCATION,
         {IDD_LOCATION, WIZARD_CAPTION, 317, 178, "MS Sans Serif", 8, PROPERTY_PAGE,
          {
              {K::Static, IDC_PAGE_HEADER, "Geographical Information", 7, 0, 289, 9},
              {K::Static, IDC_STATIC, "Please fill out your geographical information here.", 21, 9, 275, 17},
              {K::EtchedHorz, IDC_STATIC, "", 0, 28, 317, 1},
              {K::Static, IDC_STATIC, "&City:", 21, 38, 131, 8},
              {K::Edit, IDC_CITY, "", 21, 50, 131, 14, TEXT_EDIT},
              {K::Static, IDC_STATIC, "&State:", 21, 72, 131, 8},
              {K::Edit, IDC_STATE, "", 21, 83, 131, 14, TEXT_EDIT},
              {K::Static, IDC_STATIC, "&ZIP/Postal Code:", 21, 104, 131, 8},
              {K::Edit, IDC_ZIP, "", 21, 116, 131, 14, TEXT_EDIT},
              {K::Static, IDC_STATIC, "C&ountry:", 21, 137, 131, 8},
              {K::ComboBox, IDC_COUNTRY, "", 21, 149, 131, 120, CHOICE_LIST},
              {K::Static, IDC_STATIC,
               "You can get to know your coordinates on The Getty Thesaurus of Geographic Names web site. Click on link "
               "below to go there.",
               160, 49, 136, 33},
              {K::Static, IDC_GEO_LINK, "The Getty Thesaurus of Geographic Names", 160, 92, 138, 24, SS_CENTER},
              {K::Static, IDC_STATIC, "&Latitude:", 160, 124, 37, 8},
              {K::Edit, IDC_LATITUDE, "", 207, 122, 44, 14, TEXT_EDIT},
              {K::ComboBox, IDC_LATITUDE_HEMISPHERE, "", 257, 123, 39, 36, CHOICE_LIST},
              {K::Static, IDC_STATIC, "Lo&ngitude:", 160, 151, 44, 8},
              {K::Edit, IDC_LONGITUDE, "", 207, 147, 44, 14, TEXT_EDIT},
              {K::ComboBox, IDC_LONGITUDE_HEMISPHERE, "", 257, 147, 39, 35, CHOICE_LIST},
          }}},
        {IDD_PASSWORD,
         {IDD_PASSWORD, WIZARD_CAPTION, 317, 178, "MS Sans Serif", 8, PROPERTY_PAGE,
          {
              {K::Static, IDC_PAGE_HEADER, "Password", 7, 0, 289, 9},
              {K::Static, IDC_STATIC, "Password is used to protect your profile.", 21, 9, 275, 17},
              {K::EtchedHorz, IDC_STATIC, "", 0, 28, 317, 1},
              {K::Static, IDC_STATIC, "A password can be any combination of the latin letters and digits", 21, 37, 275, 8},
              {K::Static, IDC_STATIC, "&Enter password:", 21, 70, 119, 8},
              {K::Edit, IDC_PASSWORD, "", 21, 81, 127, 14, PASSWORD_EDIT},
              {K::Static, IDC_STATIC, "&Confirm password:", 21, 102, 124, 8},
              {K::Edit, IDC_CONFIRM_PASSWORD, "", 21, 113, 127, 14, PASSWORD_EDIT},
              {K::CheckBox, IDC_SAVE_PASSWORD, "&Save password", 21, 136, 119, 10, TAB},
          }}},
        {IDD_PERSONAL,
         {IDD_PERSONAL, WIZARD_CAPTION, 317, 178, "MS Sans Serif", 8, PROPERTY_PAGE,
          {
              {K::Static, IDC_PAGE_HEADER, "Personal Information", 7, 0, 289, 9},
              {K::Static, IDC_STATIC, "Please fill out your personal data here.", 21, 9, 275, 17},
              {K::EtchedHorz, IDC_STATIC, "", 0, 28, 317, 1},
              {K::Static, IDC_STATIC, "Required information marked with asterisk (*)", 21, 37, 275, 8},
              {K::Static, IDC_STATIC, "&First Name *", 21, 70, 127, 8},
              {K::Edit, IDC_FIRST_NAME, "", 21, 81, 127, 14, TEXT_EDIT},
              {K::Static, IDC_STATIC, "&Last Name *", 158, 70, 138, 8},
              {K::Edit, IDC_LAST_NAME, "", 158, 81, 138, 14, TEXT_EDIT},
              {K::Static, IDC_STATIC, "&Email *", 21, 104, 127, 8},
              {K::Edit, IDC_EMAIL, "", 21, 115, 127, 14, TEXT_EDIT},
              {K::Static, IDC_STATIC, "&Age", 158, 104, 43, 8},
              {K::Edit, IDC_AGE, "", 158, 115, 43, 14, TEXT_EDIT},
              {K::Static, IDC_STATIC, "&Gender", 21, 138, 127, 8},
              {K::ComboBox, IDC_GENDER, "", 21, 149, 127, 47, CHOICE_LIST},
              {K::Static, IDC_STATIC, "&Occupation", 158, 138, 138, 8},
              {K::ComboBox, IDC_OCCUPATION, "", 158, 149, 138, 93, CHOICE_LIST},
          }}},
        {IDD_LOGIN,
         {IDD_LOGIN, "Veda Vadod Login", 177, 97, "MS Sans Serif", 8, MODAL_FRAME_NO_MENU,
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

// The hemisphere lists of the Location page.
const std::map<UINT, std::vector<SDlgInitItem>>& InitData()
{
    // Several entries may name the same control. ExecuteDlgInit adds them in the order listed, so
    // N then S go to the latitude box and E then W to the longitude box.
    static const std::map<UINT, std::vector<SDlgInitItem>> s_data{
        {IDD_LOCATION,
         {
             {IDC_LATITUDE_HEMISPHERE, "N"},
             {IDC_LATITUDE_HEMISPHERE, "S"},
             {IDC_LONGITUDE_HEMISPHERE, "E"},
             {IDC_LONGITUDE_HEMISPHERE, "W"},
         }},
    };
    return s_data;
}

// Bitmaps fill the place their dialogs give them, in dialog units of the
// standard dialog font; the pictures are drawn at about that size.
QPixmap ScaledBitmap(UINT nImageId)
{
    // A failed load, or any image other than the wizard bitmap, is returned unchanged.
    QPixmap picture = LoadResPicture(nImageId);
    if (picture.isNull() || nImageId != IDB_WIZARD)
        return picture;
    // The target area comes from the Welcome page's template, 101 by 178 dialog units. Finish
    // gives its bitmap the same area, so one size serves both pages.
    const SDialogTemplate* pPage = &Templates().at(IDD_WELCOME);
    // The units come from the page's own font, so the pixel size follows that font rather than a
    // fixed scale.
    const SDialogUnits units = DialogBaseUnits(DialogFont(*pPage));
    const QSize size(units.ToPixelsX(101), units.ToPixelsY(178));
    // When the picture already has the exact pixel size, no scaled copy is made.
    if (picture.size() == size)
        return picture;
    // The aspect ratio is ignored so the picture fills the area exactly. FastTransformation
    // samples without smoothing.
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace

// Returns nullptr for an unknown id. The loader is installed before any template is handed out,
// and call_once keeps it to a single installation even when first calls race.
const SDialogTemplate* GetDialogTemplate(UINT nId)
{
    // Every dialog built from these templates shows the agent's own pictures.
    static std::once_flag s_pictures;
    std::call_once(s_pictures, [] {
        SetDialogImageLoader([](UINT nImageId, EDlgControl nKind) {
            // Bitmap controls go through ScaledBitmap; icons and other picture kinds are loaded
            // without scaling here.
            return nKind == EDlgControl::Bitmap ? ScaledBitmap(nImageId) : LoadResPicture(nImageId);
        });
    });
    auto it = Templates().find(nId);
    return it == Templates().end() ? nullptr : &it->second;
}

// An unknown id yields one static empty vector, so the returned reference stays valid and callers
// need no null check.
const std::vector<SDlgInitItem>& GetDialogInitData(UINT nId)
{
    static const std::vector<SDlgInitItem> s_none;
    auto it = InitData().find(nId);
    return it == InitData().end() ? s_none : it->second;
}

// Call this once the dialog's controls exist. A listed control that is not a combo box makes
// qobject_cast yield null, and its item is skipped.
void ExecuteDlgInit(CDialog* pDlg, UINT nDialogId)
{
    for (const SDlgInitItem& item : GetDialogInitData(nDialogId)) {
        // The stored text is read as UTF-8.
        if (auto* pCombo = qobject_cast<QComboBox*>(pDlg->GetDlgItem(item.m_nId)))
            ComboAddString(pCombo, QString::fromUtf8(item.m_pszText));
    }
}
