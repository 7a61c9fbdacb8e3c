// The browser window against a loopback HTTP server: decks fetched and
// followed, forms posted, timers, images, and what it refuses.
#include "DevServer.h"
#include "Hive.h"
#include "RawHttpServer.h"
#include "TestCertificates.h"
#include "TestSupport.h"
#include "WbxmlTool.h"
#include "WmlMachineSettings.h"
#include "WmlViewerWindow.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

QByteArray Png(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray PngReply(const QImage& image)
{
    return CRawHttpServer::Reply(200, "OK", Png(image), "Content-Type: image/png\r\n");
}

QByteArray DeckReply(const QByteArray& cards)
{
    return CRawHttpServer::Reply(200, "OK", "<?xml version=\"1.0\"?>\n<wml>" + cards + "</wml>",
                                 "Content-Type: text/vnd.wap.wml; charset=utf-8\r\n");
}

// Writes a pushed page whose only link, "Read more", leads to strHref;
// returns its path.
QString WritePushWithLink(const QTemporaryDir& dir, const QString& strHref)
{
    return WritePushedDeck(dir.path(), "<wml><card id=\"push\" title=\"Pushed\"><p><a href=\"" + strHref.toUtf8()
                                           + "\">Read more</a></p></card></wml>");
}

class WmlBrowserFetchTest : public ::testing::Test {
protected:
    WmlBrowserFetchTest()
    {
        // No page of these tests goes to the desktop unless a test says so.
        m_window.SetAskExternal([](const QString& strQuestion) {
            ADD_FAILURE() << "asked: " << strQuestion.toStdString();
            return false;
        });
    }

    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.Port()); }

    // Opens a pushed file whose only link leads to strHref.
    void OpenPushWithLink(const QString& strHref) { ASSERT_TRUE(m_window.OpenFile(WritePushWithLink(m_dir, strHref))); }

    // The request line and body of connection n.
    SRawRequest Request(size_t n) const
    {
        const auto received = m_server.Received();
        return n < received.size() ? SplitRawRequest(received[n]) : SRawRequest();
    }

    CProxyEnvironment m_proxy;
    CRawHttpServer m_server;
    QTemporaryDir m_dir;
    CWmlViewerWindow m_window;
};

} // namespace

TEST_F(WmlBrowserFetchTest, ALinkLoadsAnotherDeckRelativeLinksResolveAndBackReturns)
{
    m_server.QueueAnswer({DeckReply(R"X(<card id="a" title="Deck A"><p>In A. <a href="sub/b.wml#second">to B</a></p></card>)X")});
    m_server.QueueAnswer({DeckReply(R"X(<card id="first" title="B first"/><card id="second" title="B second">
      <p><a href="../c.wml?x=1">to C</a></p></card>)X")});
    m_server.QueueAnswer({DeckReply(R"X(<card title="C"><p>End.</p></card>)X")});
    OpenPushWithLink(Base() + "/news/a.wml");

    m_window.FollowLink(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "Deck A"; }, 20000))
        << m_window.StatusText().toStdString();
    EXPECT_EQ(Request(0).requestLine, "GET /news/a.wml HTTP/1.1");
    const std::vector<std::string> headers = Request(0).headers;
    EXPECT_NE(std::find(headers.begin(), headers.end(),
                        "Accept: text/vnd.wap.wml, application/vnd.wap.wmlc, text/vnd.wap.si, application/vnd.wap.sic, "
                        "text/vnd.wap.sl, application/vnd.wap.slc, image/vnd.wap.wbmp, image/png, image/gif, image/jpeg, "
                        "*/*;q=0.1"),
              headers.end());
    EXPECT_EQ(m_window.BodyText(), "In A. to B");

    // Relative to the deck's own URL, entering the card the fragment names.
    m_window.FollowLink(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "B second"; }, 20000));
    EXPECT_EQ(Request(1).requestLine, "GET /news/sub/b.wml HTTP/1.1");
    m_window.FollowLink(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "C"; }, 20000));
    EXPECT_EQ(Request(2).requestLine, "GET /news/c.wml?x=1 HTTP/1.1");

    // Back across decks without fetching again, to the pushed page.
    m_window.Back();
    EXPECT_EQ(m_window.windowTitle(), "B second");
    m_window.Back();
    EXPECT_EQ(m_window.windowTitle(), "Deck A");
    m_window.Back();
    EXPECT_EQ(m_window.windowTitle(), "Pushed");
    EXPECT_EQ(m_server.Received().size(), 3u);
}

