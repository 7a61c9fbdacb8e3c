// The Progress page in the registration wizard, registering against the
// reference server: a page before it stands in for the Password page and one
// after it for the Finish page. The user is played while the sheet runs
// modally; message boxes are recorded.
#include "AgentMainWnd.h"
#include "AmpLoginCheck.h"
#include "DevServer.h"
#include "DialogTemplates.h"
#include "FormSession.h"
#include "ProgressPage.h"
#include "Resources.h"
#include "PropertySheet.h"
#include "RefusingPort.h"
#include "ScrambledPassword.h"
#include "ServiceUrls.h"
#include "Settings.h"
#include "StringTable.h"
#include "SheetTestSupport.h"
#include "TestSupport.h"
#include "Wizard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sys/stat.h>

namespace {

using K = EDlgControl;

const SDialogTemplate kStandInPage{901, "Stand-in", 317, 178, "MS Sans Serif", 8, 0,
                                   {{K::Static, IDC_STATIC, "A page beside the Progress page.", 7, 7, 200, 8}}};

class CStandInPage : public CPropertyPage {
public:
    explicit CStandInPage(DWORD dwButtons) : CPropertyPage(&kStandInPage), m_dwButtons(dwButtons) {}
    // On activation the page sets the buttons given at construction and counts how often it was
    // shown.
    BOOL OnSetActive() override
    {
        ++m_nActivated;
        GetSheet()->SetWizardButtons(m_dwButtons);
        return CPropertyPage::OnSetActive();
    }
    DWORD m_dwButtons;
    int m_nActivated = 0;
};

// The Progress page talks to the main window only through these overrides. This one is never
// connected and hands out its own form session.
class CFakeMainWnd : public CAgentMainWnd {
public:
    BOOL IsConnected() const override { return FALSE; }
    int GetInboxSize() const override { return 0; }
    void ClearInbox() override {}
    // m_session is mutable so that this const getter can return a non-const pointer to it.
    CFormSession* GetFormSession() const override { return &m_session; }
    QString GetCurrentPsn() const override { return QString(); }
    void Login(const QString&, const QString&) override {}
    void SwitchAccount(const QString&, const QString&) override {}

    mutable CFormSession m_session {QStringLiteral("Tavelo Veda Vadod\\1.1")};
};

// Records every position the overall bar takes, from the moment its page
// has controls.
class CWatchedProgressPage : public CProgressPage {
public:
    using CProgressPage::CProgressPage;
    std::vector<int> m_overall;
    std::function<void(int)> m_fnOnOverall;

protected:
    // The handler is connected before the base OnInitDialog runs, so any value set during
    // initialisation, such as the first 0, is recorded as well.
    BOOL OnInitDialog() override
    {
        auto* pBar = qobject_cast<QProgressBar*>(GetDlgItem(IDC_OVERALL_BAR));
        QObject::connect(pBar, &QProgressBar::valueChanged, this, [this](int n) {
            m_overall.push_back(n);
            if (m_fnOnOverall)
                m_fnOnOverall(n);
        });
        return CProgressPage::OnInitDialog();
    }
};

// The same password goes into the form and, scrambled, into the login check after a run.
const QString kPassword = QStringLiteral("Secret+1/x");
const QString kFailedText = QStringLiteral(
    "Unable to complete retrieval of PSN. Probably there is network or server failure. Please try later.");
const QString kAbortedText = QStringLiteral("Retrieval of PSN was aborted.");

class ProgressPageTest : public ::testing::Test {
protected:
    // m_before offers Back and Next, like the page it stands in for; m_after offers only Finish.
    ProgressPageTest() : m_before(PSWIZB_BACK | PSWIZB_NEXT), m_after(PSWIZB_FINISH)
    {
        m_strOldCurrent = QDir::currentPath();
        // The current directory becomes the test environment because DebugFile reads the debug
        // files from there.
        QDir::setCurrent(m_env.Dir());
        m_data.strFirstName = QStringLiteral("Anna Maria");
        m_data.strLastName = QStringLiteral("Smith");
        m_data.strEmail = QStringLiteral("anna@example.net");
        m_data.nGender = 2;
        m_data.nOccupation = 0;
        m_data.strLatitude = QStringLiteral("55.750");
        m_data.strLongitude = QStringLiteral("-37.500");
        m_data.strCountryKey = QStringLiteral("00");
        m_data.strPassword = kPassword;
    }
    // The wizard goes first, since its pages point into this fixture. Then the service URLs and
    // the working directory are put back.
    ~ProgressPageTest() override
    {
        m_pWizard.reset();
        ResetServiceUrls();
        QDir::setCurrent(m_strOldCurrent);
    }

