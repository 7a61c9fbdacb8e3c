#include "WmlContent.h"

#include <QMimeDatabase>
#include <QMimeType>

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
    if (!start.startsWith("<?xml") && !start.startsWith("<!"))
        return false;
    return start.contains("<!DOCTYPE wml") || start.contains("<wml");
}

// A WBXML document: version 1.0 to 1.3, then a WML public identifier
// (1.0, 1.1, 1.2 or 1.3), or 0 with the identifier in the string table.
bool LooksLikeBinaryDeck(const QByteArray& body)
{
    if (body.size() < 4)
        return false;
    const uchar version = uchar(body.at(0));
    const uchar publicId = uchar(body.at(1));
    return version <= 0x03 && (publicId == 0x02 || publicId == 0x04 || publicId == 0x09 || publicId == 0x0A);
}

} // namespace

CWmlContent::EKind CWmlContent::Sniff(const QByteArray& contentType, const QByteArray& body)
{
    if (contentType == "text/vnd.wap.wml" || contentType == "application/vnd.wap.wml+xml")
        return Deck;
    if (contentType == "application/vnd.wap.wmlc")
        return BinaryDeck;
    if (contentType == "text/vnd.wap.wmlscript" || contentType == "application/vnd.wap.wmlscriptc")
        return Script;
    if (contentType.startsWith("image/"))
        return Picture;
    if (IsGenericType(contentType)) {
        if (LooksLikeDeck(body))
            return Deck;
        if (contentType != "text/plain" && contentType != "text/xml" && LooksLikeBinaryDeck(body))
            return BinaryDeck;
    }
    return Other;
}

QString CWmlContent::HandOverSuffix(const QByteArray& contentType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(QString::fromLatin1(contentType));
    if (!type.isValid() || type.isDefault())
        return QString();
    for (const char* pszRun : {"application/x-executable", "application/x-sharedlib", "application/x-desktop",
                               "application/x-shellscript", "application/x-ms-dos-executable", "application/x-java-archive",
                               "application/vnd.appimage", "application/x-msi"}) {
        if (type.inherits(QLatin1String(pszRun)))
            return QString();
    }
    return type.preferredSuffix();
}
