// The browser's state without a window: variables and their conversions, the
// input format masks, and what links, tasks, events, timers and Back lead to.
#include "WmlBrowser.h"
#include "WmlContent.h"
#include "WmlFetcher.h"
#include "WmlInputFormat.h"

#include <gtest/gtest.h>

namespace {

// Parses the cards inside a wml root and returns the deck to share. A load failure is recorded as
// a test failure with the parser's error text, but the deck is still returned so the test goes on.
std::shared_ptr<const CWmlDeck> MakeDeck(const QByteArray& cards)
{
    auto pDeck = std::make_shared<CWmlDeck>();
    EXPECT_TRUE(pDeck->Load("<wml>" + cards + "</wml>")) << pDeck->ErrorText().toStdString();
    return pDeck;
}

// The state in one line: the card shown, the history's depth, the timer,
// and what the last step said or asked for.
std::string Describe(const CWmlBrowser& browser, const SWmlOutcome& outcome)
{
    // A card id of "-" means no card is shown. The depth is the number of entries in the history.
    QString str = QStringLiteral("card=%1 depth=%2").arg(browser.Card() ? browser.Card()->m_strId : QStringLiteral("-"))
                      .arg(browser.HistorySize());
    // A negative TimerTenths means no timer runs, so the timer part is left out. Card three, with
    // value 15, adds " timer=15".
    if (browser.TimerTenths() >= 0)
        str += QStringLiteral(" timer=%1").arg(browser.TimerTenths());
    switch (outcome.eKind) {
    case SWmlOutcome::Nothing: str += QStringLiteral(" nothing"); break;
    // A shown card adds nothing. So an expected string of only card and depth, such as "card=two
    // depth=2", means the step showed a card.
    case SWmlOutcome::ShowCard: break;
    case SWmlOutcome::Fetch:
        // FullyEncoded prints the address percent-encoded, so the expected URLs below show %C3%BC
        // where the value holds ü.
        str += QStringLiteral(" fetch %1 %2").arg(outcome.fetch.bPost ? "POST" : "GET",
                                                 outcome.fetch.url.toString(QUrl::FullyEncoded));
        // Only a POST prints its body, in brackets; a GET carries its fields in the URL.
        if (outcome.fetch.bPost)
            str += QStringLiteral(" [%1]").arg(QString::fromLatin1(outcome.fetch.body));
        if (outcome.fetch.referer.isValid())
            str += QStringLiteral(" referer=") + outcome.fetch.referer.toString();
        break;
    case SWmlOutcome::Message: str += QStringLiteral(" message: ") + outcome.strMessage; break;
    }
    return str.toStdString();
}

const QUrl kDeckUrl(QStringLiteral("http://news.example/wap/index.wml"));

} // namespace

TEST(WmlVariables, SubstitutionAndConversions)
{
    CWmlVariables vars;
    vars.Set("name", "Ann & Bob/ü");
    vars.Set("esc", "a%20b%2Fc");
    vars.Set("_x1", "X");
    vars.Set("1bad", "never"); // not a name: not set
    // Each case holds the text, the escaping used when a reference names none, and the expected
    // result.
    const struct {
        const char* pszText;
        EWmlEscape eDefault;
        const char* pszExpected;
    } cases[] = {
        {"$(name)", EWmlEscape::None, "Ann & Bob/ü"},
        {"$name!", EWmlEscape::None, "Ann & Bob/ü!"},
        {"$(name:escape)", EWmlEscape::None, "Ann%20%26%20Bob%2F%C3%BC"},
        {"$(name:e)", EWmlEscape::None, "Ann%20%26%20Bob%2F%C3%BC"},
        {"$(esc:unesc)", EWmlEscape::None, "a b/c"},
        {"$(esc:u)", EWmlEscape::None, "a b/c"},
        {"$(name:noesc)", EWmlEscape::Escape, "Ann & Bob/ü"},
        {"$(name:n)", EWmlEscape::Escape, "Ann & Bob/ü"},
        {"$(name)", EWmlEscape::Escape, "Ann%20%26%20Bob%2F%C3%BC"},
        {"$( _x1 )", EWmlEscape::None, "X"},
        {"[$(unset)]", EWmlEscape::None, "[]"},
        {"$$(name) costs $$5", EWmlEscape::None, "$(name) costs $5"},
        {"$(1bad) $ (x) $(", EWmlEscape::None, "$(1bad) $ (x) $("},
        {"trailing $", EWmlEscape::None, "trailing $"},
    };
    // The cases show that :escape and :e percent-encode the UTF-8 bytes, so ü becomes %C3%BC and &
    // becomes %26. :unesc and :u decode, and :noesc and :n override an Escape default. Spaces are
    // allowed inside the parentheses. $$ gives a literal $, and a reference that is no name or is
    // not closed stays as written.
    for (const auto& c : cases)
        EXPECT_EQ(vars.Substitute(QString::fromUtf8(c.pszText), c.eDefault), QString::fromUtf8(c.pszExpected)) << c.pszText;
    // The name starts with a digit, so Set refused it, and Get of an unset name gives the empty
    // text.
    EXPECT_EQ(vars.Get("1bad"), "");

    // In rich text a value is text, never markup.
    vars.Set("tag", "<b>x</b>");
    // The value's markup characters become entities while the surrounding markup is kept.
    EXPECT_EQ(vars.SubstituteHtml("<i>$(tag)</i>"), "<i>&lt;b&gt;x&lt;/b&gt;</i>");
    // The empty text unsets.
    vars.Set("tag", "");
    // Once unset, the reference gives nothing.
    EXPECT_EQ(vars.SubstituteHtml("$(tag)"), "");
}

