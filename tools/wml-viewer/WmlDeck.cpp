/*
 * Turns WML text into a CWmlDeck. DecodeText picks an encoding from a byte order mark, the XML
 * declaration or a UTF-8 trial. Load then hands the text to CWmlParser, which walks one
 * QXmlStreamReader through the head, the template and the cards, writing straight into the deck.
 * Inside a card, text and inline formatting pass through CRichTextBuilder into HTML pieces, while
 * pictures, inputs and selects become pieces of their own, grouped into paragraphs. Links, soft
 * keys and controls sit in per-card lists that pieces and vvlink: hrefs refer to by index, and the
 * deck's lookups merge template keys and events into each card.
 */
#include "WmlDeck.h"

#include "AnsiCodec.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

bool DecodeUtf8(const QByteArray& bytes, QString& strOut)
{
    // Stateless, so the whole buffer is judged in one call; hasError turns true on any invalid
    // sequence, which DecodeText uses to fall back to another encoding.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    strOut = decoder(bytes);
    return !decoder.hasError();
}

// The encoding named by the XML declaration at the start, lower case; empty
// when there is none.
QString DeclaredEncoding(const QByteArray& bytes)
{
    // Only a declaration at byte 0 counts; the regex runs on the text before the first '?>', e.g.
    // encoding='ISO-8859-1' gives iso-8859-1.
    if (!bytes.startsWith("<?xml"))
        return QString();
    int nEnd = bytes.indexOf("?>");
    if (nEnd < 0)
        return QString();
    static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    QRegularExpressionMatch match = re.match(QString::fromLatin1(bytes.left(nEnd)));
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

// Non-breaking and soft hyphen are declared by the WML document type, which
// we never load.
class CWmlEntityResolver : public QXmlStreamEntityResolver {
public:
    QString resolveUndeclaredEntity(const QString& strName) override
    {
        if (strName == QLatin1String("nbsp"))
            return QString(QChar(0x00A0));
        if (strName == QLatin1String("shy"))
            return QString(QChar(0x00AD));
        // Any other name gets a null string, so the reader handles it as undeclared.
        return QString();
    }
};

bool IsWhite(QChar ch)
{
    return ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r';
}

// Builds the rich text of one paragraph: whitespace collapsed as a browser
// does, none at the start of a line or at the end; in <pre> kept as written.
// Tags still open when a piece is taken are closed there and opened again
// for the next piece, so a link or bold text around a picture or a control
// carries on after it.
class CRichTextBuilder {
public:
    void SetPreformatted(bool bPre) { m_bPre = bPre; }
    void AddText(const QString& strText)
    {
        for (QChar ch : strText) {
            if (m_bPre) {
                // Preformatted text writes each character at once, reopening tags first, and turns
                // spaces into &nbsp; so the rich text does not collapse them.
                Reopen();
                m_bAtLineStart = false;
                if (ch == u'\n')
                    m_strHtml += QLatin1String("<br>");
                else if (ch == u' ' || ch == u'\t')
                    m_strHtml += QLatin1String("&nbsp;");
                else if (ch != u'\r')
                    m_strHtml += QString(ch).toHtmlEscaped();
                continue;
            }
            // Outside <pre>, a run of white space becomes one pending space, written only before
            // the next visible character or tag; at a line start it is dropped, and trailing space
            // never reaches the HTML.
            if (IsWhite(ch)) {
                m_bPendingSpace = !m_bAtLineStart;
                continue;
            }
            FlushSpace();
            m_bAtLineStart = false;
            m_strHtml += QString(ch).toHtmlEscaped();
        }
    }
    void OpenTag(const QString& strOpen, const QString& strClose)
    {
        FlushSpace();
        m_strHtml += strOpen;
        m_open.append({strOpen, strClose});
        // The new tag is written at once, so after this every tag on the stack is open in
        // m_strHtml.
        m_nReopened = m_open.size();
    }
    void CloseTag()
    {
        if (m_open.isEmpty())
            return;
        // Only a tag opened in m_strHtml since the last Take() has anything to close. For example,
        // a <b> holding just a picture is closed by Take(), never reopened, and here writes
        // nothing.
        if (m_nReopened == m_open.size())
            m_strHtml += m_open.last().second;
        m_open.removeLast();
        m_nReopened = qMin(m_nReopened, m_open.size());
    }
    void LineBreak()
    {
        Reopen();
        // A space pending before a break is dropped, so no line ends in a space.
        m_bPendingSpace = false;
        m_bAtLineStart = true;
        m_strHtml += QLatin1String("<br>");
    }
    bool IsEmpty() const { return m_strHtml.isEmpty(); }
    QString Take()
    {
        QString str = m_strHtml;
        // Closing in reverse keeps the HTML nested, while the stack stays for Reopen, e.g. text
        // inside <a><b> gives '<a ...><b>text</b></a>'.
        for (qsizetype i = m_nReopened - 1; i >= 0; --i)
            str += m_open.at(i).second;
        // A break at the very end adds nothing but an empty line.
        while (str.endsWith(QLatin1String("<br>")))
            str.chop(4);
        // Tags that hold nothing show nothing.
        bool bText = false;
        // Skips each tag from '<' to its '>'; any character outside a tag, an entity such as
        // &nbsp; included, counts as content, so '<b></b>' alone is cleared.
        for (qsizetype i = 0; i < str.size() && !bText; ++i) {
            if (str.at(i) == u'<')
                i = str.indexOf(u'>', i);
            else
                bText = true;
            if (i < 0)
                break;
        }
        if (!bText)
            str.clear();
        // The buffer now holds nothing, so m_nReopened is 0 and every stacked tag waits for Reopen
        // before the next content.
        m_strHtml.clear();
        m_bPendingSpace = false;
        m_bAtLineStart = true;
        m_nReopened = 0;
        return str;
    }

private:
    // Opens again, in order, the tags a Take() closed.
    void Reopen()
    {
        // Outermost first, continuing where the last reopening stopped.
        while (m_nReopened < m_open.size())
            m_strHtml += m_open.at(m_nReopened++).first;
    }
    void FlushSpace()
    {
        Reopen();
        if (m_bPendingSpace)
            m_strHtml += u' ';
        m_bPendingSpace = false;
    }

    // HTML since the last Take(), with its tags not yet closed.
    QString m_strHtml;
    // Open tags, and how many of them m_strHtml has opened since the last Take().
    QList<QPair<QString, QString>> m_open;
    qsizetype m_nReopened = 0;
    // A collapsed white-space run waiting for the next content.
    bool m_bPendingSpace = false;
    // True at the start and after a break, where white space is dropped.
    bool m_bAtLineStart = true;
    bool m_bPre = false;
};

} // namespace

