/*
 * Parses a pushed Service Indication or Service Loading document into kind, address, action, text
 * and times, then builds a one-card WML deck that describes it. Load reads the tokens once,
 * tracking depth and whether it is inside an indication element. The first start element decides
 * the kind, and only an indication that is a direct child of the root fills the indication fields.
 * ToDeck reads only the stored fields, so it is meaningful only after Load succeeded. It sends
 * every address through SchemeRefused and every message value through Escaped before they enter
 * the markup.
 */
#include "WmlServiceMessage.h"

#include "WmlDeck.h"

#include <QUrl>
#include <QXmlStreamReader>

namespace {

// Text for the generated deck: markup escaped, and '$' doubled so that no
// part of a pushed message is read as a variable.
QString Escaped(const QString& str)
{
    // Escaping comes first and doubling second, so "a<b $x" becomes "a&lt;b $$x", which variable
    // substitution later shows as "a<b $x".
    return str.toHtmlEscaped().replace(u'$', QLatin1String("$$"));
}

QDateTime ReadTime(const QString& str)
{
    // Surrounding blanks are dropped, and a readable time is turned to UTC so it compares with now
    // on one basis. Unreadable text gives an invalid time, which the getters report as absent.
    QDateTime time = QDateTime::fromString(str.trimmed(), Qt::ISODate);
    return time.isValid() ? time.toUTC() : QDateTime();
}

// Why the browser does not open href; empty when it may.
QString SchemeRefused(const QString& strHref)
{
    // StrictMode makes QUrl reject malformed text instead of correcting it, so such text fails the
    // validity test below.
    const QUrl url(strHref.trimmed(), QUrl::StrictMode);
    const QString strScheme = url.scheme().toLower();
    // An empty scheme passes this test and is caught by the next one. For example, "mailto:x" is
    // refused here, while "page.wml" is refused below as relative.
    if (!strScheme.isEmpty() && strScheme != QLatin1String("http") && strScheme != QLatin1String("https"))
        return QStringLiteral("This browser opens only http and https addresses, not \"%1:\".").arg(strScheme);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return QStringLiteral("\"%1\" is not a complete address.").arg(strHref);
    return QString();
}

} // namespace

bool CWmlServiceMessage::Load(const QByteArray& bytes)
{
    *this = CWmlServiceMessage();
    QXmlStreamReader reader(CWmlDeck::DecodeText(bytes));
    reader.setNamespaceProcessing(false);
    int nDepth = 0;
    bool bRoot = false;
    bool bIndication = false; // inside <indication>
    while (!reader.atEnd()) {
        reader.readNext();
        // Any entity declaration stops the reading, so no declared entity is ever expanded; a DTD
        // without declarations passes.
        if (reader.tokenType() == QXmlStreamReader::DTD && !reader.entityDeclarations().isEmpty()) {
            reader.raiseError(QStringLiteral("The message declares entities, which are not read."));
            break;
        }
        if (reader.isEndElement()) {
            // Every end element lowers the depth, so nDepth stays the depth of the current
            // element. Leaving an indication ends text collection.
            --nDepth;
            if (reader.name() == QLatin1String("indication"))
                bIndication = false;
            continue;
        }
        // Character tokens of elements nested inside the indication are collected too, all run
        // together and only simplified at the end.
        if (reader.isCharacters() && bIndication) {
            m_strText += reader.text();
            continue;
        }
        if (!reader.isStartElement())
            continue;
        // Messages share the nesting limit of decks.
        if (++nDepth > CWmlDeck::MAX_DEPTH) {
            reader.raiseError(QStringLiteral("The message nests its elements deeper than %1 levels.")
                                  .arg(CWmlDeck::MAX_DEPTH));
            break;
        }
        const QXmlStreamAttributes attrs = reader.attributes();
        // Only the first start element decides the kind; the loop continues so the rest is still
        // checked for depth and entities.
        if (!bRoot) {
            bRoot = true;
            if (reader.name() == QLatin1String("sl")) {
                m_eKind = Loading;
                m_strHref = attrs.value(QLatin1String("href")).toString().trimmed();
                m_strAction = attrs.value(QLatin1String("action")).toString().trimmed().toLower();
                // A Service Loading without an action defaults to execute-low; an indication
                // starts at signal-medium and keeps it unless its indication element names an
                // action.
                if (m_strAction.isEmpty())
                    m_strAction = QStringLiteral("execute-low");
            } else if (reader.name() == QLatin1String("si")) {
                m_eKind = Indication;
                m_strAction = QStringLiteral("signal-medium");
            } else {
                reader.raiseError(QStringLiteral("The document is neither a Service Indication nor a Service Loading: "
                                                 "its root element is <%1>.")
                                      .arg(reader.name().toString()));
                break;
            }
            continue;
        }
        // A depth of 2 means a direct child of the si root; a deeper indication element is not
        // read.
        if (m_eKind == Indication && nDepth == 2 && reader.name() == QLatin1String("indication")) {
            bIndication = true;
            m_strHref = attrs.value(QLatin1String("href")).toString().trimmed();
            const QString strAction = attrs.value(QLatin1String("action")).toString().trimmed().toLower();
            if (!strAction.isEmpty())
                m_strAction = strAction;
            m_created = ReadTime(attrs.value(QLatin1String("created")).toString());
            m_expires = ReadTime(attrs.value(QLatin1String("si-expires")).toString());
        }
    }
    if (reader.hasError()) {
        m_strError = reader.errorString();
        return false;
    }
    // Text that holds no start element at all, such as blanks or only a DTD, is rejected here.
    if (!bRoot) {
        m_strError = QStringLiteral("The document is empty.");
        return false;
    }
    // Runs of blanks and line breaks collapse, so "  Hi\n  there " becomes "Hi there".
    m_strText = m_strText.simplified();
    return true;
}