TEST(WmlInputFormat, MasksAcceptWhatTheirRulesAllow)
{
    // Each case holds the mask, the value, whether an empty value is allowed, and whether the
    // value should fit.
    const struct {
        const char* pszFormat;
        const char* pszValue;
        bool bEmptyOk;
        bool bAccepted;
    } cases[] = {
        {"NNNN", "1234", false, true},      {"NNNN", "123", false, false},   {"NNNN", "12345", false, false},
        {"NNNN", "12a4", false, false},     {"4N", "12", false, true},       {"4N", "12345", false, false},
        {"AAA", "AB.", false, true},        {"AAA", "ABc", false, false},    {"aa", "x!", false, true},
        {"XX", "A1", false, true},          {"XX", "a1", false, false},      {"xx", "a1", false, true},
        {"xx", "A1", false, false},         {"MM", "aZ", false, true},       {"m*m", "anything at all", false, true},
        {"\\(NNN\\)", "(123)", false, true}, {"\\(NNN\\)", "[123]", false, false},
        {"NN*a", "12", false, true},        {"NN*a", "12abc", false, true},  {"NN*a", "12abC", false, false},
        {"*N", "", false, true},            {"NN", "", false, false},        {"NN", "", true, true},
        {"", "anything", false, true},      {"", "", false, true},
        // A format the rules do not allow is ignored.
        {"N*NN", "x", false, true},         {"Q", "x", false, true},         {"N\\", "1", false, true},
    };
    // The cases show the mask letters. N takes a digit. A takes an upper-case letter or
    // punctuation, a a lower-case one, X upper case or a digit, x lower case or a digit, and M
    // anything. A leading count like 4N allows up to four, and * any number. A backslash makes the
    // next character literal. An empty value fits "*N" but fits "NN" only with bEmptyOk. An
    // invalid format, such as a repeat not last, an unknown letter or a trailing backslash,
    // accepts everything.
    for (const auto& c : cases)
        EXPECT_EQ(WmlFormatAccepts(c.pszFormat, QString::fromUtf8(c.pszValue), c.bEmptyOk), c.bAccepted)
            << "format " << c.pszFormat << " value \"" << c.pszValue << "\"";
    // The count comes before a literal that follows it, so this format is invalid; in "A*a" the
    // repeat is last, so it is valid.
    EXPECT_TRUE(WmlFormatIsValid("\\(3N\\)") == false); // a repeat must be last
    EXPECT_TRUE(WmlFormatIsValid("A*a"));
}