// Every Read method starts with the reader on its element's start tag and returns with it on that
// element's end tag. This is what lets ReadContent take the first EndElement it meets as its own.
class CWmlParser {
public:
    CWmlParser(const QString& strText, CWmlDeck& deck) : m_reader(strText), m_deck(deck)
    {
        // The resolver is a member, so it lives as long as the reader that uses it.
        m_reader.setEntityResolver(&m_resolver);
        m_reader.setNamespaceProcessing(false);
    }

    bool Parse()
    {
        while (!m_reader.atEnd()) {
            m_reader.readNext();
            if (m_reader.isStartElement()) {
                // Only the root is checked here; ReadDeck consumes the whole wml element and this
                // loop reads whatever follows.
                if (m_reader.name() != QLatin1String("wml")) {
                    m_reader.raiseError(QStringLiteral("The document is not a WML deck: its root element is <%1>.")
                                            .arg(m_reader.name().toString()));
                    return false;
                }
                ReadDeck();
            }
        }
        return !m_reader.hasError();
    }

    const QXmlStreamReader& Reader() const { return m_reader; }

private:
    // An absent attribute gives an empty string, which callers treat as not set.
    QString Attr(const char* pszName) const { return m_reader.attributes().value(QLatin1String(pszName)).toString(); }

    void ReadDeck()
    {
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() == QLatin1String("card"))
                m_deck.m_cards.append(ReadCard());
            else if (m_reader.name() == QLatin1String("template"))
                ReadTemplate();
            else if (m_reader.name() == QLatin1String("head"))
                ReadHead();
            else
                m_reader.skipCurrentElement();
        }
    }

    void ReadHead()
    {
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() == QLatin1String("access")) {
                m_deck.m_bAccess = true;
                // A later <access> replaces an earlier one; its content is skipped like that of
                // any other head child.
                m_deck.m_strAccessDomain = Attr("domain").trimmed();
                m_deck.m_strAccessPath = Attr("path").trimmed();
            }
            m_reader.skipCurrentElement(); // meta
        }
    }

    // The event attributes of a card or the template: each a go to its href.
    void ReadEventAttributes(SWmlEvents& events)
    {
        // Pointers to members let one loop fill the three tasks, e.g. ontimer="#next" makes
        // onTimer a Go to #next.
        const struct {
            const char* pszName;
            SWmlTask SWmlEvents::*pTask;
        } attributes[] = {{"onenterforward", &SWmlEvents::onEnterForward},
                          {"onenterbackward", &SWmlEvents::onEnterBackward},
                          {"ontimer", &SWmlEvents::onTimer}};
        for (const auto& attribute : attributes) {
            const QString strHref = Attr(attribute.pszName);
            if (!strHref.isEmpty()) {
                (events.*attribute.pTask).eType = EWmlTask::Go;
                (events.*attribute.pTask).strHref = strHref;
                NoteHref(strHref);
            }
        }
    }

    void ReadTemplate()
    {
        // Attributes are read before the children, so an <onevent> of the same type replaces the
        // attribute's task.
        ReadEventAttributes(m_deck.m_templateEvents);
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() == QLatin1String("do"))
                m_deck.m_templateDos.append(ReadDoElement());
            else if (m_reader.name() == QLatin1String("onevent"))
                ReadOnEvent(m_deck.m_templateEvents);
            else
                m_reader.skipCurrentElement();
        }
    }

    CWmlCard ReadCard()
    {
        CWmlCard card;
        card.m_strId = Attr("id");
        card.m_strTitle = Attr("title").simplified();
        card.m_bNewContext = Attr("newcontext") == QLatin1String("true");
        ReadEventAttributes(card.m_events);
        // While its content is read, m_pCard points at this local card; every branch that adds
        // links, keys or controls writes through it. It is cleared before the card is copied out.
        m_pCard = &card;
        // Each card starts in wrap mode; a <p> mode then carries over to later paragraphs of the
        // card.
        m_bWrap = true;
        ReadContent();
        // Takes the text after the last <p>, or of a card without one, as a paragraph of its own.
        EndParagraph();
        m_pCard = nullptr;
        return card;
    }

    void FlushText()
    {
        if (m_text.IsEmpty())
            return;
        SWmlPiece piece;
        piece.strHtml = m_text.Take();
        // Take() returns nothing when the buffer held only tags or breaks; then no piece is added.
        if (!piece.strHtml.isEmpty())
            m_current.pieces.append(piece);
    }

    void AddPiece(const SWmlPiece& piece)
    {
        FlushText();
        m_current.pieces.append(piece);
    }

    // A paragraph with no pieces is dropped; the next one starts with default alignment but the
    // current wrap mode.
    void EndParagraph()
    {
        FlushText();
        if (!m_current.pieces.isEmpty())
            m_pCard->m_paragraphs.append(m_current);
        m_current = SWmlParagraph();
        m_current.bWrap = m_bWrap;
    }

    // Runs fnRead one element deeper; deep nesting is no real page, so it is
    // refused before the stack suffers.
    template<class F>
    void Nested(F fnRead)
    {
        // After raiseError the reader reports atEnd(), so every reading loop stops and Parse()
        // fails with this message.
        if (m_nDepth >= CWmlDeck::MAX_DEPTH) {
            m_reader.raiseError(QStringLiteral("The elements are nested too deeply."));
            return;
        }
        ++m_nDepth;
        fnRead();
        --m_nDepth;
    }

    // Everything up to the end of the current element.
    void ReadContent()
    {
        // Elements inside are read whole by ReadElement, so the first EndElement seen here closes
        // the element this call began in.
        while (!m_reader.atEnd()) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::EndElement:
                return;
            case QXmlStreamReader::Characters:
                m_text.AddText(m_reader.text().toString());
                break;
            // With no replacement text from the resolver, the reference is shown as written, e.g.
            // &copy;.
            case QXmlStreamReader::EntityReference:
                // An entity of an external document type we do not load.
                m_text.AddText(m_reader.text().isEmpty()
                                   ? QLatin1Char('&') + m_reader.name().toString() + QLatin1Char(';')
                                   : m_reader.text().toString());
                break;
            case QXmlStreamReader::StartElement:
                ReadElement();
                break;
            default:
                break;
            }
        }
    }

    void ReadElement()
    {
        Nested([this] { ReadElementAtDepth(); });
    }

    void ReadElementAtDepth()
    {
        const QString strName = m_reader.name().toString();
        // A <p> or <pre> ends the paragraph in progress, even an enclosing one, and text after it
        // starts another, e.g. 'a<p>b</p>c' in a card gives three paragraphs.
        if (strName == QLatin1String("p") || strName == QLatin1String("pre")) {
            EndParagraph();
            const QString strAlign = Attr("align");
            // Any other align value leaves the paragraph's default.
            if (strAlign == QLatin1String("center"))
                m_current.eAlign = SWmlParagraph::Center;
            else if (strAlign == QLatin1String("right"))
                m_current.eAlign = SWmlParagraph::Right;
            const QString strMode = Attr("mode");
            // Only the two known modes change m_bWrap, so an absent or unknown mode keeps the
            // previous paragraph's.
            if (strMode == QLatin1String("wrap") || strMode == QLatin1String("nowrap"))
                m_bWrap = strMode == QLatin1String("wrap");
            m_current.bWrap = m_bWrap;
            const bool bPre = strName == QLatin1String("pre");
            m_current.bPre = bPre;
            m_text.SetPreformatted(bPre);
            ReadContent();
            EndParagraph();
            // Text after </pre> in the same card is collapsed again.
            m_text.SetPreformatted(false);
        } else if (strName == QLatin1String("br")) {
            m_text.LineBreak();
            m_reader.skipCurrentElement();
        } else if (const char* pszTag = InlineTag(strName)) {
            m_text.OpenTag(QStringLiteral("<%1>").arg(QLatin1String(pszTag)), QStringLiteral("</%1>").arg(QLatin1String(pszTag)));
            ReadContent();
            m_text.CloseTag();
        } else if (strName == QLatin1String("a")) {
            SWmlTask task;
            task.eType = EWmlTask::Go;
            task.strHref = Attr("href");
            NoteHref(task.strHref);
            ReadLink(task, false);
        } else if (strName == QLatin1String("anchor")) {
            // An anchor starts with an empty task that a <go>, <prev>, <refresh> or <noop> inside
            // it fills.
            ReadLink(SWmlTask(), true);
        } else if (strName == QLatin1String("do")) {
            const SWmlDo softKey = ReadDoElement();
            // A card key with no task is dropped, but one holding <noop/> is kept so DosOf can use
            // it to hide a template key.
            if (softKey.task.eType != EWmlTask::None)
                m_pCard->m_dos.append(softKey);
        } else if (strName == QLatin1String("img")) {
            ReadImage(-1);
        } else if (strName == QLatin1String("input")) {
            ReadInput();
        } else if (strName == QLatin1String("select")) {
            ReadSelect();
        } else if (strName == QLatin1String("onevent")) {
            ReadOnEvent(m_pCard->m_events);
        } else if (strName == QLatin1String("timer")) {
            m_pCard->m_bTimer = true;
            m_pCard->m_strTimerName = Attr("name");
            m_pCard->m_strTimerValue = Attr("value");
            m_reader.skipCurrentElement();
        } else if (strName == QLatin1String("td")) {
            ReadContent();
            m_text.AddText(QStringLiteral(" "));
        } else if (strName == QLatin1String("tr")) {
            ReadContent();
            m_text.LineBreak();
        } else if (strName == QLatin1String("setvar") || strName == QLatin1String("go")
                   || strName == QLatin1String("prev") || strName == QLatin1String("refresh")
                   || strName == QLatin1String("noop") || strName == QLatin1String("postfield")) {
            m_reader.skipCurrentElement(); // a task outside anything that runs it
        } else {
            ReadContent(); // table, fieldset and the like: their text
        }
    }

    static const char* InlineTag(const QString& strName)
    {
        // strong and em map to b and i, so each style has one HTML tag.
        static const struct {
            const char* pszWml;
            const char* pszHtml;
        } tags[] = {{"b", "b"}, {"strong", "b"}, {"i", "i"}, {"em", "i"}, {"u", "u"}, {"big", "big"}, {"small", "small"}};
        for (const auto& tag : tags)
            if (strName == QLatin1String(tag.pszWml))
                return tag.pszHtml;
        return nullptr;
    }

    void NoteHref(const QString& strHref)
    {
        // The fragment is cut before the query, e.g. 'calc.wmls?x=1#run' gives 'calc.wmls', and
        // the suffix test ignores case.
        const QString strPath = strHref.section(u'#', 0, 0).section(u'?', 0, 0);
        if (strPath.endsWith(QLatin1String(".wmls"), Qt::CaseInsensitive))
            m_deck.m_bUsesScript = true;
    }

    // <img>, inside link nLink or none (-1).
    void ReadImage(int nLink)
    {
        SWmlPiece piece;
        piece.eKind = SWmlPiece::Image;
        piece.image.strSrc = Attr("src");
        piece.image.strAlt = Attr("alt");
        // Sizes in pixels; a percentage or garbage leaves the natural size.
        piece.image.nWidth = qMax(0, Attr("width").toInt());
        piece.image.nHeight = qMax(0, Attr("height").toInt());
        piece.image.nLink = nLink;
        AddPiece(piece);
        m_reader.skipCurrentElement();
    }

    // <a href> and <anchor> with its task: a link in the text.
    void ReadLink(const SWmlTask& task, bool bAnchor)
    {
        SWmlLink link;
        link.task = task;
        link.strAccessKey = Attr("accesskey").trimmed().left(1);
        // The link is stored before its content is read, so pictures inside it and the vvlink:
        // href know its index. The entry is written again at the end with the task and label
        // gathered meanwhile.
        const qsizetype nIndex = m_pCard->m_links.size();
        m_pCard->m_links.append(link);
        m_text.OpenTag(QStringLiteral("<a href=\"vvlink:%1\">").arg(nIndex), QStringLiteral("</a>"));
        QString strLabel;
        ReadLinkContent(link, strLabel, bAnchor, int(nIndex));
        m_text.CloseTag();
        link.strLabel = strLabel.simplified();
        // A link with no words and no alt text is labelled by its task: Back for <prev>, else its
        // href.
        if (link.strLabel.isEmpty())
            link.strLabel = link.task.eType == EWmlTask::Prev ? QStringLiteral("Back") : link.task.strHref;
        m_pCard->m_links[nIndex] = link;
    }

    // The words, formatting and pictures of a link, up to its end; an
    // anchor's task is taken where it stands.
    void ReadLinkContent(SWmlLink& link, QString& strLabel, bool bAnchor, int nLink)
    {
        while (!m_reader.atEnd()) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token == QXmlStreamReader::EndElement)
                return;
            if (token == QXmlStreamReader::Characters || token == QXmlStreamReader::EntityReference) {
                // Resolved text, or else the reference as written; the label gathers plain text
                // while m_text gets the formatted form.
                const QString strText = token == QXmlStreamReader::Characters || !m_reader.text().isEmpty()
                                            ? m_reader.text().toString()
                                            : QLatin1Char('&') + m_reader.name().toString() + QLatin1Char(';');
                strLabel += strText;
                m_text.AddText(strText);
            } else if (token == QXmlStreamReader::StartElement) {
                // Inside an anchor, a task element is consumed whole and adds no text; in an <a>
                // it is read like any other element.
                if (bAnchor && ReadTask(link.task))
                    continue;
                const QString strName = m_reader.name().toString();
                if (strName == QLatin1String("br")) {
                    // A break inside a link becomes a space, so the link's text is not split
                    // across lines.
                    strLabel += u' ';
                    m_text.AddText(QStringLiteral(" "));
                    m_reader.skipCurrentElement();
                } else if (strName == QLatin1String("img")) {
                    strLabel += Attr("alt");
                    ReadImage(nLink);
                } else if (const char* pszTag = InlineTag(strName)) {
                    Nested([&] {
                        m_text.OpenTag(QStringLiteral("<%1>").arg(QLatin1String(pszTag)),
                                       QStringLiteral("</%1>").arg(QLatin1String(pszTag)));
                        ReadLinkContent(link, strLabel, bAnchor, nLink);
                        m_text.CloseTag();
                    });
                } else {
                    // Any other element, a <p> among them, adds only its text to the link.
                    Nested([&] { ReadLinkContent(link, strLabel, bAnchor, nLink); });
                }
            }
        }
    }

    // A task element (<go>, <prev>, <refresh>, <noop>) at the reader; true
    // when it was one, read whole into task.
    bool ReadTask(SWmlTask& task)
    {
        const QStringView name = m_reader.name();
        if (name == QLatin1String("go")) {
            task.eType = EWmlTask::Go;
            task.strHref = Attr("href");
            // bPost is set only for method "post", in any letter case.
            task.bPost = Attr("method").compare(QLatin1String("post"), Qt::CaseInsensitive) == 0;
            task.strEnctype = Attr("enctype");
            task.bSendReferer = Attr("sendreferer") == QLatin1String("true");
            NoteHref(task.strHref);
        } else if (name == QLatin1String("prev")) {
            task.eType = EWmlTask::Prev;
        } else if (name == QLatin1String("refresh")) {
            task.eType = EWmlTask::Refresh;
        } else if (name == QLatin1String("noop")) {
            task.eType = EWmlTask::Noop;
        } else {
            return false;
        }
        // Reads each child up to the task's end tag: postfield and setvar are kept in order, and
        // everything else, along with anything inside them, is skipped.
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() == QLatin1String("postfield"))
                task.postfields.append({Attr("name"), Attr("value")});
            else if (m_reader.name() == QLatin1String("setvar"))
                task.setvars.append({Attr("name"), Attr("value")});
            m_reader.skipCurrentElement();
        }
        return true;
    }

    // The first task inside the current element.
    SWmlTask ReadTaskChild()
    {
        SWmlTask task;
        bool bFound = false;
        while (m_reader.readNextStartElement()) {
            SWmlTask candidate;
            // Once a task is found, later ones are skipped whole without being read, so the first
            // task wins; with none, the default SWmlTask is returned.
            if (!bFound && ReadTask(candidate)) {
                task = candidate;
                bFound = true;
            } else if (m_reader.tokenType() == QXmlStreamReader::StartElement) {
                m_reader.skipCurrentElement();
            }
        }
        return task;
    }

    // <do type label name>: a soft key.
    SWmlDo ReadDoElement()
    {
        SWmlDo softKey;
        softKey.strType = Attr("type");
        softKey.strLabel = Attr("label").simplified();
        softKey.strName = Attr("name");
        // Without a name the type stands in, so in DosOf a card key overrides a template key of
        // the same type.
        if (softKey.strName.isEmpty())
            softKey.strName = softKey.strType;
        softKey.task = ReadTaskChild();
        if (softKey.strLabel.isEmpty())
            softKey.strLabel = softKey.task.eType == EWmlTask::Prev ? QStringLiteral("Back") : softKey.strType;
        return softKey;
    }

    void ReadOnEvent(SWmlEvents& events)
    {
        const QString strType = Attr("type");
        // The task is read before the type is checked, so the element is consumed even when its
        // type is ignored.
        const SWmlTask task = ReadTaskChild();
        if (strType == QLatin1String("onenterforward"))
            events.onEnterForward = task;
        else if (strType == QLatin1String("onenterbackward"))
            events.onEnterBackward = task;
        else if (strType == QLatin1String("ontimer"))
            events.onTimer = task;
    }

    void ReadInput()
    {
        SWmlInput input;
        input.strName = Attr("name");
        input.strValue = Attr("value");
        input.strFormat = Attr("format");
        input.strTitle = Attr("title");
        // Absent, unreadable and negative values all give 0.
        input.nMaxLength = qMax(0, Attr("maxlength").toInt());
        // emptyok is three-way: "true" sets bEmptyOk, "false" sets bEmptyRefused, and anything
        // else leaves both false.
        input.bPassword = Attr("type") == QLatin1String("password");
        input.bEmptyOk = Attr("emptyok") == QLatin1String("true");
        input.bEmptyRefused = Attr("emptyok") == QLatin1String("false");
        m_reader.skipCurrentElement();
        SWmlPiece piece;
        piece.eKind = SWmlPiece::Input;
        // The index is taken before the append, so it names the entry added next.
        piece.nControl = int(m_pCard->m_inputs.size());
        m_pCard->m_inputs.append(input);
        AddPiece(piece);
    }

    void ReadSelect()
    {
        SWmlSelect select;
        select.strName = Attr("name");
        select.strValue = Attr("value");
        select.strIName = Attr("iname");
        select.strIValue = Attr("ivalue");
        select.strTitle = Attr("title");
        select.bMultiple = Attr("multiple") == QLatin1String("true");
        // The select is stored after all its options are read; its piece sits in the text where
        // the element began.
        ReadOptions(select, 0);
        SWmlPiece piece;
        piece.eKind = SWmlPiece::Select;
        piece.nControl = int(m_pCard->m_selects.size());
        m_pCard->m_selects.append(select);
        AddPiece(piece);
    }

    // Options, also inside <optgroup>, flattened in order.
    void ReadOptions(SWmlSelect& select, int nDepth)
    {
        // Options under nested optgroups join one flat list; an optgroup more than eight levels
        // deep is skipped with its options.
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() == QLatin1String("option")) {
                SWmlOption option;
                option.strValue = Attr("value");
                option.strOnPick = Attr("onpick");
                // An onpick attribute gives a Go task; an <onevent type="onpick"> in the content
                // replaces it.
                if (!option.strOnPick.isEmpty()) {
                    option.onPick.eType = EWmlTask::Go;
                    option.onPick.strHref = option.strOnPick;
                    NoteHref(option.strOnPick);
                }
                ReadOptionContent(option);
                option.strLabel = option.strLabel.simplified();
                select.options.append(option);
            } else if (m_reader.name() == QLatin1String("optgroup") && nDepth < 8) {
                ReadOptions(select, nDepth + 1);
            } else {
                m_reader.skipCurrentElement();
            }
        }
    }

    // An option's words, also inside formatting, and its onpick event.
    void ReadOptionContent(SWmlOption& option)
    {
        while (!m_reader.atEnd()) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token == QXmlStreamReader::EndElement)
                return;
            if (token == QXmlStreamReader::Characters || token == QXmlStreamReader::EntityReference) {
                // An entity reference adds its replacement text; one without any adds nothing to
                // the label.
                option.strLabel += m_reader.text();
            } else if (token == QXmlStreamReader::StartElement) {
                if (m_reader.name() == QLatin1String("onevent")) {
                    // Other onevent types are read whole and dropped.
                    const bool bPick = Attr("type") == QLatin1String("onpick");
                    const SWmlTask task = ReadTaskChild();
                    if (bPick)
                        option.onPick = task;
                } else {
                    Nested([&] { ReadOptionContent(option); });
                }
            }
        }
    }

    QXmlStreamReader m_reader;
    CWmlDeck& m_deck;
    CWmlEntityResolver m_resolver;
    CRichTextBuilder m_text;
    // The paragraph being built; EndParagraph moves it into the card.
    SWmlParagraph m_current;
    CWmlCard* m_pCard = nullptr;
    bool m_bWrap = true; // the mode of the paragraph before
    // Levels entered through Nested, bounded by CWmlDeck::MAX_DEPTH.
    int m_nDepth = 0;
};