    // The order matters: the server writes the service URLs and the AMP server into the settings
    // before LoadServiceUrls reads them.
    void StartServer(const QStringList& args = {})
    {
        m_pServer = std::make_unique<CDevServer>(args);
        ASSERT_TRUE(m_pServer->IsRunning()) << m_pServer->StartError().toStdString();
        ASSERT_TRUE(m_pServer->ProvisionServiceUrls());
        m_pServer->ProvisionAmpServer();
        ASSERT_TRUE(LoadServiceUrls());
    }

    // The server's service URLs, moved to a port that refuses every connection.
    void PointServicesAtARefusingPort()
    {
        StartServer();
        // Port 0 would mean the refusing listener never got a port.
        ASSERT_NE(m_refusing.Port(), 0);
        QMap<QString, QString> urls = m_pServer->ServiceUrls();
        for (QString& strUrl : urls) {
            QUrl url(strUrl);
            // Only the port changes; scheme, host and path stay, so every request fails at
            // connect.
            url.setPort(m_refusing.Port());
            strUrl = url.toString();
        }
        ASSERT_TRUE(SetServiceUrls(urls));
        ASSERT_TRUE(LoadServiceUrls());
    }

    // The wizard: stand-in, Progress, stand-in for the Finish page.
    CWizard& MakeWizard()
    {
        // The collector counts its calls and notes whether each one ran on the UI thread; the
        // second callback receives each PSN the page hands on.
        m_pWizard = std::make_unique<CWizard>(nullptr, &m_mainWnd);
        auto* pProgress = new CWatchedProgressPage(
            &m_mainWnd,
            [this] {
                ++m_nCollected;
                m_bCollectedOnUiThread = m_bCollectedOnUiThread && QThread::currentThread() == qApp->thread();
                return m_data;
            },
            [this](const QString& strPsn) { m_psns.push_back(strPsn); });
        // The fixed clock reads 14:20 against 11:20, which gives the form's gmt_diff_hour=3 and
        // gmt_diff_min=0.
        pProgress->SetClock([] { return SClockReading {QTime(14, 20), QTime(11, 20)}; });
        m_pWizard->m_pProgress = pProgress;
        m_pProgress = pProgress;
        m_pWizard->AddPage(&m_before);
        m_pWizard->AddPage(pProgress);
        m_pWizard->AddPage(&m_after);
        return *m_pWizard;
    }

    // Runs the wizard; fnUser plays the user once it is on screen. A wizard
    // left open is ended with -2 after a while so that a test cannot hang.
    int Run(const std::function<void()>& fnUser)
    {
        // The single shot with delay 0 fires inside DoModal's event loop. It then waits up to 3 s
        // for the sheet to be shown before playing the user.
        CWizard& wizard = *m_pWizard;
        m_bUserRan = false;
        QTimer::singleShot(0, &wizard, [&] {
            if (WaitUntil([&] { return wizard.isVisible(); }, 3000)) {
                m_bUserRan = true;
                fnUser();
            }
        });
        // The 30 s guard ends a hung run with -2, which no assert on IDOK or IDCANCEL accepts.
        QTimer::singleShot(30000, &wizard, [&] { wizard.done(-2); });
        return wizard.DoModal();
    }

    // Next on the stand-in page: the Progress page shows and its first run starts.
    bool ToProgressPage()
    {
        if (!WaitButtons("Back Next Cancel"))
            return false;
        m_pWizard->PressButton(PSBTN_NEXT);
        // Pressing Next is enough; the run starts on activation, so no further input is needed.
        return m_pWizard->GetActivePage() == m_pProgress;
    }

