// Reading WML decks into cards: text, links, entities, encodings, errors.
#include "WmlDeck.h"

#include <gtest/gtest.h>

namespace {

// Wraps the given cards in an XML declaration and a <wml> root, so each case writes only its
// cards.
QByteArray Deck(const QByteArray& cards)
{
    return "<?xml version=\"1.0\"?>\n<wml>\n" + cards + "\n</wml>\n";
}

// The first paragraph of the first card, or a note saying why there is none.
QString FirstParagraph(const QByteArray& bytes)
{
    CWmlDeck deck;
    // A failed load returns the parser's message, so a mismatch in EXPECT_EQ shows why the deck
    // was refused.
    if (!deck.Load(bytes))
        return QStringLiteral("error: ") + deck.ErrorText();
    if (deck.Cards().isEmpty() || deck.Cards().first().TextParagraphs().isEmpty())
        return QStringLiteral("(none)");
    return deck.Cards().first().TextParagraphs().first();
}

} // namespace

TEST(WmlViewerDeckTest, CardsTextAndLinks)
{
    CWmlDeck deck;
    ASSERT_TRUE(deck.Load(Deck(R"(<card id="main" title=" News  of the day ">
  <p>Hello   <b>bold</b> and <i>it</i>,<br/>
     <em>em</em> <strong>strong</strong> <u>u</u> <big>B</big> <small>s</small></p>
  <p><a href="#more">Read more</a> | <anchor>Home<go href="http://example.com/"/></anchor>
     <anchor><prev/></anchor></p>
  <do type="accept" label="Next"><go href="#more"/></do>
</card>
<card id="more" title="More"><p>Second card.</p></card>)")))
        << deck.ErrorText().toStdString();

    ASSERT_EQ(deck.Cards().size(), 2);
    const CWmlCard& card = deck.Cards()[0];
    EXPECT_EQ(card.m_strId, "main");
    // The title is trimmed and inner runs of spaces collapse: " News  of the day " becomes "News
    // of the day".
    EXPECT_EQ(card.m_strTitle, "News of the day");
    const QStringList paragraphs = card.TextParagraphs();
    ASSERT_EQ(paragraphs.size(), 2);
    // em becomes i and strong becomes b, while u, big and small stay; <br/> becomes <br>; "Hello
    // " shrinks to one space, and the newline and indent after the break vanish.
    EXPECT_EQ(paragraphs[0],
              "Hello <b>bold</b> and <i>it</i>,<br><i>em</i> <b>strong</b> <u>u</u> <big>B</big> <small>s</small>");
    // Each link is written as an <a> whose href is vvlink: plus its index in m_links, so a click
    // maps back to its entry; the textless <prev/> anchor gives an empty <a>.
    EXPECT_EQ(paragraphs[1], "<a href=\"vvlink:0\">Read more</a> | <a href=\"vvlink:1\">Home</a> "
                                        "<a href=\"vvlink:2\"></a>");

    ASSERT_EQ(card.m_links.size(), 3);
    EXPECT_EQ(card.m_links[0].strLabel, "Read more");
    EXPECT_EQ(card.m_links[0].task.strHref, "#more");
    EXPECT_EQ(card.m_links[1].strLabel, "Home");
    EXPECT_EQ(card.m_links[1].task.strHref, "http://example.com/");
    EXPECT_EQ(card.m_links[2].task.eType, EWmlTask::Prev);
    // The text shows nothing for the prev anchor, but its entry in m_links gets the label "Back".
    EXPECT_EQ(card.m_links[2].strLabel, "Back");
    ASSERT_EQ(card.m_dos.size(), 1);
    EXPECT_EQ(card.m_dos[0].strLabel, "Next");
    EXPECT_EQ(card.m_dos[0].strType, "accept");
    EXPECT_EQ(card.m_dos[0].task.strHref, "#more");

    // Only a bare "#id" resolves to a card index; a fragment on a full URL, an unknown id and an
    // empty id all give -1.
    EXPECT_EQ(deck.CardForHref("#more"), 1);
    EXPECT_EQ(deck.CardForHref("#main"), 0);
    EXPECT_EQ(deck.CardForHref("#missing"), -1);
    EXPECT_EQ(deck.CardForHref("http://example.com/#more"), -1);
    EXPECT_EQ(deck.CardForHref("#"), -1);
    EXPECT_EQ(deck.Cards()[1].TextParagraphs(), QStringList{"Second card."});
}

TEST(WmlViewerDeckTest, TextOutsideParagraphsAndSkippedParts)
{
    // Head, template, timers and inputs are not text; images show their alt
    // text; table cells stay apart.
    CWmlDeck deck;
    ASSERT_TRUE(deck.Load(Deck(R"(<head><meta name="x" content="y"/></head>
<template><do type="prev"><prev/></do></template>
<card><onevent type="onenterforward"><go href="#x"/></onevent><timer value="10"/>
  Loose text <img src="a.wbmp" alt="[logo]"/>
  <p>Name: <input name="n"/></p>
  <p><table columns="2"><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table></p>
</card>)")));
    ASSERT_EQ(deck.Cards().size(), 1);
    const CWmlCard& card = deck.Cards()[0];
    // Loose text before the first p makes its own paragraph with the image's alt text inline. The
    // input adds nothing, and the space after "Name:" is dropped. Table cells are joined by spaces
    // and rows by <br>.
    EXPECT_EQ(card.TextParagraphs(), (QStringList{"Loose text [logo]", "Name:", "a b<br>c d"}));
    // Neither the card's onevent go nor the template's prev do yields a link.
    EXPECT_TRUE(card.m_links.isEmpty());
}

TEST(WmlViewerDeckTest, EntitiesAndEncodings)
{
    // &amp; and &lt; stay escaped because paragraphs are rich text, while numeric references
    // become characters. &nbsp; and &shy; are known without a DTD. Bytes that are not valid UTF-8
    // are read as Windows-1252, so 0x80 gives €. NULs after the closing tag are ignored.
    const struct {
        const char* pszCase;
        QByteArray bytes;
        QString strExpected;
    } cases[] = {
        {"predefined and character references", Deck("<card><p>Fish &amp; Chips &lt;3 &#233;&#x20AC;</p></card>"),
         QString::fromUtf8("Fish &amp; Chips &lt;3 é€")},
        {"WML's own entities without the DTD", Deck("<card><p>a&nbsp;b&shy;c</p></card>"),
         QString::fromUtf8("a\u00A0b\u00ADc")},
        {"WML's own entities with the DOCTYPE",
         "<?xml version=\"1.0\"?><!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
         "\"http://www.wapforum.org/DTD/wml_1.1.xml\"><wml><card><p>a&nbsp;b</p></card></wml>",
         QString::fromUtf8("a\u00A0b")},
        {"UTF-8 without a declaration", "<wml><card><p>caf\xC3\xA9 \xE2\x82\xAC</p></card></wml>",
         QString::fromUtf8("café €")},
        {"not UTF-8, no declaration: Windows-1252", "<wml><card><p>caf\xE9 \x80 \x93q\x94</p></card></wml>",
         QString::fromUtf8("café € “q”")},
        {"declared Windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><wml><card><p>\x80</p></card></wml>",
         QString::fromUtf8("€")},
        {"declared ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?><wml><card><p>\xE9</p></card></wml>",
         QString::fromUtf8("é")},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF<wml><card><p>\xC3\xA9</p></card></wml>",
         QString::fromUtf8("é")},
        {"padding NULs after the deck", Deck("<card><p>ok</p></card>") + QByteArray(5, '\0'), "ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstParagraph(c.bytes), c.strExpected) << c.pszCase;
}

TEST(WmlViewerDeckTest, MalformedInputReportsWhere)
{
    const struct {
        const char* pszCase;
        QByteArray bytes;
        qint64 nLine;
    } cases[] = {
        {"mismatched end tag", "<?xml version=\"1.0\"?>\n<wml>\n<card><p>text</b></p></card>\n</wml>", 3},
        {"NUL inside the text", QByteArray("<wml>\n<card><p>a\0b</p></card>\n</wml>", 36), 2},
        {"undeclared entity", "<wml>\n<card>\n<p>&bogus;</p></card></wml>", 3},
        {"not a deck", "<html>\n<body/></html>", 1},
        {"cut off", "<wml>\n<card><p>open", 2},
        {"empty", "", 1},
    };
    for (const auto& c : cases) {
        CWmlDeck deck;
        EXPECT_FALSE(deck.Load(c.bytes)) << c.pszCase;
        EXPECT_FALSE(deck.ErrorText().isEmpty()) << c.pszCase;
        EXPECT_EQ(deck.ErrorLine(), c.nLine) << c.pszCase << ": " << deck.ErrorText().toStdString();
        // A failed load leaves no cards behind.
        EXPECT_TRUE(deck.Cards().isEmpty()) << c.pszCase;
    }

    CWmlDeck deck;
    ASSERT_FALSE(deck.Load(QByteArray("<wml>\n<card><p>a\0b</p></card>\n</wml>", 36)));
    EXPECT_EQ(deck.ErrorText(), "The page contains a NUL character.");
    EXPECT_EQ(deck.ErrorColumn(), 11);
}

TEST(WmlViewerDeckTest, HostileDocumentsStayHarmless)
{
    // An external entity is never fetched or read.
    CWmlDeck external;
    // Whether Load succeeds is not checked here, only that no paragraph holds the file's contents.
    external.Load("<?xml version=\"1.0\"?><!DOCTYPE wml [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                  "<wml><card><p>[&x;]</p></card></wml>");
    for (const CWmlCard& card : external.Cards())
        for (const QString& str : card.TextParagraphs())
            EXPECT_FALSE(str.contains("root:")) << str.toStdString();

    // Exponential entity expansion is refused.
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE wml [<!ENTITY a \"aaaaaaaaaa\">";
    // "a" is 10 characters and each of b to k holds ten references to the letter before, so each
    // step multiplies by ten and &k; would expand to 10^11 characters.
    for (char ch = 'b'; ch <= 'k'; ++ch)
        bomb += QByteArray("<!ENTITY ") + ch + " \"" + QByteArray(10, '&').replace("&", QByteArray("&") + char(ch - 1) + ";") + "\">";
    bomb += "]><wml><card><p>&k;</p></card></wml>";
    CWmlDeck expanded;
    EXPECT_FALSE(expanded.Load(bomb));

    // Deep nesting is an error, not a crash, wherever the reader descends.
    for (const char* pszAround : {"<p>%</p>", "<p><a href=\"#x\">%</a></p>", "<p><anchor><go href=\"#x\"/>%</anchor></p>",
                                  "<p><select><option>%</option></select></p>",
                                  "<p><select><optgroup><option>%</option></optgroup></select></p>", "<p><i>%</i></p>"}) {
        const QByteArray around(pszAround);
        // The wrapper is split at '%', and 100000 nested <b> elements go between its halves, e.g.
        // "<p><i>" + deep b's + "</i></p>".
        const QByteArray deep = "<wml><card>" + around.left(around.indexOf('%')) + QByteArray("<b>").repeated(100000) + "x"
            + QByteArray("</b>").repeated(100000) + around.mid(around.indexOf('%') + 1) + "</card></wml>";
        CWmlDeck nested;
        EXPECT_FALSE(nested.Load(deep)) << pszAround;
        EXPECT_EQ(nested.ErrorText(), "The elements are nested too deeply.") << pszAround;
    }
    // Nesting up to the limit is read.
    const int nFits = CWmlDeck::MAX_DEPTH - 3; // p, a and the innermost b
    CWmlDeck fits;
    // One level fewer than the limit still loads and keeps its text.
    EXPECT_TRUE(fits.Load("<wml><card><p><a href=\"#x\">" + QByteArray("<i>").repeated(nFits) + "<b>x</b>"
                          + QByteArray("</i>").repeated(nFits) + "</a></p></card></wml>"))
        << fits.ErrorText().toStdString();
}

TEST(WmlViewerDeckTest, ParagraphLayoutLinksAndOptionsAsRealDecksUseThem)
{
    CWmlDeck deck;
    ASSERT_TRUE(deck.Load(Deck(R"X(<head><access domain="example.com" path="/wap"/></head>
<card>
  <p align="center" mode="nowrap">Centred</p>
  <p>Keeps the mode before</p>
  <p align="right" mode="wrap">Right</p>
  <pre>  two  spaces
next &amp; line</pre>
  <p><a href="#x" accesskey="1">Top <b>news</b> <img src="logo.png" alt="[logo]" width="40" height="20%"/> today</a>
     <anchor accesskey="23"><go href="post" method="post" sendreferer="true"/>Send</anchor></p>
  <p><select name="s"><option value="a" onpick="#a">Plain <b>bold</b></option>
    <option value="b">Event<onevent type="onpick"><go href="#b"/></onevent></option></select></p>
</card>)X")))
        << deck.ErrorText().toStdString();
    const CWmlCard& card = deck.Cards().at(0);
    // Each paragraph's alignment, wrap mode and pre as one line.
    QStringList layout;
    // "LCR".at(eAlign) reads eAlign 0, 1 and 2 as left, centre and right.
    for (const SWmlParagraph& paragraph : card.m_paragraphs)
        layout << QStringLiteral("%1 %2%3").arg(QString("LCR").at(paragraph.eAlign))
                      .arg(paragraph.bWrap ? "wrap" : "nowrap", paragraph.bPre ? " pre" : "");
    // A p without mode keeps the mode before it, so the second is nowrap; after "wrap" the pre and
    // later paragraphs wrap. Six entries, counting the select's paragraph.
    EXPECT_EQ(layout, (QStringList{"C nowrap", "L nowrap", "R wrap", "L wrap pre", "L wrap", "L wrap"}));
    const QStringList text = card.TextParagraphs();
    ASSERT_EQ(text.size(), 5); // the select's paragraph has no text
    // In pre, every space, leading ones included, becomes &nbsp; and the line break becomes <br>.
    EXPECT_EQ(text[3], "&nbsp;&nbsp;two&nbsp;&nbsp;spaces<br>next&nbsp;&amp;&nbsp;line");
    // Formatting inside a link stays, and the link goes on after its picture.
    EXPECT_EQ(text[4].toStdString(), "<a href=\"vvlink:0\">Top <b>news</b></a> [logo]<a href=\"vvlink:0\">today</a> "
                                     "<a href=\"vvlink:1\">Send</a>");
    // The picture splits the link: pieces[0] is the text before it, pieces[1] the image, and the
    // link resumes after it with the same vvlink:0.
    const SWmlPiece& picture = card.m_paragraphs[4].pieces[1];
    ASSERT_EQ(picture.eKind, SWmlPiece::Image);
    EXPECT_EQ(picture.image.nLink, 0);
    EXPECT_EQ(picture.image.nWidth, 40);
    EXPECT_EQ(picture.image.nHeight, 0); // a percentage: the natural size
    // The link's label drops the formatting and includes the image's alt text.
    EXPECT_EQ(card.m_links[0].strLabel, "Top news [logo] today");
    EXPECT_EQ(card.m_links[0].strAccessKey, "1");
    // From accesskey="23" only the first character is kept.
    EXPECT_EQ(card.m_links[1].strAccessKey, "2");
    EXPECT_TRUE(card.m_links[1].task.bSendReferer);
    EXPECT_TRUE(card.m_links[1].task.bPost);

    const SWmlSelect& select = card.m_selects.at(0);
    // Option labels drop formatting; an onpick attribute and an onevent of type onpick both fill
    // onPick.
    EXPECT_EQ(select.options[0].strLabel, "Plain bold");
    EXPECT_EQ(select.options[0].onPick.strHref, "#a");
    EXPECT_EQ(select.options[1].strLabel, "Event");
    EXPECT_EQ(select.options[1].onPick.strHref, "#b");

    // The head's access element sets the deck's domain and path.
    EXPECT_TRUE(deck.HasAccessControl());
    EXPECT_EQ(deck.AccessDomain(), "example.com");
    EXPECT_EQ(deck.AccessPath(), "/wap");
}

TEST(WmlViewerDeckTest, MissingFileIsAnError)
{
    CWmlDeck deck;
    EXPECT_FALSE(deck.LoadFile("/nonexistent/page.wml"));
    EXPECT_FALSE(deck.ErrorText().isEmpty());
    EXPECT_EQ(deck.ErrorLine(), 0);
}

TEST(WmlViewerDeckTest, FormsTasksEventsTimersAndTheTemplate)
{
    CWmlDeck deck;
    ASSERT_TRUE(deck.Load(Deck(R"X(<template onenterbackward="#back">
  <do type="prev" label="Back"><prev/></do>
  <do type="options" name="help" label="Help"><go href="help.wml"/></do>
  <do type="options" name="home" label="Home"><go href="/"/></do>
</template>
<card id="form" title="Order $(item)" newcontext="true" ontimer="#late">
  <onevent type="onenterforward"><refresh><setvar name="seen" value="1"/></refresh></onevent>
  <timer name="t" value="50"/>
  <do type="accept" label="Send">
    <go href="order?x=1" method="post" enctype="application/x-www-form-urlencoded">
      <postfield name="who" value="$(who)"/><postfield name="size" value="$(size)"/>
      <setvar name="sent" value="yes"/>
    </go>
  </do>
  <do type="options" name="help"><noop/></do>
  <p>Name: <input name="who" value="Ann" format="*M" maxlength="12" emptyok="true" title="Your name"/>
     PIN: <input name="pin" type="password" format="4N"/></p>
  <p><select name="size" iname="isize" ivalue="2" multiple="true" title="Size">
       <option value="s">Small</option>
       <optgroup title="Big"><option value="l" onpick="#big">Large</option><option value="xl">Extra</option></optgroup>
     </select> <img src="pic.wbmp" alt="[pic]" width="10" height="8"/></p>
  <p><a href="script.wmls#main()">Run</a></p>
</card>)X")))
        << deck.ErrorText().toStdString();
    const CWmlCard& card = deck.Cards().at(0);
    EXPECT_TRUE(card.m_bNewContext);
    // The title keeps "$(item)" as written; no variable is substituted.
    EXPECT_EQ(card.m_strTitle, "Order $(item)");

    ASSERT_EQ(card.m_inputs.size(), 2);
    EXPECT_EQ(card.m_inputs[0].strName, "who");
    EXPECT_EQ(card.m_inputs[0].strValue, "Ann");
    EXPECT_EQ(card.m_inputs[0].strFormat, "*M");
    EXPECT_EQ(card.m_inputs[0].nMaxLength, 12);
    EXPECT_TRUE(card.m_inputs[0].bEmptyOk);
    EXPECT_FALSE(card.m_inputs[0].bPassword);
    EXPECT_TRUE(card.m_inputs[1].bPassword);

    ASSERT_EQ(card.m_selects.size(), 1);
    const SWmlSelect& select = card.m_selects[0];
    EXPECT_TRUE(select.bMultiple);
    EXPECT_EQ(select.strIName, "isize");
    EXPECT_EQ(select.strIValue, "2");
    ASSERT_EQ(select.options.size(), 3); // the group's options in order
    EXPECT_EQ(select.options[1].strLabel, "Large");
    EXPECT_EQ(select.options[1].strOnPick, "#big");
    EXPECT_EQ(select.options[2].strValue, "xl");

    // Paragraphs keep text, controls and the image in order.
    ASSERT_EQ(card.m_paragraphs.size(), 3);
    QStringList kinds;
    for (const SWmlPiece& piece : card.m_paragraphs[0].pieces)
        kinds << QString::number(piece.eKind);
    for (const SWmlPiece& piece : card.m_paragraphs[1].pieces)
        kinds << QString::number(piece.eKind);
    EXPECT_EQ(kinds.join(','), "0,1,0,1,2,3"); // text, input, text, input | select, image
    // No text piece sits between the select and the img, so pieces[1] is the image.
    EXPECT_EQ(card.m_paragraphs[1].pieces[1].image.strSrc, "pic.wbmp");
    EXPECT_EQ(card.m_paragraphs[1].pieces[1].image.nWidth, 10);

    // The accept key's task whole.
    ASSERT_EQ(card.m_dos.size(), 2);
    const SWmlTask& send = card.m_dos[0].task;
    EXPECT_EQ(send.eType, EWmlTask::Go);
    EXPECT_TRUE(send.bPost);
    EXPECT_EQ(send.strHref, "order?x=1");
    // Postfields keep document order, and their values stay unsubstituted.
    EXPECT_EQ(send.postfields, (WmlNameValues{{"who", "$(who)"}, {"size", "$(size)"}}));
    EXPECT_EQ(send.setvars, (WmlNameValues{{"sent", "yes"}}));

    // The card's own keys, then the template's it does not override; a noop
    // under the same name hides the template's key.
    QStringList labels;
    for (const SWmlDo& key : deck.DosOf(0))
        labels << key.strLabel;
    // "Send" is the card's; its noop "help" hides the template's Help and is not listed; "Back"
    // and "Home" come from the template.
    EXPECT_EQ(labels, (QStringList{"Send", "Back", "Home"}));

    // Events: the card's own, else the template's.
    EXPECT_EQ(deck.EventOf(0, &SWmlEvents::onEnterForward).eType, EWmlTask::Refresh);
    EXPECT_EQ(deck.EventOf(0, &SWmlEvents::onEnterForward).setvars, (WmlNameValues{{"seen", "1"}}));
    // onTimer comes from the card's ontimer attribute, and onEnterBackward from the template's
    // onenterbackward.
    EXPECT_EQ(deck.EventOf(0, &SWmlEvents::onTimer).strHref, "#late");
    EXPECT_EQ(deck.EventOf(0, &SWmlEvents::onEnterBackward).strHref, "#back");
    EXPECT_TRUE(card.m_bTimer);
    EXPECT_EQ(card.m_strTimerName, "t");
    EXPECT_EQ(card.m_strTimerValue, "50");

    // The link to a .wmls resource marks the deck as using script.
    EXPECT_TRUE(deck.UsesScript());
}