QString CWmlDeck::DecodeText(const QByteArray& bytes)
{
    // A byte order mark decides first and outranks any declared encoding.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // encodingForData picks the UTF-16 byte order from the mark, with plain Utf16 as the
        // fallback.
        QStringDecoder decoder(QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf16));
        return decoder(bytes);
    }
    const QString strDeclared = DeclaredEncoding(bytes);
    // These Latin-family and ASCII names all go through FromCp1252.
    if (strDeclared == QLatin1String("windows-1252") || strDeclared == QLatin1String("cp1252")
        || strDeclared == QLatin1String("iso-8859-1") || strDeclared == QLatin1String("latin1")
        || strDeclared == QLatin1String("us-ascii"))
        return FromCp1252(bytes);
    // Any other name is tried as a codec name; one the decoder does not know falls through to the
    // UTF-8 trial.
    if (!strDeclared.isEmpty() && strDeclared != QLatin1String("utf-8")) {
        QStringDecoder decoder(strDeclared.toLatin1().constData());
        if (decoder.isValid())
            return decoder(bytes);
    }
    QString str;
    // A declared UTF-8 keeps the UTF-8 result even with invalid sequences; undeclared text counts
    // as UTF-8 only if it decodes without error.
    if (DecodeUtf8(bytes, str) || strDeclared == QLatin1String("utf-8"))
        return str;
    // Pushed pages often come in the sender's ANSI code page.
    return FromCp1252(bytes);
}

