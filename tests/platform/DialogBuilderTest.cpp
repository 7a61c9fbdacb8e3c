// Dialog templates turned into widgets, and data exchange with length limits.
#include "DataExchange.h"
#include "Dialog.h"
#include "DialogBuilder.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using K = EDlgControl;

// The template holds the dialog id, caption, size in dialog units, font, size and style, then one
// entry per control: kind, id, text, x, y, width, height and style. "Lis&t" is placed near the top
// but listed after the buttons, so its buddy comes from template order, not from position.
const SDialogTemplate kTemplate{
    900, "Sample", 200, 120, "MS Sans Serif", 8, DS_MODALFRAME | WS_CAPTION,
    {
        {K::Static, IDC_STATIC, "&Name", 7, 9, 40, 8},
        {K::Edit, 10, "", 50, 7, 100, 12, WS_TABSTOP | WS_BORDER},
        {K::Static, IDC_STATIC, "Plain && simple &", 7, 25, 100, 8},
        {K::CheckBox, 11, "&Check", 50, 40, 60, 10, WS_TABSTOP},
        {K::RadioButton, 12, "One", 50, 52, 40, 10, WS_TABSTOP | WS_GROUP},
        {K::RadioButton, 13, "Two", 90, 52, 40, 10},
        {K::Edit, 14, "", 50, 64, 100, 12, ES_PASSWORD | WS_TABSTOP | WS_DISABLED},
        {K::EtchedHorz, IDC_STATIC, "", 7, 84, 186, 1},
        {K::DefPushButton, IDOK, "OK", 90, 98, 50, 14, WS_TABSTOP},
        {K::PushButton, IDCANCEL, "Cancel", 143, 98, 50, 14, WS_TABSTOP},
        {K::Static, IDC_STATIC, "Lis&t", 7, 30, 40, 8},
        {K::ComboBox, 15, "", 150, 30, 45, 60, CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP},
    }};

class CSampleDlg : public CDialog {
public:
    // The controls exist as soon as the dialog is constructed, so a test can look them up by id
    // without showing it.
    CSampleDlg() : CDialog(&kTemplate) { CreateControls(); }
    QString m_strName;
    BOOL m_bCheck = FALSE;
    int m_nRadio = -1;
    // Starts as "untouched", so a test can tell whether an exchange reached control 14.
    QString m_strAfter = QStringLiteral("untouched");

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        // Order matters here. A failing DDV_MaxChars stops the exchange before the check box, the
        // radio buttons and control 14 are read. When writing to the controls, the same call sets
        // the edit's maximum length to 5.
        DDX_Text(pDX, 10, m_strName);
        DDV_MaxChars(pDX, m_strName, 5);
        DDX_Check(pDX, 11, m_bCheck);
        // Given the group's first button, 12, this maps 0 to button 12 and 1 to button 13.
        DDX_Radio(pDX, 12, m_nRadio);
        DDX_Text(pDX, 14, m_strAfter);
    }
};

TEST(DialogBuilder, DialogUnitsFollowTheFontAverage)
{
    const SDialogUnits units{6, 13};
    // From these numbers, x units are a quarter of m_nBaseX and y units an eighth of m_nBaseY. For
    // example, 177 * 6 / 4 = 265.5 rounds to 266, and 97 * 13 / 8 = 157.625 rounds to 158.
    EXPECT_EQ(units.ToPixelsX(4), 6);
    EXPECT_EQ(units.ToPixelsX(177), 266); // 265.5 rounds up
    EXPECT_EQ(units.ToPixelsY(8), 13);
    EXPECT_EQ(units.ToPixelsY(97), 158);

    const SDialogUnits fontUnits = DialogBaseUnits(DialogFont(kTemplate));
    const QFontMetrics metrics(DialogFont(kTemplate));
    // The vertical base is the font's height, and the horizontal base lies between 3 and that
    // height.
    EXPECT_EQ(fontUnits.m_nBaseY, metrics.height());
    EXPECT_GE(fontUnits.m_nBaseX, 3);
    EXPECT_LE(fontUnits.m_nBaseX, metrics.height());

    CSampleDlg dlg;
    EXPECT_EQ(dlg.size(), QSize(fontUnits.ToPixelsX(200), fontUnits.ToPixelsY(120)));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Sample"));
    EXPECT_EQ(dlg.GetDlgItem(10)->geometry(),
              QRect(fontUnits.ToPixelsX(50), fontUnits.ToPixelsY(7), fontUnits.ToPixelsX(100), fontUnits.ToPixelsY(12)));
}

