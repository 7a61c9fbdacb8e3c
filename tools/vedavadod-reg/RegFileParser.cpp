/*
 * Turns the bytes of a .reg file into a list of SRegOperation. DecodeText accepts UTF-16LE with a
 * byte order mark, or UTF-8 with or without one, and refuses text it cannot keep exactly, naming
 * the line. Parse checks the header, joins hex lines continued with a backslash and passes each
 * logical line to ParseLine. ParseLine records key lines and attaches value lines to the current
 * key, and ParseData turns the text after '=' into a type and bytes. Fail stores "file:line:
 * message", and parsing stops at the first error.
 */
#include "RegFileParser.h"

#include <QStringDecoder>
#include <QStringList>
#include <QtEndian>

namespace {

// Either header is accepted on the first line.
const QString kHeader5 = QStringLiteral("Windows Registry Editor Version 5.00");
const QString kHeader4 = QStringLiteral("REGEDIT4");

// The line (1-based) of the first unpaired UTF-16 surrogate, or 0. Such text
// has no UTF-8 form, so it could only be stored changed.
int LineOfLoneSurrogate(const QString& strText)
{
    // A high surrogate followed by a low one is skipped as a pair; "a\n" followed by a lone U+D800
    // returns 2.
    int nLine = 1;
    for (qsizetype i = 0; i < strText.size(); ++i) {
        const QChar ch = strText.at(i);
        if (ch == QLatin1Char('\n'))
            ++nLine;
        else if (ch.isHighSurrogate() && i + 1 < strText.size() && strText.at(i + 1).isLowSurrogate())
            ++i;
        else if (ch.isSurrogate())
            return nLine;
    }
    return 0;
}

// The line of the first byte sequence that is not UTF-8.
int LineOfBadUtf8(const QByteArray& bytes)
{
    int nLine = 1;
    // Each line is decoded on its own, and a newline byte never occurs inside a valid UTF-8
    // sequence. The loop also runs at nStart == size, so an empty last line after a final newline
    // is decoded too.
    for (qsizetype nStart = 0; nStart <= bytes.size(); ++nLine) {
        qsizetype nEnd = bytes.indexOf('\n', nStart);
        if (nEnd < 0)
            nEnd = bytes.size();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString strLine = decoder.decode(QByteArrayView(bytes).sliced(nStart, nEnd - nStart));
        if (decoder.hasError())
            return nLine;
        nStart = nEnd + 1;
    }
    return nLine - 1;
}

// Text that cannot be stored exactly (bytes that are not UTF-8, an unpaired
// surrogate in UTF-16) is refused with its line rather than replaced.
bool DecodeText(const QByteArray& bytes, QString& strText, int& nBadLine)
{
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        // The byte order mark is skipped and the length is rounded down to even. An odd trailing
        // byte is left out here and reported on the last line below.
        strText = decoder.decode(QByteArrayView(bytes).sliced(2, (bytes.size() - 2) & ~qsizetype(1)));
        nBadLine = LineOfLoneSurrogate(strText);
        if (nBadLine == 0 && (decoder.hasError() || bytes.size() % 2 != 0))
            nBadLine = int(strText.count(QLatin1Char('\n'))) + 1;
        return nBadLine == 0;
    }
    // The UTF-8 byte order mark is stripped before decoding.
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    strText = decoder.decode(body);
    nBadLine = decoder.hasError() ? LineOfBadUtf8(body) : LineOfLoneSurrogate(strText);
    return nBadLine == 0;
}

// Only trailing whitespace is removed, which includes the CR of CRLF lines.
QString TrimEnd(const QString& str)
{
    qsizetype n = str.size();
    while (n > 0 && str.at(n - 1).isSpace())
        --n;
    return str.left(n);
}

// Returns 0 to 15 for ASCII hex digits and -1 for anything else.
int HexDigit(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Bytes of exactly two hexadecimal digits, separated by commas; blanks around
// a byte are allowed. One pass, so a value of many megabytes reads in linear time.
bool ParseHexBytes(QStringView list, QByteArray& data)
{
    data.clear();
    // Each byte takes about three characters, "xx,".
    data.reserve(list.size() / 3 + 1);
    const auto isBlank = [](QChar ch) { return ch == QLatin1Char(' ') || ch == QLatin1Char('\t'); };
    qsizetype i = 0;
    while (i < list.size() && isBlank(list[i]))
        ++i;
    // A list that is empty or all blanks gives zero bytes and succeeds.
    if (i == list.size())
        return true;
    // "01, ab" gives 01 AB. "1,2" fails because a byte needs two digits, and "01," fails because
    // nothing follows the comma.
    for (;;) {
        if (i + 2 > list.size())
            return false;
        const int nHigh = HexDigit(list[i]);
        const int nLow = HexDigit(list[i + 1]);
        if (nHigh < 0 || nLow < 0)
            return false;
        data.append(char(nHigh * 16 + nLow));
        i += 2;
        while (i < list.size() && isBlank(list[i]))
            ++i;
        if (i == list.size())
            return true;
        if (list[i] != QLatin1Char(','))
            return false;
        ++i;
        while (i < list.size() && isBlank(list[i]))
            ++i;
    }
}

} // namespace