bool CWmlDeck::Load(const QByteArray& bytes)
{
    // Everything is reset first because the parser appends to this deck, and a failed load must
    // not leave old cards.
    m_cards.clear();
    m_templateDos.clear();
    m_templateEvents = SWmlEvents();
    m_bUsesScript = false;
    m_bAccess = false;
    m_strAccessDomain.clear();
    m_strAccessPath.clear();
    SetError(QString(), 0, 0);
    // A body padded with NULs, as fixed-size buffers leave it, ends at the
    // padding; a NUL inside the text is an error the parser reports.
    QByteArray document = bytes;
    while (document.endsWith('\0'))
        document.chop(1);

    const QString strText = DecodeText(document);
    const qsizetype nNul = strText.indexOf(QChar(0));
    if (nNul >= 0) {
        const qsizetype nLineStart = strText.lastIndexOf(u'\n', nNul) + 1;
        SetError(QStringLiteral("The page contains a NUL character."), strText.left(nNul).count(u'\n') + 1,
                 nNul - nLineStart + 1);
        return false;
    }
    CWmlParser parser(strText, *this);
    if (!parser.Parse()) {
        const QXmlStreamReader& reader = parser.Reader();
        SetError(reader.errorString(), reader.lineNumber(), reader.columnNumber());
        // The parser filled the deck up to the error; those partial cards and template keys are
        // thrown away.
        m_cards.clear();
        m_templateDos.clear();
        m_templateEvents = SWmlEvents();
        return false;
    }
    return true;
}