QByteArray CWmlServiceMessage::ToDeck(const QDateTime& now, const QTimeZone& zone) const
{
    // Times are written in the given zone as minutes, such as "2024-01-31 18:05" style text.
    const auto localTime = [&zone](const QDateTime& time) {
        return time.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    const auto paragraph = [](const QString& strHtml) { return QStringLiteral("<p>%1</p>").arg(strHtml); };
    QString strCard;
    if (m_eKind == Indication) {
        strCard = QStringLiteral("<card id=\"si\" title=\"Service message\">");
        strCard += paragraph(m_strText.isEmpty() ? QStringLiteral("(The message has no text.)") : Escaped(m_strText));
        if (m_created.isValid())
            strCard += paragraph(QStringLiteral("Sent %1").arg(localTime(m_created)));
        const QString strRefused = SchemeRefused(m_strHref);
        // Delete takes precedence over expiry, and expiry over the link. An expired or withdrawn
        // message never shows its link, and a message expiring exactly at now counts as expired
        // because the test is <=.
        if (m_strAction == QLatin1String("delete")) {
            strCard += paragraph(QStringLiteral("The sender has withdrawn this message."));
        } else if (m_expires.isValid() && m_expires <= now) {
            strCard += paragraph(QStringLiteral("This message has expired."));
        } else {
            if (m_expires.isValid())
                strCard += paragraph(QStringLiteral("Expires %1").arg(localTime(m_expires)));
            // A link is written only when SchemeRefused returns empty; a refused address shows its
            // reason instead, and an empty address shows nothing.
            if (!m_strHref.isEmpty() && strRefused.isEmpty())
                strCard += paragraph(QStringLiteral("<a href=\"%1\">%2</a>").arg(Escaped(m_strHref), Escaped(m_strHref)));
            else if (!m_strHref.isEmpty())
                strCard += paragraph(QStringLiteral("Its link is not opened: %1").arg(Escaped(strRefused)));
        }
    } else {
        strCard = QStringLiteral("<card id=\"sl\" title=\"Page to load\">");
        strCard += paragraph(QStringLiteral("The sender asks to open this page:"));
        strCard += paragraph(m_strHref.isEmpty() ? QStringLiteral("(no address)") : Escaped(m_strHref));
        const QString strRefused = SchemeRefused(m_strHref);
        // The cache action shows no link or key even for an http address, so nothing can load it
        // from this card.
        if (m_strAction == QLatin1String("cache")) {
            strCard += paragraph(QStringLiteral("It asks to load the page into the cache without showing it, which is "
                                                "not supported; it is not loaded."));
        } else if (!strRefused.isEmpty()) {
            strCard += paragraph(QStringLiteral("It is not opened: %1").arg(Escaped(strRefused)));
        } else {
            // Loaded only when the user says so.
            strCard += paragraph(QStringLiteral("<a href=\"%1\">Open this page</a>").arg(Escaped(m_strHref)));
            // The accept soft key goes to the same address as the link above it; neither is
            // followed until the user acts.
            strCard += QStringLiteral("<do type=\"accept\" label=\"Open\"><go href=\"%1\"/></do>").arg(Escaped(m_strHref));
        }
    }
    strCard += QStringLiteral("</card>");
    // The declared UTF-8 encoding matches the toUtf8 conversion of the whole text.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><wml>") + strCard + QStringLiteral("</wml>"))
        .toUtf8();
}