TEST(WmlBrowser, NavigationScripts)
{
    // Links are counted over the card's a and anchor elements in order. In card one, 0 is #two, 1
    // #three, 2 #nowhere, 3 the setvar anchor, 4 refresh and 5 noop; the template's do key is no
    // link.
    const QByteArray cards = R"X(
<template><do type="prev" label="Back"><prev/></do></template>
<card id="one" title="One $(who)">
  <p><a href="#two">two</a> <a href="#three">three</a> <a href="#nowhere">x</a>
     <anchor>set<go href="#two"><setvar name="who" value="Ann"/></go></anchor>
     <anchor>self<refresh><setvar name="who" value="Bob"/></refresh></anchor>
     <anchor>idle<noop/></anchor></p>
</card>
<card id="two" onenterbackward="#back">
  <p><anchor>prev<prev><setvar name="came" value="back"/></prev></anchor></p>
</card>
<card id="three" ontimer="#two"><timer name="t" value="15"/><p>wait</p></card>
<card id="back"><p>came back</p></card>
<card id="ctx" newcontext="true"><p>fresh</p></card>
<card id="loop1" onenterforward="#loop2"/><card id="loop2" onenterforward="#loop1"/>
)X";
    // Link follows a link by index, Back presses Back, Timer lets the card's timer run out, and Go
    // runs a go task to pszHref.
    enum EStep { Link, Back, Timer, Go };
    struct SStep {
        EStep eStep;
        int nLink = 0;
        const char* pszHref = nullptr;
        // The expected Describe text after the step.
        const char* pszExpected = nullptr;
    };
    // Trace of "onenterbackward runs on Back": one(1), two(2), three(3). Back pops to two at depth
    // 2, then two's onenterbackward goes to back, pushing depth 3 again.
    const struct {
        const char* pszCase;
        // Trace of the loop case: depth 10 is card one, the user's Go to loop1, then eight
        // automatic entries alternating loop2 and loop1. The ninth is refused, so loop1 stays
        // shown.
        std::vector<SStep> steps;
    } scripts[] = {
        {"links within the deck and back",
         {{Link, 0, nullptr, "card=two depth=2"},
          {Back, 0, nullptr, "card=one depth=1"},
          {Back, 0, nullptr, "card=one depth=1 message: There is no previous card."}}},
        {"a card that is not there leaves the card shown",
         {{Link, 2, nullptr, "card=one depth=1 message: This deck has no card \"nowhere\"."}}},
        {"onenterbackward runs on Back",
         {{Link, 0, nullptr, "card=two depth=2"},
          {Go, 0, "#three", "card=three depth=3 timer=15"},
          {Back, 0, nullptr, "card=back depth=3"}}},
        {"prev leaves a card without onenterbackward",
         {{Link, 0, nullptr, "card=two depth=2"}, {Link, 0, nullptr, "card=one depth=1"}}},
        {"a timer runs its ontimer task",
         {{Link, 1, nullptr, "card=three depth=2 timer=15"}, {Timer, 0, nullptr, "card=two depth=3"}}},
        {"noop does nothing, refresh shows the card again",
         {{Link, 5, nullptr, "card=one depth=1 nothing"}, {Link, 4, nullptr, "card=one depth=1"}}},
        {"newcontext empties the history",
         {{Link, 0, nullptr, "card=two depth=2"}, {Go, 0, "#ctx", "card=ctx depth=1"}}},
        {"cards that send each other on are stopped",
         {{Go, 0, "#loop1",
           "card=loop1 depth=10 message: The cards send each other on without end; stopped here."}}},
    };
    // Each script gets a new browser on card one at depth 1, so no history or variables carry over
    // between scripts.
    for (const auto& script : scripts) {
        CWmlBrowser browser;
        // ASSERT ends the test here, since every step rests on the opened deck.
        ASSERT_EQ(Describe(browser, browser.Open(MakeDeck(cards), kDeckUrl)), "card=one depth=1");
        for (const SStep& step : script.steps) {
            SWmlOutcome outcome;
            switch (step.eStep) {
            case Link: outcome = browser.FollowLink(step.nLink); break;
            case Back: outcome = browser.Back(); break;
            case Timer: outcome = browser.TimerExpired(); break;
            case Go: {
                // Only the type and href are set; the other fields keep their defaults.
                SWmlTask task;
                task.eType = EWmlTask::Go;
                task.strHref = QString::fromLatin1(step.pszHref);
                outcome = browser.Run(task);
                break;
            }
            }
            // The script name labels which case a failing step belongs to.
            EXPECT_EQ(Describe(browser, outcome), step.pszExpected) << script.pszCase;
        }
    }
}

TEST(WmlBrowser, VariablesThroughSetvarTitlesTimersAndContexts)
{
    CWmlBrowser browser;
    browser.Open(MakeDeck(R"X(
<card id="one" title="Hello $(who)">
  <p><anchor>set<go href="#two"><setvar name="who" value="Ann"/><setvar name="was" value="$(who)"/></go></anchor>
     <anchor>prev<prev/></anchor></p>
</card>
<card id="two" title="Two"><timer name="t" value="20"/><p><anchor>x<prev><setvar name="who" value="$(who:e) B"/></prev></anchor></p></card>
<card id="ctx" newcontext="true"/>)X"),
                 kDeckUrl);
    // who is unset when the title is built, so $(who) gives nothing and only "Hello " remains.
    EXPECT_EQ(browser.Title(), "Hello ");
    // Link 0 of card one runs go #two with two setvars.
    browser.FollowLink(0);
    // Every setvar of a task sees the values from before the task.
    EXPECT_EQ(browser.Variables().Get("who"), "Ann");
    EXPECT_EQ(browser.Variables().Get("was"), "");
    // The timer's variable takes its value, and keeps one set before.
    EXPECT_EQ(browser.Variables().Get("t"), "20");
    // On card two, link 0 is prev with who="$(who:e) B". Escaping "Ann" changes nothing, so who
    // becomes "Ann B" and card one's title shows it.
    browser.FollowLink(0);
    EXPECT_EQ(browser.Title(), "Hello Ann B");
    // Setting t before entering two again makes its timer start at 7 tenths rather than 20.
    browser.Variables().Set("t", "7");
    SWmlTask go;
    go.eType = EWmlTask::Go;
    go.strHref = "#two";
    browser.Run(go);
    EXPECT_EQ(browser.TimerTenths(), 7);
    // After expiry the timer's variable reads "0".
    browser.TimerExpired();
    EXPECT_EQ(browser.Variables().Get("t"), "0");

    // ctx has newcontext, so entering it clears all variables and leaves a history of one card.
    go.strHref = "#ctx";
    browser.Run(go);
    EXPECT_TRUE(browser.Variables().IsEmpty());
    EXPECT_EQ(browser.HistorySize(), 1);
}