bool CWmlDeck::LoadFile(const QString& strPath)
{
    QFile file(strPath);
    // Line and column 0 mark an error with no place in the text.
    if (!file.open(QIODevice::ReadOnly)) {
        m_cards.clear();
        SetError(file.errorString(), 0, 0);
        return false;
    }
    return Load(file.readAll());
}

int CWmlDeck::FindCard(const QString& strId) const
{
    // With duplicate ids the first card wins; -1 when no card has the id.
    for (int i = 0; i < m_cards.size(); ++i)
        if (m_cards[i].m_strId == strId)
            return i;
    return -1;
}

int CWmlDeck::CardForHref(const QString& strHref) const
{
    // Only a same-deck reference '#id' finds a card; 'deck.wml#id' and a bare '#' give -1.
    if (!strHref.startsWith(u'#') || strHref.size() < 2)
        return -1;
    return FindCard(strHref.mid(1));
}

void CWmlDeck::SetError(const QString& strText, qint64 nLine, qint64 nColumn)
{
    m_strError = strText;
    m_nErrorLine = nLine;
    m_nErrorColumn = nColumn;
}

QList<SWmlDo> CWmlDeck::DosOf(int nCard) const
{
    // The card's own keys come first, then template keys in template order unless the card has one
    // of the same name; nCard must be a valid index.
    QList<SWmlDo> dos = m_cards.at(nCard).m_dos;
    for (const SWmlDo& shared : m_templateDos) {
        const bool bOverridden = std::any_of(dos.cbegin(), dos.cend(), [&](const SWmlDo& own) {
            return own.strName == shared.strName;
        });
        // A card's <noop/> under the same name hides the template's key.
        if (!bOverridden)
            dos.append(shared);
    }
    // Noop keys are removed only after the merge, so they can still hide template keys; a template
    // noop key goes the same way.
    dos.erase(std::remove_if(dos.begin(), dos.end(), [](const SWmlDo& d) { return d.task.eType == EWmlTask::Noop; }),
              dos.end());
    return dos;
}

