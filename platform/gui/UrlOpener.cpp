#include "UrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
UrlOpenInterceptor& Interceptor()
{
    static UrlOpenInterceptor s_fn;
    return s_fn;
}
} // namespace

BOOL OpenUrlInBrowser(const QString& strUrl)
{
    // The desktop's opener would run a local file or a program as readily as
    // it shows a page; only web pages are meant here.
    const QUrl url(strUrl.trimmed(), QUrl::StrictMode);
    const QString strScheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (strScheme != QLatin1String("http") && strScheme != QLatin1String("https")))
        return FALSE;
    if (Interceptor())
        return Interceptor()(strUrl);
    return QDesktopServices::openUrl(url) ? TRUE : FALSE;
}

UrlOpenInterceptor SetUrlOpenInterceptor(UrlOpenInterceptor fn)
{
    UrlOpenInterceptor old = std::move(Interceptor());
    Interceptor() = std::move(fn);
    return old;
}
