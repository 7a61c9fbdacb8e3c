#include "RegFileParser.h"

#include <QStringDecoder>
#include <QStringList>
#include <QtEndian>

namespace {

const QString kHeader5 = QStringLiteral("Windows Registry Editor Version 5.00");
const QString kHeader4 = QStringLiteral("REGEDIT4");

bool DecodeText(const QByteArray& bytes, QString& strText)
{
    if (bytes.startsWith("\xFF\xFE")) {
        if (bytes.size() % 2 != 0)
            return false;
        QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        strText = decoder.decode(bytes.mid(2));
        return !decoder.hasError();
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    strText = decoder.decode(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    return !decoder.hasError();
}

QString TrimEnd(const QString& str)
{
    qsizetype n = str.size();
    while (n > 0 && str.at(n - 1).isSpace())
        --n;
    return str.left(n);
}

bool ParseHexBytes(const QString& strList, QByteArray& data)
{
    data.clear();
    const QString strCompact = QString(strList).remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
    if (strCompact.isEmpty())
        return true;
    for (const QString& strByte : strCompact.split(QLatin1Char(','))) {
        bool bOk = false;
        const uint nByte = strByte.toUInt(&bOk, 16);
        if (!bOk || strByte.size() > 2 || nByte > 0xFF)
            return false;
        data.append(char(nByte));
    }
    return true;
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

bool CRegFileParser::Fail(int nLine, const QString& strWhat)
{
    m_strError = QStringLiteral("%1:%2: %3").arg(m_strFileName).arg(nLine).arg(strWhat);
    return false;
}

bool CRegFileParser::Parse(const QString& strFileName, const QByteArray& bytes)
{
    m_strFileName = strFileName;
    m_operations.clear();
    m_bHaveKey = false;
    QString strText;
    if (!DecodeText(bytes, strText))
        return Fail(1, QStringLiteral("the text is neither UTF-8 nor UTF-16LE with a byte order mark"));
    const QStringList lines = strText.split(QLatin1Char('\n'));
    if (lines.isEmpty() || (TrimEnd(lines[0]) != kHeader5 && TrimEnd(lines[0]) != kHeader4))
        return Fail(1, QStringLiteral("missing header \"%1\"").arg(kHeader5));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const int nLine = int(i + 1);
        QString strLine = TrimEnd(lines[i]);
        // A trailing backslash continues a hex list on the next line.
        while (strLine.endsWith(QLatin1Char('\\')) && strLine.contains(QLatin1String("=hex"))
               && i + 1 < lines.size())
            strLine = strLine.chopped(1) + TrimEnd(lines[++i]).trimmed();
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
        QString strKey = strLine.mid(1, strLine.size() - 2);
        const bool bDelete = strKey.startsWith(QLatin1Char('-'));
        if (bDelete)
            strKey.remove(0, 1);
        SRegPath path;
        if (!ParseRegPath(strKey, path))
            return Fail(nLine, QStringLiteral("unknown root in key \"%1\"").arg(strKey));
        if (bDelete && path.strPath.isEmpty())
            return Fail(nLine, QStringLiteral("a whole hive cannot be deleted"));
        SRegOperation op;
        op.kind = bDelete ? SRegOperation::DeleteKey : SRegOperation::CreateKey;
        op.key = path;
        op.nLine = nLine;
        m_operations.push_back(op);
        m_bHaveKey = true;
        m_bKeyDeleted = bDelete;
        m_currentKey = path;
        return true;
    }

    SRegOperation op;
    op.nLine = nLine;
    qsizetype nPos = 0;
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
    if (!ParseData(strLine.mid(nPos + 1).trimmed(), nLine, op))
        return false;
    m_operations.push_back(op);
    return true;
}

bool CRegFileParser::ParseData(const QString& strData, int nLine, SRegOperation& op)
{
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
        op.data = strValue.toUtf8();
        op.data.append('\0');
        return true;
    }
    if (strData.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QString strDigits = strData.mid(6);
        bool bOk = false;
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
        const QString strKind = strData.left(nColon).mid(3);
        op.nType = REG_BINARY;
        if (!strKind.isEmpty()) {
            bool bOk = strKind.size() > 2 && strKind.startsWith(QLatin1Char('(')) && strKind.endsWith(QLatin1Char(')'));
            const uint nType = bOk ? strKind.mid(1, strKind.size() - 2).toUInt(&bOk, 16) : 0;
            if (!bOk)
                return Fail(nLine, QStringLiteral("bad type in \"%1\"").arg(strData.left(nColon)));
            op.nType = nType;
        }
        if (!ParseHexBytes(strData.mid(nColon + 1), op.data))
            return Fail(nLine, QStringLiteral("hex data must be bytes of two hexadecimal digits separated by commas"));
        return true;
    }
    return Fail(nLine, QStringLiteral("unknown data \"%1\" (expected \"text\", dword:, hex: or -)").arg(strData.left(40)));
}
