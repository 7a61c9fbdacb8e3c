/*
 * Classifies a fetched reply. Known WAP and image content types map straight to a kind. A generic
 * or missing type falls back to the first kilobyte of the body: first a wml, si or sl root in text
 * markup, then a WBXML header. The file also gives the Accept header and, for replies handed to
 * the desktop, a file suffix from the system MIME database, refusing types the desktop would run.
 */
#include "WmlContent.h"

#include "WbxmlDocument.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QRegularExpression>

namespace {

bool IsGenericType(const QByteArray& type)
{
    return type.isEmpty() || type == "application/octet-stream" || type == "text/plain" || type == "text/xml"
        || type == "application/xml";
}

// The body as ASCII-compatible text without a byte order mark; UTF-16 is
// narrowed to its low bytes, enough to look at markup.
QByteArray MarkupStart(const QByteArray& body)
{
    QByteArray start = body.left(1024);
    if (start.startsWith("\xEF\xBB\xBF"))
        return start.mid(3);
    const bool bLittle = start.startsWith("\xFF\xFE");
    if (bLittle || start.startsWith("\xFE\xFF")) {
        QByteArray narrow;
        // After the two-byte mark, UTF-16LE has each low byte first (offsets 2, 4, ...) and
        // UTF-16BE second (offsets 3, 5, ...), so '<' stored as 3C 00 or 00 3C yields 3C either
        // way.
        for (qsizetype i = bLittle ? 2 : 3; i < start.size(); i += 2)
            narrow += start.at(i);
        return narrow;
    }
    return start;
}

bool LooksLikeDeck(const QByteArray& body)
{
    const QByteArray start = MarkupStart(body).trimmed();
    if (start.startsWith("<wml"))
        return true;
    // A body that starts with other markup, such as an HTML page, is refused before the wider
    // search, so a later mention of wml cannot make it a deck.
    if (!start.startsWith("<?xml") && !start.startsWith("<!"))
        return false;
    return start.contains("<!DOCTYPE wml") || start.contains("<wml");
}

// The root of a Service Indication or Loading in XML text: 'i' or 'l'; 0
// when it is neither.
char ServiceRoot(const QByteArray& body)
{
    static const QRegularExpression re(QStringLiteral("^(?:<\\?xml[^>]*>\\s*)?(?:<!--.*?-->\\s*)*"
                                                      "(?:<!DOCTYPE\\s+s([il])[\\s>]|<s([il])[\\s/>])"),
                                       QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = re.match(QString::fromLatin1(MarkupStart(body).trimmed()));
    if (!match.hasMatch())
        return 0;
    // Only one of the two groups takes part in a match, so joining them gives the single letter,
    // e.g. '<sl href=...>' gives 'l'.
    return (match.captured(1) + match.captured(2)).at(0).toLatin1();
}

} // namespace

CWmlContent::EKind CWmlContent::Sniff(const QByteArray& contentType, const QByteArray& body)
{
    // Comparisons are exact and case-sensitive, so the type must be the bare media type without
    // parameters to match.
    if (contentType == "text/vnd.wap.wml" || contentType == "application/vnd.wap.wml+xml")
        return Deck;
    if (contentType == "application/vnd.wap.wmlc")
        return BinaryDeck;
    if (contentType == "text/vnd.wap.si")
        return Indication;
    if (contentType == "application/vnd.wap.sic")
        return BinaryIndication;
    if (contentType == "text/vnd.wap.sl")
        return Loading;
    if (contentType == "application/vnd.wap.slc")
        return BinaryLoading;
    if (contentType == "text/vnd.wap.wmlscript" || contentType == "application/vnd.wap.wmlscriptc")
        return Script;
    if (contentType.startsWith("image/"))
        return Picture;
    if (IsGenericType(contentType)) {
        if (LooksLikeDeck(body))
            return Deck;
        const char cRoot = ServiceRoot(body);
        if (cRoot)
            return cRoot == 'i' ? Indication : Loading;
        // Binary is withheld for text/plain and text/xml, whose bodies are claimed to be text.
        if (contentType != "text/plain" && contentType != "text/xml" && CWbxmlDocument::LooksBinary(body))
            return Binary;
    }
    return Other;
}

const char* const CWmlContent::ACCEPT =
    "text/vnd.wap.wml, application/vnd.wap.wmlc, text/vnd.wap.si, application/vnd.wap.sic, text/vnd.wap.sl, "
    "application/vnd.wap.slc, image/vnd.wap.wbmp, image/png, image/gif, image/jpeg, */*;q=0.1";

QString CWmlContent::HandOverSuffix(const QByteArray& contentType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(QString::fromLatin1(contentType));
    if (!type.isValid() || type.isDefault())
        return QString();
    // inherits() also matches subtypes, so a type derived from one of these is refused like its
    // parent.
    for (const char* pszRun : {"application/x-executable", "application/x-sharedlib", "application/x-desktop",
                               "application/x-shellscript", "application/x-ms-dos-executable", "application/x-java-archive",
                               "application/vnd.appimage", "application/x-msi"}) {
        if (type.inherits(QLatin1String(pszRun)))
            return QString();
    }
    return type.preferredSuffix();
}
