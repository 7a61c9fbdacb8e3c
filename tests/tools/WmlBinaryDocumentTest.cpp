// Binary WML, Service Indication and Service Loading: documents compiled at
// test time with Debian's xml2wbxml read exactly as their text forms, the
// cards shown for messages, and damaged or hostile binary documents refused.
#include "WbxmlDocument.h"
#include "WbxmlTool.h"
#include "WmlBrowser.h"
#include "WmlDocument.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Turns a task into one line of text so that two decks can be compared as strings and a mismatch
// shows which field differs.
std::string Task(const SWmlTask& task)
{
    // The name is picked by the enumerator's integer value, so this array has to follow EWmlTask's
    // order none, go, prev, refresh, noop, or a task prints under the wrong name.
    static const char* const kTypes[] = {"none", "go", "prev", "refresh", "noop"};
    std::string str = kTypes[int(task.eType)];
    // Only a go task prints its address, method, referer flag and encoding type; the other kinds
    // print just their name plus any postfields and setvars.
    if (task.eType == EWmlTask::Go)
        str += " " + task.strHref.toStdString() + (task.bPost ? " post" : "") + (task.bSendReferer ? " referer" : "")
            + " " + task.strEnctype.toStdString();
    // Postfields and setvars are printed in their stored order, so a decoder that reorders them
    // makes the strings differ.
    for (const auto& field : task.postfields)
        str += " [" + field.first.toStdString() + "=" + field.second.toStdString() + "]";
    for (const auto& setvar : task.setvars)
        str += " {" + setvar.first.toStdString() + "=" + setvar.second.toStdString() + "}";
    return str;
}

// All three event slots are printed even when empty, each as "none", so a missing or extra event
// changes the line.
std::string Events(const SWmlEvents& events)
{
    return "fwd:" + Task(events.onEnterForward) + " back:" + Task(events.onEnterBackward)
        + " timer:" + Task(events.onTimer);
}

// Everything the browser takes from a deck, one line per part.
std::string Describe(const CWmlDeck& deck)
{
    // std::to_string of a bool gives "1" or "0"; the first line covers the deck-wide access
    // control and whether script is used.
    std::string str = "access " + std::to_string(deck.HasAccessControl()) + " " + deck.AccessDomain().toStdString()
        + " " + deck.AccessPath().toStdString() + " script " + std::to_string(deck.UsesScript()) + "\n";
    // Template dos and events come before the cards because they belong to the deck and apply to
    // every card.
    for (const SWmlDo& d : deck.TemplateDos())
        str += "template do " + d.strType.toStdString() + "/" + d.strLabel.toStdString() + ": " + Task(d.task) + "\n";
    str += "template " + Events(deck.TemplateEvents()) + "\n";
    for (const CWmlCard& card : deck.Cards()) {
        // Each card's header line holds its id, title, newcontext flag, events and timer, given as
        // name=value.
        str += "card " + card.m_strId.toStdString() + " '" + card.m_strTitle.toStdString() + "' newcontext "
            + std::to_string(card.m_bNewContext) + " " + Events(card.m_events) + " timer "
            + std::to_string(card.m_bTimer) + " " + card.m_strTimerName.toStdString() + "="
            + card.m_strTimerValue.toStdString() + "\n";
        // Each paragraph prints its alignment as the enum's integer, followed by its pieces in
        // document order, so text merging or splitting differently between the two decks shows up
        // here.
        for (const SWmlParagraph& paragraph : card.m_paragraphs) {
            str += "  p align " + std::to_string(paragraph.eAlign) + " wrap " + std::to_string(paragraph.bWrap)
                + " pre " + std::to_string(paragraph.bPre) + ":";
            // Text pieces print their HTML, and images print source, alt, size and link number.
            for (const SWmlPiece& piece : paragraph.pieces) {
                if (piece.eKind == SWmlPiece::Text)
                    str += " text(" + piece.strHtml.toStdString() + ")";
                else if (piece.eKind == SWmlPiece::Image)
                    str += " img(" + piece.image.strSrc.toStdString() + " " + piece.image.strAlt.toStdString() + " "
                        + std::to_string(piece.image.nWidth) + "x" + std::to_string(piece.image.nHeight) + " link "
                        + std::to_string(piece.image.nLink) + ")";
                else
                    str += (piece.eKind == SWmlPiece::Input ? " input#" : " select#") + std::to_string(piece.nControl);
            }
            str += "\n";
        }
        for (const SWmlLink& link : card.m_links)
            str += "  link '" + link.strLabel.toStdString() + "' key " + link.strAccessKey.toStdString() + ": "
                + Task(link.task) + "\n";
        for (const SWmlDo& d : card.m_dos)
            str += "  do " + d.strType.toStdString() + "/" + d.strLabel.toStdString() + "/" + d.strName.toStdString()
                + ": " + Task(d.task) + "\n";
        // bEmptyOk and bEmptyRefused are printed side by side with no separator, giving two digits
        // such as "01".
        for (const SWmlInput& input : card.m_inputs)
            str += "  input " + input.strName.toStdString() + " value " + input.strValue.toStdString() + " format "
                + input.strFormat.toStdString() + " title " + input.strTitle.toStdString() + " max "
                + std::to_string(input.nMaxLength) + " password " + std::to_string(input.bPassword) + " emptyok "
                + std::to_string(input.bEmptyOk) + std::to_string(input.bEmptyRefused) + "\n";
        // Each select prints its name and value, then its iname and ivalue, its multiple flag, and
        // every option with its onpick target and task.
        for (const SWmlSelect& select : card.m_selects) {
            str += "  select " + select.strName.toStdString() + "=" + select.strValue.toStdString() + " "
                + select.strIName.toStdString() + "=" + select.strIValue.toStdString() + " multiple "
                + std::to_string(select.bMultiple) + ":";
            for (const SWmlOption& option : select.options)
                str += " (" + option.strValue.toStdString() + " '" + option.strLabel.toStdString() + "' "
                    + option.strOnPick.toStdString() + " " + Task(option.onPick) + ")";
            str += "\n";
        }
    }
    return str;
}

