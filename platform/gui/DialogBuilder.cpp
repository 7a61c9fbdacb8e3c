/*
 * Turns a dialog template into child widgets of a dialog. BuildDialog picks the font and derives
 * base units from it, sizes the dialog, then for each item takes the optional factory's widget or
 * a standard one, applies the template's style bits and places it at its converted rectangle.
 * Later passes run in a fixed order: they attach label mnemonics to the next focusable control,
 * widen one-line labels, make group boxes clear their titles, then set the tab order. The returned
 * vector runs parallel to dlg.m_items, and every pass indexes both with the same i. ComboAddString
 * depends on a property that ApplyStyle sets, so it sorts only combos that went through
 * BuildDialog.
 */
#include "DialogBuilder.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QEvent>
#include <climits>
#include <QStyleOptionGroupBox>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

namespace {

// Dynamic property set on each combo box by ApplyStyle and read by ComboAddString; it holds
// whether the template's style had CBS_SORT.
const char* const SORTED_PROPERTY = "vvSorted";

// A check box or radio button of a template answers to a click anywhere in
// its rectangle, as the controls of dialog templates do, not only on its
// indicator and text.
template <class TButton>
class CWholeRectButton : public TButton {
public:
    using TButton::TButton;

protected:
    // pos is in widget coordinates, so rect(), whose origin is (0,0), is the frame to test it
    // against.
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};

// A group box of a template: its mnemonic moves the focus to the first tab
// stop that follows it (its controls are the dialog's, not its children).
class CDlgGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;
    // Filled by KeepGroupsClear with every focus-taking control that follows the box, inside it or
    // not. The box does not own them.
    std::vector<QWidget*> m_following; // the tab stops after it, in template order

protected:
    // The Shortcut event is the title's mnemonic. Returning true in both branches keeps
    // QGroupBox::event from handling the shortcut itself, even when no control qualifies.
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Shortcut) {
            for (QWidget* pWidget : m_following) {
                // The Tab focus test skips controls that ApplyStyle gave ClickFocus because their
                // template lacked WS_TABSTOP.
                if (pWidget->isEnabled() && pWidget->isVisible() && (pWidget->focusPolicy() & Qt::TabFocus)) {
                    pWidget->setFocus(Qt::ShortcutFocusReason);
                    return true;
                }
            }
            return true;
        }
        return QGroupBox::event(pEvent);
    }
};

// A function-local static exists on first use. It stays empty until SetDialogImageLoader fills it,
// which is why callers test it before calling it.
DlgImageLoader& ImageLoader()
{
    static DlgImageLoader s_fn;
    return s_fn;
}

// Computes nValue*nMul/nDiv rounded half away from zero, with the product in 64 bits so it cannot
// overflow int. For example, (10, 7, 4) gives (70+2)/4 = 18, and (-10, 7, 4) gives (-70-2)/4 =
// -18. Callers pass a constant divisor of 4 or 8.
int MulDiv(int nValue, int nMul, int nDiv)
{
    const long long n = static_cast<long long>(nValue) * nMul;
    return static_cast<int>((n >= 0 ? n + nDiv / 2 : n - nDiv / 2) / nDiv);
}

bool TakesFocus(EDlgControl nKind);

}

// The 12 units of edit field are taken off and the rest is counted in rows of 8, with at least one
// row. A height of 60 gives 48/8 = 6 rows. A height of 14 gives 2/8 = 0, which becomes 1.
int ComboListRows(const SDlgItemTemplate& item)
{
    return qMax(1, (item.m_nCy - 12) / 8);
}

