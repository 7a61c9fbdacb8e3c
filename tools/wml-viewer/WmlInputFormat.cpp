/*
 * Checks WML input masks. Parse splits a mask into one item per fixed character plus an optional
 * repeating last item, and Fits tests one character against one item. WmlFormatIsValid only
 * parses. WmlFormatAccepts matches a value against the fixed items position by position and then
 * against the tail.
 */
#include "WmlInputFormat.h"

#include <QList>

namespace {

struct SFormatItem {
    QChar chCode;     // A a N X x M m, or 0 for a literal
    QChar chLiteral;
};

struct SFormat {
    QList<SFormatItem> fixed; // one character each
    bool bTail = false;       // a last "*f" or "nf"
    SFormatItem tail;
    int nTailMax = -1;        // -1: any number
};

bool IsCode(QChar ch)
{
    return QStringLiteral("AaNXxMm").contains(ch);
}

// Fails on any character that is neither a code, an escape nor a repeat count, and on a repeat
// that is not the very last item. "NN3a" gives two N items and a tail of up to three a, while
// "3aN" is refused; '0' is not a count, so "0N" is refused too.
bool Parse(const QString& strFormat, SFormat& format)
{
    const qsizetype nSize = strFormat.size();
    for (qsizetype i = 0; i < nSize; ++i) {
        const QChar ch = strFormat.at(i);
        if (ch == u'*' || (ch >= u'1' && ch <= u'9')) {
            // Only the last item may repeat.
            if (i + 1 >= nSize)
                return false;
            SFormatItem item;
            qsizetype nNext = i + 1;
            if (strFormat.at(nNext) == u'\\') {
                if (nNext + 1 >= nSize)
                    return false;
                item.chLiteral = strFormat.at(nNext + 1);
                nNext += 1;
            } else if (IsCode(strFormat.at(nNext))) {
                item.chCode = strFormat.at(nNext);
            } else {
                return false;
            }
            if (nNext != nSize - 1)
                return false;
            format.bTail = true;
            format.tail = item;
            format.nTailMax = ch == u'*' ? -1 : ch.digitValue();
            return true;
        }
        if (ch == u'\\') {
            if (i + 1 >= nSize)
                return false;
            format.fixed.append({QChar(), strFormat.at(++i)});
        } else if (IsCode(ch)) {
            format.fixed.append({ch, QChar()});
        } else {
            return false;
        }
    }
    return true;
}

bool Fits(const SFormatItem& item, QChar ch)
{
    if (item.chCode.isNull())
        return ch == item.chLiteral;
    // For A and a, punctuation also takes in symbols and the plain space; X and x refuse only the
    // opposite case, so they also take digits and punctuation.
    const bool bPunct = ch.isPunct() || ch.isSymbol() || ch == u' ';
    switch (item.chCode.unicode()) {
    case 'A': return ch.isUpper() || bPunct;
    case 'a': return ch.isLower() || bPunct;
    case 'N': return ch.isDigit();
    case 'X': return !ch.isLower();
    case 'x': return !ch.isUpper();
    default: return true; // M, m
    }
}

} // namespace

bool WmlFormatIsValid(const QString& strFormat)
{
    SFormat format;
    return Parse(strFormat, format);
}

bool WmlFormatAccepts(const QString& strFormat, const QString& strValue, bool bEmptyOk)
{
    // Without bEmptyOk an empty value still passes when the mask has no fixed items, as with "*N",
    // since the tail then has nothing to check.
    if (strValue.isEmpty() && bEmptyOk)
        return true;
    SFormat format;
    // An unusable format accepts anything, so an invalid mask never blocks entry.
    if (strFormat.isEmpty() || !Parse(strFormat, format))
        return true;
    const qsizetype nFixed = format.fixed.size();
    if (strValue.size() < nFixed)
        return false;
    for (qsizetype i = 0; i < nFixed; ++i)
        if (!Fits(format.fixed.at(i), strValue.at(i)))
            return false;
    // With "NN3a", "12ab" leaves 2 for the tail and fits, while "12abcd" leaves 4 and fails;
    // without a tail, any leftover character fails.
    const qsizetype nRest = strValue.size() - nFixed;
    if (!format.bTail)
        return nRest == 0;
    if (format.nTailMax >= 0 && nRest > format.nTailMax)
        return false;
    for (qsizetype i = nFixed; i < strValue.size(); ++i)
        if (!Fits(format.tail, strValue.at(i)))
            return false;
    return true;
}