// The card shown for a document: title, paragraphs as plain text, links and soft keys.
std::string Shown(const CWmlDocument::SResult& result)
{
    // A null deck means the document was refused, so the reader's error text stands in for the
    // card.
    if (!result.pDeck)
        return "refused: " + result.strError.toStdString();
    // Service Indication and Service Loading produce a single card, so only the first card is
    // described.
    const CWmlCard& card = result.pDeck->Cards().at(0);
    std::string str = card.m_strTitle.toStdString();
    for (const SWmlParagraph& paragraph : card.m_paragraphs)
        for (const SWmlPiece& piece : paragraph.pieces)
            str += " | " + piece.strHtml.toStdString();
    for (const SWmlLink& link : card.m_links)
        str += " -> " + link.task.strHref.toStdString();
    // Soft keys print as [label: address], which is how the Service Loading cases check their Open
    // key.
    for (const SWmlDo& d : card.m_dos)
        str += " [" + d.strLabel.toStdString() + ": " + d.task.strHref.toStdString() + "]";
    return str;
}

// The DOCTYPE is put in front of the text so that the same bytes, compiled, carry the public
// identifier of a Service Indication.
const QByteArray kSiDoctype =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE si PUBLIC \"-//WAPFORUM//DTD SI 1.0//EN\" "
    "\"http://www.wapforum.org/DTD/si.dtd\">\n";
const QByteArray kSlDoctype =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE sl PUBLIC \"-//WAPFORUM//DTD SL 1.0//EN\" "
    "\"http://www.wapforum.org/DTD/sl.dtd\">\n";

// For example, "1.2" gives the public identifier "-//WAPFORUM//DTD WML 1.2//EN" and a system
// identifier ending in wml_1_2.dtd, the dot replaced by an underscore.
QByteArray WmlDoctype(const char* pszVersion)
{
    return QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML ") + pszVersion
        + "//EN\" \"http://www.wapforum.org/DTD/wml_" + QByteArray(pszVersion).replace('.', '_') + ".dtd\">\n";
}

// 10:30 UTC is 16:00 in India, which has no daylight saving time.
const QTimeZone kIndia("Asia/Kolkata");
// The reading time is noon UTC. The "expired" case expires at 11:59:59 UTC, one second before it,
// while the first case expires later and stays valid.
const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC);

} // namespace

