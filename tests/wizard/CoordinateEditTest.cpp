// The coordinate edit as the user meets it: keys, clipboard and context menu
// through the widget.
#include "CoordinateEdit.h"
#include "MessageBeep.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class CoordinateEditTest : public ::testing::Test {
protected:
    // PreSubclassWindow runs before each test, so the edit starts from its mask; m_beeps collects
    // each beep's type.
    CoordinateEditTest() { m_edit.PreSubclassWindow(); }

    std::string Shown() const { return m_edit.text().toStdString(); }

    CCoordinateEdit m_edit;
    CBeepRecorder m_beeps;
};

} // namespace

TEST_F(CoordinateEditTest, StartsAsTheMaskLimitedToSevenCharacters)
{
    EXPECT_EQ(Shown(), "000°00'");
    EXPECT_EQ(m_edit.maxLength(), 7);
    // GetWindowText gives degrees, a point and minutes, without the degree sign or apostrophe.
    EXPECT_EQ(m_edit.GetWindowText(), QStringLiteral("000.00"));
}

TEST_F(CoordinateEditTest, TypedDigitsFillTheFieldsAndTheValueFollows)
{
    m_edit.selectAll();
    // With everything selected, typing starts at 0 and the caret skips the degree sign and
    // apostrophe, ending at 7.
    QTest::keyClicks(&m_edit, QStringLiteral("05545"));
    EXPECT_EQ(Shown(), "055°45'");
    EXPECT_EQ(m_edit.cursorPosition(), 7);
    EXPECT_TRUE(m_beeps.m_beeps.empty());
    EXPECT_EQ(m_edit.GetWindowText(), QStringLiteral("055.45"));
    // 55 degrees plus 45/60 gives "55.750".
    EXPECT_EQ(m_edit.GetDecimalDegrees(CCoordinateText::HEMI_NORTH), QStringLiteral("55.750"));

    // Left puts the caret at 6, just before the apostrophe, where a digit is refused.
    QTest::keyClick(&m_edit, Qt::Key_Left);
    QTest::keyClick(&m_edit, Qt::Key_1);
    EXPECT_EQ(Shown(), "055°45'");
    EXPECT_EQ(m_beeps.m_beeps, std::vector<UINT>{MB_SIMPLEBEEP}) << "a digit just before the apostrophe";

    QTest::keyClick(&m_edit, Qt::Key_A);
    QTest::keyClick(&m_edit, Qt::Key_Minus);
    // The earlier beep plus one each for 'A' and '-' makes three.
    EXPECT_EQ(m_beeps.m_beeps.size(), 3u);
    EXPECT_EQ(Shown(), "055°45'");
}

TEST_F(CoordinateEditTest, BackspaceAndDeleteFollowTheCaretAndSelection)
{
    ASSERT_TRUE(m_edit.SetWindowText(QStringLiteral("123.45")));
    QTest::keyClick(&m_edit, Qt::Key_Home);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(&m_edit, Qt::Key_Right);
    // Four Rights put the caret at 4, after the degree sign; Backspace zeroes the '3' at 2 in
    // place and leaves the caret at 2.
    QTest::keyClick(&m_edit, Qt::Key_Backspace);
    EXPECT_EQ(Shown(), "120°45'");
    EXPECT_EQ(m_edit.cursorPosition(), 2);

    ASSERT_TRUE(m_edit.SetWindowText(QStringLiteral("123.45")));
    QTest::keyClick(&m_edit, Qt::Key_Home);
    QTest::keyClick(&m_edit, Qt::Key_Right);
    // Delete at 1 removes the '2' and pulls the other digits left across the degree sign, with 0
    // filling the end.
    QTest::keyClick(&m_edit, Qt::Key_Delete);
    EXPECT_EQ(Shown(), "134°50'");
    EXPECT_EQ(m_edit.cursorPosition(), 1);

    // Shift+Right selects 1 to 5; Shift+Delete deletes here as Delete does.
    ASSERT_TRUE(m_edit.SetWindowText(QStringLiteral("123.45")));
    QTest::keyClick(&m_edit, Qt::Key_Home);
    QTest::keyClick(&m_edit, Qt::Key_Right);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(&m_edit, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(m_edit.selectedText().toStdString(), "23°4");
    // The selected digits 2, 3 and 4 go, '5' moves to position 1, and the freed places become 0.
    QTest::keyClick(&m_edit, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(Shown(), "150°00'");
    EXPECT_EQ(m_edit.cursorPosition(), 1);
    EXPECT_FALSE(m_edit.hasSelectedText());
    EXPECT_TRUE(m_beeps.m_beeps.empty());
}

TEST_F(CoordinateEditTest, ClipboardAndUndoAreRefusedWithABeep)
{
    // The clipboard is preset so that any copy or cut would overwrite it; each key is checked
    // against it below.
    QApplication::clipboard()->setText(QStringLiteral("123.45"));
    ASSERT_TRUE(m_edit.SetWindowText(QStringLiteral("055.45")));
    m_edit.selectAll();
    struct SKey {
        const char* pszName;
        Qt::Key nKey;
        Qt::KeyboardModifiers mods;
    };
    const SKey keys[] = {
        {"Ctrl+V", Qt::Key_V, Qt::ControlModifier},
        {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier},
        {"Ctrl+Insert", Qt::Key_Insert, Qt::ControlModifier},
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier},
        {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier},
    };
    for (const SKey& key : keys) {
        SCOPED_TRACE(key.pszName);
        m_beeps.m_beeps.clear();
        QTest::keyClick(&m_edit, key.nKey, key.mods);
        EXPECT_EQ(m_beeps.m_beeps.size(), 1u);
        // Each refused key beeps once and changes neither the text nor the clipboard.
        EXPECT_EQ(Shown(), "055°45'");
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("123.45"));
    }
}

TEST_F(CoordinateEditTest, ContextMenuDoesNotOpen)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), m_edit.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&m_edit, &event);
    QApplication::processEvents();
    // The edit accepts the event itself, and no menu opens or is created.
    EXPECT_TRUE(event.isAccepted());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(m_edit.findChild<QMenu*>(), nullptr);
}

TEST_F(CoordinateEditTest, SetWindowTextTakesSixCharacters)
{
    EXPECT_TRUE(m_edit.SetWindowText(QStringLiteral("012.34")));
    EXPECT_EQ(Shown(), "012°34'");
    EXPECT_TRUE(m_beeps.m_beeps.empty());
    // "12.34" has five characters; it is refused with one beep and the text stays.
    EXPECT_FALSE(m_edit.SetWindowText(QStringLiteral("12.34")));
    EXPECT_EQ(Shown(), "012°34'");
    EXPECT_EQ(m_beeps.m_beeps, std::vector<UINT>{MB_SIMPLEBEEP});
}