bool ReadQuoted(const QString& strText, qsizetype& nPos, QString& strOut)
{
    strOut.clear();
    if (nPos >= strText.size() || strText.at(nPos) != QLatin1Char('"'))
        return false;
    for (++nPos; nPos < strText.size(); ++nPos) {
        const QChar ch = strText.at(nPos);
        if (ch == QLatin1Char('"')) {
            ++nPos;
            return true;
        }
        if (ch == QLatin1Char('\\')) {
            if (nPos + 1 >= strText.size())
                return false;
            const QChar next = strText.at(++nPos);
            if (next != QLatin1Char('\\') && next != QLatin1Char('"'))
                return false;
            strOut += next;
        } else {
            strOut += ch;
        }
    }
    return false;
}

// Always returns false, so callers can write return Fail(...).
bool CRegFileParser::Fail(int nLine, const QString& strWhat)
{
    m_strError = QStringLiteral("%1:%2: %3").arg(m_strFileName).arg(nLine).arg(strWhat);
    return false;
}

bool CRegFileParser::Parse(const QString& strFileName, const QByteArray& bytes)
{
    // The state is reset so one parser can be reused. Clearing m_bHaveKey also makes the old key
    // state irrelevant.
    m_strFileName = strFileName;
    m_operations.clear();
    m_bHaveKey = false;
    QString strText;
    int nBadLine = 0;
    if (!DecodeText(bytes, strText, nBadLine))
        return Fail(nBadLine, QStringLiteral("text that cannot be stored exactly (neither UTF-8 nor UTF-16LE with a "
                                             "byte order mark, or an unpaired surrogate)"));
    // Lines split on LF only. TrimEnd below drops the CR of CRLF files.
    const QStringList lines = strText.split(QLatin1Char('\n'));
    // The header is compared after trimming trailing space. REGEDIT4 is accepted, although the
    // message names only version 5.
    if (lines.isEmpty() || (TrimEnd(lines[0]) != kHeader5 && TrimEnd(lines[0]) != kHeader4))
        return Fail(1, QStringLiteral("missing header \"%1\"").arg(kHeader5));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const int nLine = int(i + 1);
        QString strLine = TrimEnd(lines[i]);
        // A trailing backslash continues a hex list on the next line. The
        // pieces are appended in place: a value of many lines reads in linear time.
        if (strLine.endsWith(QLatin1Char('\\')) && strLine.contains(QLatin1String("=hex"))) {
            while (strLine.endsWith(QLatin1Char('\\')) && i + 1 < lines.size()) {
                strLine.chop(1);
                strLine += QStringView(lines[++i]).trimmed();
            }
        }
        if (!ParseLine(strLine, nLine))
            return false;
    }
    return true;
}