namespace {

// These kinds get a focus policy, a place in the tab order, and can be a label's buddy or a group
// box's focus target. Labels, lines, pictures, group boxes and progress bars are passed over.
bool TakesFocus(EDlgControl nKind)
{
    switch (nKind) {
    case EDlgControl::Edit:
    case EDlgControl::CheckBox:
    case EDlgControl::RadioButton:
    case EDlgControl::PushButton:
    case EDlgControl::DefPushButton:
    case EDlgControl::ComboBox:
    case EDlgControl::ListBox:
        return true;
    default:
        return false;
    }
}

// A "&&" pair is a literal ampersand and is skipped as a whole. A trailing '&' does not count,
// because the loop stops before the last character. For example, "Save && &Quit" is true and "A &&
// B" is false.
bool HasMnemonic(const QString& strText)
{
    for (int i = 0; i + 1 < strText.size(); ++i) {
        if (strText.at(i) == QLatin1Char('&')) {
            if (strText.at(i + 1) != QLatin1Char('&'))
                return true;
            ++i;
        }
    }
    return false;
}

// Builds the standard widget for an item, parented to the dialog. Style bits that must hold
// whoever created the widget are left to ApplyStyle.
QWidget* CreateStandard(const SDlgItemTemplate& item, const QString& strText, QWidget* pParent)
{
    switch (item.m_nKind) {
    case EDlgControl::Static: {
        auto* p = new QLabel(pParent);
        p->setWordWrap(true);
        Qt::Alignment align = Qt::AlignLeft;
        if (item.m_nStyle & SS_CENTER)
            align = Qt::AlignHCenter;
        else if (item.m_nStyle & SS_RIGHT)
            align = Qt::AlignRight;
        // Text is centred vertically only with SS_CENTERIMAGE; otherwise it sits at the top.
        p->setAlignment(align | ((item.m_nStyle & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
        // Plain text keeps template text from being read as rich text. The '&' markers stay until
        // BuildDialog's label pass either sets a buddy or strips them.
        p->setTextFormat(Qt::PlainText);
        p->setText(strText);
        return p;
    }
    case EDlgControl::EtchedHorz: {
        auto* p = new QFrame(pParent);
        p->setFrameShape(QFrame::HLine);
        // BuildDialog later forces the height to 2 pixels, whatever the template says.
        p->setFrameShadow(QFrame::Sunken);
        return p;
    }
    case EDlgControl::Icon:
    case EDlgControl::Bitmap: {
        auto* p = new QLabel(pParent);
        // Without an installed loader, Icon and Bitmap items stay empty labels.
        if (ImageLoader())
            p->setPixmap(ImageLoader()(item.m_nImageId, item.m_nKind));
        return p;
    }
    case EDlgControl::GroupBox:
        // The title keeps its '&' so the box has a mnemonic. KeepGroupsClear fills in where that
        // mnemonic sends the focus.
        return new CDlgGroupBox(strText, pParent);
    case EDlgControl::Edit: {
        if (item.m_nStyle & ES_MULTILINE) {
            auto* p = new QPlainTextEdit(pParent);
            // ES_PASSWORD and ES_NUMBER are honoured only by the single-line branch below.
            p->setReadOnly(item.m_nStyle & ES_READONLY);
            p->setPlainText(strText);
            return p;
        }
        auto* p = new QLineEdit(strText, pParent);
        if (item.m_nStyle & ES_PASSWORD)
            p->setEchoMode(QLineEdit::Password);
        p->setReadOnly(item.m_nStyle & ES_READONLY);
        if (item.m_nStyle & ES_NUMBER)
            p->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), p));
        return p;
    }
    case EDlgControl::CheckBox:
        // Radio buttons are made mutually exclusive by the QButtonGroup that BuildDialog gives
        // each run of them.
        return new CWholeRectButton<QCheckBox>(strText, pParent);
    case EDlgControl::RadioButton:
        return new CWholeRectButton<QRadioButton>(strText, pParent);
    case EDlgControl::PushButton:
    case EDlgControl::DefPushButton:
        // Default versus plain push button is settled in ApplyStyle, so that factory-made buttons
        // get it too.
        return new QPushButton(strText, pParent);
    case EDlgControl::ComboBox:
        return new QComboBox(pParent);
    case EDlgControl::ListBox:
        return new QListWidget(pParent);
    case EDlgControl::Progress: {
        auto* p = new QProgressBar(pParent);
        p->setTextVisible(false);
        return p;
    }
    }
    // Reached only for a kind that has no case above.
    return new QWidget(pParent);
}

// Settings that follow from the template whoever created the widget.
void ApplyStyle(QWidget* pWidget, const SDlgItemTemplate& item)
{
    // qobject_cast dispatches on the widget's real class, so a factory widget derived from
    // QComboBox or QPushButton gets the same settings.
    if (auto* pCombo = qobject_cast<QComboBox*>(pWidget)) {
        // The two low bits select the combo type. Only the value 2 (CBS_DROPDOWN) is editable; for
        // example, style 0x102 masks to 2, giving an editable combo that is also sorted. The value
        // 3 and any other value give a non-editable combo.
        const bool bEditable = (item.m_nStyle & CBS_DROPDOWNLIST) == CBS_DROPDOWN;
        pCombo->setEditable(bEditable);
        if (bEditable) {
            // The edit field takes what is typed as it is: no completion, no new items.
            pCombo->setCompleter(nullptr);
            pCombo->setInsertPolicy(QComboBox::NoInsert);
        }
        pCombo->setProperty(SORTED_PROPERTY, (item.m_nStyle & CBS_SORT) != 0);
        // The template's height holds the dropped list: an edit field of 12
        // units and rows of 8. A list popup honours that many rows (the
        // style's menu-like popup would cover the screen).
        pCombo->setMaxVisibleItems(ComboListRows(item));
        pCombo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    }
    if (auto* pButton = qobject_cast<QPushButton*>(pWidget)) {
        pButton->setDefault(item.m_nKind == EDlgControl::DefPushButton);
        // In a QDialog, an auto-default button that has focus answers Enter in place of the
        // default one.
        pButton->setAutoDefault(true);
    }
    // Only ever disables, so a factory widget created disabled stays disabled.
    if (item.m_nStyle & WS_DISABLED)
        pWidget->setEnabled(false);
    // Kinds that do not take focus keep their own policy. Focus-taking controls without WS_TABSTOP
    // are reached by click only, and CDlgGroupBox's Tab focus test then passes over them.
    if (TakesFocus(item.m_nKind))
        pWidget->setFocusPolicy((item.m_nStyle & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
}

} // namespace

// m_nBaseX covers 4 horizontal units and m_nBaseY covers 8 vertical ones. With base X 7, 100 units
// give 700/4 = 175 pixels; with base Y 16, 14 units give 224/8 = 28.
int SDialogUnits::ToPixelsX(int nUnits) const { return MulDiv(nUnits, m_nBaseX, 4); }
int SDialogUnits::ToPixelsY(int nUnits) const { return MulDiv(nUnits, m_nBaseY, 8); }

// The face the template names is not read. A point size of zero or less keeps the application
// font's size.
QFont DialogFont(const SDialogTemplate& dlg)
{
    QFont font = QApplication::font();
    font.setStyleHint(QFont::SansSerif);
    if (dlg.m_nPointSize > 0)
        font.setPointSize(dlg.m_nPointSize);
    return font;
}

// The width of all 52 letters divided by 26 is twice the average letter width, and (x+1)/2 halves
// it rounding up. For example, 364 px gives 14, then 15/2 = 7. qMax keeps both bases at least 1 so
// conversions never collapse to zero.
SDialogUnits DialogBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int nAlphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    SDialogUnits units;
    units.m_nBaseX = qMax(1, (nAlphabet / 26 + 1) / 2);
    units.m_nBaseY = qMax(1, metrics.height());
    return units;
}

// "&&" becomes "&", a lone '&' is dropped and the character after it kept, and a trailing '&' is
// dropped. For example, "Save && &Quit" becomes "Save & Quit".
QString StripMnemonic(const QString& strText)
{
    QString strOut;
    strOut.reserve(strText.size());
    for (int i = 0; i < strText.size(); ++i) {
        if (strText.at(i) == QLatin1Char('&')) {
            // For "&&", this branch writes the one '&' and the check below skips the pair's second
            // character. For "&x", only the check below writes x.
            if (i + 1 < strText.size() && strText.at(i + 1) == QLatin1Char('&'))
                strOut += QLatin1Char('&');
            ++i;
            if (i < strText.size() && strText.at(i) != QLatin1Char('&'))
                strOut += strText.at(i);
            continue;
        }
        strOut += strText.at(i);
    }
    return strOut;
}

namespace {

// Group boxes keep their controls inside the frame, below the title, at the
// desktop's font: where its face is taller than the template's, the box grows
// (and whatever lies below it moves down with it) rather than the title and
// its first line overlapping. Each group box also learns where its mnemonic
// sends the focus.
void KeepGroupsClear(QWidget* pDialog, const SDialogTemplate& dlg, std::vector<std::pair<int, QWidget*>>& controls)
{
    // Pixels added by all boxes together, added to the dialog's fixed height at the end.
    int nGrowth = 0;
    for (size_t i = 0; i < controls.size(); ++i) {
        // Depends on controls and dlg.m_items being parallel. A factory widget for a GroupBox item
        // that is not a CDlgGroupBox gets neither a focus target nor growth.
        auto* pGroup = dynamic_cast<CDlgGroupBox*>(controls[i].second);
        if (!pGroup || dlg.m_items[i].m_nKind != EDlgControl::GroupBox)
            continue;
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (TakesFocus(dlg.m_items[j].m_nKind))
                pGroup->m_following.push_back(controls[j].second);

        const QRect group = pGroup->geometry();
        // Asks the box's own style where its contents begin for its current size and title. The
        // answer is in box coordinates, and nContentTop converts it to dialog coordinates.
        QStyleOptionGroupBox option;
        option.initFrom(pGroup);
        option.rect = QRect(QPoint(), group.size());
        option.text = pGroup->title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect contents = pGroup->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, pGroup);
        const int nContentTop = group.top() + contents.top();
        std::vector<QWidget*> members;
        int nTop = INT_MAX;
        // Members are the non-group controls whose centre lies in the box. A nested box is not a
        // member itself, but its controls are if their centres fall inside.
        for (size_t j = 0; j < controls.size(); ++j) {
            QWidget* pWidget = controls[j].second;
            if (j == i || dlg.m_items[j].m_nKind == EDlgControl::GroupBox || !group.contains(pWidget->geometry().center()))
                continue;
            members.push_back(pWidget);
            nTop = qMin(nTop, pWidget->geometry().top());
        }
        // Nothing moves when the box is empty or its highest member already sits at or below the
        // contents top.
        if (members.empty() || nTop >= nContentTop)
            continue;
        // Example: a box at y 100 whose contents start 20 pixels in gives nContentTop 120. A
        // highest member at 110 then gives a shift of 10.
        const int nShift = nContentTop - nTop;
        // Everything at or below the box's old bottom moves first, judged against the geometry
        // captured before the box grows. A box further down moves here too, so when the loop
        // reaches it, its geometry is already the shifted one.
        for (size_t j = 0; j < controls.size(); ++j) {
            QWidget* pWidget = controls[j].second;
            if (j != i && pWidget->geometry().top() >= group.bottom())
                pWidget->move(pWidget->x(), pWidget->y() + nShift);
        }
        for (QWidget* pWidget : members)
            pWidget->move(pWidget->x(), pWidget->y() + nShift);
        // The box keeps its top and grows by the same shift as its members.
        pGroup->setGeometry(group.adjusted(0, 0, 0, nShift));
        nGrowth += nShift;
    }
    if (nGrowth > 0)
        pDialog->setFixedSize(pDialog->width(), pDialog->height() + nGrowth);
}

} // namespace