TEST_F(WmlBrowserFetchTest, AFormPostsItsFieldsAndShowsTheAnswer)
{
    m_server.QueueAnswer({DeckReply(R"X(<card id="f" title="Form">
  <do type="accept" label="Send"><go href="reply?k=1" method="post">
    <postfield name="name" value="$(name)"/><postfield name="size" value="$(size)"/>
    <postfield name="isize" value="$(isize)"/><postfield name="raw" value="$(name:e)"/>
    <postfield name="toppings" value="$(top)"/></go></do>
  <p>Name <input name="name" value="Ann"/>
     <select name="size" iname="isize"><option value="s">S</option><option value="l">L</option></select>
     <select name="top" multiple="true" value="ham"><option value="ham">Ham</option><option value="egg">Egg</option></select>
  </p></card>)X")});
    m_server.QueueAnswer({DeckReply(R"X(<card title="Thanks"><p>Got it.</p></card>)X")});
    OpenPushWithLink(Base() + "/form.wml");
    m_window.FollowLink(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "Form"; }, 20000));

    auto* pName = m_window.findChild<QLineEdit*>("input:name");
    auto* pSize = m_window.findChild<QComboBox*>("select:size");
    auto* pTop = m_window.findChild<QListWidget*>("select:top");
    ASSERT_TRUE(pName && pSize && pTop);
    EXPECT_EQ(pName->text(), "Ann");
    pName->setText(QString::fromUtf8("Zoë & Co"));
    pSize->setCurrentIndex(1);
    emit pSize->activated(1);
    pTop->item(1)->setCheckState(Qt::Checked);

    // Enter runs the accept key.
    QTest::keyClick(pName, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "Thanks"; }, 20000))
        << m_window.StatusText().toStdString();
    const SRawRequest post = Request(1);
    EXPECT_EQ(post.requestLine, "POST /reply?k=1 HTTP/1.1");
    EXPECT_NE(std::find(post.headers.begin(), post.headers.end(), "Content-Type: application/x-www-form-urlencoded"),
              post.headers.end());
    EXPECT_EQ(post.body, "name=Zo%C3%AB+%26+Co&size=l&isize=2&raw=Zo%25C3%25AB%2520%2526%2520Co&toppings=ham%3Begg");
}

TEST_F(WmlBrowserFetchTest, AMultipartFormGoesAsMultipartByteForByte)
{
    m_server.QueueAnswer({DeckReply(R"X(<card id="f" title="Form">
  <do type="accept"><go href="up" method="post" enctype="multipart/form-data">
    <postfield name="who" value="$(who)"/><postfield name="odd &quot;name&quot;" value="a&amp;b"/></go></do>
  <p><input name="who" value="Zoë"/></p></card>)X")});
    m_server.QueueAnswer({DeckReply(R"X(<card title="Thanks"/>)X")});
    OpenPushWithLink(Base() + "/form.wml");
    m_window.FollowLink(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "Form"; }, 20000));
    m_window.RunSoftKey(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "Thanks"; }, 20000))
        << m_window.StatusText().toStdString();
    const SRawRequest post = Request(1);
    EXPECT_EQ(post.requestLine, "POST /up HTTP/1.1");
    std::string strBoundary;
    for (const std::string& strHeader : post.headers)
        if (strHeader.rfind("Content-Type: multipart/form-data; boundary=", 0) == 0)
            strBoundary = strHeader.substr(std::string("Content-Type: multipart/form-data; boundary=").size());
    ASSERT_GE(strBoundary.size(), 20u);
    const std::string strExpected = "--" + strBoundary + "\r\nContent-Disposition: form-data; name=\"who\"\r\n\r\nZo\xC3\xAB\r\n"
        + "--" + strBoundary + "\r\nContent-Disposition: form-data; name=\"odd %22name%22\"\r\n\r\na&b\r\n"
        + "--" + strBoundary + "--\r\n";
    EXPECT_EQ(post.body, strExpected);
}

TEST_F(WmlBrowserFetchTest, TheStartCardTakesAnAddressAndListsWhatWasOpened)
{
    m_server.SetDefaultAnswer({DeckReply(R"X(<card title="Typed"><do type="accept"><go href="#second"/></do><p>here</p></card>
      <card id="second" title="Second"/>)X")});
    m_window.ShowStart();
    m_window.show();
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    EXPECT_TRUE(m_window.BodyText().startsWith("Type an address")) << m_window.BodyText().toStdString();
    EXPECT_TRUE(m_window.LinkLabels().isEmpty());
    auto* pAddress = m_window.findChild<QLineEdit*>("address");
    ASSERT_TRUE(pAddress);
    // Ctrl+L takes the user to the address field wherever the focus was.
    m_window.setFocus();
    QTest::keyClick(&m_window, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(pAddress->hasFocus());
    // Without a scheme http is meant.
    const QString strTyped = QStringLiteral("127.0.0.1:%1/typed.wml").arg(m_server.Port());
    QTest::keyClicks(pAddress, strTyped);
    QTest::keyClick(pAddress, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "Typed"; }, 20000))
        << m_window.StatusText().toStdString();
    EXPECT_EQ(Request(0).requestLine, "GET /typed.wml HTTP/1.1");
    EXPECT_EQ(m_window.AddressText(), "http://" + strTyped);

    // Enter in the address field is not the card's accept.
    QTest::keyClick(&m_window, Qt::Key_L, Qt::ControlModifier);
    QTest::keyClicks(pAddress, "ftp://x");
    QTest::keyClick(pAddress, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.StatusText().contains("ftp://x"); }, 20000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_window.windowTitle(), "Typed");

    m_window.ShowStart();
    EXPECT_EQ(m_window.LinkLabels(), QStringList{"http://" + strTyped});
    m_window.OpenAddress("ftp://127.0.0.1/x");
    EXPECT_EQ(m_window.StatusText(), "This browser opens only http and https addresses, not ftp://127.0.0.1/x");
}