TEST(WmlBrowser, WhereGoLeads)
{
    // Links are indexed in order, from 0 for next.wml to 10 for the find address; the go inside an
    // anchor counts as that anchor's link.
    const QByteArray cards = R"X(<card id="c"><p>
<a href="next.wml">relative</a>
<a href="/top.wml#card2">absolute path with a card</a>
<a href="https://other.example/x.wml">another server</a>
<anchor>post<go href="reply?from=push" method="post">
  <postfield name="name" value="$(name)"/><postfield name="note" value="a&amp;b=c 100%"/></go></anchor>
<anchor>get<go href="search?lang=en"><postfield name="q" value="$(name)"/></go></anchor>
<a href="file:///etc/passwd">local file</a>
<a href="ftp://example.com/x">ftp</a>
<a href="tools.wmls#run()">script</a>
<a href="$(dest)">variable target</a>
<a href="">empty</a>
<a href="find?q=$(name)&amp;raw=$(name:n)">escaped by default in an address</a>
</p></card>)X";
    const struct {
        // Trace of the POST body. Form encoding turns the space in name into + and ü into %C3%BC,
        // and the &, = and % of note into %26, %3D and %25.
        int nLink;
        // The GET keeps its own query and appends q with &. $(dest) resolves to more.wml relative
        // to the deck's directory.
        const char* pszExpected;
    } cases[] = {
        {0, "card=c depth=1 fetch GET http://news.example/wap/next.wml"},
        {1, "card=c depth=1 fetch GET http://news.example/top.wml#card2"},
        {2, "card=c depth=1 fetch GET https://other.example/x.wml"},
        {3, "card=c depth=1 fetch POST http://news.example/wap/reply?from=push [name=Z%C3%BCrich+Sp%C3%A4t&note=a%26b%3Dc+100%25]"},
        {4, "card=c depth=1 fetch GET http://news.example/wap/search?lang=en&q=Z%C3%BCrich+Sp%C3%A4t"},
        {5, "card=c depth=1 message: This browser opens no local files but the page it was started with: file:///etc/passwd"},
        {6, "card=c depth=1 message: This browser does not open \"ftp:\" links: ftp://example.com/x"},
        {7, "card=c depth=1 message: WMLScript is not supported: tools.wmls#run()"},
        {8, "card=c depth=1 fetch GET http://news.example/wap/more.wml"},
        {9, "card=c depth=1 message: The link leads nowhere."},
        {10, "card=c depth=1 fetch GET http://news.example/wap/find?q=Z%C3%BCrich%20Sp%C3%A4t&raw=Z%C3%BCrich%20Sp%C3%A4t"},
    };
    // Each link gets a new browser, so one case's outcome cannot change the next. name holds
    // non-ASCII letters and a space to show each encoding.
    for (const auto& c : cases) {
        CWmlBrowser browser;
        browser.Open(MakeDeck(cards), kDeckUrl);
        browser.Variables().Set("name", QString::fromUtf8("Zürich Spät"));
        browser.Variables().Set("dest", "more.wml");
        // In the last case a reference in an address is escaped by default. The :n value is raw,
        // but Describe prints it FullyEncoded, so both halves look the same.
        EXPECT_EQ(Describe(browser, browser.FollowLink(c.nLink)), c.pszExpected) << c.nLink;
    }

    // A fetched deck is entered at the card its URL names, and is history.
    CWmlBrowser browser;
    browser.Open(MakeDeck(cards), kDeckUrl);
    // The fragment names the card to enter, and DeckUrl keeps the address without it. Back returns
    // to card c of the first deck and restores its URL.
    browser.DeckArrived(MakeDeck(R"(<card id="card1"/><card id="card2"/>)"), QUrl("http://news.example/top.wml#card2"));
    // A default outcome is passed only to print the state; it prints " nothing".
    EXPECT_EQ(Describe(browser, SWmlOutcome()), "card=card2 depth=2 nothing");
    EXPECT_EQ(browser.DeckUrl(), QUrl("http://news.example/top.wml"));
    EXPECT_EQ(Describe(browser, browser.Back()), "card=c depth=1");
    EXPECT_EQ(browser.DeckUrl(), kDeckUrl);
}

TEST(WmlBrowser, APushedFileResolvesNothingButItself)
{
    // The deck is opened from a local file URL, which becomes its base.
    const QUrl fileUrl = QUrl::fromLocalFile("/run/user/1000/vedavadod-documents/~PA1B2C.tmp.wml");
    CWmlBrowser browser;
    // On card a, link 0 is more.wml, 1 is #b and 2 the absolute site. Card b's only link goes to
    // the file's own URL with #a.
    browser.Open(MakeDeck(R"(<card id="a"><p><a href="more.wml">more</a> <a href="#b">b</a>
<a href="http://news.example/">site</a></p></card><card id="b"><p><a href=")"
                          + fileUrl.toString().toUtf8() + R"(#a">start</a></p></card>)"),
                 fileUrl);
    // A relative link against a file base names no server, so it is refused with a message and the
    // card stays.
    EXPECT_EQ(Describe(browser, browser.FollowLink(0)),
              "card=a depth=1 message: This page was opened from a file, so the link \"more.wml\" names no server to "
              "fetch it from.");
    // An absolute http link still fetches.
    EXPECT_EQ(Describe(browser, browser.FollowLink(2)), "card=a depth=1 fetch GET http://news.example/");
    EXPECT_EQ(Describe(browser, browser.FollowLink(1)), "card=b depth=2");
    // The start document by its own URL is not read again: it is at hand.
    EXPECT_EQ(Describe(browser, browser.FollowLink(0)), "card=a depth=3");
}

