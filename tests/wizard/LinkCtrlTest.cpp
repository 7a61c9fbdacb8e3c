// The hyperlink control: its look after the first paint, its cursor, and what
// a click hands to the browser (an interceptor stands in for the desktop).
#include "LinkCtrl.h"
#include "MessageBeep.h"
#include "TestSupport.h"
#include "UrlOpener.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// The dialog's own background colour. The paint test expects it on the pixels inside the link's
// rectangle that carry no text.
const QColor kDialogBackground(212, 208, 200);
const QColor kBlue(0, 0, 255);

class LinkCtrlTest : public ::testing::Test {
protected:
    // The dialog, not the link, gets the palette and the 10-point font, so that whatever the link
    // shows comes from inheritance or from its own first paint.
    LinkCtrlTest()
    {
        QPalette pal = m_dialog.palette();
        pal.setColor(QPalette::Window, kDialogBackground);
        m_dialog.setPalette(pal);
        // Without auto-fill, grab() would not paint the dialog's Window colour, and the background
        // checks would have nothing to compare against.
        m_dialog.setAutoFillBackground(true);
        m_dialog.resize(300, 100);
        QFont font = m_dialog.font();
        font.setPointSize(10);
        m_dialog.setFont(font);
        // The link is a child of m_dialog, so the dialog member's lifetime also covers the link.
        m_pLink = new CLinkCtrl(&m_dialog);
        m_pLink->setText(QStringLiteral("The Getty Thesaurus of Geographic Names"));
        m_pLink->setAlignment(Qt::AlignCenter);
        m_pLink->setGeometry(10, 10, 280, 40);
        // The interceptor records each address the control hands on and answers with
        // m_bOpenResult, so a test can act out a desktop that fails to open it.
        SetUrlOpenInterceptor([this](const QString& strUrl) {
            m_opened.append(strUrl);
            return m_bOpenResult;
        });
    }
    // Clearing the interceptor keeps later tests from calling a lambda that captured this
    // destroyed fixture.
    ~LinkCtrlTest() override { SetUrlOpenInterceptor({}); }

    // A paint of the dialog with its controls, as the screen would show it.
    QImage Paint() { return m_dialog.grab().toImage(); }

    // A press and release at (20,20) in the link's own coordinates. On release the button has been
    // let go, so the buttons state is NoButton.
    void Click(Qt::MouseButton button = Qt::LeftButton)
    {
        const QPointF pos(20, 20);
        QMouseEvent press(QEvent::MouseButtonPress, pos, m_pLink->mapToGlobal(pos), button, button, Qt::NoModifier);
        QApplication::sendEvent(m_pLink, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, pos, m_pLink->mapToGlobal(pos), button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(m_pLink, &release);
    }

    QWidget m_dialog;
    CLinkCtrl* m_pLink = nullptr;
    // This records every beep asked for during the test; the click tests inspect and clear its
    // m_beeps.
    CBeepRecorder m_beeps;
    QStringList m_opened;
    BOOL m_bOpenResult = TRUE;
};

} // namespace

// Until the first paint the link is plain: no underline, and no cursor set on the widget.
TEST_F(LinkCtrlTest, FirstPaintMakesTheTextABlueUnderlinedLinkWithTheHandCursor)
{
    EXPECT_FALSE(m_pLink->font().underline());
    EXPECT_FALSE(m_pLink->testAttribute(Qt::WA_SetCursor)) << "the default cursor until the first paint";

    const QImage image = Paint();
    EXPECT_TRUE(m_pLink->font().underline());
    EXPECT_EQ(m_pLink->font().pointSize(), 10);
    EXPECT_EQ(m_pLink->palette().color(QPalette::WindowText), kBlue);
    ASSERT_TRUE(m_pLink->testAttribute(Qt::WA_SetCursor));
    // The hand cursor is a 32 by 32 picture whose hotspot is (13,6).
    EXPECT_EQ(m_pLink->cursor().hotSpot(), QPoint(13, 6));
    EXPECT_EQ(m_pLink->cursor().pixmap().size(), QSize(32, 32));

    // The dialog's background shows through; the text and its underline are pure blue.
    int nBlue = 0;
    // The scan covers the link's geometry (10,10,280,40) in dialog coordinates, counting pure blue
    // pixels.
    for (int y = 10; y < 50; ++y)
        for (int x = 10; x < 290; ++x)
            nBlue += QColor(image.pixel(x, y)) == kBlue;
    // Pixels at opposite corners just inside the link's rectangle still show the dialog colour, so
    // the link fills no background of its own.
    EXPECT_EQ(QColor(image.pixel(11, 11)), kDialogBackground);
    EXPECT_EQ(QColor(image.pixel(288, 48)), kDialogBackground);
    EXPECT_GT(nBlue, 100) << "at least the underline is drawn in pure blue";
}