TEST_F(WmlBrowserFetchTest, TimersFireTheirTask)
{
    m_server.QueueAnswer({DeckReply(R"X(<card id="wait" title="Wait" ontimer="#done"><timer value="2"/><p>...</p></card>
      <card id="done" title="Done"><p>done</p></card>)X")});
    OpenPushWithLink(Base() + "/t.wml");
    m_window.FollowLink(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "Done"; }, 20000))
        << m_window.windowTitle().toStdString();
}

TEST_F(WmlBrowserFetchTest, AWbmpImageShowsItsPixels)
{
    // 8 x 2 pixels: the first row alternates black and white, the second is white.
    const QByteArray wbmp("\x00\x00\x08\x02\x55\xFF", 6);
    m_server.QueueAnswer({DeckReply(R"X(<card title="Pic"><p><img src="/img/p.wbmp" alt="[pic]"/>
      <img src="http://elsewhere.invalid/x.png" alt="[foreign]"/></p></card>)X")});
    m_server.QueueAnswer({CRawHttpServer::Reply(200, "OK", wbmp, "Content-Type: image/vnd.wap.wbmp\r\n")});
    OpenPushWithLink(Base() + "/pic.wml");
    m_window.FollowLink(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window.ImageShown("/img/p.wbmp").isNull(); }, 20000))
        << m_window.StatusText().toStdString();
    const QImage image = m_window.ImageShown("/img/p.wbmp").toImage();
    ASSERT_EQ(image.size(), QSize(8, 2));
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(qGray(image.pixel(x, 0)), x % 2 == 0 ? 0 : 255) << x;
        EXPECT_EQ(qGray(image.pixel(x, 1)), 255) << x;
    }
    // A picture whose server is not there keeps its alt text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.PendingImages() == 0; }, 30000));
    EXPECT_TRUE(m_window.ImageShown("http://elsewhere.invalid/x.png").isNull());
    EXPECT_EQ(m_server.Received().size(), 2u);
}

TEST_F(WmlBrowserFetchTest, WhatIsRefusedLeavesTheCardUsable)
{
    const struct {
        const char* pszCase;
        QByteArray answer;
        const char* pszStatusStart; // what the status line says
    } cases[] = {
        {"a deck over the size limit",
         CRawHttpServer::Reply(200, "OK", "<wml><card><p>" + QByteArray(1024 * 1024, 'x') + "</p></card></wml>",
                               "Content-Type: text/vnd.wap.wml\r\n"),
         "x.wml is larger than 1024 KiB"},
        {"a redirect to a local file", CRawHttpServer::Reply(302, "Found", "", "Location: file:///etc/passwd\r\n"),
         "x.wml on to file:///etc/passwd, which is not an http or https address"},
        {"a deck that is not well-formed",
         CRawHttpServer::Reply(200, "OK", "<wml>\n<card><p>open</card></wml>", "Content-Type: text/vnd.wap.wml\r\n"),
         "line 2, column "},
        {"WMLScript", CRawHttpServer::Reply(200, "OK", "x", "Content-Type: text/vnd.wap.wmlscript\r\n"),
         "WMLScript is not supported"},
        {"a server error", CRawHttpServer::Reply(500, "Oops", "", ""), "The server failed to answer for http://127.0.0.1:"},
        {"no page there", CRawHttpServer::Reply(404, "Not Found", "", ""), "There is no page at http://127.0.0.1:"},
    };
    for (const auto& c : cases) {
        CWmlViewerWindow window;
        CRawHttpServer server;
        server.QueueAnswer({c.answer});
        ASSERT_TRUE(window.OpenFile(WritePushWithLink(m_dir, QStringLiteral("http://127.0.0.1:%1/x.wml").arg(server.Port()))));
        window.FollowLink(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.IsLoading(); }, 30000)) << c.pszCase;
        EXPECT_TRUE(window.StatusText().contains(QLatin1String(c.pszStatusStart)))
            << c.pszCase << ": " << window.StatusText().toStdString();
        EXPECT_EQ(window.windowTitle(), "Pushed") << c.pszCase;
        EXPECT_EQ(window.CurrentCard(), 0) << c.pszCase;
        EXPECT_EQ(server.Received().size(), 1u) << c.pszCase; // nothing followed
    }
}