TEST(WmlBrowser, FormEncodingIsExact)
{
    // The expected text shows these rules. A space becomes +, and + & = are percent-encoded. ~ ! '
    // ( ) are encoded while * - . _ stay. UTF-8 bytes are encoded, and an empty value still gives
    // "empty=".
    EXPECT_EQ(CWmlBrowser::FormEncode({{"a b", "x+y&z=1"}, {"ü", "~*-._!'()"}, {"empty", ""}}),
              "a+b=x%2By%26z%3D1&%C3%BC=%7E*-._%21%27%28%29&empty=");
}

TEST(WmlBrowser, TimerValuesAreClampedToWhatAWindowTimerCanWait)
{
    const struct {
        const char* pszValue;
        int nTenths; // -1: no timer
    } cases[] = {
        {"15", 15},
        {"21474836", 21474836},
        {"21474837", 21474836},             // its milliseconds would not fit in 32 bits
        {"4294967296", 21474836},
        {"99999999999999999999999", 21474836}, // beyond 64 bits
        {"0", -1},
        {"-5", -1},
        {"ten", -1},
        {"", -1},
    };
    // Each value goes into the timer of a card whose ontimer leads back to itself. 21474836 tenths
    // are 2147483600 ms, under the signed 32-bit limit of 2147483647. One tenth more is 2147483700
    // ms, so larger and overflowing values are clamped to 21474836. Zero, negative, non-numeric
    // and empty values start no timer.
    for (const auto& c : cases) {
        CWmlBrowser browser;
        browser.Open(MakeDeck("<card id=\"t\" ontimer=\"#t\"><timer value=\"" + QByteArray(c.pszValue) + "\"/></card>"),
                     kDeckUrl);
        EXPECT_EQ(browser.TimerTenths(), c.nTenths) << c.pszValue;
    }
}

