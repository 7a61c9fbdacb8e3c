/*
 * Turns a registry key and everything below it into .reg text. AddTree resolves the typed path to
 * the names as stored, AddKeys walks the subtree depth first with a stack of its own, and
 * AddSection writes a "[KEY]" section with a line per value, whose data FormatData renders as a
 * quoted string, a dword or a hex list. All output builds up in m_strText, which starts with the
 * format's header line. A key deeper than kMaxKeyDepth stops the walk and is kept for
 * TooDeepKey().
 */
#include "RegFileWriter.h"

#include <QStringDecoder>
#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <vector>

namespace {

// Line length at which hex lists wrap with a trailing backslash.
constexpr int kHexLineWidth = 76;

QString HexList(const QString& strPrefix, const QByteArray& data)
{
    static const char s_digits[] = "0123456789abcdef";
    // Written through a pointer into a buffer sized for the worst case: values
    // of many megabytes are exported in one pass.
    QString strOut(strPrefix.size() + data.size() * 7 + 8, Qt::Uninitialized);
    // Each byte takes at most seven characters: two digits, a comma, and on a wrap a backslash, a
    // newline and two spaces. The reserved size therefore always covers the output, and truncate
    // cuts off the unused tail.
    QChar* const pStart = strOut.data();
    QChar* p = std::copy(strPrefix.cbegin(), strPrefix.cend(), pStart);
    const QChar* pLineStart = pStart;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const uchar nByte = uchar(data[i]);
        *p++ = QLatin1Char(s_digits[nByte >> 4]);
        *p++ = QLatin1Char(s_digits[nByte & 0x0f]);
        // No comma follows the last byte, so the last line never gets a trailing backslash; empty
        // data gives just the prefix.
        if (i + 1 < data.size()) {
            *p++ = QLatin1Char(',');
            // The count starts at the prefix on the first line and at the two-space indent on
            // later ones. With "hex:", 4 + 23*3 = 73 passes 72, so the first line holds 23 bytes
            // and is 74 characters with its backslash.
            if (p - pLineStart > kHexLineWidth - 4) {
                *p++ = QLatin1Char('\\');
                *p++ = QLatin1Char('\n');
                pLineStart = p;
                *p++ = QLatin1Char(' ');
                *p++ = QLatin1Char(' ');
            }
        }
    }
    strOut.truncate(p - pStart);
    return strOut;
}

// REG_SZ data that reads back identically as "text": valid UTF-8, one NUL
// at the end and none inside. A U+FEFF at its start is text like any other.
bool IsPlainString(const QByteArray& data, QString& strText)
{
    // There must be exactly one NUL, at the end: "\0" alone is the empty string and gives "",
    // while an inner NUL or no final NUL sends the data to a hex list.
    if (data.isEmpty() || data.back() != '\0' || data.indexOf('\0') != data.size() - 1)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    strText = decoder.decode(data.chopped(1));
    // Invalid UTF-8, CR or LF is refused, since the parser reads the file line by line and a line
    // break inside the quotes would split the value.
    return !decoder.hasError() && !strText.contains(QLatin1Char('\n')) && !strText.contains(QLatin1Char('\r'));
}

} // namespace

// Only backslash and double quote are escaped, the two escapes the parser accepts; other
// characters, control characters included, are copied as they are. For example, C:\x becomes
// "C:\\x".
QString QuoteRegString(const QString& str)
{
    QString strOut = QStringLiteral("\"");
    for (QChar ch : str) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('"'))
            strOut += QLatin1Char('\\');
        strOut += ch;
    }
    return strOut + QLatin1Char('"');
}

// Data that fits none of the short forms becomes hex(N), with N the type in lowercase hex and no
// padding. This covers REG_SZ data that IsPlainString refuses and REG_DWORD data that is not four
// bytes long; for example, type 7 gives "hex(7):".
QString CRegFileWriter::FormatData(DWORD nType, const QByteArray& data)
{
    QString strText;
    if (nType == REG_SZ && IsPlainString(data, strText))
        return QuoteRegString(strText);
    if (nType == REG_DWORD && data.size() == 4) {
        // The value is read little-endian: bytes 01 00 00 00 give "dword:00000001".
        const DWORD nValue = qFromLittleEndian<quint32>(data.constData());
        return QStringLiteral("dword:%1").arg(nValue, 8, 16, QLatin1Char('0'));
    }
    if (nType == REG_BINARY)
        return HexList(QStringLiteral("hex:"), data);
    return HexList(QStringLiteral("hex(%1):").arg(nType, 0, 16), data);
}

