// The keystroke rules of the coordinate edit, driven without a widget.
// Keys: digits and other characters as typed, "⌫" Backspace, "⌦" Delete.
#include "CoordinateText.h"

#include <gtest/gtest.h>

namespace {

// A keystroke case: the start text, the selection before the keys, the keys, then the text, caret
// range and beep count expected after.
struct SKeyCase {
    const char* pszName;
    const char* pszStart; // the text shown before; null: the fresh mask
    int nSelStart, nSelEnd;
    const char* pszKeys;
    const char* pszText; // the text shown after
    int nCaretStart, nCaretEnd;
    int nRefused; // keystrokes that beep
};

// A digit over a selection zeroes the selected digits and writes at the start; Backspace zeroes in
// place and moves back over separators; Delete removes a digit and pulls the rest left, padding
// with 0, e.g. "123°45'" with Delete at 0 twice then "9" gives "945°00'".
const SKeyCase kKeyCases[] = {
    // Typing.
    {"05545 into a fresh edit, all selected", nullptr, 0, 7, "05545", "055°45'", 7, 7, 0},
    {"a sixth digit at the end", "055°45'", 7, 7, "9", "055°45'", 7, 7, 0},
    {"a digit before the apostrophe", "055°45'", 6, 6, "1", "055°45'", 6, 6, 1},
    {"a digit before the degree sign goes to 4", "123°45'", 3, 3, "9", "123°95'", 5, 5, 0},
    {"the caret jumps the degree sign", nullptr, 0, 0, "123", "123°00'", 4, 4, 0},
    {"the caret jumps the apostrophe", "123°00'", 4, 4, "45", "123°45'", 7, 7, 0},
    {"a digit over a selection", "123°45'", 1, 5, "7", "170°05'", 2, 2, 0},
    {"a digit over the apostrophe selected", "123°45'", 6, 7, "1", "123°45'", 6, 6, 1},
    {"letters, signs and control characters", "123°45'", 2, 2, "a-. +\x16\x18\x03\x1a\x7f", "123°45'", 2, 2, 10},
    {"a character beyond Latin-1", "123°45'", 2, 2, "٣", "123°45'", 2, 2, 1},
    // Backspace.
    {"Backspace just after the degree sign", "123°45'", 4, 4, "⌫", "120°45'", 2, 2, 0},
    {"Backspace at the end", "123°45'", 7, 7, "⌫", "123°40'", 5, 5, 0},
    {"Backspace inside the degrees", "123°45'", 2, 2, "⌫", "103°45'", 1, 1, 0},
    {"Backspace at the start", "123°45'", 0, 0, "⌫", "123°45'", 0, 0, 0},
    {"Backspace over a selection", "123°45'", 1, 5, "⌫", "100°05'", 1, 1, 0},
    {"Backspace through everything", "123°45'", 7, 7, "⌫⌫⌫⌫⌫⌫", "000°00'", 0, 0, 0},
    // Delete.
    {"Delete at 0", "123°45'", 0, 0, "⌦", "234°50'", 0, 0, 0},
    {"Delete at 1", "123°45'", 1, 1, "⌦", "134°50'", 1, 1, 0},
    {"Delete at 1 twice", "123°45'", 1, 1, "⌦⌦", "145°00'", 1, 1, 0},
    {"Delete at 3 takes the first minute digit", "123°45'", 3, 3, "⌦", "123°50'", 3, 3, 0},
    {"Delete at 4", "123°45'", 4, 4, "⌦", "123°50'", 4, 4, 0},
    {"Delete at 6", "123°45'", 6, 6, "⌦", "123°45'", 6, 6, 0},
    {"Delete at the end", "123°45'", 7, 7, "⌦", "123°45'", 7, 7, 0},
    {"Delete of the selection 1 to 5", "123°45'", 1, 5, "⌦", "150°00'", 1, 1, 0},
    {"Delete of a digit and the degree sign", "123°45'", 2, 4, "⌦", "124°50'", 2, 2, 0},
    {"Delete of the degree sign and the minutes", "123°45'", 3, 6, "⌦", "123°00'", 3, 3, 0},
    {"Delete of the minutes and the apostrophe", "123°45'", 4, 7, "⌦", "123°00'", 4, 4, 0},
    {"Delete of everything", "123°45'", 0, 7, "⌦", "000°00'", 0, 0, 0},
    {"Delete of the degree sign alone", "123°45'", 3, 4, "⌦", "123°45'", 3, 3, 0},
    {"Delete of the apostrophe alone", "123°45'", 6, 7, "⌦", "123°45'", 6, 6, 0},
    // Mixed.
    {"retyping after a Delete", "123°45'", 0, 0, "⌦⌦9", "945°00'", 1, 1, 0},
    {"Backspace then a digit", "123°45'", 4, 4, "⌫7", "127°45'", 4, 4, 0},
};

} // namespace

