/*
 * Percent-encodes form values. UrlEncode passes the text through the ANSI code page, then converts
 * it to UTF-8 with WideToUtf8 in two calls: one to measure, one to fill. Every byte outside the
 * unreserved set is then escaped.
 */
#include "UrlEncode.h"

#include "AnsiCodec.h"

#include <vector>

char* WideToUtf8(char* pDest, const char16_t* pszSrc, UINT* pnSize)
{
    UINT nLeft = pDest ? *pnSize : 0;
    UINT nCount = 0;
    // Counts every byte but writes only while capacity remains, so the same loop both measures
    // (capacity 0) and fills.
    auto put = [&](unsigned nByte) {
        if (nLeft != 0) {
            pDest[nCount] = static_cast<char>(nByte);
            --nLeft;
        }
        ++nCount;
    };
    for (const char16_t* p = pszSrc; *p; ++p) {
        const unsigned u = *p;
        if (u < 0x80) {
            put(u);
        } else if (u < 0x800) {
            put(0xC0 | (u >> 6));
            put(0x80 | (u & 0x3F));
        } else {
            put(0xE0 | (u >> 12));
            put(0x80 | ((u >> 6) & 0x3F));
            put(0x80 | (u & 0x3F));
        }
    }
    *pnSize = nCount + 1;
    // The terminating zero needs its own byte of the capacity.
    if (nLeft == 0)
        return nullptr;
    pDest[nCount] = '\0';
    return pDest;
}

QString UrlEncode(const QString& strText, char chEscape)
{
    if (strText.isEmpty())
        return QString();
    // Through the ANSI code page first: what it cannot hold becomes '?'.
    const QString strWide = FromAnsi(ToAnsi(strText));
    const auto* pszWide = reinterpret_cast<const char16_t*>(strWide.utf16());

    UINT nSize = 0;
    // The first call measures: nSize becomes the byte count plus one for the terminator.
    WideToUtf8(nullptr, pszWide, &nSize);
    std::vector<char> utf8(nSize);
    WideToUtf8(utf8.data(), pszWide, &nSize);

    static const char s_szHex[] = "0123456789ABCDEF";
    QString strResult;
    strResult.reserve(static_cast<qsizetype>(nSize) * 3);
    // i + 1 < nSize stops before the terminating zero. For example, "a b" gives "a%20b".
    for (UINT i = 0; i + 1 < nSize; ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const bool bKeep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' ||
                           c == ')';
        if (bKeep) {
            strResult += QLatin1Char(static_cast<char>(c));
        } else {
            strResult += QLatin1Char(chEscape);
            // High nibble, then low: byte 0xC3 gives chEscape, then 'C', then '3'.
            strResult += QLatin1Char(s_szHex[c >> 4]);
            strResult += QLatin1Char(s_szHex[c & 0xF]);
        }
    }
    return strResult;
}
