// The viewer window: what it shows for a deck, for no file and for a bad
// file, and where its links lead.
#include "TestSupport.h"
#include "WmlViewerWindow.h"

#include <QKeySequence>
#include <QLabel>
#include <QTest>
#include <QPushButton>
#include <QUrl>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test writes its decks into its own QTemporaryDir, which removes them when the fixture is
// destroyed; Write returns the written file's path.
class WmlViewerWindowTest : public ::testing::Test {
protected:
    QString Write(const QByteArray& deck) { return WritePushedDeck(m_dir.path(), deck); }

    QTemporaryDir m_dir;
};

// The first card links to an existing card, a missing card and a scheme the viewer does not open;
// the second card has a prev soft key.
const QByteArray kTwoCards = R"(<?xml version="1.0"?>
<!DOCTYPE wml PUBLIC "-//WAPFORUM//DTD WML 1.1//EN" "http://www.wapforum.org/DTD/wml_1.1.xml">
<wml>
  <card id="start" title="Today">
    <p>Rain &amp; <b>wind</b>.<br/>Take care.</p>
    <p><a href="#detail">Details</a> <a href="#gone">Gone</a> <a href="ftp://example.com/x.wml">Elsewhere</a></p>
  </card>
  <card id="detail" title="Details">
    <p>Gusts up to 80 km/h.</p>
    <do type="prev" label="Back"><prev/></do>
  </card>
</wml>)";

} // namespace

TEST_F(WmlViewerWindowTest, ShowsTheFirstCardAndFollowsCardLinks)
{
    CWmlViewerWindow window;
    ASSERT_TRUE(window.OpenFile(Write(kTwoCards)));
    EXPECT_EQ(window.windowTitle(), "Today");
    EXPECT_EQ(window.HeadingText(), "Today");
    // BodyText is plain text: &amp; becomes "&", <br/> and paragraph ends become newlines, and
    // links keep only their text.
    EXPECT_EQ(window.BodyText(), "Rain & wind.\nTake care.\nDetails Gone Elsewhere");
    // Each list entry is the link text, two spaces and the href in parentheses.
    EXPECT_EQ(window.LinkLabels(),
              (QStringList{"Details  (#detail)", "Gone  (#gone)", "Elsewhere  (ftp://example.com/x.wml)"}));
    EXPECT_TRUE(window.SoftKeyLabels().isEmpty());

    // Links that cannot be followed leave the card as it was and explain why in the status line.
    window.FollowLink(2);
    EXPECT_EQ(window.CurrentCard(), 0);
    EXPECT_EQ(window.StatusText(), "This browser does not open \"ftp:\" links: ftp://example.com/x.wml");
    window.FollowLink(1);
    EXPECT_EQ(window.CurrentCard(), 0);
    EXPECT_EQ(window.StatusText(), "This deck has no card \"gone\".");

    // A link that works moves to the card and clears the status.
    window.FollowLink(0);
    EXPECT_EQ(window.CurrentCard(), 1);
    EXPECT_EQ(window.windowTitle(), "Details");
    EXPECT_EQ(window.BodyText(), "Gusts up to 80 km/h.");
    EXPECT_TRUE(window.LinkLabels().isEmpty());
    EXPECT_EQ(window.SoftKeyLabels(), QStringList{"Back"});
    EXPECT_TRUE(window.StatusText().isEmpty());

    window.RunSoftKey(0); // back
    EXPECT_EQ(window.CurrentCard(), 0);
    window.FollowLink(99); // no such link: nothing happens
    EXPECT_EQ(window.CurrentCard(), 0);

    // A link clicked inside the text leads where its list entry does.
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "OnAnchor", Q_ARG(QUrl, QUrl("vvlink:0"))));
    EXPECT_EQ(window.CurrentCard(), 1);
}