TEST_F(WmlBrowserFetchTest, PushedIndicationLeadsToABinaryDeckAndAServiceLoadingLoadsOnlyWhenAsked)
{
    const QByteArray deck = "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.3//EN\" "
                            "\"http://www.wapforum.org/DTD/wml13.dtd\">\n"
                            "<wml><card id=\"b\" title=\"Binary\"><p>Hello <b>there</b>, $(who).<br/>"
                            "<a href=\"#c\">On</a></p></card><card id=\"c\" title=\"C\"/></wml>";
    const QByteArray wmlc = CompileWbxml(deck);
    const QByteArray slc = CompileWbxml("<?xml version=\"1.0\"?>\n<!DOCTYPE sl PUBLIC \"-//WAPFORUM//DTD SL 1.0//EN\" "
                                        "\"http://www.wapforum.org/DTD/sl.dtd\">\n<sl href=\"" + Base().toUtf8()
                                        + "/after.wml\" action=\"execute-high\"/>");
    ASSERT_FALSE(wmlc.isEmpty());
    ASSERT_FALSE(slc.isEmpty());
    m_server.QueueAnswer({CRawHttpServer::Reply(200, "OK", wmlc, "Content-Type: application/vnd.wap.wmlc\r\n")});
    m_server.QueueAnswer({CRawHttpServer::Reply(200, "OK", slc, "Content-Type: application/vnd.wap.slc\r\n")});
    m_server.QueueAnswer({DeckReply(R"X(<card title="After"><p>Loaded.</p></card>)X")});

    // A pushed file holding a Service Indication in its text form.
    const QString strPath = m_dir.filePath(QStringLiteral("~PA1B2D.tmp.wml"));
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?>\n<si><indication href=\"" + Base().toUtf8()
               + "/b.wmlc\" created=\"2026-12-13T10:30:00Z\">New deck</indication></si>");
    file.close();
    ASSERT_TRUE(m_window.OpenFile(strPath));
    EXPECT_EQ(m_window.windowTitle(), "Service message");
    EXPECT_TRUE(m_window.BodyText().startsWith("New deck\nSent 2026-12-")) << m_window.BodyText().toStdString();
    EXPECT_EQ(m_window.LinkLabels(), QStringList{Base() + "/b.wmlc"});
    EXPECT_EQ(m_server.Received().size(), 0u);

    m_window.FollowLink(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "Binary"; }, 20000))
        << m_window.StatusText().toStdString();
    CWmlViewerWindow text;
    {
        QFile textFile(m_dir.filePath("text.wml"));
        ASSERT_TRUE(textFile.open(QIODevice::WriteOnly));
        textFile.write(deck);
    }
    ASSERT_TRUE(text.OpenFile(m_dir.filePath("text.wml")));
    EXPECT_EQ(m_window.BodyText(), text.BodyText());
    EXPECT_EQ(m_window.BodyText(), "Hello there, .\nOn");
    EXPECT_EQ(m_window.LinkLabels(), text.LinkLabels());

    // A Service Loading asks; nothing more is fetched until the user opens it.
    m_window.OpenUrl(QUrl(Base() + "/offer.slc"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "Page to load"; }, 20000))
        << m_window.StatusText().toStdString();
    EXPECT_EQ(m_window.BodyText(), "The sender asks to open this page:\n" + Base() + "/after.wml\nOpen this page");
    EXPECT_EQ(m_window.SoftKeyLabels(), QStringList{"Open"});
    EXPECT_EQ(m_server.Received().size(), 2u);
    m_window.RunSoftKey(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "After"; }, 20000))
        << m_window.StatusText().toStdString();
    EXPECT_EQ(Request(2).requestLine, "GET /after.wml HTTP/1.1");

    // The same loading pushed as a binary file: asked, not loaded.
    const QString strSlPath = m_dir.filePath(QStringLiteral("~PA1B2E.tmp.wml"));
    QFile slFile(strSlPath);
    ASSERT_TRUE(slFile.open(QIODevice::WriteOnly));
    slFile.write(slc);
    slFile.close();
    CWmlViewerWindow pushed;
    ASSERT_TRUE(pushed.OpenFile(strSlPath));
    EXPECT_EQ(pushed.windowTitle(), "Page to load");
    EXPECT_EQ(pushed.SoftKeyLabels(), QStringList{"Open"});
    EXPECT_EQ(m_server.Received().size(), 3u);

    // The type decides the decoder and the header has to agree.
    m_server.QueueAnswer({CRawHttpServer::Reply(200, "OK", slc, "Content-Type: application/vnd.wap.wmlc\r\n")});
    m_window.OpenUrl(QUrl(Base() + "/wrong.wmlc"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window.IsLoading(); }, 20000));
    EXPECT_EQ(m_window.StatusText(), Base() + "/wrong.wmlc cannot be shown: The document was sent as a WML deck but "
                                              "its header says it is a Service Loading.");
    EXPECT_EQ(m_window.windowTitle(), "After");
}

