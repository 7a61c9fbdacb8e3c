/*
 * Tests a session that posts URL-encoded forms to a local raw HTTP server and reports each stage
 * of the exchange into a status dialog's text control and progress bar. The dialog records every
 * text it is given and every bar position it takes, and a session subclass logs each status
 * callback before handing it on. The tests cover the stage table, the order of reports from a post
 * on a worker, switching reporting on and off, failed replies, updates from a thread while the UI
 * thread is idle, and cancelling through the abort flag and Close. Every URL is built from the
 * port of the fixture's server.
 */
#include "FormSession.h"

#include "BackgroundJob.h"
#include "Dialog.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

// Expected verbatim, backslash included, in the User-Agent header checked below.
const QString AGENT = QStringLiteral("Tavelo Veda Vadod\\1.2");

// Records every text the session puts into it (the session sets the text
// through the control's setText slot, which this one provides).
class CTextRecorder : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QStringList m_texts;

public slots:
    // This hides QLabel::setText rather than overriding it, so only calls made through the slot or
    // through a CTextRecorder pointer are recorded; the stage test relies on this to preset
    // "before" through QLabel::setText without recording it.
    void setText(const QString& strText)
    {
        m_texts << strText;
        QLabel::setText(strText);
    }
};

const SDialogTemplate g_statusTemplate = {
    120, "Progress", 200, 40, "MS Sans Serif", 8, DS_MODALFRAME | WS_CAPTION,
    {
        {EDlgControl::Static, CFormSession::IDC_STATUS_TEXT, "...", 7, 7, 186, 8},
        {EDlgControl::Progress, CFormSession::IDC_STATUS_BAR, nullptr, 7, 20, 186, 9},
    }};

class CStatusDialog : public CDialog {
public:
    CStatusDialog() : CDialog(&g_statusTemplate)
    {
        // Registered before CreateControls so the status text control is created as a
        // CTextRecorder, the type Text() casts it to.
        UseControlClass<CTextRecorder>(CFormSession::IDC_STATUS_TEXT);
        CreateControls();
        Bar()->setRange(0, 100);
        // valueChanged fires only when the value actually changes, so stages that leave the bar
        // where it is add nothing. That is why the worker test's 13 stages yield only 8 positions
        // (0, 10, 25, 35, 45, 80, 85, 100).
        QObject::connect(Bar(), &QProgressBar::valueChanged, [this](int n) { m_positions.push_back(n); });
    }
    CTextRecorder* Text() const { return static_cast<CTextRecorder*>(GetDlgItem(CFormSession::IDC_STATUS_TEXT)); }
    QProgressBar* Bar() const { return static_cast<QProgressBar*>(GetDlgItem(CFormSession::IDC_STATUS_BAR)); }
    std::vector<int> m_positions;
};

class CRecordingSession : public CFormSession {
public:
    using CFormSession::CFormSession;
    // Records the call before forwarding it, so the log holds every callback whatever the base
    // class then does with it.
    void OnStatusCallback(DWORD_PTR nContext, DWORD nStatus, void* pInfo, DWORD nInfoLength) override
    {
        m_calls.push_back({nContext, nStatus});
        CFormSession::OnStatusCallback(nContext, nStatus, pInfo, nInfoLength);
    }
    std::vector<std::pair<DWORD_PTR, DWORD>> m_calls;
};

class FormSessionTest : public ::testing::Test {
protected:
    SParsedUrl Url(const QString& strObject = QStringLiteral("/cgi/pass"))
    {
        SParsedUrl url;
        // EXPECT rather than ASSERT, since this helper returns a value; a parse failure marks the
        // test but still returns the URL.
        EXPECT_TRUE(ParseServiceUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.Port()).arg(strObject), url));
        return url;
    }

    CProxyEnvironment m_proxies;
    CRawHttpServer m_server;
};

} // namespace

