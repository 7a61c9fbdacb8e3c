#pragma once
// Dialog templates as data and the step that turns one into widgets: each
// control placed at its template rectangle, converted from dialog units with
// the dialog font's average character size, in template order (which is the
// tab order), found again by its id.
#include "WinTypes.h"

#include <QFont>
#include <QPixmap>
#include <functional>
#include <utility>
#include <vector>

class QComboBox;
class QWidget;

enum class EDlgControl {
    Static,        // text label; "&" gives the next control its mnemonic
    EtchedHorz,    // etched horizontal line
    Icon,          // picture of icon resource m_nImageId
    Bitmap,        // picture of bitmap resource m_nImageId
    GroupBox,
    Edit,
    CheckBox,      // automatic check box
    RadioButton,   // automatic radio button; WS_GROUP starts a new group
    PushButton,
    DefPushButton, // the default button
    ComboBox,
    ListBox,
    Progress,
};

// Window and control styles the builder understands.
enum : DWORD {
    WS_TABSTOP = 0x00010000,
    WS_GROUP = 0x00020000,
    WS_VSCROLL = 0x00200000,
    WS_BORDER = 0x00800000,
    WS_DISABLED = 0x08000000,
    WS_SYSMENU = 0x00080000,
    WS_CAPTION = 0x00C00000,
    DS_MODALFRAME = 0x80,
    ES_MULTILINE = 0x4,
    ES_PASSWORD = 0x20,
    ES_AUTOHSCROLL = 0x80,
    ES_READONLY = 0x800,
    ES_NUMBER = 0x2000,
    SS_CENTER = 0x1,
    SS_RIGHT = 0x2,
    SS_NOPREFIX = 0x80,
    SS_CENTERIMAGE = 0x200,
    CBS_DROPDOWN = 0x2,
    CBS_DROPDOWNLIST = 0x3,
    CBS_SORT = 0x100,
};

constexpr int IDC_STATIC = -1;

struct SDlgItemTemplate {
    EDlgControl m_nKind;
    int m_nId;              // IDC_STATIC for controls nobody addresses
    const char* m_pszText;  // UTF-8, may be null
    int m_nX, m_nY, m_nCx, m_nCy; // dialog units
    DWORD m_nStyle = 0;
    UINT m_nImageId = 0;    // Icon and Bitmap
};

struct SDialogTemplate {
    UINT m_nId;
    const char* m_pszCaption;
    int m_nCx, m_nCy;       // client size in dialog units
    const char* m_pszFont;  // the face the template names; the desktop's sans face is used
    int m_nPointSize;
    DWORD m_nStyle;
    std::vector<SDlgItemTemplate> m_items;
};

// Rows a combo box's dropped list shows: its template height less the edit
// field, in rows of 8 dialog units.
int ComboListRows(const SDlgItemTemplate& item);

// Pixels per 4 horizontal and 8 vertical dialog units.
struct SDialogUnits {
    int m_nBaseX = 0;
    int m_nBaseY = 0;
    int ToPixelsX(int nUnits) const;
    int ToPixelsY(int nUnits) const;
};

// The font a template's dialog uses: the desktop's sans face at its point size.
QFont DialogFont(const SDialogTemplate& dlg);
// Base units of a font: average width of "A".."Z""a".."z" and the line height.
SDialogUnits DialogBaseUnits(const QFont& font);

// Creates a control of the dialog's own class for an item, or null for the
// builder's standard widget of its kind.
using DlgControlFactory = std::function<QWidget*(const SDlgItemTemplate& item, QWidget* pParent)>;

// Sets pDialog's caption, font and fixed size and creates every control as
// its child. Returns (id, widget) per item in template order.
std::vector<std::pair<int, QWidget*>> BuildDialog(QWidget* pDialog, const SDialogTemplate& dlg,
                                                  const DlgControlFactory& fnFactory = {});

// Pictures of Icon and Bitmap items (installed by the resources at start-up).
using DlgImageLoader = std::function<QPixmap(UINT nImageId, EDlgControl nKind)>;
void SetDialogImageLoader(DlgImageLoader fn);

// Adds an item as the list of a combo box does: in case-insensitive order
// when the template made it sorted (CBS_SORT), else at the end. Returns its index.
int ComboAddString(QComboBox* pCombo, const QString& strText);
// Selects the first item that begins with strPrefix (case-insensitive),
// searching from the start; returns its index or -1 (selection unchanged).
int ComboSelectString(QComboBox* pCombo, const QString& strPrefix);

// The text of a template ("&&" shown as "&", a single "&" dropped) for
// widgets that show no mnemonic.
QString StripMnemonic(const QString& strText);