    bool WaitButtons(const std::string& strExpected, int nTimeoutMs = 5000)
    {
        return WaitUntil([&] { return SheetButtons(*m_pWizard) == strExpected; }, nTimeoutMs);
    }

    bool WaitBoxes(size_t nCount, int nTimeoutMs = 20000)
    {
        // The check uses at least, not exactly, so a test can wait for the first of several boxes.
        return WaitUntil([&] { return m_boxes.m_calls.size() >= nCount; }, nTimeoutMs);
    }

    std::vector<QString> BoxTexts() const
    {
        std::vector<QString> texts;
        for (const SMessageBoxCall& call : m_boxes.m_calls)
            texts.push_back(call.strText);
        return texts;
    }

    // What each step icon shows: "-" nothing, "tick", "cross" or "arrow".
    // Runs the wizard to the Progress page until a run fails (one box, the
    // buttons back), then cancels; returns the step icons at the failure.
    std::string RunToFailure()
    {
        std::string strIcons;
        Run([&] {
            ASSERT_TRUE(ToProgressPage());
            ASSERT_TRUE(WaitBoxes(1));
            EXPECT_TRUE(WaitButtons("Back Next Cancel"));
            strIcons = StepIcons();
            m_pWizard->PressButton(PSBTN_CANCEL);
        });
        return strIcons;
    }

    std::string StepIcons() const
    {
        // The names follow StepImage indices 0, 1 and 2.
        static const char* const s_names[] = {"tick", "cross", "arrow"};
        std::string str;
        for (int nId : {IDC_STEP1_ICON, IDC_STEP2_ICON, IDC_STEP3_ICON}) {
            auto* pIcon = qobject_cast<QLabel*>(m_pProgress->GetDlgItem(nId));
            std::string strIcon = "?";
            // "?" stays when the item is not a QLabel; "-" means a label without a picture.
            if (pIcon && pIcon->pixmap().isNull())
                strIcon = "-";
            // A picture is named by comparing its pixels with each step image in turn.
            for (int i = 0; pIcon && i < 3; ++i) {
                if (!pIcon->pixmap().isNull() && pIcon->pixmap().toImage() == m_pProgress->StepImage(i).toImage())
                    strIcon = s_names[i];
            }
            str += (str.empty() ? "" : " ") + strIcon;
        }
        return str;
    }

    int BarPos(int nId) const { return qobject_cast<QProgressBar*>(m_pProgress->GetDlgItem(nId))->value(); }
    QString StatusText() const { return qobject_cast<QLabel*>(m_pProgress->GetDlgItem(IDC_STEP_STATUS))->text(); }