TEST_F(FormSessionTest, EachStageShowsItsTextAndBarPosition)
{
    CStatusDialog dlg;
    CFormSession session(AGENT);
    ASSERT_TRUE(session.SetStatusWindow(&dlg, TRUE));
    EXPECT_EQ(session.GetStatusWindow(), &dlg);
    // Each case starts from the text "before" and bar 50, so a null text or position 50 means the
    // stage leaves that part unchanged; 12 and 65 are codes that change neither.
    const struct {
        DWORD nStatus;
        const char* pszText; // null: the text stays
        int nPosition;       // 50: the bar stays
    } cases[] = {
        {10, "Finding host...", 50},       {11, "Host found.", 10},
        {20, "Connecting to server", 50},  {21, "Connected to server", 25},
        {30, "Sending request...", 50},    {31, "Request sent", 35},
        {40, "Receiving response...", 45}, {41, "Response received", 80},
        {50, "Closing connection...", 50}, {51, "Connection closed", 85},
        {60, "Starting...", 0},            {70, "Finishing...", 50},
        {100, "Request complete", 100},    {110, "Redirected", 50},
        {12, nullptr, 50},                 {65, nullptr, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nStatus);
        dlg.Text()->QLabel::setText(QStringLiteral("before"));
        dlg.Bar()->setValue(50);
        // Called directly on the UI thread, so the update lands at once and can be checked on the
        // next line.
        session.OnStatusCallback(1, c.nStatus, nullptr, 0);
        EXPECT_EQ(dlg.Text()->text(), c.pszText ? QString::fromUtf8(c.pszText) : QStringLiteral("before"));
        EXPECT_EQ(dlg.Bar()->value(), c.nPosition);
    }
}

TEST_F(FormSessionTest, ExchangeOnAWorkerReportsIntoTheWindowInOrder)
{
    CStatusDialog dlg;
    CFormSession session(AGENT);
    session.SetStatusWindow(&dlg, TRUE);
    SHttpFormResult result;
    BOOL bPosted = FALSE;
    // RunAndWait runs the post off the UI thread and waits for it to finish, so the updates reach
    // the dialog as they would from a real worker.
    CBackgroundJob::RunAndWait([&] { bPosted = session.PostForm(Url(), "PSN=42&oldpassword=a%20b", -1, result); });
    EXPECT_TRUE(bPosted) << result.strError.toStdString();
    EXPECT_EQ(result.reply, QByteArray("1"));

    const QStringList texts = {"Starting...",          "Finding host...",       "Host found.",
                               "Connecting to server", "Connected to server",   "Sending request...",
                               "Request sent",         "Receiving response...", "Response received",
                               "Closing connection...", "Connection closed",    "Request complete",
                               "Finishing..."};
    EXPECT_EQ(dlg.Text()->m_texts, texts);
    EXPECT_EQ(dlg.m_positions, (std::vector<int>{0, 10, 25, 35, 45, 80, 85, 100}));

    // The user agent and the URL's own port; the form as given.
    ASSERT_EQ(m_server.Received().size(), 1u);
    const SRawRequest raw = SplitRawRequest(m_server.Received()[0]);
    EXPECT_EQ(raw.requestLine, "POST /cgi/pass HTTP/1.1");
    EXPECT_THAT(raw.headers, testing::Contains("User-Agent: Tavelo Veda Vadod\\1.2"));
    EXPECT_THAT(raw.headers, testing::Contains("Content-Type: application/x-www-form-urlencoded"));
    EXPECT_EQ(raw.body, "PSN=42&oldpassword=a%20b");
}

TEST_F(FormSessionTest, SwitchedOffNothingIsReported)
{
    CStatusDialog dlg;
    CRecordingSession session(AGENT);
    SHttpFormResult result;
    // The password dialogs' exchanges: no callbacks from a fresh session.
    EXPECT_TRUE(session.PostForm(Url(), "PSN=1", 1, result));
    EXPECT_TRUE(session.m_calls.empty());

    session.SetStatusWindow(&dlg, TRUE);
    EXPECT_TRUE(session.PostForm(Url(), "PSN=1", 1, result));
    // One callback per text in the worker test, opening with 60 ("Starting...") and closing with
    // 70 ("Finishing...").
    ASSERT_EQ(session.m_calls.size(), 13u);
    EXPECT_EQ(session.m_calls.front(), (std::pair<DWORD_PTR, DWORD>(1, 60)));
    EXPECT_EQ(session.m_calls.back(), (std::pair<DWORD_PTR, DWORD>(1, 70)));

    // FALSE stores no window, whatever window is passed.
    session.m_calls.clear();
    dlg.Text()->m_texts.clear();
    // Succeeds although no window is kept afterwards.
    EXPECT_TRUE(session.SetStatusWindow(&dlg, FALSE));
    EXPECT_EQ(session.GetStatusWindow(), nullptr);
    EXPECT_TRUE(session.PostForm(Url(), "PSN=1", 1, result));
    EXPECT_TRUE(session.m_calls.empty());
    EXPECT_TRUE(dlg.Text()->m_texts.isEmpty());
}

