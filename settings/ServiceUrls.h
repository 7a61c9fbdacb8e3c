#pragma once
// The service URLs provisioned in the machine hive, split into the texts the
// account services use. Scheme and port are kept beside them so that a URL's
// own scheme and port can be honoured.
#include "WinTypes.h"

#include <QString>

struct SParsedUrl {
    QString strScheme;  // "http", "https", ... lower case; empty when unparsable
    QString strServer;  // host as written (IPv6 without brackets)
    QString strObject;  // path, query and fragment; "/" when the URL has none
    quint16 nPort = 0;  // the URL's port, or the scheme's default
    bool bExplicitPort = false;
};

// Splits like the framework's URL parser: FALSE (and empty parts) when the
// text is not "scheme://host[:port][/object]".
BOOL ParseServiceUrl(const QString& strUrl, SParsedUrl& url);

extern QString g_strPersonalRegServer;
extern QString g_strPersonalRegObject;
extern QString g_strPersonalNicObject;
extern QString g_strNicServer;
extern QString g_strNicObject;
extern QString g_strPasswordServer;
extern QString g_strPasswordObject;
extern QString g_strMailerServer;
extern QString g_strMailerObject;
extern QString g_strGeoInformationURL;

// The whole parse of each split URL, in reading order.
enum EServiceUrl { URL_PERSONAL_REG, URL_NIC, URL_PASSWORD, URL_MAILER, URL_PERSONAL_NIC, URL_COUNT };
extern SParsedUrl g_serviceUrls[URL_COUNT];

// Reads the six URL values from the machine hive ("URL" subkey) in order and
// stops with FALSE at the first that cannot be read.
BOOL LoadServiceUrls();
// Empties every URL text (tests, and a fresh start).
void ResetServiceUrls();
