/*
 * Reads the push server settings and turns the "AMP Server" pattern into a host and port: the
 * server number fills each "#", then SplitServerAddress takes bracketed or single-colon forms
 * apart and falls back to AMP_PORT. The TLS switch and the CA file are read from the machine
 * settings as they are.
 */
#include "AmpServer.h"

#include "Settings.h"

namespace {

bool ParsePort(const QString& strText, quint16& nPort)
{
    // Only up to five decimal digits get through, so nothing but a plain decimal number reaches
    // toUInt.
    if (strText.isEmpty() || strText.size() > 5)
        return false;
    for (QChar ch : strText)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
    const uint nValue = strText.toUInt();
    if (nValue < 1 || nValue > 65535)
        return false;
    nPort = quint16(nValue);
    return true;
}

} // namespace

QString DefaultAmpServerPattern()
{
    const QString strOverride = qEnvironmentVariable("VEDAVADOD_DEFAULT_AMP_SERVER");
    return strOverride.isEmpty() ? QStringLiteral("amp#.vedavadod.invalid") : strOverride;
}

void SplitServerAddress(const QString& strText, quint16 nDefaultPort, QString& strHost, quint16& nPort)
{
    const QString strTrimmed = strText.trimmed();
    // Set before any parsing: ParsePort writes nPort only on success, so a missing or bad port
    // leaves the default.
    nPort = nDefaultPort;
    if (strTrimmed.startsWith(QLatin1Char('['))) {
        const qsizetype nClose = strTrimmed.indexOf(QLatin1Char(']'));
        // An opening bracket with no closing one falls through to the colon rules below.
        if (nClose > 0) {
            strHost = strTrimmed.mid(1, nClose - 1);
            const QString strRest = strTrimmed.mid(nClose + 1);
            if (strRest.startsWith(QLatin1Char(':')))
                ParsePort(strRest.mid(1), nPort);
            return;
        }
    }
    // Example: "::1" has two colons and stays whole as the host; "h:99" gives host "h" and port
    // 99.
    if (strTrimmed.count(QLatin1Char(':')) == 1) {
        const qsizetype nColon = strTrimmed.lastIndexOf(QLatin1Char(':'));
        strHost = strTrimmed.left(nColon);
        ParsePort(strTrimmed.mid(nColon + 1), nPort);
        return;
    }
    strHost = strTrimmed;
}

QString GetAmpServerName(BYTE nServer)
{
    QString strPattern;
    if (!GetRegString(QStringLiteral("AMP Server"), strPattern, FALSE, QStringLiteral("Settings")))
        strPattern = DefaultAmpServerPattern();
    return strPattern.replace(QLatin1Char('#'), QString::number(uint(nServer)));
}

void GetAmpServerAddress(BYTE nServer, QString& strHost, quint16& nPort)
{
    SplitServerAddress(GetAmpServerName(nServer), AMP_PORT, strHost, nPort);
}

BOOL GetAmpTls()
{
    return GetSettingDword(QStringLiteral("AMP TLS"), 0, FALSE) != 0 ? TRUE : FALSE;
}

QString GetCaFile()
{
    QString strFile;
    if (!GetRegString(QStringLiteral("CA File"), strFile, FALSE, QStringLiteral("Settings")))
        return QString();
    return strFile;
}