LONG CRegFileWriter::AddTree(const SRegPath& path, bool bSkipEmptyRoot)
{
    // The depth is checked before any key is opened; an empty strPath skips the loop below and
    // exports the root itself.
    if (KeyDepth(path) > kMaxKeyDepth) {
        m_tooDeep = path;
        m_bTooDeep = true;
        return ERROR_INVALID_PARAMETER;
    }
    // Walk down so that the key names are written as stored, not as typed.
    CRegKey key;
    LONG nResult = key.Open(path.root, QString(), KEY_READ);
    SRegPath stored;
    stored.root = path.root;
    for (const QString& strPart : path.strPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (nResult != ERROR_SUCCESS)
            break;
        QString strName;
        DWORD i = 0;
        // Each level takes a linear scan of the subkeys, compared by case folding, so the name
        // kept in strName is the stored spelling.
        while ((nResult = key.EnumKey(i++, &strName, 0xFFFFFFFFu)) == ERROR_SUCCESS
               && strName.toCaseFolded() != strPart.toCaseFolded()) {
        }
        // A part with no match becomes ERROR_FILE_NOT_FOUND, which HiveErrorText reports as "not
        // found".
        if (nResult == ERROR_NO_MORE_ITEMS)
            nResult = ERROR_FILE_NOT_FOUND;
        CRegKey sub;
        if (nResult == ERROR_SUCCESS)
            nResult = sub.Open(key, strName, KEY_READ);
        // On failure key is left with no open handle, but the next part breaks the loop and
        // nResult is returned before key is used.
        key = std::move(sub);
        stored.strPath += (stored.strPath.isEmpty() ? QString() : QStringLiteral("\\")) + strName;
    }
    if (nResult != ERROR_SUCCESS)
        return nResult;
    return AddKeys(std::move(key), stored, bSkipEmptyRoot);
}

LONG CRegFileWriter::AddSection(const CRegKey& key, const SRegPath& path, bool bSkipIfEmpty)
{
    // The leading newline puts a blank line before each section.
    QString strSection = QStringLiteral("\n[%1]\n").arg(FullKeyName(path));
    QString strName;
    DWORD nType = 0;
    QByteArray data;
    DWORD nIndex = 0;
    LONG nResult = ERROR_SUCCESS;
    // The section is built locally and appended only when enumeration ends with
    // ERROR_NO_MORE_ITEMS, so a failed enumeration adds no partial section.
    for (; (nResult = key.EnumValue(nIndex, &strName, &nType, &data)) == ERROR_SUCCESS; ++nIndex) {
        strSection += strName.isEmpty() ? QStringLiteral("@") : QuoteRegString(strName);
        strSection += QLatin1Char('=') + FormatData(nType, data) + QLatin1Char('\n');
    }
    if (nResult != ERROR_NO_MORE_ITEMS)
        return nResult;
    // Only the top key of an AddTree call can be skipped; subkeys are passed false, so an empty
    // subkey still gets the section that recreates it on import.
    if (!(bSkipIfEmpty && nIndex == 0))
        m_strText += strSection;
    return ERROR_SUCCESS;
}

// Depth first with a stack of our own: a hive written by other means may hold
// keys of any depth, and the walk must not use the call stack for them.
LONG CRegFileWriter::AddKeys(CRegKey key, const SRegPath& path, bool bSkipIfEmpty)
{
    // A frame holds an open key, the length of that key's path string and the index of its next
    // subkey to enumerate.
    struct SFrame {
        CRegKey key;
        qsizetype nPathLength;
        DWORD nNextChild;
    };
    const int nBaseDepth = KeyDepth(path);
    LONG nResult = AddSection(key, path, bSkipIfEmpty);
    if (nResult != ERROR_SUCCESS)
        return nResult;
    SRegPath current = path;
    std::vector<SFrame> stack;
    stack.push_back({std::move(key), current.strPath.size(), 0});
    while (!stack.empty()) {
        // top refers into the vector and is used only before the push_back at the end of the
        // iteration, which may reallocate the vector.
        SFrame& top = stack.back();
        QString strName;
        nResult = top.key.EnumKey(top.nNextChild++, &strName, 0xFFFFFFFFu);
        if (nResult == ERROR_NO_MORE_ITEMS) {
            stack.pop_back();
            continue;
        }
        if (nResult != ERROR_SUCCESS)
            return nResult;
        // Cutting back to the parent's length lets one string serve the whole walk: with parent
        // "A\B" of length 3, after "A\B\C" the next sibling D gives "A\B\D".
        current.strPath.truncate(top.nPathLength);
        if (!current.strPath.isEmpty())
            current.strPath += QLatin1Char('\\');
        current.strPath += strName;
        // The new child lies stack.size() levels below the base. With nBaseDepth 510, two frames
        // give depth 512, which is accepted; three give 513, refused before the child is opened.
        if (nBaseDepth + int(stack.size()) > kMaxKeyDepth) {
            m_tooDeep = current;
            m_bTooDeep = true;
            return ERROR_INVALID_PARAMETER;
        }
        CRegKey sub;
        nResult = sub.Open(top.key, strName, KEY_READ);
        if (nResult == ERROR_SUCCESS)
            nResult = AddSection(sub, current, false);
        if (nResult != ERROR_SUCCESS)
            return nResult;
        // Keys come out in preorder, each before its subkeys, in enumeration order.
        stack.push_back({std::move(sub), current.strPath.size(), 0});
    }
    return ERROR_SUCCESS;
}