TEST(CoordinateText, KeystrokeSequences)
{
    for (const SKeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.pszName);
        CCoordinateText text;
        if (c.pszStart) {
            QString strStart = QString::fromUtf8(c.pszStart);
            strStart.replace(QChar(0x00B0), QLatin1Char('.'));
            // "123°45'" becomes "123.45": the degree sign turns into a point and left(6) drops the
            // apostrophe, the form SetText takes.
            ASSERT_TRUE(text.SetText(strStart.left(6)));
        }
        // The selection is set for a fresh mask too, as the cases with a null start need.
        text.SetSel(c.nSelStart, c.nSelEnd);
        int nRefused = 0;
        // Delete is sent through OnDelete and never counts as refused; Backspace goes to OnChar as
        // code 8, and each false from OnChar counts as one refusal.
        for (QChar ch : QString::fromUtf8(c.pszKeys)) {
            if (ch == QChar(0x2326))
                text.OnDelete();
            else
                nRefused += !text.OnChar(ch == QChar(0x232B) ? 8 : ch.unicode());
        }
        EXPECT_EQ(text.Text().toStdString(), c.pszText);
        EXPECT_EQ(text.GetSelStart(), c.nCaretStart);
        EXPECT_EQ(text.GetSelEnd(), c.nCaretEnd);
        EXPECT_EQ(nRefused, c.nRefused);
    }
}

TEST(CoordinateText, FreshTextIsTheMask)
{
    CCoordinateText text;
    EXPECT_EQ(text.Text().toStdString(), "000°00'");
    // GetText gives the mask's digits as "000.00".
    EXPECT_EQ(text.GetText(), QStringLiteral("000.00"));
}

TEST(CoordinateText, SetAndGetTextAsDegreesPointMinutes)
{
    CCoordinateText text;
    ASSERT_TRUE(text.SetText(QStringLiteral("012.34")));
    EXPECT_EQ(text.Text().toStdString(), "012°34'");
    EXPECT_EQ(text.GetText(), QStringLiteral("012.34"));
    EXPECT_EQ(text.GetSelStart(), 0);

    // Wrong lengths, empty text, a comma, a letter, an apostrophe and a degree sign in place of
    // the point are all refused, and the earlier text stays.
    for (const char* pszRefused : {"12.34", "0123.4", "012.345", "", "012,34", "0a2.34", "012.3'", "012°34"}) {
        SCOPED_TRACE(pszRefused);
        EXPECT_FALSE(text.SetText(QString::fromUtf8(pszRefused)));
        EXPECT_EQ(text.Text().toStdString(), "012°34'");
    }
}

TEST(CoordinateText, DecimalDegreesCountMinutesAsSixtieths)
{
    struct SCase {
        const char* pszText;
        int nHemisphere;
        const char* pszDegrees;
    };
    // Degrees plus minutes/60, printed with three decimals and negated for south and west:
    // "012.01" gives 12 + 1/60 = 12.0167, shown as "-12.017", and "999.99" gives 999 + 1.65 =
    // 1000.65.
    const SCase cases[] = {
        {"055.45", CCoordinateText::HEMI_NORTH, "55.750"},
        {"055.45", CCoordinateText::HEMI_SOUTH, "-55.750"},
        {"037.30", CCoordinateText::HEMI_WEST, "-37.500"},
        {"037.30", CCoordinateText::HEMI_EAST, "37.500"},
        {"000.00", CCoordinateText::HEMI_EAST, "0.000"},
        {"000.00", CCoordinateText::HEMI_NORTH, "0.000"},
        {"000.00", CCoordinateText::HEMI_WEST, "-0.000"}, // the sign of a negated zero is printed
        {"000.75", CCoordinateText::HEMI_NORTH, "1.250"}, // minutes above 59 pass
        {"180.59", CCoordinateText::HEMI_EAST, "180.983"},
        {"999.99", CCoordinateText::HEMI_WEST, "-1000.650"},
        {"012.01", CCoordinateText::HEMI_SOUTH, "-12.017"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszText);
        CCoordinateText text;
        ASSERT_TRUE(text.SetText(QString::fromLatin1(c.pszText)));
        EXPECT_EQ(text.GetDecimalDegrees(c.nHemisphere).toStdString(), c.pszDegrees) << c.nHemisphere;
    }
}