TEST_F(WmlBrowserFetchTest, OtherTypesGoToTheDesktopOnlyWhenTheUserSaysSo)
{
    m_server.QueueAnswer({CRawHttpServer::Reply(200, "OK", "%PDF-1.4", "Content-Type: application/pdf\r\n")});
    OpenPushWithLink(Base() + "/doc.pdf");
    QString strAsked;
    m_window.SetAskExternal([&](const QString& strQuestion) {
        strAsked = strQuestion;
        return false;
    });
    m_window.FollowLink(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strAsked.isEmpty(); }, 20000));
    EXPECT_TRUE(strAsked.contains("application/pdf")) << strAsked.toStdString();
    EXPECT_EQ(m_window.StatusText(), "Not shown: " + Base() + "/doc.pdf (application/pdf)");
    EXPECT_EQ(m_window.windowTitle(), "Pushed");
}

TEST_F(WmlBrowserFetchTest, TheFileHandedOverIsNamedByTheTypeAgreedToNeverByTheUrl)
{
    CTestEnvironment env; // the cache folder written to is the test's own
    env.Set("XDG_CACHE_HOME", (env.Dir() + "/cache").toUtf8());
    const struct {
        const char* pszPath;
        const char* pszType;
        const char* pszEnd; // of the file handed over; nullptr: nothing is asked or handed over
    } cases[] = {
        {"/report.jar", "application/pdf", ".pdf"},
        {"/launch.desktop", "application/pdf", ".pdf"},
        {"/doc.pdf", "application/x-desktop", nullptr},
        {"/tool", "application/x-executable", nullptr},
        {"/blob.pdf", "application/octet-stream", nullptr},
    };
    for (const auto& c : cases) {
        CRawHttpServer server;
        server.QueueAnswer({CRawHttpServer::Reply(200, "OK", "%PDF-1.4 not really",
                                                  "Content-Type: " + QByteArray(c.pszType) + "\r\n")});
        CWmlViewerWindow window;
        QString strAsked;
        QString strHanded;
        window.SetAskExternal([&](const QString& strQuestion) {
            strAsked = strQuestion;
            return true;
        });
        window.SetOpenExternal([&](const QString& strPath) {
            strHanded = strPath;
            return true;
        });
        window.OpenUrl(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.Port()).arg(c.pszPath)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.IsLoading(); }, 20000)) << c.pszPath;
        if (!c.pszEnd) {
            EXPECT_TRUE(strAsked.isEmpty()) << c.pszType;
            EXPECT_TRUE(strHanded.isEmpty()) << c.pszType;
            EXPECT_TRUE(window.StatusText().contains("which is not handed to the desktop")) << window.StatusText().toStdString();
            continue;
        }
        EXPECT_TRUE(strAsked.contains(QLatin1String("as a ") + c.pszEnd + " file")) << strAsked.toStdString();
        EXPECT_TRUE(strHanded.startsWith(env.Dir() + "/cache/vedavadod/")) << strHanded.toStdString();
        EXPECT_TRUE(strHanded.endsWith(c.pszEnd)) << strHanded.toStdString();
        QFile handed(strHanded);
        ASSERT_TRUE(handed.open(QIODevice::ReadOnly));
        EXPECT_EQ(handed.readAll(), "%PDF-1.4 not really");
    }
}

TEST_F(WmlBrowserFetchTest, ADeckIsShownWhateverGenericTypeTheServerClaims)
{
    const QByteArray deck = "<?xml version=\"1.0\"?>\n<wml><card title=\"Sniffed\"><p>x</p></card></wml>";
    const struct {
        const char* pszType;
        QByteArray body;
        const char* pszStatus; // when it is not shown
    } cases[] = {
        {"application/octet-stream", deck, nullptr},
        {"text/plain; charset=utf-8", "\xEF\xBB\xBF" + deck, nullptr},
        {"text/xml", deck, nullptr},
        // WBXML: a WML 1.1 deck holding nothing but its root.
        {"application/octet-stream", QByteArray("\x03\x04\x6A\x00\x7F\x01", 6), "The deck has no cards."},
    };
    for (const auto& c : cases) {
        CRawHttpServer server;
        server.QueueAnswer({CRawHttpServer::Reply(200, "OK", c.body, "Content-Type: " + QByteArray(c.pszType) + "\r\n")});
        CWmlViewerWindow window;
        window.OpenUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/d").arg(server.Port())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.IsLoading(); }, 20000)) << c.pszType;
        if (c.pszStatus)
            EXPECT_TRUE(window.StatusText().contains(c.pszStatus)) << window.StatusText().toStdString();
        else
            EXPECT_EQ(window.windowTitle(), "Sniffed") << c.pszType << ": " << window.StatusText().toStdString();
    }
}

