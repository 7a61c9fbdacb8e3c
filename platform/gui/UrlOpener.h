#pragma once
// Opens a web page in the user's default browser, never through a shell.
// Tests install an interceptor in place of the browser.
#include "WinTypes.h"

#include <QString>
#include <functional>

using UrlOpenInterceptor = std::function<BOOL(const QString& strUrl)>;

// Only an absolute http or https URL is opened: anything else (a file, a
// program, a plain text) fails without being handed on. FALSE when the URL
// was refused or the desktop could not open it.
BOOL OpenUrlInBrowser(const QString& strUrl);

// Installs (or, with an empty function, removes) the interceptor, which gets
// every URL that passed the check in place of the desktop; returns the
// previous one.
UrlOpenInterceptor SetUrlOpenInterceptor(UrlOpenInterceptor fn);