TEST_F(WmlViewerWindowTest, NoFileAndBadFilesSayWhy)
{
    CWmlViewerWindow empty;
    EXPECT_EQ(empty.BodyText(), "No page is open.");
    EXPECT_EQ(empty.CurrentCard(), -1);

    CWmlViewerWindow malformed;
    const QString strPath = Write("<wml>\n<card>\n<p>open</card>\n</wml>");
    EXPECT_FALSE(malformed.OpenFile(strPath));
    EXPECT_EQ(malformed.HeadingText(), "Cannot show this page");
    EXPECT_TRUE(malformed.BodyText().startsWith(strPath + "\nLine 3, column ")) << malformed.BodyText().toStdString();
    EXPECT_TRUE(malformed.LinkLabels().isEmpty());

    CWmlViewerWindow missing;
    EXPECT_FALSE(missing.OpenFile(m_dir.filePath("none.wml")));
    EXPECT_TRUE(missing.BodyText().startsWith(m_dir.filePath("none.wml") + "\n"));
    // A missing file has no line or column, so only the path and message appear.
    EXPECT_FALSE(missing.BodyText().contains("Line "));

    // A deck without a title falls back to the file name for the window.
    CWmlViewerWindow untitled;
    const QString strUntitled = Write("<wml><card><p>x</p></card></wml>");
    EXPECT_TRUE(untitled.OpenFile(strUntitled));
    // The expected title is the name Write gave the file.
    EXPECT_EQ(untitled.windowTitle(), "~PA1A2B.tmp.wml");
    EXPECT_TRUE(untitled.HeadingText().isEmpty());
}

TEST_F(WmlViewerWindowTest, AnAmpersandInASoftKeyLabelIsText)
{
    CWmlViewerWindow window;
    ASSERT_TRUE(window.OpenFile(Write(R"(<wml><template><do type="help" label="Help"><go href="#c"/></do></template>
<card id="c"><do type="options" label="Q&amp;A"><go href="#c"/></do></card></wml>)")));
    // "Q&amp;A" arrives as "Q&A"; the card's key comes before the template's.
    EXPECT_EQ(window.SoftKeyLabels(), (QStringList{"Q&A", "Help"}));
    const QList<QPushButton*> buttons = window.findChildren<QPushButton*>();
    // Exactly two buttons: the card's options key and the template's help key.
    ASSERT_EQ(buttons.size(), 2);
    // Neither label makes a mnemonic of a letter.
    for (const QPushButton* pButton : buttons)
        EXPECT_TRUE(QKeySequence::mnemonic(pButton->text()).isEmpty()) << pButton->text().toStdString();
}

TEST_F(WmlViewerWindowTest, AnAccessKeyAndAPictureInALinkFollowIt)
{
    CWmlViewerWindow window;
    ASSERT_TRUE(window.OpenFile(Write(R"(<wml><card id="one" title="One"><p><a href="#two" accesskey="2">Two</a>
  <a href="#three"><img src="three.png" alt="[three]"/></a></p></card>
<card id="two" title="Two"/><card id="three" title="Three"/></wml>)")));
    window.show();
    window.activateWindow();
    // The window is shown and waited on until active before the key press is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // An access key shows as a "[2]" prefix on the link's entry.
    EXPECT_EQ(window.LinkLabels().first(), "[2] Two  (#two)");
    QTest::keyClick(&window, Qt::Key_2);
    // Navigation is waited for, up to 20 seconds, not checked right after the key.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.windowTitle() == "Two"; }, 20000));
    window.Back();
    ASSERT_EQ(window.windowTitle(), "One");

    QLabel* pPicture = nullptr;
    // The picture is found among the labels by its alt text.
    for (QLabel* pLabel : window.findChildren<QLabel*>())
        if (pLabel->text() == "[three]")
            pPicture = pLabel;
    ASSERT_TRUE(pPicture);
    // Clicking the picture follows the link around it.
    QTest::mouseClick(pPicture, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.windowTitle() == "Three"; }, 20000));
}
