#pragma once
// The keystroke rules of the coordinate edit, without a widget: the text is
// always the 7 characters DDD°MM' (degree digits at 0 to 2, the degree sign
// at 3, minute digits at 4 and 5, the apostrophe at 6). Digits overwrite,
// Backspace resets a digit to "0", Delete pulls the following digits left
// across the degree sign; the separators never move.
#include "WinTypes.h"

#include <QString>

class CCoordinateText {
public:
    static constexpr int kLength = 7;
    // Hemisphere codes of GetDecimalDegrees.
    enum : int { HEMI_EAST = 0, HEMI_WEST = 1, HEMI_NORTH = 2, HEMI_SOUTH = 3 };

    // The mask "000°00'" with the caret at 0.
    CCoordinateText();

    static QString Mask();
    // The text as shown.
    const QString& Text() const { return m_strText; }
    int GetSelStart() const { return m_nSelStart; }
    int GetSelEnd() const { return m_nSelEnd; }
    // Selects from nStart to nEnd (ordered and kept inside the text); equal
    // positions make a caret.
    void SetSel(int nStart, int nEnd);

    // A typed character: a digit, or Backspace (8). FALSE when the character
    // is refused (anything else, or a digit with the caret before the
    // apostrophe): the caller beeps, nothing has changed.
    BOOL OnChar(UINT nChar);
    // The Delete key.
    void OnDelete();

    // The 6 characters DDD.MM.
    QString GetText() const;
    // Takes DDD.MM (6 characters: digits with "." in the middle) and puts the
    // caret at 0. FALSE for anything else: the caller beeps, the text stays.
    BOOL SetText(const QString& strText);

    // The coordinate in signed decimal degrees with three decimals, the
    // minutes read as sixtieths: 055°45' north "55.750", 037°30' west
    // "-37.500". West and south are negative.
    QString GetDecimalDegrees(int nHemisphere) const;

private:
    // The mask's characters over the selection, the caret at its start.
    void ResetSelection();
    // Replaces the selection as the edit control does: no further than its
    // limit of 7 characters; the caret after what was put in.
    void ReplaceSel(const QString& strNew);

    QString m_strText;
    int m_nSelStart = 0;
    int m_nSelEnd = 0;
};