// Each WML version is compiled three ways and read through two content kinds, so 4 × 3 × 2 = 24
// decoded decks must each describe exactly like the deck parsed from text.
TEST(WmlBinaryDocumentTest, ABinaryDeckReadsExactlyAsItsTextForm)
{
    // The deck exercises template dos and events, newcontext, timers, variables with escaping,
    // character and entity references, links, anchors, images, inputs, selects with onpick, pre,
    // postfields, setvars and an escaped dollar in an address.
    const QByteArray cards = R"X(<template><do type="options" label="Home" name="home"><go href="/"/></do>
  <onevent type="onenterbackward"><refresh/></onevent></template>
<card id="form" title="Search $(who)" newcontext="true">
  <onevent type="onenterforward"><refresh><setvar name="who" value="you"/></refresh></onevent>
  <timer name="t" value="50"/>
  <p align="center">Hello <b>$(who:e)</b>,&#160;<i>welcome</i> &amp; more<br/>
    <a href="#list" accesskey="1">List</a> <img src="logo.png" alt="Logo" width="20" height="10"/></p>
  <p mode="nowrap">Query: <input name="q" format="*M" maxlength="12" title="Query" emptyok="false"/>
    <select name="s" iname="i" ivalue="2" multiple="true">
      <option value="a" onpick="#list">Alpha</option><option value="b">Beta</option></select></p>
  <pre>  two  spaces</pre>
  <do type="accept" label="Send"><go href="http://example.com/s?x=$(q:e)" method="post" sendreferer="true">
    <postfield name="q" value="$(q)"/><postfield name="s" value="$(s)"/></go></do>
  <do type="prev" label="Back" name="home"><prev><setvar name="q" value=""/></prev></do>
</card>
<card id="list" title="List"><onevent type="ontimer"><go href="#form"/></onevent>
  <p><anchor>Again<go href="#form"/></anchor> <a href="http://example.com/$$5">Five</a></p></card>)X";
    for (const char* pszVersion : {"1.0", "1.1", "1.2", "1.3"}) {
        // The access element in the head is added here so that the access line of Describe is
        // checked too.
        const QByteArray text = WmlDoctype(pszVersion) + "<wml><head><access domain=\"example.com\" path=\"/wap\"/>"
                                                         "</head>" + cards + "</wml>";
        CWmlDeck expected;
        // The text form, parsed directly, is the reference every binary form must match.
        ASSERT_TRUE(expected.Load(text)) << expected.ErrorText().toStdString();
        // Requiring two cards keeps the comparison from passing on two decks that are both empty.
        ASSERT_EQ(expected.Cards().size(), 2);
        // As the tool writes it by default (WBXML 1.3), without a string table, and as WBXML 1.1.
        for (const QStringList& options : {QStringList(), QStringList{"-n"}, QStringList{"-v", "1.1"}}) {
            const QByteArray binary = CompileWbxml(text, options);
            ASSERT_FALSE(binary.isEmpty());
            // The generic Binary kind has to find the document type from the header alone, while
            // BinaryDeck states it; both must give the same deck.
            for (CWmlContent::EKind eKind : {CWmlContent::BinaryDeck, CWmlContent::Binary}) {
                const CWmlDocument::SResult result = CWmlDocument::Read(eKind, binary);
                ASSERT_TRUE(result.pDeck) << pszVersion << " " << options.join(' ').toStdString() << ": "
                                          << result.strError.toStdString();
                // The message names the version and options, so a failure points at the one
                // compilation that differs.
                EXPECT_EQ(Describe(*result.pDeck), Describe(expected)) << pszVersion << " " << options.join(' ').toStdString();
            }
        }
    }
}