    QByteArray DebugFile(const char* pszName) const
    {
        QFile file(QDir(m_env.Dir()).filePath(QLatin1String(pszName)));
        // "<missing>" tells an absent file apart from an empty one, which matters when a service
        // answers with nothing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // m_env is declared first and so destroyed last, after the server, the pages and the wizard
    // that use its directory.
    CTestEnvironment m_env;
    CMessageBoxRecorder m_boxes;
    QString m_strOldCurrent;
    std::unique_ptr<CDevServer> m_pServer;
    CRefusingPort m_refusing;
    CFakeMainWnd m_mainWnd;
    SRegistrationData m_data;
    int m_nCollected = 0;
    bool m_bCollectedOnUiThread = true;
    std::vector<QString> m_psns;
    CStandInPage m_before;
    CStandInPage m_after;
    std::unique_ptr<CWizard> m_pWizard;
    CWatchedProgressPage* m_pProgress = nullptr;
    bool m_bUserRan = false;
};

} // namespace

TEST_F(ProgressPageTest, FullRunHandsTheNewPsnToTheNextPageAndItLogsIn)
{
    StartServer();
    MakeWizard();
    // The buttons at every step of the run.
    std::set<std::string> buttonsDuringRun;
    // Each positive position records the buttons at that moment, so the set collects every button
    // state seen during the run.
    m_pProgress->m_fnOnOverall = [&](int nPos) {
        if (nPos > 0)
            buttonsDuringRun.insert(SheetButtons(*m_pWizard));
    };
    const int nResult = Run([&] {
        ASSERT_TRUE(ToProgressPage());
        ASSERT_TRUE(WaitUntil([&] { return m_pWizard->GetActivePage() == &m_after; }, 20000));
        EXPECT_TRUE(WaitButtons("Back(off) Finish Cancel"));
        m_pWizard->PressButton(PSBTN_FINISH);
    });
    EXPECT_EQ(nResult, IDOK);
    EXPECT_EQ(buttonsDuringRun, std::set<std::string> {"Back(off) Next(off) Cancel"});
    EXPECT_TRUE(m_boxes.m_calls.empty()) << m_boxes.m_calls.front().strText.toStdString();
    EXPECT_EQ(m_nCollected, 1);
    EXPECT_TRUE(m_bCollectedOnUiThread);

    ASSERT_EQ(m_psns.size(), 1u);
    const QString strPsn = m_psns.front();
    // The reference server's PSN is ten digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{10}$")).match(strPsn).hasMatch()) << strPsn.toStdString();
    EXPECT_EQ(StepIcons(), "tick tick tick");
    // 0 from the reset, then every position of a run whose lookup answer
    // came in one piece (40 stepped by 5).
    EXPECT_EQ(m_pProgress->m_overall, (std::vector<int> {0, 5, 7, 15, 20, 40, 45, 60, 70, 90, 100}));
    // The run leaves no status window set on the form session.
    EXPECT_EQ(m_mainWnd.m_session.GetStatusWindow(), nullptr);
    // Debug is off: no files.
    EXPECT_FALSE(QFile::exists(QDir(m_env.Dir()).filePath(QStringLiteral("Request Personal.txt"))));

    // The PSN is an account of the server now, with the typed password and position.
    const SAmpLoginOutcome login = LoginOverAmp(strPsn, CScrambledPassword(kPassword).Text());
    EXPECT_EQ(login.nResult, 0);
    EXPECT_NEAR(login.fLatitude, 55.75f, 0.001f);
    EXPECT_NEAR(login.fLongitude, -37.5f, 0.001f);
}

TEST_F(ProgressPageTest, DebugFilesShowTheExchangesWithPasswordsHidden)
{
    StartServer();
    // With Debug set, each exchange is written to a text file in the current directory.
    ASSERT_TRUE(SetSettingDword(QStringLiteral("Debug"), 1, TRUE));
    // An earlier file of the same name, readable by others, is replaced.
    {
        QFile old(QDir(m_env.Dir()).filePath(QStringLiteral("Respond PSN.txt")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an old PSN that is much longer than the new one\n");
        // The old file is longer than the new content and readable by others. The checks below
        // show it is truncated and reset to 0600.
        old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    }
    MakeWizard();
    Run([&] {
        ASSERT_TRUE(ToProgressPage());
        ASSERT_TRUE(WaitUntil([&] { return m_pWizard->GetActivePage() == &m_after; }, 20000));
        m_pWizard->PressButton(PSBTN_CANCEL);
    });
    ASSERT_EQ(m_psns.size(), 1u);

    // Spaces and '@' are percent-encoded, and both password fields read "***"; age, city, state
    // and zip go out empty.
    EXPECT_EQ(DebugFile("Request Personal.txt").toStdString(),
              "first_name=Anna%20Maria&last_name=Smith&email=anna%40example.net&age=&gender=2&occupation=0"
              "&latitude=55.750&longitude=-37.500&city=&state=&zip=&country=00&password=***&plain_password=***"
              "&gmt_diff_hour=3&gmt_diff_min=0");
    const QByteArray ticket = DebugFile("Respond Personal.txt");
    EXPECT_GT(ticket.size(), 1);
    EXPECT_NE(ticket, "<missing>");
    // The lookup's request is "query=" followed by the first service's whole answer.
    EXPECT_EQ(DebugFile("Request Nic.txt"), "query=" + ticket);
    const QByteArray lookedUp = DebugFile("Respond Nic.txt");
    EXPECT_GT(lookedUp.size(), 1);
    EXPECT_NE(lookedUp, "<missing>");
    EXPECT_NE(lookedUp, ticket);
    EXPECT_EQ(QString::fromLatin1(DebugFile("Respond PSN.txt")), m_psns.front());

    for (const char* pszName :
         {"Request Personal.txt", "Respond Personal.txt", "Request Nic.txt", "Respond Nic.txt", "Respond PSN.txt"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(QDir(m_env.Dir()).filePath(QLatin1String(pszName))).constData(), &st), 0)
            << pszName;
        // Every debug file, the replaced one included, has mode 0600.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << pszName;
    }
    // Exactly five debug files: two requests, two responses and the PSN.
    EXPECT_EQ(QDir(m_env.Dir()).entryList({QStringLiteral("*.txt")}, QDir::Files).size(), 5);
}

// A one-character answer from the first service fails at step one, so later steps show nothing.
TEST_F(ProgressPageTest, OneCharacterAnswerFailsAtTheFirstStep)
{
    StartServer({QStringLiteral("--service-one-char"), QStringLiteral("PersonalReg")});
    MakeWizard();
    const std::string strIcons = RunToFailure();
    EXPECT_EQ(BoxTexts(), std::vector<QString> {kFailedText});
    EXPECT_EQ(strIcons, "cross - -");
    EXPECT_TRUE(m_psns.empty());
}

// 20 characters is the longest accepted answer at the third step; 21 fails there after the first
// two steps succeed.
TEST_F(ProgressPageTest, AnswerOfTwentyCharactersIsThePsnAndOfTwentyOneFails)
{
    for (int nLength : {20, 21}) {
        SCOPED_TRACE(nLength);
        m_boxes.m_calls.clear();
        m_psns.clear();
        // Each pass starts a new server, and make_unique replaces the one from the pass before.
        StartServer({QStringLiteral("--psn-length"), QString::number(nLength)});
        MakeWizard();
        std::string strIcons;
        Run([&] {
            ASSERT_TRUE(ToProgressPage());
            if (nLength == 20) {
                ASSERT_TRUE(WaitUntil([&] { return m_pWizard->GetActivePage() == &m_after; }, 20000));
            } else {
                ASSERT_TRUE(WaitBoxes(1));
                EXPECT_TRUE(WaitButtons("Back Next Cancel"));
                EXPECT_EQ(m_pWizard->GetActivePage(), m_pProgress);
            }
            strIcons = StepIcons();
            m_pWizard->PressButton(PSBTN_CANCEL);
        });
        if (nLength == 20) {
            ASSERT_EQ(m_psns.size(), 1u);
            EXPECT_EQ(m_psns.front().size(), 20);
            EXPECT_TRUE(m_boxes.m_calls.empty());
            EXPECT_EQ(strIcons, "tick tick tick");
        } else {
            EXPECT_TRUE(m_psns.empty());
            EXPECT_EQ(BoxTexts(), std::vector<QString> {kFailedText});
            EXPECT_EQ(strIcons, "tick tick cross");
        }
    }
}

// An empty first answer is not a failure of step one; it is sent on as "query=".
TEST_F(ProgressPageTest, EmptyFirstAnswerIsSentOnAsABareQuery)
{
    // The lookup service refuses the empty ticket with a 403 page.
    StartServer({QStringLiteral("--service-empty"), QStringLiteral("PersonalReg")});
    ASSERT_TRUE(SetSettingDword(QStringLiteral("Debug"), 1, TRUE));
    MakeWizard();
    std::string strIcons;
    Run([&] {
        ASSERT_TRUE(ToProgressPage());
        ASSERT_TRUE(WaitBoxes(2));
        strIcons = StepIcons();
        m_pWizard->PressButton(PSBTN_CANCEL);
    });
    // An empty answer gives an empty file, not "<missing>".
    EXPECT_EQ(DebugFile("Respond Personal.txt"), QByteArray());
    EXPECT_EQ(DebugFile("Request Nic.txt"), "query=");
    ASSERT_EQ(m_boxes.m_calls.size(), 2u);
    EXPECT_TRUE(m_boxes.m_calls[0].strText.endsWith(QStringLiteral("\nError: 403")))
        << m_boxes.m_calls[0].strText.toStdString();
    EXPECT_EQ(m_boxes.m_calls[1].strText, kFailedText);
    // The 403 box comes from step two and the generic failure box follows, leaving step two
    // crossed.
    EXPECT_EQ(strIcons, "tick cross -");
}

// A refused connection reports the transfer's own text and then "\nError: " with its number,
// followed by the generic failure box.
TEST_F(ProgressPageTest, TransferErrorShowsItsTextAndNumberBeforeTheFailure)
{
    PointServicesAtARefusingPort();
    MakeWizard();
    Run([&] {
        ASSERT_TRUE(ToProgressPage());
        ASSERT_TRUE(WaitBoxes(2));
        EXPECT_TRUE(WaitButtons("Back Next Cancel"));
        m_pWizard->PressButton(PSBTN_CANCEL);
    });
    ASSERT_EQ(m_boxes.m_calls.size(), 2u);
    const QString strError = m_boxes.m_calls[0].strText;
    EXPECT_TRUE(strError.endsWith(QStringLiteral("\nError: 12029"))) << strError.toStdString();
    EXPECT_GT(strError.indexOf(QLatin1Char('\n')), 0) << "the transfer's own text comes first";
    EXPECT_EQ(m_boxes.m_calls[1].strText, kFailedText);
}

// After a failure the retry is one key away: Next has the focus and is the
// default, so Enter runs the registration again instead of pressing Cancel;
// the status line shows how far the failed exchange came.
TEST_F(ProgressPageTest, AfterAFailureEnterRetries)
{
    PointServicesAtARefusingPort();
    MakeWizard();
    QString strStatus;
    bool bNextFocused = false;
    bool bNextDefault = false;
    Run([&] {
        ASSERT_TRUE(ToProgressPage());
        ASSERT_TRUE(WaitBoxes(2));
        EXPECT_TRUE(WaitButtons("Back Next Cancel"));
        QPushButton* pNext = m_pWizard->Button(PSBTN_NEXT);
        ASSERT_NE(pNext, nullptr);
        // Focus may move only after the box closes, hence the wait.
        bNextFocused = WaitUntil([&] { return m_pWizard->focusWidget() == pNext; });
        bNextDefault = pNext->isDefault();
        strStatus = StatusText();
        // Enter: a second run, which fails the same way.
        QTest::keyClick(m_pWizard->focusWidget(), Qt::Key_Return);
        // Each failed run shows two boxes, so four means the second run also failed.
        EXPECT_TRUE(WaitBoxes(4));
        EXPECT_TRUE(WaitButtons("Back Next Cancel"));
        m_pWizard->PressButton(PSBTN_CANCEL);
    });
    EXPECT_TRUE(bNextFocused);
    EXPECT_TRUE(bNextDefault);
    // Every run collects the form again, so two runs mean two collections.
    EXPECT_EQ(m_nCollected, 2);
    EXPECT_EQ(strStatus, QStringLiteral("Connecting to server")) << strStatus.toStdString();
}

TEST_F(ProgressPageTest, CancelDuringTheLookupAbortsResetsAndKeepsTheWizardOpen)
{
    // The lookup answers after a minute: longer than this test may take.
    StartServer({QStringLiteral("--service-delay"), QStringLiteral("Nic:60000")});
    MakeWizard();
    std::string strDuring;
    std::string strIconsAtBox;
    int nOverallAtBox = -1;
    std::string strAfter;
    int nStepBarAfter = -1;
    int nOverallAfter = -1;
    QString strStatusAfter;
    bool bOpenAfterAbort = false;
    // The box callback captures the page at the moment the abort is reported, before the reset.
    m_boxes.m_fnOnBox = [&](const SMessageBoxCall&) {
        strIconsAtBox = StepIcons();
        nOverallAtBox = BarPos(IDC_OVERALL_BAR);
        return IDOK;
    };
    const int nResult = Run([&] {
        ASSERT_TRUE(ToProgressPage());
        // Overall 40 with step two running means the first answer is in and the lookup is pending.
        ASSERT_TRUE(WaitUntil([&] { return StepIcons() == "tick arrow -" && BarPos(IDC_OVERALL_BAR) == 40; }, 20000));
        strDuring = SheetButtons(*m_pWizard);
        m_pWizard->PressButton(PSBTN_CANCEL);
        // Cancel returns once the worker has ended; the abort is reported after.
        EXPECT_FALSE(m_pProgress->IsRunning());
        ASSERT_TRUE(WaitBoxes(1));
        EXPECT_TRUE(WaitButtons("Back Next Cancel"));
        strAfter = StepIcons();
        nStepBarAfter = BarPos(IDC_STEP_BAR);
        nOverallAfter = BarPos(IDC_OVERALL_BAR);
        strStatusAfter = StatusText();
        // The first Cancel aborts the run and leaves the wizard open on the Progress page.
        bOpenAfterAbort = m_pWizard->isVisible() && m_pWizard->GetActivePage() == m_pProgress;
        // A second Cancel, with no run, closes the wizard.
        m_pWizard->PressButton(PSBTN_CANCEL);
    });
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_EQ(strDuring, "Back(off) Next(off) Cancel");
    EXPECT_EQ(BoxTexts(), std::vector<QString> {kAbortedText});
    // At the box, the interrupted step is crossed and the overall bar still shows 40. After the
    // reset, icons, both bars and the status line are cleared.
    EXPECT_EQ(strIconsAtBox, "tick cross -");
    EXPECT_EQ(nOverallAtBox, 40);
    EXPECT_TRUE(bOpenAfterAbort);
    EXPECT_EQ(strAfter, "- - -");
    EXPECT_EQ(nStepBarAfter, 0);
    EXPECT_EQ(nOverallAfter, 0);
    EXPECT_EQ(strStatusAfter, QString());
    EXPECT_EQ(m_mainWnd.m_session.GetStatusWindow(), nullptr);
}

// Closing the window during a run ends it with IDCANCEL and stops the worker.
TEST_F(ProgressPageTest, CloseBoxDuringARunStopsItAndClosesTheWizard)
{
    StartServer({QStringLiteral("--service-delay"), QStringLiteral("Nic:60000")});
    MakeWizard();
    const int nResult = Run([&] {
        ASSERT_TRUE(ToProgressPage());
        ASSERT_TRUE(WaitUntil([&] { return StepIcons() == "tick arrow -"; }, 20000));
        m_pWizard->close();
    });
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_FALSE(m_pProgress->IsRunning());
    // The wizard is gone: the abort is not reported.
    DrainQueuedEvents();
    // Queued events are drained first, so a late abort report would show up in the box list.
    EXPECT_TRUE(m_boxes.m_calls.empty()) << m_boxes.m_calls.front().strText.toStdString();
    EXPECT_TRUE(m_psns.empty());
}

TEST_F(ProgressPageTest, WizardDestroyedDuringARunStopsItsWorker)
{
    StartServer({QStringLiteral("--service-delay"), QStringLiteral("PersonalNic:60000")});
    MakeWizard();
    Run([&] {
        ASSERT_TRUE(ToProgressPage());
        ASSERT_TRUE(WaitUntil([&] { return StepIcons() == "tick tick arrow"; }, 20000));
        m_pWizard->done(IDCANCEL);
    });
    ASSERT_TRUE(m_pProgress->IsRunning());
    // Destroying the wizard must stop the worker without a box and leave no status window on the
    // session.
    m_pWizard.reset();
    DrainQueuedEvents();
    EXPECT_TRUE(m_boxes.m_calls.empty()) << m_boxes.m_calls.front().strText.toStdString();
    EXPECT_EQ(m_mainWnd.m_session.GetStatusWindow(), nullptr);
}

// After a failure, Back and then Next return to the Progress page without starting a run. Only
// Next pressed on the page itself starts one, collecting the form again.
TEST_F(ProgressPageTest, AfterAFailureBackKeepsThePageAndNextRunsAFreshForm)
{
    StartServer();
    // The service refuses a form without a first name with "0".
    m_data.strFirstName.clear();
    MakeWizard();
    int nCollectedOnReturn = -1;
    std::string strIconsOnReturn;
    Run([&] {
        ASSERT_TRUE(ToProgressPage());
        ASSERT_TRUE(WaitBoxes(1));
        ASSERT_TRUE(WaitButtons("Back Next Cancel"));

        // Back to the page before; coming back shows the last state and starts nothing.
        m_pWizard->PressButton(PSBTN_BACK);
        ASSERT_EQ(m_pWizard->GetActivePage(), &m_before);
        m_data.strFirstName = QStringLiteral("Anna");
        ASSERT_TRUE(ToProgressPage());
        ASSERT_TRUE(WaitButtons("Back Next Cancel"));
        // Returning to the page did not collect, so this is still the one collection from the
        // failed run.
        nCollectedOnReturn = m_nCollected;
        strIconsOnReturn = StepIcons();

        // Next on the Progress page runs again with what the pages hold now.
        m_pWizard->PressButton(PSBTN_NEXT);
        ASSERT_TRUE(WaitUntil([&] { return m_pWizard->GetActivePage() == &m_after; }, 20000));
        m_pWizard->PressButton(PSBTN_CANCEL);
    });
    EXPECT_EQ(nCollectedOnReturn, 1);
    EXPECT_EQ(strIconsOnReturn, "cross - -");
    // The second run collects the corrected name and succeeds, giving one PSN.
    EXPECT_EQ(m_nCollected, 2);
    EXPECT_EQ(BoxTexts(), std::vector<QString> {kFailedText});
    EXPECT_EQ(m_psns.size(), 1u);
}

TEST_F(ProgressPageTest, DebugFileThatCannotBeCreatedEndsTheRunAsAFailure)
{
    StartServer();
    ASSERT_TRUE(SetSettingDword(QStringLiteral("Debug"), 1, TRUE));
    // A directory holds the name of the lookup's answer file.
    ASSERT_TRUE(QDir(m_env.Dir()).mkdir(QStringLiteral("Respond Nic.txt")));
    MakeWizard();
    const std::string strIcons = RunToFailure();
    EXPECT_EQ(BoxTexts(), std::vector<QString> {kFailedText});
    EXPECT_EQ(strIcons, "tick cross -");
    EXPECT_TRUE(m_psns.empty());
    // The request file was still written before the failure, so it begins with "query=".
    EXPECT_EQ(DebugFile("Request Nic.txt").left(6), "query=");
}

TEST(ProgressPageIcons, StepImagesAreTheThreeThirdsOfBitmap146WithTheMaskColourClear)
{
    // The strip is 48 by 16: three 16 by 16 pictures side by side.
    const QImage strip = LoadResPicture(IDB_STEP_ICONS).toImage();
    ASSERT_EQ(strip.size(), QSize(48, 16));
    // The page is constructed without a main window and with empty callbacks; only StepImage is
    // used.
    CProgressPage page(nullptr, {}, {});
    EXPECT_TRUE(page.StepImage(CProgressPage::STEP_NONE).isNull());
    QList<QImage> images;
    for (int nImage : {CProgressPage::STEP_DONE, CProgressPage::STEP_FAILED, CProgressPage::STEP_CURRENT}) {
        SCOPED_TRACE(nImage);
        const QImage image = page.StepImage(nImage).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(16, 16));
        int nShown = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const QRgb source = strip.pixel(nImage * 16 + x, y);
                // A strip pixel of red 255, green 0, blue 255 is the mask colour and must come out
                // fully clear.
                const bool bMask = qRed(source) == 255 && qGreen(source) == 0 && qBlue(source) == 255;
                // Mask colour is clear; every other pixel is the bitmap's own.
                EXPECT_EQ(qAlpha(image.pixel(x, y)), bMask ? 0 : 255) << x << "," << y;
                if (!bMask) {
                    // Only the RGB part is compared; the alpha is checked above.
                    EXPECT_EQ(image.pixel(x, y) & 0xFFFFFF, source & 0xFFFFFF) << x << "," << y;
                    ++nShown;
                }
            }
        }
        // A picture, not an empty square or a filled one.
        EXPECT_GT(nShown, 20);
        EXPECT_LT(nShown, 200);
        images << image;
    }
    // The three images are pairwise distinct, so StepIcons can tell each state apart.
    EXPECT_NE(images[0], images[1]);
    EXPECT_NE(images[1], images[2]);
    EXPECT_NE(images[0], images[2]);
}
