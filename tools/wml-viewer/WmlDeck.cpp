#include "WmlDeck.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace {

// Windows-1252 where it differs from Latin-1; the five unassigned bytes keep
// their Latin-1 meaning, as web browsers do.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString FromCp1252(const QByteArray& bytes)
{
    QString str;
    str.reserve(bytes.size());
    for (char ch : bytes) {
        uchar c = static_cast<uchar>(ch);
        str.append(c >= 0x80 && c < 0xA0 ? QChar(kCp1252High[c - 0x80]) : QChar(c));
    }
    return str;
}

bool DecodeUtf8(const QByteArray& bytes, QString& strOut)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    strOut = decoder(bytes);
    return !decoder.hasError();
}

// The encoding named by the XML declaration at the start, lower case; empty
// when there is none.
QString DeclaredEncoding(const QByteArray& bytes)
{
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
        return QString();
    }
};

bool IsWhite(QChar ch)
{
    return ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r';
}

// Builds the rich text of one paragraph: whitespace collapsed as a browser
// does, none at the start of a line or at the end.
class CRichTextBuilder {
public:
    void AddText(const QString& strText)
    {
        for (QChar ch : strText) {
            if (IsWhite(ch)) {
                m_bPendingSpace = !m_bAtLineStart;
                continue;
            }
            FlushSpace();
            m_bAtLineStart = false;
            m_strHtml += QString(ch).toHtmlEscaped();
        }
    }
    void OpenTag(const QString& strTag)
    {
        FlushSpace();
        m_strHtml += strTag;
    }
    void CloseTag(const QString& strTag) { m_strHtml += strTag; }
    void LineBreak()
    {
        m_bPendingSpace = false;
        m_bAtLineStart = true;
        m_strHtml += QLatin1String("<br>");
    }
    bool IsEmpty() const { return m_strHtml.isEmpty(); }
    QString Take()
    {
        QString str = m_strHtml;
        // A break at the very end adds nothing but an empty line.
        while (str.endsWith(QLatin1String("<br>")))
            str.chop(4);
        m_strHtml.clear();
        m_bPendingSpace = false;
        m_bAtLineStart = true;
        return str;
    }

private:
    void FlushSpace()
    {
        if (m_bPendingSpace)
            m_strHtml += u' ';
        m_bPendingSpace = false;
    }

    QString m_strHtml;
    bool m_bPendingSpace = false;
    bool m_bAtLineStart = true;
};

class CWmlParser {
public:
    explicit CWmlParser(const QString& strText) : m_reader(strText)
    {
        m_reader.setEntityResolver(&m_resolver);
        m_reader.setNamespaceProcessing(false);
    }

    bool Parse(QList<CWmlCard>& cards)
    {
        while (!m_reader.atEnd()) {
            m_reader.readNext();
            if (m_reader.isStartElement()) {
                if (m_reader.name() != QLatin1String("wml")) {
                    m_reader.raiseError(QStringLiteral("The document is not a WML deck: its root element is <%1>.")
                                            .arg(m_reader.name().toString()));
                    return false;
                }
                ReadDeck(cards);
            }
        }
        return !m_reader.hasError();
    }