TEST_F(WmlBrowserFetchTest, AnOnpickOptionChosenWithTheKeyboardLeadsOn)
{
    // Return in the open list used to rebuild the card inside the box's own signal.
    m_server.QueueAnswer({DeckReply(R"X(<card id="menu" title="Menu"><p><select name="go">
      <option value="n" onpick="#news">News</option><option value="w" onpick="#weather">Weather</option>
      </select></p></card><card id="news" title="News"/><card id="weather" title="Weather"/>)X")});
    OpenPushWithLink(Base() + "/menu.wml");
    m_window.show();
    m_window.FollowLink(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "Menu"; }, 20000));
    auto* pCombo = m_window.findChild<QComboBox*>("select:go");
    ASSERT_TRUE(pCombo);
    pCombo->setFocus();
    pCombo->showPopup();
    QAbstractItemView* pView = pCombo->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pView->isVisible(); }, 20000));
    QTest::keyClick(pView, Qt::Key_Down);
    QTest::keyClick(pView, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "Weather"; }, 20000))
        << m_window.windowTitle().toStdString();
    EXPECT_EQ(m_window.Browser().Variables().Get("go"), "w");
    m_window.Back();
    EXPECT_EQ(m_window.windowTitle(), "Menu");
}

TEST_F(WmlBrowserFetchTest, StopAndAbandonedFetchesEndAtOnce)
{
    // A server that takes every request and never answers.
    m_server.SetDefaultAnswer({QByteArray(), true});
    // Each page is given up for the next once the server holds its request.
    for (int i = 0; i < 30; ++i) {
        m_window.OpenUrl(QUrl(Base() + QStringLiteral("/slow%1.wml").arg(i)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.CompleteRequests() > i; }, 30000)) << i;
    }
    // The 29 given up end long before their 60 s; the last one is still waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.RunningFetches() == 1; }, 30000)) << m_window.RunningFetches();
    EXPECT_TRUE(m_window.IsLoading());

    // Escape stops it.
    m_window.show();
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    QTest::keyClick(&m_window, Qt::Key_Escape);
    EXPECT_FALSE(m_window.IsLoading());
    EXPECT_EQ(m_window.StatusText(), "Stopped.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.RunningFetches() == 0; }, 30000));
}

// Going to another card gives up the page still coming: it must not arrive
// later and take the user away from where they went.
TEST_F(WmlBrowserFetchTest, MovingToAnotherCardGivesUpThePageStillComing)
{
    const QByteArray deckA = DeckReply(R"X(<card id="a" title="Deck A"><p><a href="#b">to b</a></p>
      <do type="prev" label="Back"><prev/></do></card><card id="b" title="Card B"/>)X");
    m_server.SetDefaultAnswer({DeckReply(R"X(<card title="Late"/>)X")});
    const struct {
        const char* pszMove;
        std::function<void(CWmlViewerWindow&)> fnMove;
        const char* pszLandsOn;
    } moves[] = {
        {"Back", [](CWmlViewerWindow& window) { window.Back(); }, "Pushed"},
        {"a link to a card of the deck", [](CWmlViewerWindow& window) { window.FollowLink(0); }, "Card B"},
        {"the prev soft key", [](CWmlViewerWindow& window) { window.RunSoftKey(0); }, "Pushed"},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.pszMove);
        CWmlViewerWindow window;
        m_server.QueueAnswer({deckA});
        ASSERT_TRUE(window.OpenFile(WritePushWithLink(m_dir, Base() + "/a.wml")));
        window.FollowLink(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.windowTitle() == "Deck A" && !window.IsLoading(); }, 20000));
        ASSERT_EQ(window.SoftKeyLabels(), QStringList{"Back"});

        // The server answers at once; the answer can only arrive after the move.
        window.OpenUrl(QUrl(Base() + "/late.wml"));
        move.fnMove(window);
        EXPECT_EQ(window.windowTitle(), move.pszLandsOn);
        EXPECT_FALSE(window.IsLoading());
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.RunningFetches() == 0; }, 30000));
        QCoreApplication::processEvents();
        EXPECT_EQ(window.windowTitle(), move.pszLandsOn);
    }
}

// Closing the window gives its fetch up at once rather than waiting for an
// answer or the fetch's time limit. Should it hang, the server lets go of the
// connection after a while, and the test fails instead of waiting that limit out.
TEST_F(WmlBrowserFetchTest, ClosingTheWindowEndsItsFetchAtOnce)
{
    m_server.SetDefaultAnswer({QByteArray(), true});
    auto pWindow = std::make_unique<CWmlViewerWindow>();
    pWindow->OpenUrl(QUrl(Base() + QStringLiteral("/slow.wml")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.CompleteRequests() == 1; }, 30000));
    ASSERT_EQ(pWindow->RunningFetches(), 1);
    std::mutex mutex;
    std::condition_variable closed;
    bool bClosed = false;
    bool bServerLetGo = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!closed.wait_for(lock, std::chrono::seconds(20), [&] { return bClosed; })) {
            bServerLetGo = true;
            m_server.Stop();
        }
    });
    pWindow.reset();
    {
        std::lock_guard<std::mutex> lock(mutex);
        bClosed = true;
    }
    closed.notify_all();
    watchdog.join();
    EXPECT_FALSE(bServerLetGo);
}