std::vector<std::pair<int, QWidget*>> BuildDialog(QWidget* pDialog, const SDialogTemplate& dlg,
                                                  const DlgControlFactory& fnFactory)
{
    // Entry i is item i. The label, width, group and tab passes all depend on that pairing.
    std::vector<std::pair<int, QWidget*>> controls;
    const QFont font = DialogFont(dlg);
    pDialog->setFont(font);
    pDialog->setWindowTitle(QString::fromUtf8(dlg.m_pszCaption ? dlg.m_pszCaption : ""));
    const SDialogUnits units = DialogBaseUnits(font);
    // Only a starting size: KeepGroupsClear may still add height.
    pDialog->setFixedSize(units.ToPixelsX(dlg.m_nCx), units.ToPixelsY(dlg.m_nCy));

    QButtonGroup* pRadioGroup = nullptr;
    // Together with the null pRadioGroup, starting as Static makes the first radio button open a
    // group.
    EDlgControl nPreviousKind = EDlgControl::Static;
    for (const SDlgItemTemplate& item : dlg.m_items) {
        const QString strText = QString::fromUtf8(item.m_pszText ? item.m_pszText : "");
        // The factory's widget is reparented to the dialog whatever parent it was given. A null
        // result falls back to the standard widget.
        QWidget* pWidget = fnFactory ? fnFactory(item, pDialog) : nullptr;
        if (pWidget)
            pWidget->setParent(pDialog);
        else
            pWidget = CreateStandard(item, strText, pDialog);
        ApplyStyle(pWidget, item);

        QRect rect(units.ToPixelsX(item.m_nX), units.ToPixelsY(item.m_nY), units.ToPixelsX(item.m_nCx),
                   units.ToPixelsY(item.m_nCy));
        if (item.m_nKind == EDlgControl::ComboBox) {
            // The template's height includes the dropped list.
            rect.setHeight(qMax(pWidget->sizeHint().height(), units.ToPixelsY(12)));
        } else if (item.m_nKind == EDlgControl::EtchedHorz) {
            rect.setHeight(2);
        }
        pWidget->setGeometry(rect);

        if (auto* pRadio = qobject_cast<QRadioButton*>(pWidget)) {
            // A new exclusive group starts at the first radio button, after any item that is not a
            // radio button, and at WS_GROUP. The dialog owns each QButtonGroup.
            if (!pRadioGroup || nPreviousKind != EDlgControl::RadioButton || (item.m_nStyle & WS_GROUP)) {
                pRadioGroup = new QButtonGroup(pDialog);
                pRadioGroup->setExclusive(true);
            }
            pRadioGroup->addButton(pRadio);
        }
        nPreviousKind = item.m_nKind;
        controls.emplace_back(item.m_nId, pWidget);
    }

    // Mnemonics of labels move the focus to the next control that takes it;
    // labels without such a control show their text without the marker.
    for (size_t i = 0; i < controls.size(); ++i) {
        const SDlgItemTemplate& item = dlg.m_items[i];
        auto* pLabel = qobject_cast<QLabel*>(controls[i].second);
        // Only Static items whose widget is a QLabel. A factory widget of another class is left
        // untouched.
        if (!pLabel || item.m_nKind != EDlgControl::Static)
            continue;
        // Reads the template text again, since it holds the '&' markers the label pass needs.
        const QString strText = QString::fromUtf8(item.m_pszText ? item.m_pszText : "");
        QWidget* pBuddy = nullptr;
        // The buddy is the first focus-taking control after the label in template order, and is
        // sought only when SS_NOPREFIX is absent and the text has a real mnemonic.
        if (!(item.m_nStyle & SS_NOPREFIX) && HasMnemonic(strText)) {
            for (size_t j = i + 1; j < controls.size() && !pBuddy; ++j)
                if (TakesFocus(dlg.m_items[j].m_nKind))
                    pBuddy = controls[j].second;
        }
        if (pBuddy) {
            pLabel->setTextFormat(Qt::PlainText);
            pLabel->setText(strText);
            pLabel->setBuddy(pBuddy);
        } else if (!(item.m_nStyle & SS_NOPREFIX)) {
            pLabel->setText(StripMnemonic(strText));
        }
    }

    // The desktop's face is wider than the one the templates were laid out
    // in: a one-line label grows to its text where the dialog has room,
    // rather than losing its end.
    for (size_t i = 0; i < controls.size(); ++i) {
        const SDlgItemTemplate& item = dlg.m_items[i];
        auto* pLabel = qobject_cast<QLabel*>(controls[i].second);
        // Centred and right-aligned labels, and labels 16 or more units tall (room for two rows of
        // 8), keep their template box.
        if (!pLabel || item.m_nKind != EDlgControl::Static || (item.m_nStyle & (SS_CENTER | SS_RIGHT))
            || item.m_nCy >= 16)
            continue;
        // With wrapping off, the size hint is the full width of the single line.
        pLabel->setWordWrap(false);
        QRect rect = pLabel->geometry();
        const int nNeeded = pLabel->sizeHint().width();
        if (nNeeded > rect.width()) {
            // The label never shrinks and never extends past the dialog's right edge. For example,
            // at x 200 with width 80, needing 150, in a 320-pixel dialog: min(150, 120) = 120,
            // then max(80, 120) = 120.
            rect.setWidth(qMax(rect.width(), qMin(nNeeded, pDialog->width() - rect.x())));
            pLabel->setGeometry(rect);
        }
    }

    // Runs after labels are widened. It moves widgets but leaves the tab chain to the pass below.
    KeepGroupsClear(pDialog, dlg, controls);

    // Tab order is template order.
    QWidget* pPrevious = nullptr;
    // Each focus-taking control is chained after the previous one; other kinds are left out of the
    // chain.
    for (size_t i = 0; i < controls.size(); ++i) {
        if (!TakesFocus(dlg.m_items[i].m_nKind))
            continue;
        if (pPrevious)
            QWidget::setTabOrder(pPrevious, controls[i].second);
        pPrevious = controls[i].second;
    }
    return controls;
}