// A one-line label laid out for a narrower face keeps its whole text.
TEST(DialogBuilder, OneLineLabelGrowsToItsTextWithinTheDialog)
{
    // Both labels are 20 units wide. The first is 8 units high, which is one line, and the second
    // is 16, which is two.
    const SDialogTemplate narrow{
        901, "Narrow", 120, 40, "MS Sans Serif", 8, DS_MODALFRAME | WS_CAPTION,
        {
            {K::Static, IDC_STATIC, "Wizard is performing the following steps:", 4, 4, 20, 8},
            {K::Static, IDC_STATIC, "Two lines of room wrap as they are and never grow at all", 4, 14, 20, 16},
        }};
    QDialog dlg;
    const auto controls = BuildDialog(&dlg, narrow);
    auto* pOneLine = qobject_cast<QLabel*>(controls[0].second);
    auto* pTwoLines = qobject_cast<QLabel*>(controls[1].second);
    ASSERT_NE(pOneLine, nullptr);
    ASSERT_NE(pTwoLines, nullptr);
    const int nTextWidth = QFontMetrics(pOneLine->font()).horizontalAdvance(pOneLine->text());
    // The one-line label widens to its text's width or to the dialog's right edge, whichever is
    // smaller, and does not wrap.
    EXPECT_GE(pOneLine->width(), qMin(nTextWidth, dlg.width() - pOneLine->x()));
    EXPECT_LE(pOneLine->geometry().right(), dlg.width());
    EXPECT_FALSE(pOneLine->wordWrap());
    const SDialogUnits units = DialogBaseUnits(DialogFont(narrow));
    // The two-line label keeps its template width and wraps instead.
    EXPECT_EQ(pTwoLines->width(), units.ToPixelsX(20));
    EXPECT_TRUE(pTwoLines->wordWrap());
}

TEST(DialogBuilder, CheckBoxAndRadioButtonAnswerToClicksAnywhereInTheirRectangle)
{
    CSampleDlg dlg;
    dlg.show();
    auto* pCheck = qobject_cast<QCheckBox*>(dlg.GetDlgItem(11));
    auto* pRadio = qobject_cast<QRadioButton*>(dlg.GetDlgItem(13));
    ASSERT_NE(pCheck, nullptr);
    ASSERT_NE(pRadio, nullptr);
    // The far right end lies beyond the short texts.
    QTest::mouseClick(pCheck, Qt::LeftButton, {}, QPoint(pCheck->width() - 2, pCheck->height() / 2));
    EXPECT_TRUE(pCheck->isChecked());
    QTest::mouseClick(pRadio, Qt::LeftButton, {}, QPoint(pRadio->width() - 2, pRadio->height() / 2));
    EXPECT_TRUE(pRadio->isChecked());
}

TEST(DialogBuilder, ControlsOfEachKindFoundById)
{
    CSampleDlg dlg;
    EXPECT_NE(qobject_cast<QLineEdit*>(dlg.GetDlgItem(10)), nullptr);
    EXPECT_NE(qobject_cast<QCheckBox*>(dlg.GetDlgItem(11)), nullptr);
    auto* pPassword = qobject_cast<QLineEdit*>(dlg.GetDlgItem(14));
    ASSERT_NE(pPassword, nullptr);
    EXPECT_EQ(pPassword->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(pPassword->isEnabled());
    auto* pOk = qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK));
    ASSERT_NE(pOk, nullptr);
    EXPECT_TRUE(pOk->isDefault());
    EXPECT_FALSE(qobject_cast<QPushButton*>(dlg.GetDlgItem(IDCANCEL))->isDefault());
    auto* pCombo = qobject_cast<QComboBox*>(dlg.GetDlgItem(15));
    ASSERT_NE(pCombo, nullptr);
    EXPECT_FALSE(pCombo->isEditable());
    // Controls with IDC_STATIC cannot be found by id, and an unused id such as 99 gives nullptr
    // too.
    EXPECT_EQ(dlg.GetDlgItem(IDC_STATIC), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(99), nullptr);

    // Labels: the mnemonic names the next control; without one the marker goes.
    const QList<QLabel*> labels = dlg.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[0]->buddy(), dlg.GetDlgItem(10));
    // "&&" becomes a single literal "&" and the trailing lone "&" is dropped. With no mnemonic
    // left, the label has no buddy.
    EXPECT_EQ(labels[1]->text(), QStringLiteral("Plain & simple "));
    EXPECT_EQ(labels[1]->buddy(), nullptr);
    EXPECT_EQ(labels[2]->buddy(), dlg.GetDlgItem(15));
}

TEST(DialogBuilder, TabOrderIsTemplateOrderAndMnemonicsMoveTheFocus)
{
    CSampleDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.GetDlgItem(10)->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return dlg.GetDlgItem(10)->hasFocus(); }));
    // The disabled password edit is skipped; the list after the buttons comes last.
    const std::vector<int> expected{11, 12, IDOK, IDCANCEL, 15, 10};
    for (int nId : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(nId)) << "expected control " << nId;
    }
    // Alt+T gives focus to the buddy of "Lis&t", the list 15, and Alt+N to the buddy of "&Name",
    // the edit 10.
    QTest::keyClick(&dlg, Qt::Key_T, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return dlg.GetDlgItem(15)->hasFocus(); }, 1000));
    QTest::keyClick(&dlg, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return dlg.GetDlgItem(10)->hasFocus(); }, 1000));
}