    const QXmlStreamReader& Reader() const { return m_reader; }

private:
    void ReadDeck(QList<CWmlCard>& cards)
    {
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() == QLatin1String("card"))
                cards.append(ReadCard());
            else
                m_reader.skipCurrentElement(); // head, template
        }
    }

    CWmlCard ReadCard()
    {
        CWmlCard card;
        card.m_strId = m_reader.attributes().value(QLatin1String("id")).toString();
        card.m_strTitle = m_reader.attributes().value(QLatin1String("title")).toString().simplified();
        m_pCard = &card;
        ReadContent();
        EndParagraph();
        m_pCard = nullptr;
        return card;
    }

    void EndParagraph()
    {
        if (!m_paragraph.IsEmpty())
            m_pCard->m_astrParagraphs.append(m_paragraph.Take());
    }

    // Everything up to the end of the current element.
    void ReadContent()
    {
        while (!m_reader.atEnd()) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::EndElement:
                return;
            case QXmlStreamReader::Characters:
                m_paragraph.AddText(m_reader.text().toString());
                break;
            case QXmlStreamReader::EntityReference:
                // An entity of an external document type we do not load.
                m_paragraph.AddText(m_reader.text().isEmpty() ? QLatin1Char('&') + m_reader.name().toString()
                                                                      + QLatin1Char(';')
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
        // Deep nesting is no real page; refuse it before the stack suffers.
        if (m_nDepth >= kMaxDepth) {
            m_reader.raiseError(QStringLiteral("The elements are nested too deeply."));
            return;
        }
        ++m_nDepth;
        ReadElementAtDepth();
        --m_nDepth;
    }

    void ReadElementAtDepth()
    {
        const QString strName = m_reader.name().toString();
        if (strName == QLatin1String("p") || strName == QLatin1String("pre")) {
            EndParagraph();
            ReadContent();
            EndParagraph();
        } else if (strName == QLatin1String("br")) {
            m_paragraph.LineBreak();
            m_reader.skipCurrentElement();
        } else if (const char* pszTag = InlineTag(strName)) {
            m_paragraph.OpenTag(QStringLiteral("<%1>").arg(QLatin1String(pszTag)));
            ReadContent();
            m_paragraph.CloseTag(QStringLiteral("</%1>").arg(QLatin1String(pszTag)));
        } else if (strName == QLatin1String("a")) {
            ReadLink(m_reader.attributes().value(QLatin1String("href")).toString(), false);
        } else if (strName == QLatin1String("anchor")) {
            ReadLink(QString(), true);
        } else if (strName == QLatin1String("do")) {
            ReadDo();
        } else if (strName == QLatin1String("img")) {
            m_paragraph.AddText(m_reader.attributes().value(QLatin1String("alt")).toString());
            m_reader.skipCurrentElement();
        } else if (strName == QLatin1String("td")) {
            ReadContent();
            m_paragraph.AddText(QStringLiteral(" "));
        } else if (strName == QLatin1String("tr") || strName == QLatin1String("option")) {
            ReadContent();
            m_paragraph.LineBreak();
        } else if (strName == QLatin1String("onevent") || strName == QLatin1String("timer")
                   || strName == QLatin1String("input") || strName == QLatin1String("setvar")
                   || strName == QLatin1String("go") || strName == QLatin1String("prev")
                   || strName == QLatin1String("refresh") || strName == QLatin1String("noop")) {
            m_reader.skipCurrentElement();
        } else {
            ReadContent(); // table, select, fieldset and the like: their text
        }
    }

    static const char* InlineTag(const QString& strName)
    {
        static const struct {
            const char* pszWml;
            const char* pszHtml;
        } tags[] = {{"b", "b"}, {"strong", "b"}, {"i", "i"}, {"em", "i"}, {"u", "u"}, {"big", "big"}, {"small", "small"}};
        for (const auto& tag : tags)
            if (strName == QLatin1String(tag.pszWml))
                return tag.pszHtml;
        return nullptr;
    }

    // <a href> and <anchor> with its task: a link in the text and in the list.
    void ReadLink(const QString& strHref, bool bAnchor)
    {
        SWmlLink link;
        link.strHref = strHref;
        const qsizetype nIndex = m_pCard->m_links.size();
        m_pCard->m_links.append(link);
        m_paragraph.OpenTag(QStringLiteral("<a href=\"vvlink:%1\">").arg(nIndex));
        QString strLabel;
        while (!m_reader.atEnd()) {
            QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token == QXmlStreamReader::EndElement)
                break;
            if (token == QXmlStreamReader::Characters) {
                strLabel += m_reader.text();
                m_paragraph.AddText(m_reader.text().toString());
            } else if (token == QXmlStreamReader::StartElement) {
                if (bAnchor && ReadTask(link))
                    continue;
                if (m_reader.name() == QLatin1String("br")) {
                    strLabel += u' ';
                    m_paragraph.AddText(QStringLiteral(" "));
                    m_reader.skipCurrentElement();
                } else {
                    // Formatting or an image inside the link: keep its words.
                    QString strInner = m_reader.attributes().value(QLatin1String("alt")).toString();
                    if (m_reader.name() == QLatin1String("img"))
                        m_reader.skipCurrentElement();
                    else
                        strInner = m_reader.readElementText(QXmlStreamReader::IncludeChildElements);
                    strLabel += strInner;
                    m_paragraph.AddText(strInner);
                }
            }
        }
        m_paragraph.CloseTag(QStringLiteral("</a>"));
        link.strLabel = strLabel.simplified();
        if (link.strLabel.isEmpty())
            link.strLabel = link.bBack ? QStringLiteral("Back") : link.strHref;
        m_pCard->m_links[nIndex] = link;
    }

    // A task element (<go>, <prev>, <refresh>, <noop>) at the reader; true
    // when it was one, with the link's target filled in.
    bool ReadTask(SWmlLink& link)
    {
        const QStringView name = m_reader.name();
        if (name == QLatin1String("go")) {
            link.strHref = m_reader.attributes().value(QLatin1String("href")).toString();
        } else if (name == QLatin1String("prev")) {
            link.bBack = true;
        } else if (name != QLatin1String("refresh") && name != QLatin1String("noop")) {
            return false;
        }
        m_reader.skipCurrentElement();
        return true;
    }

    // <do type label><go href/></do>: a soft key, shown as a link in the list.
    void ReadDo()
    {
        SWmlLink link;
        const QXmlStreamAttributes attributes = m_reader.attributes();
        link.strLabel = attributes.value(QLatin1String("label")).toString().simplified();
        if (link.strLabel.isEmpty())
            link.strLabel = attributes.value(QLatin1String("type")).toString();
        bool bTask = false;
        while (m_reader.readNextStartElement()) {
            if (ReadTask(link))
                bTask = true;
            else
                m_reader.skipCurrentElement();
        }
        if (bTask && (link.bBack || !link.strHref.isEmpty())) {
            if (link.strLabel.isEmpty())
                link.strLabel = link.bBack ? QStringLiteral("Back") : link.strHref;
            m_pCard->m_links.append(link);
        }
    }

    QXmlStreamReader m_reader;
    CWmlEntityResolver m_resolver;
    CRichTextBuilder m_paragraph;
    CWmlCard* m_pCard = nullptr;
    static constexpr int kMaxDepth = 200;
    int m_nDepth = 0;
};

} // namespace