void SetDialogImageLoader(DlgImageLoader fn)
{
    // Only dialogs built afterwards use the new loader; pictures already set stay as they are.
    ImageLoader() = std::move(fn);
}

int ComboAddString(QComboBox* pCombo, const QString& strText)
{
    int nIndex = pCombo->count();
    if (pCombo->property(SORTED_PROPERTY).toBool()) {
        nIndex = 0;
        // Stops at the first item that sorts strictly after the new text, so the new item goes
        // after any equal ones. For example, with "apple" and "Cherry", adding "banana" gets index
        // 1.
        while (nIndex < pCombo->count() && QString::compare(pCombo->itemText(nIndex), strText, Qt::CaseInsensitive) <= 0)
            ++nIndex;
    }
    // Inserting never changes which item is selected (an empty list stays unselected).
    const int nCurrent = pCombo->currentIndex();
    const QString strEdit = pCombo->isEditable() ? pCombo->currentText() : QString();
    pCombo->insertItem(nIndex, strText);
    // Inserting into an empty QComboBox makes the new item current. Resetting to -1 undoes that,
    // and for an editable combo the typed text is put back because the reset clears it.
    if (nCurrent < 0) {
        pCombo->setCurrentIndex(-1);
        if (pCombo->isEditable())
            pCombo->setEditText(strEdit);
    }
    return nIndex;
}

int ComboSelectString(QComboBox* pCombo, const QString& strPrefix)
{
    for (int i = 0; i < pCombo->count(); ++i) {
        // Checks items in index order, sorted or not, and stops at the first match.
        if (pCombo->itemText(i).startsWith(strPrefix, Qt::CaseInsensitive)) {
            pCombo->setCurrentIndex(i);
            return i;
        }
    }
    return -1;
}