SWmlTask CWmlDeck::EventOf(int nCard, SWmlTask SWmlEvents::*pEvent) const
{
    // e.g. EventOf(n, &SWmlEvents::onTimer) gives the card's timer task if it has one, else the
    // template's, which may be None too.
    const SWmlTask& own = m_cards.at(nCard).m_events.*pEvent;
    return own.eType != EWmlTask::None ? own : m_templateEvents.*pEvent;
}

QStringList CWmlCard::TextParagraphs() const
{
    QStringList paragraphs;
    for (const SWmlParagraph& paragraph : m_paragraphs) {
        QString strText;
        for (const SWmlPiece& piece : paragraph.pieces) {
            // Only text and picture alt words count, and controls add nothing. Alt text is escaped
            // so the result stays HTML like strHtml, with a space before it unless it starts the
            // paragraph.
            if (piece.eKind == SWmlPiece::Text)
                strText += piece.strHtml;
            else if (piece.eKind == SWmlPiece::Image && !piece.image.strAlt.isEmpty())
                strText += (strText.isEmpty() ? QString() : QStringLiteral(" ")) + piece.image.strAlt.toHtmlEscaped();
        }
        // A paragraph holding nothing readable, e.g. only controls, is skipped.
        if (!strText.isEmpty())
            paragraphs.append(strText);
    }
    return paragraphs;
}