TEST_F(FormSessionTest, FailedRepliesAndTheOneByteRead)
{
    CFormSession session(AGENT);
    SHttpFormResult result;
    // A 500 status still yields the first body byte and sets nHttpStatus, but PostForm returns
    // FALSE.
    m_server.QueueAnswer({CRawHttpServer::Reply(500, "Internal Server Error", "1abc"), false});
    EXPECT_FALSE(session.PostForm(Url(), "PSN=1", 1, result));
    EXPECT_EQ(result.nHttpStatus, 500);
    EXPECT_EQ(result.reply, QByteArray("1"));

    m_server.QueueAnswer({CRawHttpServer::Reply(200, "OK", "0abc"), false});
    EXPECT_TRUE(session.PostForm(Url(), "PSN=1", 1, result));
    EXPECT_EQ(result.reply, QByteArray("0"));

    // An unparsable service URL leaves an empty host: a failure, no exception.
    EXPECT_FALSE(session.PostForm(SParsedUrl(), "PSN=1", 1, result));
    EXPECT_NE(result.nError, 0u);
}

TEST_F(FormSessionTest, UpdatesFromAWorkerNeverBlockAndSkipAWindowThatIsGone)
{
    auto* pDlg = new CStatusDialog;
    CFormSession session(AGENT);
    session.SetStatusWindow(pDlg, TRUE);
    // The UI thread serves no events meanwhile: a blocking hand-over would hang.
    auto worker = std::async(std::launch::async, [&] {
        for (DWORD n : {60u, 10u, 11u, 100u})
            session.OnStatusCallback(1, n, nullptr, 0);
    });
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // No events have been processed yet, so nothing has reached the label; the updates are only
    // queued.
    EXPECT_TRUE(pDlg->Text()->m_texts.isEmpty());
    // WaitUntil lets the queued updates run; 100 is the last position, so all four have arrived by
    // then.
    EXPECT_TRUE(WaitUntil([&] { return pDlg->Bar()->value() == 100; }));
    EXPECT_EQ(pDlg->Text()->m_texts,
              QStringList({"Starting...", "Finding host...", "Host found.", "Request complete"}));

    auto late = std::async(std::launch::async, [&] { session.OnStatusCallback(1, 60, nullptr, 0); });
    // The update is queued but not delivered before the dialog is deleted; processEvents then
    // delivers it, and the session reports no window any more.
    late.get();
    delete pDlg;
    // The queued update finds the window gone and does nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(session.GetStatusWindow(), nullptr);
}

TEST_F(FormSessionTest, CloseAndTheAbortFlagEndExchanges)
{
    // Per the comment below, the default answer leaves the server silent, so any exchange that
    // gets through waits for a reply.
    m_server.SetDefaultAnswer({"", true});
    CFormSession session(AGENT);

    std::atomic<bool> bAbort{true};
    SHttpFormResult result;
    // With the flag already set, no request reaches the server.
    EXPECT_FALSE(session.PostForm(Url(), "PSN=1", 1, result, &bAbort));
    EXPECT_TRUE(result.bAborted);
    EXPECT_EQ(m_server.Received().size(), 0u);

    // Close interrupts an exchange waiting on a silent server (limits at their defaults).
    bAbort = false;
    auto pending = std::async(std::launch::async, [&] {
        SHttpFormResult r;
        session.PostForm(Url(), "PSN=1", 1, r, &bAbort);
        return r;
    });
    // Waits until the server holds the whole request, so Close hits the exchange while it waits
    // for the reply.
    ASSERT_TRUE(WaitUntil([this] { return m_server.CompleteRequests() == 1; }));
    session.Close();
    result = pending.get();
    EXPECT_FALSE(result.bSuccess);
    EXPECT_TRUE(result.bAborted);
    EXPECT_EQ(result.nError, ERROR_INTERNET_OPERATION_CANCELLED);

    // After Close, a new post fails as aborted without sending anything; the server's count stays
    // at 1.
    EXPECT_FALSE(session.PostForm(Url(), "PSN=1", 1, result));
    EXPECT_TRUE(result.bAborted);
    EXPECT_EQ(m_server.Received().size(), 1u);
}

#include "FormSessionTest.moc"
