#include "RegFileWriter.h"

#include <QStringDecoder>
#include <QStringList>
#include <QtEndian>

namespace {

// Line length at which hex lists wrap with a trailing backslash.
constexpr int kHexLineWidth = 76;

QString HexList(const QString& strPrefix, const QByteArray& data)
{
    QString strOut = strPrefix;
    qsizetype nLineStart = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        strOut += QStringLiteral("%1").arg(uchar(data[i]), 2, 16, QLatin1Char('0'));
        if (i + 1 < data.size()) {
            strOut += QLatin1Char(',');
            if (strOut.size() - nLineStart > kHexLineWidth - 4) {
                strOut += QStringLiteral("\\\n  ");
                nLineStart = strOut.size() - 2;
            }
        }
    }
    return strOut;
}

// REG_SZ data that reads back identically as "text": valid UTF-8, one NUL
// at the end and none inside.
bool IsPlainString(const QByteArray& data, QString& strText)
{
    if (data.isEmpty() || data.back() != '\0' || data.indexOf('\0') != data.size() - 1)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    strText = decoder.decode(data.chopped(1));
    return !decoder.hasError() && !strText.contains(QLatin1Char('\n')) && !strText.contains(QLatin1Char('\r'));
}

} // namespace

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

QString CRegFileWriter::FormatData(DWORD nType, const QByteArray& data)
{
    QString strText;
    if (nType == REG_SZ && IsPlainString(data, strText))
        return QuoteRegString(strText);
    if (nType == REG_DWORD && data.size() == 4) {
        const DWORD nValue = qFromLittleEndian<quint32>(data.constData());
        return QStringLiteral("dword:%1").arg(nValue, 8, 16, QLatin1Char('0'));
    }
    if (nType == REG_BINARY)
        return HexList(QStringLiteral("hex:"), data);
    return HexList(QStringLiteral("hex(%1):").arg(nType, 0, 16), data);
}

LONG CRegFileWriter::AddTree(const SRegPath& path, bool bSkipEmptyRoot)
{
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
        while ((nResult = key.EnumKey(i++, &strName, 0xFFFFFFFFu)) == ERROR_SUCCESS
               && strName.toCaseFolded() != strPart.toCaseFolded()) {
        }
        if (nResult == ERROR_NO_MORE_ITEMS)
            nResult = ERROR_FILE_NOT_FOUND;
        CRegKey sub;
        if (nResult == ERROR_SUCCESS)
            nResult = sub.Open(key, strName, KEY_READ);
        key = std::move(sub);
        stored.strPath += (stored.strPath.isEmpty() ? QString() : QStringLiteral("\\")) + strName;
    }
    if (nResult != ERROR_SUCCESS)
        return nResult;
    return AddKey(key, stored, bSkipEmptyRoot);
}

LONG CRegFileWriter::AddKey(const CRegKey& key, const SRegPath& path, bool bSkipIfEmpty)
{
    QString strSection = QStringLiteral("\n[%1]\n").arg(FullKeyName(path));
    QString strName;
    DWORD nType = 0;
    QByteArray data;
    DWORD nIndex = 0;
    LONG nResult = ERROR_SUCCESS;
    for (; (nResult = key.EnumValue(nIndex, &strName, &nType, &data)) == ERROR_SUCCESS; ++nIndex) {
        strSection += strName.isEmpty() ? QStringLiteral("@") : QuoteRegString(strName);
        strSection += QLatin1Char('=') + FormatData(nType, data) + QLatin1Char('\n');
    }
    if (nResult != ERROR_NO_MORE_ITEMS)
        return nResult;
    if (!(bSkipIfEmpty && nIndex == 0))
        m_strText += strSection;

    for (DWORD i = 0;; ++i) {
        nResult = key.EnumKey(i, &strName, 0xFFFFFFFFu);
        if (nResult == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (nResult != ERROR_SUCCESS)
            return nResult;
        CRegKey sub;
        nResult = sub.Open(key, strName, KEY_READ);
        if (nResult != ERROR_SUCCESS)
            return nResult;
        SRegPath subPath = path;
        subPath.strPath = path.strPath.isEmpty() ? strName : path.strPath + QLatin1Char('\\') + strName;
        nResult = AddKey(sub, subPath, false);
        if (nResult != ERROR_SUCCESS)
            return nResult;
    }
}