TEST_F(WmlBrowserFetchTest, PicturesComeFromAnyHostAPushedDecksTooWithinTheDecodedSizeLimit)
{
    QImage small(4, 3, QImage::Format_RGB32);
    small.fill(Qt::blue);
    // Few bytes, many pixels: refused before it is decoded.
    QImage huge(2000, 2000, QImage::Format_Grayscale8);
    huge.fill(0);
    const QByteArray hugePng = Png(huge);
    ASSERT_LT(hugePng.size(), CWmlPictures::MAX_BYTES);
    CRawHttpServer pictureHost;
    pictureHost.SetDefaultAnswer({PngReply(small)});
    CRawHttpServer hugeHost;
    hugeHost.SetDefaultAnswer({CRawHttpServer::Reply(200, "OK", hugePng, "Content-Type: image/png\r\n")});
    const QString strPictures = QStringLiteral("http://127.0.0.1:%1").arg(pictureHost.Port());
    const QString strHuge = QStringLiteral("http://127.0.0.1:%1").arg(hugeHost.Port());

    // A pushed deck names its pictures by absolute URLs of another server.
    const QString strPath = m_dir.filePath("~PA9.tmp.wml");
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("<wml><card title=\"Pics\"><p><img src=\"" + strPictures + "/small.png\" alt=\"[small]\" width=\"8\"/>"
                "<img src=\"" + strHuge + "/huge.png\" alt=\"[huge]\"/>"
                "<a href=\"" + Base() + "/next.wml\">next</a></p></card></wml>").toUtf8());
    file.close();
    ASSERT_TRUE(m_window.OpenFile(strPath));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.PendingImages() == 0; }, 30000));
    EXPECT_EQ(pictureHost.CompleteRequests(), 1);
    EXPECT_EQ(hugeHost.CompleteRequests(), 1);
    // Scaled to the width asked for, the height in proportion.
    EXPECT_EQ(m_window.ImageShown(strPictures + "/small.png").size(), QSize(8, 6));
    EXPECT_TRUE(m_window.ImageShown(strHuge + "/huge.png").isNull());
    EXPECT_EQ(m_window.Pictures().PixelsHeld(), 12);

    // Leaving the deck releases its pictures.
    m_server.QueueAnswer({DeckReply("<card title=\"Next\"><p>no pictures</p></card>")});
    m_window.FollowLink(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "Next"; }, 20000));
    EXPECT_EQ(m_window.Pictures().PixelsHeld(), 0);
}

TEST(WmlBrowserTls, HttpsTrustsTheCaFileOfTheMachineHive)
{
    CTestEnvironment env;
    CProxyEnvironment proxy;
    CTestCertificates pki(env.Dir());
    ASSERT_TRUE(pki.IsValid());
    const CTestCertificates::SServer cert = pki.Issue("localhost", {"localhost"}, {"127.0.0.1"});
    QTemporaryDir decks;
    QFile deck(decks.filePath("a.wml"));
    ASSERT_TRUE(deck.open(QIODevice::WriteOnly));
    deck.write("<wml><card title=\"Secure\"><p>over TLS</p></card></wml>");
    deck.close();
    CDevServer server({"--decks", decks.path(), "--tls-cert", cert.strCertFile, "--tls-key", cert.strKeyFile});
    ASSERT_TRUE(server.IsRunning()) << server.StartError().toStdString();
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/decks/a.wml").arg(server.HttpPort()));

    // Without "CA File" the system's authorities do not know the server's.
    {
        CWmlViewerWindow window;
        window.OpenUrl(url);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.IsLoading(); }, 30000));
        EXPECT_EQ(window.StatusText(), "The server's certificate is not trusted (see \"CA File\"): " + url.toString());
    }
    CRegKey key;
    ASSERT_EQ(key.Create(EHiveRoot::LocalMachine, "Software\\Ondrix\\VedaVadod\\Settings"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetStringValue("CA File", pki.CaFile()), ERROR_SUCCESS);
    CWmlViewerWindow window;
    window.OpenUrl(url);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.IsLoading(); }, 30000));
    EXPECT_EQ(window.windowTitle(), "Secure") << window.StatusText().toStdString();
}