TEST(WmlBinaryDocumentTest, AServiceIndicationIsACardWithItsMessageTimeAndLink)
{
    // Each case holds what goes inside the si element and the card expected from it.
    const struct {
        const char* pszCase;
        QByteArray indication; // inside <si>
        // This is the whole Shown string: title, pieces, then links after "->". The dollar case
        // expects every $ doubled, so $(price) is shown literally rather than replaced by a
        // variable, and the href shows the doubled form too.
        const char* pszShown;
    } cases[] = {
        {"created and expiring later",
         R"X(<indication href="http://news.example/today.wml" si-id="n1" created="2026-12-13T10:30:00Z" si-expires="2026-12-14T00:00:00Z">Rain &amp; wind today</indication>)X",
         "Service message | Rain &amp; wind today | Sent 2026-12-13 16:00 | Expires 2026-12-14 05:30 | "
         "<a href=\"vvlink:0\">http://news.example/today.wml</a> -> http://news.example/today.wml"},
        {"no times", R"X(<indication href="https://news.example/a?b=1&amp;c=2">Read</indication>)X",
         "Service message | Read | <a href=\"vvlink:0\">https://news.example/a?b=1&amp;c=2</a> -> "
         "https://news.example/a?b=1&c=2"},
        {"expired", R"X(<indication href="http://news.example/old.wml" created="2026-12-01T08:00:00Z" si-expires="2026-12-13T11:59:59Z">Old news</indication>)X",
         "Service message | Old news | Sent 2026-12-01 13:30 | This message has expired."},
        {"withdrawn", R"X(<indication href="http://news.example/x.wml" si-id="n1" action="delete"/>)X",
         "Service message | (The message has no text.) | The sender has withdrawn this message."},
        {"dollars stay text", R"X(<indication href="http://shop.example/$5" action="signal-high">Only $(price) $5</indication>)X",
         "Service message | Only $$(price) $$5 | <a href=\"vvlink:0\">http://shop.example/$$5</a> -> http://shop.example/$$5"},
        {"a scheme not opened", R"X(<indication href="tel:12345">Call us</indication>)X",
         "Service message | Call us | Its link is not opened: This browser opens only http and https addresses, "
         "not &quot;tel:&quot;."},
        {"no link", R"X(<indication>Just text</indication>)X", "Service message | Just text"},
    };
    // Each case is read three times, as text, as a binary Service Indication and as generic
    // binary, and all three must show the same card.
    for (const auto& c : cases) {
        const QByteArray xml = kSiDoctype + "<si>" + c.indication + "</si>";
        // The time zone turns 10:30 UTC into 16:00 and 00:00 UTC into 05:30 for the Sent and
        // Expires lines, while kNow decides whether the message has expired.
        EXPECT_EQ(Shown(CWmlDocument::Read(CWmlContent::Indication, xml, kNow, kIndia)), c.pszShown) << c.pszCase;
        const QByteArray binary = CompileWbxml(xml);
        ASSERT_FALSE(binary.isEmpty()) << c.pszCase;
        EXPECT_EQ(Shown(CWmlDocument::Read(CWmlContent::BinaryIndication, binary, kNow, kIndia)), c.pszShown)
            << c.pszCase;
        EXPECT_EQ(Shown(CWmlDocument::Read(CWmlContent::Binary, binary, kNow, kIndia)), c.pszShown) << c.pszCase;
    }

    // The link is the user's to follow: the card itself fetches nothing.
    const CWmlDocument::SResult si = CWmlDocument::Read(
        CWmlContent::Indication, "<si><indication href=\"http://news.example/today.wml\">x</indication></si>", kNow);
    CWmlBrowser browser;
    // Opening only shows the card; the outcome is ShowCard and not Fetch.
    EXPECT_EQ(browser.Open(si.pDeck, QUrl("file:///tmp/push.wml")).eKind, SWmlOutcome::ShowCard);
    // Link 0 is the one written as vvlink:0 in the card's HTML; following it is the first time a
    // fetch is asked for.
    const SWmlOutcome follow = browser.FollowLink(0);
    EXPECT_EQ(follow.eKind, SWmlOutcome::Fetch);
    EXPECT_EQ(follow.fetch.url, QUrl("http://news.example/today.wml"));
}

