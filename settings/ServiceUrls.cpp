/*
 * Splits the provisioned service URLs into scheme, host, object and port, and fills the global
 * host and object texts that the account services read. LoadServiceUrls reads each named value
 * from the machine hive's "URL" subkey and runs it through ParseServiceUrl into g_serviceUrls in
 * enum order. It then copies each result's host and object into the matching pair of globals.
 * "Personal Reg" and "Personal Nic" share g_strPersonalRegServer, so the later entry's host is the
 * one left. ResetServiceUrls empties every global and every parsed entry.
 */
#include "ServiceUrls.h"

#include "Settings.h"

QString g_strPersonalRegServer;
QString g_strPersonalRegObject;
QString g_strPersonalNicObject;
QString g_strNicServer;
QString g_strNicObject;
QString g_strPasswordServer;
QString g_strPasswordObject;
QString g_strMailerServer;
QString g_strMailerObject;
QString g_strGeoInformationURL;
SParsedUrl g_serviceUrls[URL_COUNT];

namespace {
// Port used when the authority names none. Any scheme other than these three, unknown ones
// included, gets 80.
quint16 DefaultPort(const QString& strScheme)
{
    if (strScheme == QLatin1String("https"))
        return 443;
    if (strScheme == QLatin1String("ftp"))
        return 21;
    if (strScheme == QLatin1String("gopher"))
        return 70;
    return 80;
}
} // namespace

BOOL ParseServiceUrl(const QString& strUrl, SParsedUrl& url)
{
    // Cleared first so that every FALSE return leaves an empty SParsedUrl, scheme included.
    url = SParsedUrl();
    const QString strText = strUrl.trimmed();
    const qsizetype nSchemeEnd = strText.indexOf(QLatin1String("://"));
    // 0 means the text starts with "://" and has no scheme, and -1 means there is no separator;
    // both are refused.
    if (nSchemeEnd <= 0)
        return FALSE;
    const QString strScheme = strText.left(nSchemeEnd).toLower();
    for (QChar c : strScheme) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return FALSE;
    }

    const QString strRest = strText.mid(nSchemeEnd + 3);
    // The authority ends at the earliest '/', '?' or '#', or at the end of the text. "a.b:8080?x"
    // gives authority "a.b:8080" and object "?x", which becomes "/?x" below.
    qsizetype nAuthorityEnd = strRest.size();
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype n = strRest.indexOf(c);
        if (n >= 0 && n < nAuthorityEnd)
            nAuthorityEnd = n;
    }
    QString strAuthority = strRest.left(nAuthorityEnd);
    QString strObject = strRest.mid(nAuthorityEnd);
    if (strObject.isEmpty())
        strObject = QStringLiteral("/");
    else if (!strObject.startsWith(QLatin1Char('/')))
        strObject.prepend(QLatin1Char('/'));

    // User name and password are not part of the host.
    const qsizetype nAt = strAuthority.lastIndexOf(QLatin1Char('@'));
    // The last '@' is used, so "u@x:p@host" leaves "host" even when the user part holds an '@' of
    // its own.
    if (nAt >= 0)
        strAuthority = strAuthority.mid(nAt + 1);

    QString strHost = strAuthority;
    QString strPort;
    // Bracketed literal: the host is the text between the brackets, and only ":port" may follow.
    // "[::1]:81" gives host "::1" and port "81", and "[::1]x" fails.
    if (strAuthority.startsWith(QLatin1Char('['))) {
        const qsizetype nClose = strAuthority.indexOf(QLatin1Char(']'));
        if (nClose < 0)
            return FALSE;
        strHost = strAuthority.mid(1, nClose - 1);
        const QString strAfter = strAuthority.mid(nClose + 1);
        if (!strAfter.isEmpty()) {
            if (!strAfter.startsWith(QLatin1Char(':')))
                return FALSE;
            strPort = strAfter.mid(1);
        }
    } else {
        // Split at the first colon. "h:1:2" gives port text "1:2", which toUInt refuses below.
        const qsizetype nColon = strAuthority.indexOf(QLatin1Char(':'));
        if (nColon >= 0) {
            strHost = strAuthority.left(nColon);
            strPort = strAuthority.mid(nColon + 1);
        }
    }
    if (strHost.isEmpty())
        return FALSE;

    // "h:" leaves the port text empty, so it keeps this default and counts as not explicit,
    // exactly like "h".
    quint16 nPort = DefaultPort(strScheme);
    bool bExplicit = false;
    if (!strPort.isEmpty()) {
        bool bOk = false;
        const uint n = strPort.toUInt(&bOk);
        if (!bOk || n == 0 || n > 65535)
            return FALSE;
        nPort = static_cast<quint16>(n);
        bExplicit = true;
    }
    url.strScheme = strScheme;
    url.strServer = strHost;
    url.strObject = strObject;
    url.nPort = nPort;
    url.bExplicitPort = bExplicit;
    return TRUE;
}

void ResetServiceUrls()
{
    for (QString* p : {&g_strPersonalRegServer, &g_strPersonalRegObject, &g_strPersonalNicObject, &g_strNicServer,
                       &g_strNicObject, &g_strPasswordServer, &g_strPasswordObject, &g_strMailerServer,
                       &g_strMailerObject, &g_strGeoInformationURL})
        p->clear();
    for (SParsedUrl& url : g_serviceUrls)
        url = SParsedUrl();
}

// Entries read before a failed value stay filled; the ones after it and the geo URL keep what they
// held before.
BOOL LoadServiceUrls()
{
    struct SUrlValue {
        const char* pszName;
        QString* pstrServer;
        QString* pstrObject;
    };
    // "Personal Nic" writes the same host text as "Personal Reg": both
    // registration requests go to the host named in "Personal Nic".
    const SUrlValue values[URL_COUNT] = {
        {"Personal Reg", &g_strPersonalRegServer, &g_strPersonalRegObject},
        {"Nic", &g_strNicServer, &g_strNicObject},
        {"Password", &g_strPasswordServer, &g_strPasswordObject},
        {"Mailer", &g_strMailerServer, &g_strMailerObject},
        {"Personal Nic", &g_strPersonalRegServer, &g_strPersonalNicObject},
    };
    const QString strSubkey = QStringLiteral("URL");
    for (int i = 0; i < URL_COUNT; ++i) {
        QString strUrl;
        // FALSE selects the machine hive.
        if (!GetRegString(QString::fromLatin1(values[i].pszName), strUrl, FALSE, strSubkey))
            return FALSE;
        // The parse result is not acted on: an unparsable URL leaves empty parts.
        ParseServiceUrl(strUrl, g_serviceUrls[i]);
        *values[i].pstrServer = g_serviceUrls[i].strServer;
        *values[i].pstrObject = g_serviceUrls[i].strObject;
    }
    // The geo URL is stored whole and is not parsed.
    return GetRegString(QStringLiteral("Geo Information"), g_strGeoInformationURL, FALSE, strSubkey);
}