// The reference server's deck routes, through the browser's own fetch.
TEST(WmlDeckRoutes, TheReferenceServerServesDecksAndEchoesForms)
{
    CProxyEnvironment proxy;
    QTemporaryDir decks;
    QFile deck(decks.filePath("a.wml"));
    ASSERT_TRUE(deck.open(QIODevice::WriteOnly));
    deck.write("<wml><card title=\"A\"/></wml>");
    deck.close();
    QFile hidden(decks.filePath(".secret"));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.write("no");
    hidden.close();
    CDevServer server({"--decks", decks.path()});
    ASSERT_TRUE(server.IsRunning()) << server.StartError().toStdString();
    const QString strBase = QStringLiteral("http://127.0.0.1:%1/decks/").arg(server.HttpPort());

    const auto fetch = [&](const QString& strPath, bool bPost = false, const QByteArray& body = QByteArray()) {
        SWmlFetch request;
        request.url = QUrl(strBase + strPath);
        request.bPost = bPost;
        request.body = body;
        return CWmlFetcher::Fetch(request, CWmlFetcher::MAX_PAGE_BYTES, nullptr);
    };
    const SWmlFetchResult a = fetch("a.wml");
    EXPECT_TRUE(a.bOk) << a.strError.toStdString();
    EXPECT_EQ(a.contentType, "text/vnd.wap.wml");
    EXPECT_EQ(a.body, "<wml><card title=\"A\"/></wml>");
    // Binary decks and messages by their extensions.
    for (const char* pszName : {"b.wmlc", "m.si", "m.sic", "m.sl", "m.slc"}) {
        QFile file(decks.filePath(pszName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    EXPECT_EQ(fetch("b.wmlc").contentType, "application/vnd.wap.wmlc");
    EXPECT_EQ(fetch("m.si").contentType, "text/vnd.wap.si");
    EXPECT_EQ(fetch("m.sic").contentType, "application/vnd.wap.sic");
    EXPECT_EQ(fetch("m.sl").contentType, "text/vnd.wap.sl");
    EXPECT_EQ(fetch("m.slc").contentType, "application/vnd.wap.slc");
    for (const char* pszPath : {"missing.wml", ".secret", "..%2F..%2Fetc%2Fpasswd", "sub/a.wml"})
        EXPECT_FALSE(fetch(pszPath).bOk) << pszPath;

    const SWmlFetchResult echo = fetch("echo", true, "who=A%26B+%3Cc%3E&cost=%245");
    ASSERT_TRUE(echo.bOk) << echo.strError.toStdString();
    CWmlDeck reply;
    ASSERT_TRUE(reply.Load(echo.body)) << echo.body.toStdString();
    CWmlVariables none;
    QStringList lines;
    for (const QString& strParagraph : reply.Cards().at(0).TextParagraphs())
        lines << none.Substitute(strParagraph);
    EXPECT_EQ(lines, (QStringList{"POST, 2 fields:", "<b>who</b> = A&amp;B &lt;c&gt;", "<b>cost</b> = $5", "<a href=\"vvlink:0\">Back</a>"}));
}

TEST_F(WmlBrowserFetchTest, APictureIsAPageOfItsOwnAndADeckHasAnImageBudget)
{
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    m_server.QueueAnswer({CRawHttpServer::Reply(200, "OK", png, "Content-Type: image/png\r\n")});
    OpenPushWithLink(Base() + "/pics/red.png");
    m_window.FollowLink(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "red.png"; }, 20000))
        << m_window.StatusText().toStdString();
    const QString strSrc = Base() + "/pics/red.png";
    EXPECT_EQ(m_window.ImageShown(strSrc).size(), QSize(3, 2));
    EXPECT_EQ(m_server.Received().size(), 1u); // the picture was not fetched twice
    m_window.Back();
    EXPECT_EQ(m_window.windowTitle(), "Pushed");

    // A deck with more pictures than its budget: the rest keep their alt text.
    QByteArray cards = "<card title=\"Many\"><p>";
    for (int i = 0; i < CWmlPictures::MAX_PER_DECK + 4; ++i)
        cards += "<img src=\"/i" + QByteArray::number(i) + ".png\" alt=\"[" + QByteArray::number(i) + "]\"/>";
    cards += "</p></card>";
    m_server.QueueAnswer({DeckReply(cards)});
    m_server.SetDefaultAnswer({CRawHttpServer::Reply(200, "OK", png, "Content-Type: image/png\r\n")});
    OpenPushWithLink(Base() + "/many.wml");
    m_window.FollowLink(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.windowTitle() == "Many" && m_window.PendingImages() == 0; }, 30000));
    // The deck, then the budget's pictures, and no more.
    EXPECT_EQ(m_server.Received().size(), 2u + CWmlPictures::MAX_PER_DECK);
    EXPECT_FALSE(m_window.ImageShown("/i0.png").isNull());
    EXPECT_TRUE(m_window.ImageShown("/i19.png").isNull());
}

TEST(WmlMachineSettings, HomePageAndCaFileComeFromTheMachineHive)
{
    CTestEnvironment env;
    EXPECT_EQ(CWmlMachineSettings::HomePage(), "");
    EXPECT_EQ(CWmlMachineSettings::CaFile(), "");
    CRegKey browser;
    ASSERT_EQ(browser.Create(EHiveRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tavelo.exe"),
              ERROR_SUCCESS);
    ASSERT_EQ(browser.SetStringValue("Home Page", " http://wap.example/home.wml "), ERROR_SUCCESS);
    CRegKey settings;
    ASSERT_EQ(settings.Create(EHiveRoot::LocalMachine, "Software\\Ondrix\\VedaVadod\\Settings"), ERROR_SUCCESS);
    ASSERT_EQ(settings.SetStringValue("CA File", "/etc/vedavadod/ca.pem"), ERROR_SUCCESS);
    EXPECT_EQ(CWmlMachineSettings::HomePage(), "http://wap.example/home.wml");
    EXPECT_EQ(CWmlMachineSettings::CaFile(), "/etc/vedavadod/ca.pem");
}