// Every case must come out the same from text and from its compiled binary, and only a link with
// http or https and a complete address offers the Open key.
TEST(WmlBinaryDocumentTest, AServiceLoadingAsksBeforeLoadingAndOnlyHttpAndHttps)
{
    const struct {
        const char* pszSl;
        const char* pszShown; // after the title and "The sender asks to open this page:"
    } cases[] = {
        {R"X(<sl href="http://ads.example/offer.wml"/>)X",
         "http://ads.example/offer.wml | <a href=\"vvlink:0\">Open this page</a> -> http://ads.example/offer.wml "
         "[Open: http://ads.example/offer.wml]"},
        {R"X(<sl href="https://ads.example/offer.wml" action="execute-high"/>)X",
         "https://ads.example/offer.wml | <a href=\"vvlink:0\">Open this page</a> -> https://ads.example/offer.wml "
         "[Open: https://ads.example/offer.wml]"},
        {R"X(<sl href="http://ads.example/offer.wml" action="cache"/>)X",
         "http://ads.example/offer.wml | It asks to load the page into the cache without showing it, which is not "
         "supported; it is not loaded."},
        {R"X(<sl href="ftp://files.example/a.wml"/>)X",
         "ftp://files.example/a.wml | It is not opened: This browser opens only http and https addresses, not "
         "&quot;ftp:&quot;."},
        {R"X(<sl href="file:///etc/passwd"/>)X",
         "file:///etc/passwd | It is not opened: This browser opens only http and https addresses, not "
         "&quot;file:&quot;."},
        {R"X(<sl href="javascript:alert(1)"/>)X",
         "javascript:alert(1) | It is not opened: This browser opens only http and https addresses, not "
         "&quot;javascript:&quot;."},
        {R"X(<sl href="offer.wml"/>)X",
         "offer.wml | It is not opened: &quot;offer.wml&quot; is not a complete address."},
    };
    for (const auto& c : cases) {
        // Every case begins with the same title and request line, so the table holds only what
        // follows them.
        const std::string expected = std::string("Page to load | The sender asks to open this page: | ") + c.pszShown;
        const QByteArray xml = kSlDoctype + c.pszSl;
        // No time or time zone is passed, since a Service Loading carries no times.
        EXPECT_EQ(Shown(CWmlDocument::Read(CWmlContent::Loading, xml)), expected) << c.pszSl;
        const QByteArray binary = CompileWbxml(xml);
        ASSERT_FALSE(binary.isEmpty()) << c.pszSl;
        EXPECT_EQ(Shown(CWmlDocument::Read(CWmlContent::BinaryLoading, binary)), expected) << c.pszSl;
    }

    // Shown, nothing fetched; the user's Open fetches.
    const CWmlDocument::SResult sl =
        CWmlDocument::Read(CWmlContent::Loading, kSlDoctype + R"X(<sl href="http://ads.example/offer.wml"/>)X");
    CWmlBrowser browser;
    EXPECT_EQ(browser.Open(sl.pDeck, QUrl("file:///tmp/push.wml")).eKind, SWmlOutcome::ShowCard);
    // The first do of card 0 is the Open soft key; running its task, not opening the card, asks
    // for the fetch.
    const SWmlOutcome open = browser.Run(sl.pDeck->DosOf(0).at(0).task);
    EXPECT_EQ(open.eKind, SWmlOutcome::Fetch);
    EXPECT_EQ(open.fetch.url, QUrl("http://ads.example/offer.wml"));
}

TEST(WmlBinaryDocumentTest, DamagedUnknownAndHostileBinaryDocumentsAreRefused)
{
    // This compiled deck supplies the truncated case, cut by three bytes, and the case with one
    // end too many.
    const QByteArray deck = CompileWbxml(WmlDoctype("1.1") + "<wml><card title=\"T\"><p>Some text here</p></card></wml>");
    ASSERT_FALSE(deck.isEmpty());
    // This compiled indication supplies the type-mismatch cases, once sent as a deck and once as a
    // Service Loading.
    const QByteArray si = CompileWbxml(kSiDoctype + "<si><indication href=\"http://a.example/\">x</indication></si>");
    ASSERT_FALSE(si.isEmpty());

    // A string table of 30 000 bytes (its length 0x81 0xEA 0x30) referred to 1000 times.
    QByteArray bomb("\x03\x04\x6A\x81\xEA\x30", 6);
    // 29 999 letters and a terminating NUL make 30 000 bytes, the declared length, so the table
    // holds one string of 29 999 characters.
    bomb += QByteArray(29999, 'A') + '\0';
    bomb += "\x7F\x67\x60"; // <wml><card><p>
    // Each reference expands to the whole string, so 1000 of them decode to 29 999 000 characters,
    // more than the 16 777 216 bytes of 16 MiB.
    for (int i = 0; i < 1000; ++i)
        bomb += QByteArray("\x83\x00", 2);
    // Three ends close p, card and wml, so the size limit is the only reason left to refuse it.
    bomb += "\x01\x01\x01";

    // Using the bytes labelled above, wml and card plus 199 p elements make 201 open elements,
    // closed by 201 ends.
    const QByteArray nested201 = QByteArray("\x03\x04\x6A\x00\x7F\x67", 6) + QByteArray(199, '\x60')
        + QByteArray(201, '\x01');
    // 1 + 1 + 198 = 200 open elements, exactly at the limit, and that case must decode. nestedDeep
    // opens 1 + 200 000 elements and must be refused by the same limit.
    const QByteArray nested200 = QByteArray("\x03\x04\x6A\x00\x7F\x67", 6) + QByteArray(198, '\x60')
        + QByteArray(200, '\x01');
    // Deep enough to overflow the library's stack, were it given to it.
    const QByteArray nestedDeep = QByteArray("\x03\x04\x6A\x00\x7F", 5) + QByteArray(200000, '\x60')
        + QByteArray(200001, '\x01');

    // Each case holds the bytes, the type they were sent as, and the exact reason expected.
    // Unknown is used where the bytes alone decide. "200 levels" and the last case must decode,
    // and the string-table case carries 65 537 bytes, one more than 64 KiB.
    const struct {
        const char* pszCase;
        QByteArray bytes;
        // This is the type the bytes were sent as. Unknown leaves the header to decide, and the
        // last case shows that a header with public identifier 1 defers to this value.
        CWbxmlDocument::EType eExpected;
        const char* pszWhy; // empty: decodes
    } cases[] = {
        {"empty", QByteArray(), CWbxmlDocument::Unknown,
         "The binary document is damaged: its version is not one of WBXML 1.0 to 1.3."},
        {"version 1.4", QByteArray("\x04\x04\x6A\x00\x7F\x01", 6), CWbxmlDocument::Unknown,
         "The binary document is damaged: its version is not one of WBXML 1.0 to 1.3."},
        {"header cut", QByteArray("\x03\x04", 2), CWbxmlDocument::Unknown,
         "The binary document is damaged: its header ends early."},
        {"public identifier without end", QByteArray("\x03\x84\x84\x84", 4), CWbxmlDocument::Unknown,
         "The binary document is damaged: its header ends early."},
        {"string table cut", QByteArray("\x03\x04\x6A\x10" "abc", 7), CWbxmlDocument::Unknown,
         "The binary document is damaged: its string table is cut short."},
        {"string table too large", QByteArray("\x03\x04\x6A\x84\x80\x01", 6) + QByteArray(65537, 'x'),
         CWbxmlDocument::Unknown, "The binary document's string table is larger than 64 KiB."},
        {"identifier past the table", QByteArray("\x03\x00\x05\x6A\x02" "a\0\x7F\x01", 9), CWbxmlDocument::Unknown,
         "The binary document is damaged: its public identifier is not in its string table."},
        {"unknown identifier", QByteArray("\x03\x0B\x6A\x00\x45\x01", 6), CWbxmlDocument::Unknown,
         "This is a binary document of public identifier 11, which this browser does not show."},
        {"unknown identifier by name", QByteArray("\x03\x00\x00\x6A\x1E-//SYNCML//DTD SyncML 1.1//EN\0\x6D\x01", 37),
         CWbxmlDocument::Unknown,
         "This is a binary document of public identifier \"-//SYNCML//DTD SyncML 1.1//EN\", which this browser does "
         "not show."},
        {"deck truncated", deck.left(deck.size() - 3), CWbxmlDocument::Unknown,
         "The binary document is damaged: it ends in the middle."},
        {"string reference past the table", QByteArray("\x03\x04\x6A\x00\x7F\x67\x60\x83\x05\x01\x01\x01", 12),
         CWbxmlDocument::Unknown, "The binary document is damaged: it refers past its string table."},
        {"a character beyond Unicode", QByteArray("\x03\x04\x6A\x00\x7F\x67\x60\x02\x8F\xFF\xFF\xFF\x7F\x01\x01\x01", 16),
         CWbxmlDocument::Unknown, "The binary document is damaged: it names a character that does not exist."},
        // Found by the fuzzer: an entity the walk reads as a string's bytes.
        {"a character beyond Unicode inside what looks like a string",
         QByteArray::fromBase64("AwRqBSQoeCkAf+dVA2EANgNIaSAAgwAnAfM+AXa+IQN4AE0AAQAAAAAAAANsbG8gAGQDd29ybAEC/////zoAAQMgAHCDACYh"
                                "ISEhISEhISEhISEhISEhISEhISEhISEhISEhIQMxAAEAAAAAAAADbGxvIABkA3dvcmz/////OgABAyAAgwAmISEhISEh"
                                "ISEhISEhISEhISEhISEhISEhISEhISEhISEhISEhAAEBAQHnVQNiAAFgA0J4AAEBAQ=="),
         CWbxmlDocument::Unknown, "The binary document is damaged: it names a character that does not exist."},
        {"an end too many", deck + '\x01', CWbxmlDocument::Unknown,
         "The binary document is damaged: an element ends that never began."},
        {"no element", QByteArray("\x03\x04\x6A\x00", 4), CWbxmlDocument::Unknown,
         "The binary document is damaged: it holds no element."},
        {"sent as a deck, is an indication", si, CWbxmlDocument::Wml,
         "The document was sent as a WML deck but its header says it is a Service Indication."},
        {"string references that grow", bomb, CWbxmlDocument::Unknown,
         "The binary document would grow beyond 16 MiB when decoded."},
        {"201 levels", nested201, CWbxmlDocument::Unknown, "The document nests its elements deeper than 200 levels."},
        {"200 000 levels", nestedDeep, CWbxmlDocument::Unknown,
         "The document nests its elements deeper than 200 levels."},
        {"200 levels", nested200, CWbxmlDocument::Unknown, ""},
        // Public identifier 1, "unknown": the type it was sent as decides.
        {"no identifier, sent as an indication",
         QByteArray("\x03\x01\x6A\x00\x45\xC6\x0C\x03" "a.example/\0\x01\x01\x01", 22), CWbxmlDocument::Indication, ""},
    };
    // Every case goes through ToXml directly, apart from any reader, so the exact wording of each
    // reason is checked.
    for (const auto& c : cases) {
        QString strWhy;
        const QByteArray xml = CWbxmlDocument::ToXml(c.bytes, c.eExpected, &strWhy);
        EXPECT_EQ(strWhy.toStdString(), c.pszWhy) << c.pszCase;
        // The XML is empty exactly when a reason is given, so a refusal never comes with partial
        // output and a decoded document never comes with a reason.
        EXPECT_EQ(xml.isEmpty(), *c.pszWhy != '\0') << c.pszCase;
    }

    // The reason reaches the reader; an unknown identifier through a generic type too.
    EXPECT_EQ(Shown(CWmlDocument::Read(CWmlContent::Binary, QByteArray("\x03\x0B\x6A\x00\x45\x01", 6))),
              "refused: This is a binary document of public identifier 11, which this browser does not show.");
    // The mismatch text names the type the bytes were sent as, so here it says Service Loading
    // where the ToXml case said WML deck.
    EXPECT_EQ(Shown(CWmlDocument::Read(CWmlContent::BinaryLoading, si)),
              "refused: The document was sent as a Service Loading but its header says it is a Service Indication.");
    // The mismatch is caught for text too: a Service Loading read as a Service Indication is
    // refused with its own wording.
    EXPECT_EQ(Shown(CWmlDocument::Read(CWmlContent::Indication, kSlDoctype + "<sl href=\"http://a.example/\"/>")),
              "refused: The document was sent as a Service Indication but is a Service Loading.");
    // Entity declarations in the internal subset are refused outright rather than expanded, even
    // one as small as four letters.
    EXPECT_EQ(Shown(CWmlDocument::Read(CWmlContent::Indication,
                                       "<!DOCTYPE si [<!ENTITY a \"aaaa\">]><si><indication>&a;</indication></si>")),
              "refused: The message declares entities, which are not read.");
}
