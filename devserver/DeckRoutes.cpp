/*
 * Registers the WML deck routes on the HTTP front: an echo handler that turns received form fields
 * into a WML deck, and a file route that serves one plain name from the decks folder with a
 * content type picked from its extension. The echo handler is shared by GET and by a POST whose
 * body is capped, so both feed the same form parser. Any name that fails the file checks gets the
 * same 404 "no such deck".
 */
#include "DeckRoutes.h"

#include "HttpFront.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <httplib.h>

namespace {

// Matching is on the lowercased text after the last dot, so "Page.WML" gets the WML type and
// "a.tar.gz" is judged by "gz" and falls through to octet-stream.
const char* TypeOf(const QString& strName)
{
    const QString strSuffix = QFileInfo(strName).suffix().toLower();
    if (strSuffix == QLatin1String("wml"))
        return "text/vnd.wap.wml; charset=utf-8";
    if (strSuffix == QLatin1String("wmlc"))
        return "application/vnd.wap.wmlc";
    if (strSuffix == QLatin1String("si"))
        return "text/vnd.wap.si; charset=utf-8";
    if (strSuffix == QLatin1String("sic"))
        return "application/vnd.wap.sic";
    if (strSuffix == QLatin1String("sl"))
        return "text/vnd.wap.sl; charset=utf-8";
    if (strSuffix == QLatin1String("slc"))
        return "application/vnd.wap.slc";
    if (strSuffix == QLatin1String("wbmp"))
        return "image/vnd.wap.wbmp";
    if (strSuffix == QLatin1String("png"))
        return "image/png";
    if (strSuffix == QLatin1String("gif"))
        return "image/gif";
    if (strSuffix == QLatin1String("jpg") || strSuffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (strSuffix == QLatin1String("wmls"))
        return "text/vnd.wap.wmlscript";
    return "application/octet-stream";
}

// The fields of a form in the order sent; '+' is a space there.
QList<QPair<QString, QString>> FormFields(QString strEncoded)
{
    // QUrlQuery does not read '+' as a space, so it becomes "%20" before decoding, while a literal
    // plus sent as "%2B" stays a plus; "a=b+c" yields the pair ("a", "b c").
    strEncoded.replace(u'+', QLatin1String("%20"));
    return QUrlQuery(strEncoded).queryItems(QUrl::FullyDecoded);
}

QString XmlEscaped(const QString& str)
{
    // toHtmlEscaped covers the markup characters; '$' is doubled after it so a value like "$x"
    // shows literally instead of being substituted.
    QString strOut = str.toHtmlEscaped();
    // A '$' would start a variable in the browser.
    strOut.replace(u'$', QLatin1String("$$"));
    return strOut;
}

} // namespace

void CDeckRoutes::Register(CHttpFront& front, const QString& strDecksDir)
{
    // POST takes the body as the form, GET takes the still-encoded query of the request target, so
    // both reach FormFields in the same encoded form.
    const auto echo = [](const httplib::Request& request, httplib::Response& response) {
        const QString strQuery = QUrl(QString::fromStdString(request.target)).query(QUrl::FullyEncoded);
        const QString strForm = request.method == "POST" ? QString::fromUtf8(request.body) : strQuery;
        const QList<QPair<QString, QString>> fields = FormFields(strForm);
        QString strDeck = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                         "<wml>\n<card id=\"echo\" title=\"Form received\">\n<p>%1, %2 fields:</p>\n")
                              .arg(QString::fromStdString(request.method))
                              .arg(fields.size());
        for (const auto& [strName, strValue] : fields)
            strDeck += QStringLiteral("<p><b>%1</b> = %2</p>\n").arg(XmlEscaped(strName), XmlEscaped(strValue));
        strDeck += QStringLiteral("<p><anchor>Back<prev/></anchor></p>\n<do type=\"prev\" label=\"Back\"><prev/></do>\n"
                                  "</card>\n</wml>\n");
        response.set_content(strDeck.toStdString(), "text/vnd.wap.wml; charset=utf-8");
    };
    front.Get("/decks/echo", echo);
    CHttpFront::SRouteOptions options;
    // Bodies over 64 KiB are refused by CHttpFront with the text "form too large" before the
    // handler runs.
    options.nMaxBody = 64 * 1024;
    options.strRefusalBody = "form too large";
    front.Post("/decks/echo", echo, options);

    // The pattern keeps the name to one path segment that starts with a letter, digit or
    // underscore, so it can hold no slash and cannot name a hidden file.
    front.Get(R"(/decks/([A-Za-z0-9_][A-Za-z0-9_.-]*))",
              [strDecksDir](const httplib::Request& request, httplib::Response& response) {
                  const QString strName = QString::fromStdString(request.matches[1].str());
                  QFile file(strDecksDir + u'/' + strName);
                  const QFileInfo info(file);
                  // ".." is refused even inside a name such as "a..b"; folders, files over
                  // MAX_FILE_BYTES and files that cannot be opened all get the same 404.
                  if (strName.contains(QLatin1String("..")) || !info.isFile() || info.size() > MAX_FILE_BYTES
                      || !file.open(QIODevice::ReadOnly)) {
                      response.status = 404;
                      response.set_content("no such deck", "text/plain; charset=utf-8");
                      return;
                  }
                  const QByteArray bytes = file.readAll();
                  response.set_content(bytes.toStdString(), TypeOf(strName));
              });
}