TEST(WmlBrowser, NavigationWithoutTheUserStopsAcrossDecksAndBackStillWorks)
{
    // Two decks whose entry sends the browser to the other, as fetches.
    const auto deckA = MakeDeck(R"(<card id="a" onenterforward="b.wml"><p>A</p></card>)");
    const auto deckB = MakeDeck(R"(<card id="b" onenterforward="a.wml"><p>B</p></card>)");
    const QUrl urlA("http://loop.example/a.wml");
    const QUrl urlB("http://loop.example/b.wml");
    CWmlBrowser browser;
    browser.Open(MakeDeck(R"(<card id="start"><p><a href="http://loop.example/a.wml">go</a></p></card>)"), kDeckUrl);
    SWmlOutcome outcome = browser.FollowLink(0);
    int nFetches = 0;
    // The cap of 100 only bounds the loop; the browser is expected to stop far earlier.
    while (outcome.eKind == SWmlOutcome::Fetch && nFetches < 100) {
        ++nFetches;
        // Each fetch is answered with the deck its URL names.
        const bool bA = outcome.fetch.url == urlA;
        outcome = browser.DeckArrived(bA ? deckA : deckB, bA ? urlA : urlB);
    }
    // The user's link, then eight automatic steps.
    EXPECT_EQ(nFetches, 1 + CWmlBrowser::MAX_AUTO_STEPS);
    // The stop leaves card a at depth 10: the start card, the user's fetch of A, then eight
    // automatic entries alternating B and A.
    EXPECT_EQ(Describe(browser, outcome),
              "card=a depth=10 message: The cards send each other on without end; stopped here.");
    // Back still works after the stop and goes one step back, to card b.
    EXPECT_EQ(Describe(browser, browser.Back()), "card=b depth=9");

    // Timers that send each other on stop the same way; a user's step counts anew.
    CWmlBrowser timers;
    timers.Open(MakeDeck(R"(<card id="x" ontimer="#y"><timer value="1"/></card>
<card id="y" ontimer="#x"><timer value="1"/><p><a href="#x">x</a></p></card>)"),
                kDeckUrl);
    // Each expiry shows the other card, one deeper each time, while the count of automatic steps
    // grows.
    for (int i = 0; i < CWmlBrowser::MAX_AUTO_STEPS; ++i)
        EXPECT_EQ(timers.TimerExpired().eKind, SWmlOutcome::ShowCard) << i;
    // The ninth expiry is refused, leaving x at depth 9 after eight steps from depth 1.
    EXPECT_EQ(Describe(timers, timers.TimerExpired()),
              "card=x depth=9 message: The cards send each other on without end; stopped here.");
    // A task run through Run counts as the user's step and restarts the count. y is shown at depth
    // 10, and its expiry shows x at 11 with a running timer.
    timers.Run([] {
        SWmlTask task;
        task.eType = EWmlTask::Go;
        task.strHref = "#y";
        return task;
    }());
    EXPECT_EQ(Describe(timers, timers.TimerExpired()), "card=x depth=11 timer=1");
}

TEST(WmlBrowser, TemplateKeysShowUnlessACardKeyOfTheSameNameOverrides)
{
    const auto deck = MakeDeck(R"(<template>
  <do type="options" name="help" label="Help"><go href="help.wml"/></do>
  <do type="options" name="back" label="Go Back"><prev/></do>
  <do type="options" name="home" label="Home"><go href="/"/></do>
  <do type="accept" label="OK"><go href="#plain"/></do>
</template>
<card id="plain"/>
<card id="own"><do type="options" name="home" label="Start"><go href="/start"/></do>
  <do type="accept" label="Send"><go href="send"/></do></card>
<card id="hidden"><do type="options" name="help"><noop/></do></card>)");
    // Lists the labels of the keys DosOf gives for a card index, in the order given.
    const auto labels = [&](int nCard) {
        QStringList list;
        for (const SWmlDo& key : deck->DosOf(nCard))
            list << key.strLabel;
        return list;
    };
    // plain has no keys, so the template's keys show in their own order.
    EXPECT_EQ(labels(0), (QStringList{"Help", "Go Back", "Home", "OK"}));
    // The card's own keys come first. Its home replaces the template's Home and its accept
    // replaces OK, and the template keys with other names follow.
    EXPECT_EQ(labels(1), (QStringList{"Start", "Send", "Help", "Go Back"}));
    // The card's help key has no label and does noop. It removes the template's Help and is not
    // listed itself.
    EXPECT_EQ(labels(2), (QStringList{"Go Back", "Home", "OK"}));
}

TEST(WmlBrowser, FormsSelectsAndWhatMayGoOn)
{
    // inputs[0] is q and inputs[1] is pin; selects[0] is the single s/is and selects[1] the
    // multiple m. The card's first do is the POST accept and the second goes to #picked. The only
    // link is the sendreferer anchor.
    const QByteArray cards = R"X(<card id="f">
  <do type="accept"><go href="send" method="post"><postfield name="q" value="$(q)"/></go></do>
  <do type="options" label="Away"><go href="#picked"/></do>
  <p><input name="q" format="*M" emptyok="false" title="Query"/>
  <input name="pin" format="NNNN" value="12"/>
  <select name="s" iname="is" ivalue="2"><option value="a">A</option><option value="b" onpick="#picked">B</option>
    <option value="c">C<onevent type="onpick"><go href="#event"/></onevent></option></select>
  <select name="m" multiple="true" value="x;z"><option value="x">X</option><option value="y" onpick="#picked">Y</option>
    <option value="z">Z</option></select></p>
  <anchor>ref<go href="next.wml" sendreferer="true"/></anchor>
</card><card id="picked"/><card id="event"/>)X";
    CWmlBrowser browser;
    browser.Open(MakeDeck(cards), kDeckUrl);
    // A copy of the card taken after Open; its inputs and selects are handed back to the browser
    // below.
    const CWmlCard card = *browser.Card();
    // A default that does not fit the format sets nothing.
    EXPECT_EQ(browser.EnterInput(card.m_inputs[1]), "12");
    EXPECT_EQ(browser.Variables().Get("pin"), "");
    // ivalue="2" is a 1-based index, so option index 1 is selected and s takes its value b.
    EXPECT_EQ(browser.EnterSelect(card.m_selects[0]), QList<int>{1});
    // The value "x;z" selects options 0 and 2.
    EXPECT_EQ(browser.EnterSelect(card.m_selects[1]), (QList<int>{0, 2}));
    EXPECT_EQ(browser.Variables().Get("s") + "|" + browser.Variables().Get("is") + "|" + browser.Variables().Get("m"),
              "b|2|x;z");

    // DosOf(0) lists card f's keys; key 0 is the accept.
    const SWmlDo accept = browser.Deck()->DosOf(0).at(0);
    // emptyok="false" holds even where the format lets an empty entry fit.
    EXPECT_EQ(Describe(browser, browser.Run(accept.task)), "card=f depth=1 message: \"Query\" must not be empty.");
    // An empty entry is refused, while "a b" fits *M and sets q.
    EXPECT_FALSE(browser.EditInput(card.m_inputs[0], ""));
    EXPECT_TRUE(browser.EditInput(card.m_inputs[0], "a b"));
    // A letter stands where N needs a digit, so pin stays unset.
    EXPECT_FALSE(browser.EditInput(card.m_inputs[1], "12x4"));
    EXPECT_EQ(browser.Variables().Get("pin"), "");
    // q goes out form encoded, with the space as +.
    EXPECT_EQ(Describe(browser, browser.Run(accept.task)), "card=f depth=1 fetch POST http://news.example/wap/send [q=a+b]");
    // Emptied, the entry is marked and its variable unset; a task that
    // sends nothing goes on whatever the entries hold.
    EXPECT_FALSE(browser.EditInput(card.m_inputs[0], ""));
    EXPECT_EQ(browser.Variables().Get("q"), "");
    // Key 1 goes to #picked with no postfield, so the emptied q does not stop it.
    EXPECT_EQ(Describe(browser, browser.Run(browser.Deck()->DosOf(0).at(1).task)), "card=picked depth=2");
    // Back returns to f for the checks below.
    browser.Back();

    // sendreferer names the deck shown.
    EXPECT_EQ(Describe(browser, browser.FollowLink(0)),
              "card=f depth=1 fetch GET http://news.example/wap/next.wml referer=http://news.example/wap/index.wml");

    // Picks: the onpick attribute, the option's onpick event, and in a
    // multiple select the option just ticked whatever else is ticked.
    EXPECT_EQ(Describe(browser, browser.Pick(card.m_selects[0], {0}, 0)), "card=f depth=1 nothing");
    // Option 0 has no onpick, so picking it only sets s.
    EXPECT_EQ(browser.Variables().Get("s"), "a");
    // Option 2's onevent runs its go, and is becomes 3, the 1-based index.
    EXPECT_EQ(Describe(browser, browser.Pick(card.m_selects[0], {2}, 2)), "card=event depth=2");
    EXPECT_EQ(browser.Variables().Get("is"), "3");
    browser.Back();
    // Option 1 was just ticked and has onpick, so its task runs even with 0 and 2 ticked. m joins
    // all three ticked values with semicolons.
    EXPECT_EQ(Describe(browser, browser.Pick(card.m_selects[1], {0, 1, 2}, 1)), "card=picked depth=2");
    EXPECT_EQ(browser.Variables().Get("m"), "x;y;z");
}

TEST(WmlBrowser, ALockedDeckIsReachedOnlyFromItsDomainAndPath)
{
    // The access element limits the pages the deck may be reached from to domain example.com and
    // path /wap.
    const QByteArray locked = R"(<head><access domain="example.com" path="/wap"/></head><card id="l" title="Locked"/>)";
    const struct {
        const char* pszFrom;
        bool bShown;
    } cases[] = {
        {"http://example.com/wap/index.wml", true},
        {"http://m.example.com/wap/sub/x.wml", true},
        {"http://example.com/wap", true},
        {"http://example.com/wapx/index.wml", false}, // a whole segment only
        {"http://ample.com/wap/index.wml", false},     // a whole label only
        {"http://badexample.com/wap/index.wml", false},
        {"http://other.example/wap/index.wml", false},
    };
    // Each case opens a page at pszFrom and then receives the locked deck from it. A domain
    // matches whole labels from the right and a path whole segments. So m.example.com and /wap/sub
    // match, while ample.com, badexample.com and /wapx do not.
    for (const auto& c : cases) {
        CWmlBrowser browser;
        browser.Open(MakeDeck("<card id=\"from\"/>"), QUrl(c.pszFrom));
        // When the deck is refused, the referring card stays at depth 1 and a message explains
        // why.
        const SWmlOutcome outcome = browser.DeckArrived(MakeDeck(locked), QUrl("http://example.com/wap/locked.wml"));
        EXPECT_EQ(Describe(browser, outcome),
                  c.bShown ? std::string("card=l depth=2")
                           : std::string("card=from depth=1 message: http://example.com/wap/locked.wml may be reached "
                                         "only from pages of example.com/wap; it is not shown."))
            << c.pszFrom;
    }
    // Without <access> the default is the locked deck's own host, any path;
    // a deck opened directly is not reached from anywhere.
    CWmlBrowser browser;
    browser.Open(MakeDeck("<card id=\"from\"/>"), QUrl("http://other.example/x.wml"));
    // An empty access element defaults to the locked deck's host, example.com, with path /, and
    // other.example does not match it.
    EXPECT_EQ(Describe(browser, browser.DeckArrived(MakeDeck(R"(<head><access/></head><card id="l"/>)"),
                                                     QUrl("http://example.com/deep/l.wml"))),
              "card=from depth=1 message: http://example.com/deep/l.wml may be reached only from pages of example.com/; "
              "it is not shown.");
    // Opened directly, the deck has no referring page, so it is shown.
    EXPECT_EQ(Describe(browser, browser.Open(MakeDeck(locked), QUrl("http://example.com/wap/locked.wml"))),
              "card=l depth=1");
}

TEST(WmlContent, RepliesAreSniffedAsBrowsersDoForWml)
{
    const QByteArray deck = "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
                            "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n<wml><card/></wml>";
    // A short binary body for the cases where the type alone does not decide.
    const QByteArray wbxml("\x01\x04\x6A\x00\x7F\xE7\x01", 7);
    const struct {
        const char* pszType;
        QByteArray body;
        CWmlContent::EKind eKind;
    } cases[] = {
        {"text/vnd.wap.wml", "anything", CWmlContent::Deck},
        {"application/octet-stream", deck, CWmlContent::Deck},
        {"text/plain", "\xEF\xBB\xBF" + deck, CWmlContent::Deck},
        {"text/plain", "  \r\n<wml><card/></wml>", CWmlContent::Deck},
        {"text/xml", "<?xml version=\"1.0\"?><!-- a note --><wml/>", CWmlContent::Deck},
        {"", "<wml/>", CWmlContent::Deck},
        {"text/xml", "<?xml version=\"1.0\"?><rss/>", CWmlContent::Other},
        {"text/plain", "just words about <wml>", CWmlContent::Other},
        {"text/html", "<wml/>", CWmlContent::Other}, // a type that says what it is
        {"application/vnd.wap.wmlc", "x", CWmlContent::BinaryDeck},
        {"application/octet-stream", wbxml, CWmlContent::Binary}, // the header decides what it is
        {"", wbxml, CWmlContent::Binary},
        {"text/plain", wbxml, CWmlContent::Other},
        {"text/vnd.wap.si", "x", CWmlContent::Indication},
        {"application/vnd.wap.sic", "x", CWmlContent::BinaryIndication},
        {"text/vnd.wap.sl", "x", CWmlContent::Loading},
        {"application/vnd.wap.slc", "x", CWmlContent::BinaryLoading},
        {"text/xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE si PUBLIC \"-//WAPFORUM//DTD SI 1.0//EN\" \"si.dtd\"><si/>",
         CWmlContent::Indication},
        {"", "<!-- pushed --><sl href=\"http://a.example/\"/>", CWmlContent::Loading},
        {"", "<sign/>", CWmlContent::Other},
        {"application/octet-stream", "%PDF-1.4", CWmlContent::Other},
        {"text/vnd.wap.wmlscript", "x", CWmlContent::Script},
        {"image/png", "x", CWmlContent::Picture},
    };
    // The cases show how the content kind is chosen. A WAP type decides alone. With octet-stream,
    // text/plain, text/xml or no type, the body is read past a byte-order mark, white space, an
    // XML declaration, comments and a doctype to its root. A type naming another format, like
    // text/html, is kept as Other. The binary header counts only under octet-stream or no type.
    for (const auto& c : cases)
        EXPECT_EQ(CWmlContent::Sniff(c.pszType, c.body), c.eKind) << c.pszType << " " << c.body.left(40).toStdString();

    // A file handed to the desktop is named by the type agreed to; what the
    // desktop would run is never handed over.
    EXPECT_EQ(CWmlContent::HandOverSuffix("application/pdf"), "pdf");
    EXPECT_EQ(CWmlContent::HandOverSuffix("image/svg+xml"), "svg");
    // Runnable, archive, unspecific or unknown types and the empty type all give the empty suffix.
    for (const char* pszType : {"application/x-desktop", "application/x-shellscript", "application/x-executable",
                                "application/java-archive", "application/octet-stream", "application/x-unknown-thing", ""})
        EXPECT_EQ(CWmlContent::HandOverSuffix(pszType), "") << pszType;
}

TEST(WmlFetcher, EachFailureIsOneSentenceNamingTheUrl)
{
    const QUrl url("http://wap.example/news.wml");
    const struct {
        long nStatus;
        const char* pszStatusLine;
        quint32 nError;
        const char* pszText;
    } cases[] = {
        {404, "404 Not Found", 404, "There is no page at http://wap.example/news.wml (the server answered 404 Not Found)."},
        {403, "403 Forbidden", 403, "The server refuses to give out http://wap.example/news.wml (it answered 403 Forbidden)."},
        {503, "503 Busy", 503, "The server failed to answer for http://wap.example/news.wml (it answered 503 Busy)."},
        {0, "", 12002, "The server did not answer within 60 s: http://wap.example/news.wml"},
        {200, "Timeout was reached", 12002, "The server did not answer within 60 s: http://wap.example/news.wml"},
        {0, "", 12007, "The server's name is not known: http://wap.example/news.wml"},
        {0, "", 12029, "The server cannot be reached: http://wap.example/news.wml"},
        {0, "", 60, "The server's certificate is not trusted (see \"CA File\"): http://wap.example/news.wml"},
        {0, "", 7, "Cannot fetch http://wap.example/news.wml (error 7)."},
    };
    // ErrorText gets the status, the status line and the error number. HTTP errors quote the
    // status line. Error number 12002 gives the timeout sentence even with status 200, so there
    // the number decides. An unlisted number falls back to a sentence that prints it.
    for (const auto& c : cases)
        EXPECT_EQ(CWmlFetcher::ErrorText(url, c.nStatus, c.pszStatusLine, c.nError), c.pszText) << c.nError;
}
