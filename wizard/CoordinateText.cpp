/*
 * Keeps a latitude or longitude as a seven-character string DDD°MM', with digits at 0–2 and 4–5,
 * the degree sign at 3 and the apostrophe at 6. A selection [m_nSelStart, m_nSelEnd) is kept
 * inside that string. Typing overwrites one digit at a time, and Backspace puts mask zeros back.
 * Delete shifts the later digits left and fills with zeros, so the separators stay in place.
 * GetText and SetText convert to and from DDD.MM, and GetDecimalDegrees turns that form into
 * signed decimal degrees.
 */
#include "CoordinateText.h"

#include <charconv>
#include <cmath>

namespace {

const QChar kDegree(0x00B0);
const QChar kApostrophe('\'');
constexpr UINT kBackspace = 8;

} // namespace

CCoordinateText::CCoordinateText()
    : m_strText(Mask())
{
}

QString CCoordinateText::Mask()
{
    return QStringLiteral("000") + kDegree + QStringLiteral("00") + kApostrophe;
}

void CCoordinateText::SetSel(int nStart, int nEnd)
{
    const int nSize = int(m_strText.size());
    nStart = qBound(0, nStart, nSize);
    nEnd = qBound(0, nEnd, nSize);
    m_nSelStart = qMin(nStart, nEnd);
    m_nSelEnd = qMax(nStart, nEnd);
}

// Puts back the mask's characters under the selection, which are zeros and the same separators.
// For example, "123°45'" with 1..5 selected becomes "100°05'" with the caret at 1.
void CCoordinateText::ResetSelection()
{
    const int nStart = m_nSelStart;
    ReplaceSel(Mask().mid(m_nSelStart, m_nSelEnd - m_nSelStart));
    SetSel(nStart, nStart);
}

void CCoordinateText::ReplaceSel(const QString& strNew)
{
    // The room left is the fixed length minus the characters outside the selection, so the text
    // cannot grow past it; anything beyond the room is cut off.
    const int nRoom = kLength - (int(m_strText.size()) - (m_nSelEnd - m_nSelStart));
    const QString strPut = strNew.left(qMax(0, nRoom));
    m_strText.replace(m_nSelStart, m_nSelEnd - m_nSelStart, strPut);
    const int nCaret = m_nSelStart + int(strPut.size());
    SetSel(nCaret, nCaret);
}

BOOL CCoordinateText::OnChar(UINT nChar)
{
    if (nChar == kBackspace) {
        if (m_nSelStart == m_nSelEnd) {
            int nCaret = m_nSelStart;
            // Just after a separator: the digit before it is meant.
            if (nCaret == 4 || nCaret == 7)
                --nCaret;
            if (nCaret == 0)
                return TRUE;
            // For example, "123°45'" with the caret at 4 selects 2..3 and becomes "120°45'" with
            // the caret at 2.
            SetSel(nCaret - 1, nCaret);
        }
        ResetSelection();
        return TRUE;
    }
    if (nChar < '0' || nChar > '9')
        return FALSE;
    // A selection is zeroed first, and the digit then goes at its start.
    if (m_nSelStart != m_nSelEnd)
        ResetSelection();
    int nPos = m_nSelStart;
    if (nPos == 3)
        nPos = 4;
    // Position 6 is the apostrophe, after the last minute digit, so a digit there is rejected.
    if (nPos == 6)
        return FALSE;
    SetSel(nPos, nPos + 1);
    // With one character selected the room is exactly 1, so this overwrites a digit and never
    // inserts.
    ReplaceSel(QString(QChar(char16_t(nChar))));
    // The caret jumps over the separator that follows the last digit of a field.
    const int nCaret = nPos == 2 ? 4 : nPos == 5 ? 7 : nPos + 1;
    SetSel(nCaret, nCaret);
    return TRUE;
}

void CCoordinateText::OnDelete()
{
    const int nStart = m_nSelStart;
    int nEnd = m_nSelEnd;
    if (nStart == nEnd) {
        // Before the degree sign, the sign goes with the first minute digit.
        nEnd = nStart == 3 ? 5 : nStart + 1;
    } else if ((nStart == 3 && nEnd == 4) || (nStart == 6 && nEnd == 7)) {
        SetSel(nStart, nStart);
        return;
    }
    // The part after nStart is rebuilt without its separators. The removed digits are made up with
    // zeros at the end, and the separators are put back at their fixed places. The text then keeps
    // its layout: "123°45'" with the caret at 0 becomes "234°50'".
    QString strTail = m_strText;
    strTail.remove(nStart, nEnd - nStart);
    strTail = strTail.mid(nStart);
    const qsizetype nDegree = strTail.indexOf(kDegree);
    if (nDegree >= 0)
        strTail.remove(nDegree, 1);
    const qsizetype nApostrophe = strTail.indexOf(kApostrophe);
    if (nApostrophe >= 0)
        strTail.remove(nApostrophe, 1);
    const int nSeparators = (nStart <= 3 && nEnd >= 4 ? 1 : 0) + (nEnd == 7 ? 1 : 0);
    strTail += QString(qMax(0, nEnd - nStart - nSeparators), QLatin1Char('0'));
    if (nStart <= 3)
        strTail.insert(3 - nStart, kDegree);
    strTail += kApostrophe;
    SetSel(nStart, int(m_strText.size()));
    ReplaceSel(strTail);
    SetSel(nStart, nStart);
}

QString CCoordinateText::GetText() const
{
    QString strText = m_strText;
    strText.replace(kDegree, QLatin1Char('.'));
    strText.remove(kApostrophe);
    return strText;
}

BOOL CCoordinateText::SetText(const QString& strText)
{
    // Only DDD.MM is accepted: six characters, a point at 3 and digits elsewhere. For example,
    // "045.30" becomes "045°30'".
    if (strText.size() != 6 || strText.at(3) != QLatin1Char('.'))
        return FALSE;
    for (int i : {0, 1, 2, 4, 5})
        if (strText.at(i) < QLatin1Char('0') || strText.at(i) > QLatin1Char('9'))
            return FALSE;
    m_strText = strText;
    m_strText.replace(QLatin1Char('.'), kDegree);
    m_strText += kApostrophe;
    SetSel(0, 0);
    return TRUE;
}

QString CCoordinateText::GetDecimalDegrees(int nHemisphere) const
{
    // DDD.MM read as a number is DDD + MM/100 (never the user's locale: the
    // service wants a point).
    double dValue = GetText().toDouble();
    if (nHemisphere == HEMI_WEST || nHemisphere == HEMI_SOUTH)
        dValue = -dValue;
    double dDegrees = 0.0;
    const double dHundredths = std::modf(dValue, &dDegrees);
    // The nearest double to 100/60: hundredths of a degree become sixtieths.
    dValue = dHundredths * 1.6666666666666667 + dDegrees;
    // "%.3f" in the C locale, sign of a negative zero included.
    char szDegrees[64];
    const auto result = std::to_chars(szDegrees, szDegrees + sizeof szDegrees, dValue, std::chars_format::fixed, 3);
    // to_chars writes no terminator, so the length comes from result.ptr.
    return QString::fromLatin1(szDegrees, result.ptr - szDegrees);
}