// With a pixmap the label keeps its font and text colour, and only the cursor changes.
TEST_F(LinkCtrlTest, PictureKeepsItsLookButGetsTheHandCursor)
{
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    m_pLink->setPixmap(picture);
    const QColor textBefore = m_pLink->palette().color(QPalette::WindowText);
    Paint();
    EXPECT_FALSE(m_pLink->font().underline());
    EXPECT_EQ(m_pLink->palette().color(QPalette::WindowText), textBefore);
    ASSERT_TRUE(m_pLink->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(m_pLink->cursor().hotSpot(), QPoint(13, 6));
}

TEST_F(LinkCtrlTest, ClicksAreReportedFromTheFirstPaintOn)
{
    m_pLink->m_strURL = QStringLiteral("http://www.example.org/tgn/?find=Riga");
    // Before the first paint a click opens nothing.
    Click();
    EXPECT_TRUE(m_opened.isEmpty());
    Paint();
    // A right click after the paint is ignored.
    Click(Qt::RightButton);
    EXPECT_TRUE(m_opened.isEmpty());
    Click();
    EXPECT_EQ(m_opened, QStringList{QStringLiteral("http://www.example.org/tgn/?find=Riga")});
    EXPECT_TRUE(m_beeps.m_beeps.empty());
    EXPECT_EQ(m_pLink->m_strURL, QStringLiteral("http://www.example.org/tgn/?find=Riga")) << "the window text is not used";
}

// With m_strURL empty, a click copies the window text into it. That text is no web address, so the
// interceptor is not called and one error beep sounds.
TEST_F(LinkCtrlTest, WindowTextStandsInForAnEmptyUrlAndFailsWithOneErrorBeep)
{
    Paint();
    Click();
    EXPECT_EQ(m_pLink->m_strURL, QStringLiteral("The Getty Thesaurus of Geographic Names"));
    EXPECT_TRUE(m_opened.isEmpty()) << "a text that is no web address never reaches the desktop";
    EXPECT_EQ(m_beeps.m_beeps, std::vector<UINT>{MB_ICONERROR});
    // The failed click leaves the control ready for more: each further click beeps again.
    Click();
    EXPECT_EQ(m_beeps.m_beeps, (std::vector<UINT>{MB_ICONERROR, MB_ICONERROR})) << "the control can be clicked again";
}

TEST_F(LinkCtrlTest, OnlyWebAddressesAreOpened)
{
    Paint();
    struct SCase {
        const char* pszUrl;
        bool bHandedOn;
    };
    const SCase cases[] = {
        {"https://tgn.example.net/search?q=Riga%20Latvia", true},
        {"HTTP://TGN.EXAMPLE.NET/", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"mailto:user@example.org", false},
        {"http:///no-host", false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszUrl);
        // Both records are reset per case, so the counts below belong to that case alone.
        m_opened.clear();
        m_beeps.m_beeps.clear();
        m_pLink->m_strURL = QString::fromLatin1(c.pszUrl);
        Click();
        EXPECT_EQ(m_opened.size(), c.bHandedOn ? 1 : 0);
        EXPECT_EQ(m_beeps.m_beeps.size(), c.bHandedOn ? 0u : 1u);
    }

    // The desktop could not open a web address: the same beep, nothing else.
    m_bOpenResult = FALSE;
    m_beeps.m_beeps.clear();
    m_pLink->m_strURL = QStringLiteral("http://tgn.example.net/");
    // The address passes the check, but the interceptor now answers FALSE; the result is the same
    // single error beep and nothing else.
    Click();
    EXPECT_EQ(m_beeps.m_beeps, std::vector<UINT>{MB_ICONERROR});
}