QString CWmlDeck::DecodeText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf16));
        return decoder(bytes);
    }
    const QString strDeclared = DeclaredEncoding(bytes);
    if (strDeclared == QLatin1String("windows-1252") || strDeclared == QLatin1String("cp1252")
        || strDeclared == QLatin1String("iso-8859-1") || strDeclared == QLatin1String("latin1")
        || strDeclared == QLatin1String("us-ascii"))
        return FromCp1252(bytes);
    if (!strDeclared.isEmpty() && strDeclared != QLatin1String("utf-8")) {
        QStringDecoder decoder(strDeclared.toLatin1().constData());
        if (decoder.isValid())
            return decoder(bytes);
    }
    QString str;
    if (DecodeUtf8(bytes, str) || strDeclared == QLatin1String("utf-8"))
        return str;
    // Pushed pages often come in the sender's ANSI code page.
    return FromCp1252(bytes);
}

bool CWmlDeck::Load(const QByteArray& bytes)
{
    m_cards.clear();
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
    CWmlParser parser(strText);
    if (!parser.Parse(m_cards)) {
        const QXmlStreamReader& reader = parser.Reader();
        SetError(reader.errorString(), reader.lineNumber(), reader.columnNumber());
        m_cards.clear();
        return false;
    }
    return true;
}

bool CWmlDeck::LoadFile(const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        m_cards.clear();
        SetError(file.errorString(), 0, 0);
        return false;
    }
    return Load(file.readAll());
}

int CWmlDeck::FindCard(const QString& strId) const
{
    for (int i = 0; i < m_cards.size(); ++i)
        if (m_cards[i].m_strId == strId)
            return i;
    return -1;
}

int CWmlDeck::CardForHref(const QString& strHref) const
{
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