TEST(DialogBuilder, SortedComboInsertsCaseInsensitivelyAndSelectsByPrefix)
{
    CSampleDlg dlg;
    auto* pCombo = qobject_cast<QComboBox*>(dlg.GetDlgItem(15));
    // CBS_SORT orders items ignoring case, so "alpha" lands before "ALPHA2" and "Bravo" before
    // "charlie".
    for (const char* psz : {"delta", "Bravo", "alpha", "charlie", "ALPHA2"})
        ComboAddString(pCombo, QString::fromLatin1(psz));
    QStringList items;
    for (int i = 0; i < pCombo->count(); ++i)
        items << pCombo->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("alpha"), QStringLiteral("ALPHA2"), QStringLiteral("Bravo"),
                                  QStringLiteral("charlie"), QStringLiteral("delta")}));
    EXPECT_EQ(pCombo->currentIndex(), -1); // adding selects nothing
    // Matches a prefix ignoring case: "CH" picks "charlie" at 3. No match returns -1 and leaves
    // the selection as it was.
    EXPECT_EQ(ComboSelectString(pCombo, QStringLiteral("CH")), 3);
    EXPECT_EQ(ComboSelectString(pCombo, QStringLiteral("zulu")), -1);
    EXPECT_EQ(pCombo->currentIndex(), 3);
    // "a0" is inserted at 0, which moves "charlie" to index 4, and the selection moves with it.
    ComboAddString(pCombo, QStringLiteral("a0"));
    EXPECT_EQ(pCombo->currentText(), QStringLiteral("charlie")); // selection kept

    QComboBox unsorted;
    // Without CBS_SORT, items are appended in the order they are added.
    ComboAddString(&unsorted, QStringLiteral("b"));
    ComboAddString(&unsorted, QStringLiteral("a"));
    EXPECT_EQ(unsorted.itemText(1), QStringLiteral("a"));
}

TEST(DialogBuilder, DataExchangeBothWaysWithLengthLimit)
{
    // Records message boxes instead of showing them, so their text can be checked.
    CMessageBoxRecorder boxes;
    CSampleDlg dlg;
    dlg.m_strName = QStringLiteral("abc");
    dlg.m_bCheck = TRUE;
    dlg.m_nRadio = 1;
    // FALSE copies members into the controls, which also sets the edit's limit of 5 through
    // DDV_MaxChars.
    ASSERT_TRUE(dlg.UpdateData(FALSE));
    auto* pName = qobject_cast<QLineEdit*>(dlg.GetDlgItem(10));
    EXPECT_EQ(pName->text(), QStringLiteral("abc"));
    EXPECT_EQ(pName->maxLength(), 5);
    EXPECT_TRUE(qobject_cast<QCheckBox*>(dlg.GetDlgItem(11))->isChecked());
    EXPECT_TRUE(qobject_cast<QRadioButton*>(dlg.GetDlgItem(13))->isChecked());

    // Typing stops at the limit.
    pName->clear();
    // Typing stops at the 5-character limit, so "abcdefg" leaves "abcde".
    QTest::keyClicks(pName, QStringLiteral("abcdefg"));
    EXPECT_EQ(pName->text(), QStringLiteral("abcde"));
    // Clicking button 12 selects the group's first button, which reads back as m_nRadio 0.
    QTest::mouseClick(dlg.GetDlgItem(12), Qt::LeftButton);
    qobject_cast<QLineEdit*>(dlg.GetDlgItem(14))->setText(QStringLiteral("after"));
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_strName, QStringLiteral("abcde"));
    EXPECT_EQ(dlg.m_nRadio, 0);
    EXPECT_EQ(dlg.m_strAfter, QStringLiteral("after"));

    // A value over the limit that got in anyway fails the exchange with a
    // message; the exchange stops there.
    pName->setMaxLength(32767);
    pName->setText(QStringLiteral("toolong"));
    qobject_cast<QLineEdit*>(dlg.GetDlgItem(14))->setText(QStringLiteral("changed"));
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    ASSERT_EQ(boxes.m_calls.size(), 1u);
    EXPECT_EQ(boxes.m_calls[0].strText, QStringLiteral("Please enter no more than 5 characters."));
    // m_strAfter keeps "after": "changed" in control 14 is never read because the exchange stopped
    // at the length check.
    EXPECT_EQ(dlg.m_strAfter, QStringLiteral("after"));
}

TEST(DialogBuilder, StripMnemonic)
{
    // In "&&&x", the first "&&" gives a literal "&" and the next "&" marks x, leaving "&x". A
    // trailing "&" is simply dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"&Login", "Login"}, {"PS&N", "PSN"}, {"A && B", "A & B"}, {"end&", "end"}, {"none", "none"}, {"&&&x", "&x"},
    };
    for (const auto& [pszIn, pszOut] : cases)
        EXPECT_EQ(StripMnemonic(QString::fromLatin1(pszIn)), QString::fromLatin1(pszOut)) << pszIn;
}

} // namespace