bool CRegFileParser::ParseLine(const QString& strRaw, int nLine)
{
    const QString strLine = strRaw.trimmed();
    if (strLine.isEmpty() || strLine.startsWith(QLatin1Char(';')))
        return true;
    if (strLine.startsWith(QLatin1Char('['))) {
        if (!strLine.endsWith(QLatin1Char(']')))
            return Fail(nLine, QStringLiteral("a key line must end with ']'"));
        // The text between the brackets; a leading '-' as in [-HKCU\X] deletes that key.
        QString strKey = strLine.mid(1, strLine.size() - 2);
        const bool bDelete = strKey.startsWith(QLatin1Char('-'));
        if (bDelete)
            strKey.remove(0, 1);
        SRegPath path;
        if (!ParseRegPath(strKey, path))
            return Fail(nLine, QStringLiteral("unknown root in key \"%1\"").arg(strKey));
        if (bDelete && path.strPath.isEmpty())
            return Fail(nLine, QStringLiteral("a whole hive cannot be deleted"));
        if (KeyDepth(path) > kMaxKeyDepth)
            return Fail(nLine, TooDeepText(path));
        SRegOperation op;
        op.kind = bDelete ? SRegOperation::DeleteKey : SRegOperation::CreateKey;
        op.key = path;
        op.nLine = nLine;
        m_operations.push_back(op);
        m_bHaveKey = true;
        // Remembered so that values under a deleted key can be refused.
        m_bKeyDeleted = bDelete;
        m_currentKey = path;
        return true;
    }

    SRegOperation op;
    op.nLine = nLine;
    qsizetype nPos = 0;
    // '@' names the default value, which keeps an empty name.
    if (strLine.startsWith(QLatin1Char('@'))) {
        nPos = 1;
    } else if (strLine.startsWith(QLatin1Char('"'))) {
        if (!ReadQuoted(strLine, nPos, op.strName))
            return Fail(nLine, QStringLiteral("bad value name (unclosed quote or escape other than \\\\ and \\\")"));
    } else {
        return Fail(nLine, QStringLiteral("expected [KEY], \"name\"=data, @=data, a comment or a blank line"));
    }
    while (nPos < strLine.size() && strLine.at(nPos).isSpace())
        ++nPos;
    if (nPos >= strLine.size() || strLine.at(nPos) != QLatin1Char('='))
        return Fail(nLine, QStringLiteral("expected '=' after the value name"));
    if (!m_bHaveKey)
        return Fail(nLine, QStringLiteral("value before the first [KEY] line"));
    if (m_bKeyDeleted)
        return Fail(nLine, QStringLiteral("value under a deleted key"));
    op.key = m_currentKey;
    // Everything after '=' is the data, with surrounding space trimmed.
    if (!ParseData(strLine.mid(nPos + 1).trimmed(), nLine, op))
        return false;
    m_operations.push_back(op);
    return true;
}

bool CRegFileParser::ParseData(const QString& strData, int nLine, SRegOperation& op)
{
    // "-" deletes the value instead of setting it.
    if (strData == QLatin1String("-")) {
        op.kind = SRegOperation::DeleteValue;
        return true;
    }
    op.kind = SRegOperation::SetValue;
    if (strData.startsWith(QLatin1Char('"'))) {
        qsizetype nPos = 0;
        QString strValue;
        if (!ReadQuoted(strData, nPos, strValue))
            return Fail(nLine, QStringLiteral("bad string (unclosed quote or escape other than \\\\ and \\\")"));
        if (nPos != strData.size())
            return Fail(nLine, QStringLiteral("text after the closing quote"));
        op.nType = REG_SZ;
        // Stored like the add command's REG_SZ: UTF-8 followed by one NUL.
        op.data = strValue.toUtf8();
        op.data.append('\0');
        return true;
    }
    if (strData.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QString strDigits = strData.mid(6);
        bool bOk = false;
        // Base-16 toUInt also accepts a "0x" prefix and signs, so those are refused explicitly;
        // dword:0000001f gives 31, stored as 1F 00 00 00.
        const uint nValue = strDigits.toUInt(&bOk, 16);
        if (!bOk || strDigits.isEmpty() || strDigits.size() > 8 || strDigits.startsWith(QLatin1Char('+'))
            || strDigits.startsWith(QLatin1Char('-')) || strDigits.contains(QLatin1Char('x'), Qt::CaseInsensitive))
            return Fail(nLine, QStringLiteral("dword needs 1 to 8 hexadecimal digits"));
        op.nType = REG_DWORD;
        op.data = QByteArray(4, '\0');
        qToLittleEndian<quint32>(nValue, op.data.data());
        return true;
    }
    if (strData.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
        const qsizetype nColon = strData.indexOf(QLatin1Char(':'));
        if (nColon < 0)
            return Fail(nLine, QStringLiteral("hex data needs ':'"));
        // "hex:" is REG_BINARY. "hex(7):" gives type 7, and the number in brackets is read as
        // hexadecimal. A bracket that is empty or unclosed is refused.
        const QString strKind = strData.left(nColon).mid(3);
        op.nType = REG_BINARY;
        if (!strKind.isEmpty()) {
            bool bOk = strKind.size() > 2 && strKind.startsWith(QLatin1Char('(')) && strKind.endsWith(QLatin1Char(')'));
            const uint nType = bOk ? strKind.mid(1, strKind.size() - 2).toUInt(&bOk, 16) : 0;
            if (!bOk)
                return Fail(nLine, QStringLiteral("bad type in \"%1\"").arg(strData.left(nColon)));
            op.nType = nType;
        }
        if (!ParseHexBytes(QStringView(strData).sliced(nColon + 1), op.data))
            return Fail(nLine, QStringLiteral("hex data must be bytes of two hexadecimal digits separated by commas"));
        return true;
    }
    // Only the first 40 characters of the data are quoted in the message.
    return Fail(nLine, QStringLiteral("unknown data \"%1\" (expected \"text\", dword:, hex: or -)").arg(strData.left(40)));
}
