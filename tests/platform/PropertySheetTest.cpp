// The property sheet in both forms, driven as a user would while it runs
// modally: small pages that record every call the sheet makes on them.
#include "DataExchange.h"
#include "PropertyPage.h"
#include "PropertySheet.h"
#include "SheetTestSupport.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

using K = EDlgControl;

// The same ids are reused across templates: IDC_TEXT names the edit on A and on B, and IDC_FLAG
// the check box on A and on C.
constexpr int IDC_TEXT = 10;
constexpr int IDC_FLAG = 11;
constexpr int IDC_PRESS = 12;

// Template ids 201 to 204 are what OnWizardNext and OnWizardBack return to jump to a page. Each
// caption becomes that page's tab text in the settings form.
const SDialogTemplate kPageA{201, "Alpha", 120, 60, "MS Sans Serif", 8, 0,
                             {
                                 {K::Static, IDC_STATIC, "&Name", 7, 7, 30, 8},
                                 {K::Edit, IDC_TEXT, "", 40, 5, 70, 12, WS_TABSTOP | WS_BORDER},
                                 {K::CheckBox, IDC_FLAG, "&Flag", 40, 22, 60, 10, WS_TABSTOP},
                                 {K::PushButton, IDC_PRESS, "&Press", 40, 38, 50, 14, WS_TABSTOP},
                             }};
// The largest page: the sheet takes its size.
const SDialogTemplate kPageB{202, "Beta", 160, 80, "MS Sans Serif", 8, 0,
                             {
                                 {K::Edit, IDC_TEXT, "", 7, 7, 100, 12, WS_TABSTOP | WS_BORDER},
                             }};
// C's only control is a check box, so clicking it marks C modified through OnCommand.
const SDialogTemplate kPageC{203, "Gamma", 100, 50, "MS Sans Serif", 8, 0,
                             {
                                 {K::CheckBox, IDC_FLAG, "&Gamma flag", 7, 7, 80, 10, WS_TABSTOP},
                             }};
// Nothing on it takes the focus.
const SDialogTemplate kPageD{204, "Delta", 90, 40, "MS Sans Serif", 8, 0,
                             {
                                 {K::Static, IDC_STATIC, "Done.", 7, 7, 60, 8},
                             }};

using Log = std::vector<std::string>;

// Each callback the sheet makes is logged as "<name>:<what>" into a log shared by all pages. The
// public fields choose each callback's answer.
class CTestPage : public CPropertyPage {
public:
    CTestPage(const SDialogTemplate* pTemplate, char cName, Log& log)
        : CPropertyPage(pTemplate), m_strName(1, cName), m_log(log)
    {
    }

    // Applied in OnSetActive, so every page asks for its own wizard buttons each time it is shown.
    DWORD m_dwButtons = 0; // set on activation when not 0
    // FALSE in any of these four makes that callback refuse without calling the base.
    BOOL m_bSetActive = TRUE;
    BOOL m_bKillActive = TRUE;
    BOOL m_bApply = TRUE;
    BOOL m_bFinish = TRUE;
    // The answer of Next or Back: 0 goes to the neighbour, -1 stays, and a template id jumps to
    // that page.
    LRESULT m_nNext = 0;
    LRESULT m_nBack = 0;
    bool m_bDisableCancel = false;
    // Counts OnInitDialog calls, to show a page is made only once.
    int m_nInit = 0;
    int m_nPressed = 0;
    QString m_strText;

    // Note runs before the check, so a refused activation still shows in the log; && skips the
    // base when the page refuses.
    BOOL OnSetActive() override
    {
        Note("set");
        if (m_dwButtons)
            GetSheet()->SetWizardButtons(m_dwButtons);
        return m_bSetActive && CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override
    {
        Note("kill");
        return m_bKillActive && CPropertyPage::OnKillActive();
    }
    BOOL OnApply() override
    {
        Note("apply");
        return m_bApply && CPropertyPage::OnApply();
    }
    void OnReset() override
    {
        Note("reset");
        CPropertyPage::OnReset();
    }
    LRESULT OnWizardNext() override
    {
        Note("next");
        return m_nNext;
    }
    LRESULT OnWizardBack() override
    {
        Note("back");
        return m_nBack;
    }
    BOOL OnWizardFinish() override
    {
        Note("finish");
        return m_bFinish;
    }

protected:
    BOOL OnInitDialog() override
    {
        ++m_nInit;
        Note("init");
        // Disabling the sheet's Cancel here happens when the page is first made, not on each
        // activation.
        if (m_bDisableCancel)
            GetSheet()->GetDlgItem(IDCANCEL)->setEnabled(false);
        return CPropertyPage::OnInitDialog();
    }
    // Only pages with an edit exchange text; on leaving, the edit's text is copied into m_strText.
    void DoDataExchange(CDataExchange* pDX) override
    {
        if (GetDlgItem(IDC_TEXT))
            DDX_Text(pDX, IDC_TEXT, m_strText);
    }
    // The check box marks the page modified, which enables Apply in the settings form; the Press
    // button only counts clicks.
    void OnCommand(int nId) override
    {
        if (nId == IDC_FLAG)
            SetModified(TRUE);
        else if (nId == IDC_PRESS)
            ++m_nPressed;
    }

private:
    void Note(const char* pszWhat) { m_log.push_back(m_strName + ":" + pszWhat); }

    std::string m_strName;
    Log& m_log;
};

// Records every command id and close-box call made on the sheet. Each hook can replace the base
// behaviour.
class CTestSheet : public CPropertySheet {
public:
    // PSH_WIZARD gives the wizard form; 0 gives the tabbed settings form with OK, Cancel and
    // Apply.
    explicit CTestSheet(DWORD dwFlags) : CPropertySheet(QStringLiteral("Test Sheet")) { m_psh.dwFlags = dwFlags; }

    // TRUE stops the sheet from acting on the command; FALSE lets it go on.
    std::function<BOOL(int)> m_fnOnCommand;  // null: the base
    std::function<bool()> m_fnOnSysClose;    // true: the base runs afterwards
    std::vector<int> m_commands;
    int m_nSysClose = 0;

protected:
    BOOL OnCommand(int nId) override
    {
        m_commands.push_back(nId);
        return m_fnOnCommand ? m_fnOnCommand(nId) : CPropertySheet::OnCommand(nId);
    }
    void OnSysClose() override
    {
        ++m_nSysClose;
        if (!m_fnOnSysClose || m_fnOnSysClose())
            CPropertySheet::OnSysClose();
    }
};

// Converts a template's size in dialog units to pixels, using the base units of the template's
// font, for comparison with laid-out widgets.
QSize TemplatePixels(const SDialogTemplate& dlg)
{
    const SDialogUnits units = DialogBaseUnits(DialogFont(dlg));
    return {units.ToPixelsX(dlg.m_nCx), units.ToPixelsY(dlg.m_nCy)};
}

// Lets every event queued so far be handled.
void DrainQueued()
{
    bool bReached = false;
    // A queued call runs after everything posted before it, so once it has run, those events have
    // been handled.
    QMetaObject::invokeMethod(qApp, [&] { bReached = true; }, Qt::QueuedConnection);
    WaitUntil([&] { return bReached; });
}

// On the box itself: the middle of a wide check box is past its text.
void ClickCheckBox(QWidget* pCheckBox)
{
    QTest::mouseClick(pCheckBox, Qt::LeftButton, {}, QPoint(4, pCheckBox->height() / 2));
}

QLineEdit* Edit(CPropertyPage* pPage)
{
    return qobject_cast<QLineEdit*>(pPage->GetDlgItem(IDC_TEXT));
}

class PropertySheetTest : public ::testing::Test {
protected:
    // A shows Next only, B shows Back and Next, C shows Back and a disabled Finish, and D shows
    // Finish.
    PropertySheetTest()
        : m_a(&kPageA, 'A', m_log), m_b(&kPageB, 'B', m_log), m_c(&kPageC, 'C', m_log), m_d(&kPageD, 'D', m_log)
    {
        m_a.m_dwButtons = PSWIZB_NEXT;
        m_b.m_dwButtons = PSWIZB_BACK | PSWIZB_NEXT;
        m_c.m_dwButtons = PSWIZB_BACK | PSWIZB_DISABLEDFINISH;
        m_d.m_dwButtons = PSWIZB_FINISH;
    }

    // A sheet over the four pages; a wizard unless told otherwise. Declared
    // after the pages, so it goes first.
    CTestSheet& MakeSheet(DWORD dwFlags = PSH_WIZARD, int nPages = 4)
    {
        // Assigning destroys any earlier sheet first. nPages takes the first n of A, B, C and D in
        // that order.
        m_pSheet = std::make_unique<CTestSheet>(dwFlags);
        CTestPage* pages[] = {&m_a, &m_b, &m_c, &m_d};
        for (int i = 0; i < nPages; ++i)
            m_pSheet->AddPage(pages[i]);
        return *m_pSheet;
    }

    // Runs the sheet modally; fnUser plays the user once it is on screen.
    int Run(CPropertySheet& sheet, const std::function<void()>& fnUser)
    {
        // m_bUserRan is set once fnUser has run, so a sheet that closed early fails the test's
        // check; 15000 is the time limit in milliseconds.
        return RunSheetModal(sheet, fnUser, &m_bUserRan, 15000);
    }

    bool WaitButtons(const CPropertySheet& sheet, const std::string& strExpected)
    {
        // Button changes are queued, so this waits up to 3 seconds for SheetButtons to show the
        // expected text.
        return WaitUntil([&] { return SheetButtons(sheet) == strExpected; }, 3000);
    }

    Log m_log;
    // The pages are declared after m_log because their constructors bind to it.
    CTestPage m_a, m_b, m_c, m_d;
    std::unique_ptr<CTestSheet> m_pSheet;
    bool m_bUserRan = false;
};

TEST_F(PropertySheetTest, WizardButtonsFollowEachPagesSetting)
{
    CTestSheet& sheet = MakeSheet();
    struct SCase {
        int nPage;
        const char* pszButtons;
        int nDefault; // the default button
    };
    // "(off)" marks a disabled button. On pages that ask for Finish, Finish takes Next's place and
    // becomes the default button.
    const SCase cases[] = {
        {0, "Back(off) Next Cancel", ID_WIZNEXT},
        {1, "Back Next Cancel", ID_WIZNEXT},
        {2, "Back Finish(off) Cancel", ID_WIZFINISH},
        {3, "Back(off) Finish Cancel", ID_WIZFINISH},
        {0, "Back(off) Next Cancel", ID_WIZNEXT},
    };
    const int nResult = Run(sheet, [&] {
        for (const SCase& c : cases) {
            SCOPED_TRACE(c.nPage);
            EXPECT_TRUE(sheet.SetActivePage(c.nPage));
            EXPECT_TRUE(WaitButtons(sheet, c.pszButtons)) << SheetButtons(sheet);
            EXPECT_EQ(sheet.GetActiveIndex(), c.nPage);
            EXPECT_EQ(sheet.GetActivePage(), sheet.GetPage(c.nPage));
            for (int i = 0; i < sheet.GetPageCount(); ++i)
                EXPECT_EQ(sheet.GetPage(i)->isVisible(), i == c.nPage) << "page " << i;
            const auto* pDefault = qobject_cast<QPushButton*>(sheet.GetDlgItem(c.nDefault));
            ASSERT_NE(pDefault, nullptr);
            EXPECT_TRUE(pDefault->isDefault());
        }
        sheet.PressButton(PSBTN_CANCEL);
    });
    EXPECT_TRUE(m_bUserRan);
    EXPECT_EQ(nResult, IDCANCEL);
    // The settings buttons are no part of a wizard.
    EXPECT_EQ(sheet.GetDlgItem(IDOK), nullptr);
    EXPECT_EQ(sheet.GetDlgItem(ID_APPLY_NOW), nullptr);
}

TEST_F(PropertySheetTest, WizardButtonChangesWaitForTheEventLoop)
{
    CTestSheet& sheet = MakeSheet();
    Run(sheet, [&] {
        ASSERT_TRUE(WaitButtons(sheet, "Back(off) Next Cancel"));
        m_log.clear();
        // The log proves the order of steps: A is left, then D is made, then D is activated.
        ASSERT_TRUE(sheet.SetActivePage(&m_d));
        // D asked for Finish while it was activated; nothing changed yet.
        EXPECT_EQ(m_log, (Log{"A:kill", "D:init", "D:set"}));
        // D's SetWizardButtons was queued while it was being activated, so A's buttons still show.
        EXPECT_EQ(SheetButtons(sheet), "Back(off) Next Cancel");
        EXPECT_TRUE(WaitButtons(sheet, "Back(off) Finish Cancel"));

        // Queued changes land in the order they were asked for.
        sheet.SetWizardButtons(PSWIZB_FINISH);
        sheet.SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
        EXPECT_EQ(SheetButtons(sheet), "Back(off) Finish Cancel");
        DrainQueued();
        // The later request wins once both queued changes have run.
        EXPECT_EQ(SheetButtons(sheet), "Back Next Cancel");

        // A worker thread may ask too.
        std::thread worker([&] { sheet.SetWizardButtons(PSWIZB_BACK); });
        worker.join();
        EXPECT_TRUE(WaitButtons(sheet, "Back Next(off) Cancel"));

        // A page that refuses to be left keeps the sheet where it is.
        m_d.m_bKillActive = FALSE;
        // D refuses to be left, so the call fails and B is never made.
        EXPECT_FALSE(sheet.SetActivePage(1));
        EXPECT_EQ(sheet.GetActiveIndex(), 3);
        EXPECT_EQ(m_b.m_nInit, 0);
        // An index past the last page fails.
        EXPECT_FALSE(sheet.SetActivePage(7));
        sheet.PressButton(PSBTN_CANCEL);
    });
    EXPECT_TRUE(m_bUserRan);
}

TEST_F(PropertySheetTest, NextAndBackGoWhereThePageSays)
{
    struct SCase {
        const char* pszName;
        int nStart;
        int nButton;     // PSBTN_NEXT or PSBTN_BACK
        LRESULT nAnswer; // of the start page
        bool bKillFails;
        int nRefusing;   // a page whose OnSetActive refuses, or -1
        int nExpected;
        Log log;         // after the button was pressed
    };
    // Under "unknown id" the sheet stays without calling OnKillActive. Under "refused page
    // skipped" B refuses activation, so the sheet goes on in the same direction to the next page.
    const SCase cases[] = {
        {"next: neighbour", 0, PSBTN_NEXT, 0, false, -1, 1, {"A:next", "A:kill", "B:init", "B:set"}},
        {"next: stay", 0, PSBTN_NEXT, -1, false, -1, 0, {"A:next"}},
        {"next: jump by id", 0, PSBTN_NEXT, 204, false, -1, 3, {"A:next", "A:kill", "D:init", "D:set"}},
        {"next: unknown id", 0, PSBTN_NEXT, 999, false, -1, 0, {"A:next"}},
        {"next: check fails", 0, PSBTN_NEXT, 0, true, -1, 0, {"A:next", "A:kill"}},
        {"next: refused page skipped", 0, PSBTN_NEXT, 0, false, 1, 2,
         {"A:next", "A:kill", "B:init", "B:set", "C:init", "C:set"}},
        {"back: neighbour", 2, PSBTN_BACK, 0, false, -1, 1, {"C:back", "C:kill", "B:init", "B:set"}},
        {"back: stay", 2, PSBTN_BACK, -1, false, -1, 2, {"C:back"}},
        {"back: jump by id", 2, PSBTN_BACK, 201, false, -1, 0, {"C:back", "C:kill", "A:init", "A:set"}},
        {"back: check fails", 2, PSBTN_BACK, 0, true, -1, 2, {"C:back", "C:kill"}},
        {"back: refused page skipped", 2, PSBTN_BACK, 0, false, 1, 0,
         {"C:back", "C:kill", "B:init", "B:set", "A:init", "A:set"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_log.clear();
        // Fresh pages and a fresh sheet per case, so answers and refusals do not carry over; the
        // fixture's pages stay unused here.
        CTestPage a(&kPageA, 'A', m_log), b(&kPageB, 'B', m_log), cc(&kPageC, 'C', m_log), d(&kPageD, 'D', m_log);
        CTestPage* pages[] = {&a, &b, &cc, &d};
        CTestSheet sheet(PSH_WIZARD);
        for (CTestPage* p : pages) {
            // Every page asks for Back and Next, so each case waits for the same button text.
            p->m_dwButtons = PSWIZB_BACK | PSWIZB_NEXT;
            sheet.AddPage(p);
        }
        CTestPage& start = *pages[c.nStart];
        start.m_nNext = c.nAnswer;
        start.m_nBack = c.nAnswer;
        start.m_bKillActive = c.bKillFails ? FALSE : TRUE;
        if (c.nRefusing >= 0)
            pages[c.nRefusing]->m_bSetActive = FALSE;
        // Set before Run, so the sheet opens on the start page.
        sheet.SetActivePage(c.nStart);
        Log log;
        int nActive = -1;
        const int nResult = Run(sheet, [&] {
            ASSERT_TRUE(WaitButtons(sheet, "Back Next Cancel"));
            // Clearing here drops the opening's init and set entries, leaving only the button
            // press's calls.
            m_log.clear();
            sheet.PressButton(c.nButton);
            // Copied inside the user function, because the Cancel below adds reset entries
            // afterwards.
            log = m_log;
            nActive = sheet.GetActiveIndex();
            EXPECT_TRUE(sheet.GetPage(nActive)->isVisible());
            sheet.PressButton(PSBTN_CANCEL);
        });
        EXPECT_TRUE(m_bUserRan);
        EXPECT_EQ(nResult, IDCANCEL);
        EXPECT_EQ(nActive, c.nExpected);
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(PropertySheetTest, FinishClosesOnlyWhenThePageAgrees)
{
    CTestSheet& sheet = MakeSheet();
    sheet.SetActivePage(3);
    // D refuses the first Finish, so the sheet must stay open on D.
    m_d.m_bFinish = FALSE;
    const int nResult = Run(sheet, [&] {
        ASSERT_TRUE(WaitButtons(sheet, "Back(off) Finish Cancel"));
        m_log.clear();
        sheet.PressButton(PSBTN_FINISH);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.GetActiveIndex(), 3);
        m_d.m_bFinish = TRUE;
        // Nothing on the page takes the focus: it is on Finish, which Enter presses.
        EXPECT_TRUE(WaitUntil([&] { return sheet.GetDlgItem(ID_WIZFINISH)->hasFocus(); }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_TRUE(m_bUserRan);
    EXPECT_EQ(nResult, IDOK);
    EXPECT_FALSE(sheet.isVisible());
    // Finish neither leaves, applies nor resets a page.
    EXPECT_EQ(m_log, (Log{"D:finish", "D:finish"}));
}

TEST_F(PropertySheetTest, PagesAreMadeOnFirstActivationAndKept)
{
    CTestSheet& sheet = MakeSheet();
    for (CTestPage* p : {&m_a, &m_b, &m_c, &m_d}) {
        EXPECT_FALSE(p->IsPageCreated());
        // AddPage ties each page to the sheet before the sheet is shown.
        EXPECT_EQ(p->GetSheet(), &sheet);
    }
    const int nResult = Run(sheet, [&] {
        EXPECT_TRUE(m_a.IsPageCreated());
        EXPECT_EQ(m_a.m_nInit, 1);
        EXPECT_FALSE(m_b.IsPageCreated());
        EXPECT_EQ(m_b.GetDlgItem(IDC_TEXT), nullptr);
        // A page is a part of the sheet, not a window of its own.
        EXPECT_FALSE(m_a.isWindow());
        // A page's top-level window is the sheet itself.
        EXPECT_EQ(m_a.window(), &sheet);
        EXPECT_TRUE(Edit(&m_a)->isVisible());

        ASSERT_TRUE(WaitUntil([&] { return Edit(&m_a)->hasFocus(); }));
        // Typed before Next; leaving A runs the data exchange that copies it into m_strText.
        QTest::keyClicks(Edit(&m_a), QStringLiteral("kept"));
        sheet.PressButton(PSBTN_NEXT);
        ASSERT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(m_b.m_nInit, 1);
        EXPECT_EQ(m_a.m_strText, QStringLiteral("kept")); // leaving took the values
        ASSERT_TRUE(WaitButtons(sheet, "Back Next Cancel"));
        sheet.PressButton(PSBTN_BACK);
        ASSERT_EQ(sheet.GetActiveIndex(), 0);
        sheet.PressButton(PSBTN_NEXT);
        sheet.PressButton(PSBTN_BACK);
        // Going back and forth again makes neither page a second time.
        EXPECT_EQ(m_a.m_nInit, 1);
        EXPECT_EQ(m_b.m_nInit, 1);
        EXPECT_EQ(Edit(&m_a)->text(), QStringLiteral("kept"));
        sheet.PressButton(PSBTN_CANCEL);
    });
    EXPECT_TRUE(m_bUserRan);
    EXPECT_EQ(nResult, IDCANCEL);
    // C is never reached, so it is never made.
    EXPECT_FALSE(m_c.IsPageCreated());
    EXPECT_EQ(m_c.m_nInit, 0);
    // Cancel resets the pages that were made, and only those.
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "A:reset"), 1);
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "B:reset"), 1);
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "C:reset"), 0);
}

TEST_F(PropertySheetTest, EnterPressesTheDefaultButtonAndEscapeCancels)
{
    CTestSheet& sheet = MakeSheet();
    // B disables Cancel in its OnInitDialog, so reaching B turns Cancel off.
    m_b.m_bDisableCancel = true;
    const int nResult = Run(sheet, [&] {
        ASSERT_TRUE(WaitButtons(sheet, "Back(off) Next Cancel"));
        QWidget* pPress = m_a.GetDlgItem(IDC_PRESS);
        // Enter on a focused button of the page presses that button.
        pPress->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return pPress->hasFocus(); }));
        // A focused page button gets Enter; it goes to the page's OnCommand, and the sheet stays
        // on A.
        QTest::keyClick(pPress, Qt::Key_Return);
        EXPECT_EQ(m_a.m_nPressed, 1);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        // Elsewhere on the page it presses Next, never the page's button that had the focus.
        Edit(&m_a)->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return Edit(&m_a)->hasFocus(); }));
        // Once the page button loses focus, Next is the default again.
        EXPECT_TRUE(qobject_cast<QPushButton*>(sheet.GetDlgItem(ID_WIZNEXT))->isDefault());
        EXPECT_FALSE(qobject_cast<QPushButton*>(pPress)->isDefault());
        QTest::keyClick(Edit(&m_a), Qt::Key_Return);
        EXPECT_EQ(m_a.m_nPressed, 1);
        ASSERT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_TRUE(WaitUntil([&] { return Edit(&m_b)->hasFocus(); }));

        // B disabled Cancel: Escape and the close box do nothing.
        EXPECT_FALSE(sheet.GetDlgItem(IDCANCEL)->isEnabled());
        QTest::keyClick(Edit(&m_b), Qt::Key_Escape);
        // The close box reaches OnSysClose, but with Cancel disabled the base does nothing; the
        // drain lets any queued Cancel run before the check.
        sheet.close();
        DrainQueued();
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.m_nSysClose, 1);

        sheet.GetDlgItem(IDCANCEL)->setEnabled(true);
        m_log.clear();
        QTest::keyClick(Edit(&m_b), Qt::Key_Escape);
        // Escape cancels at once, with no queued step, unlike the close box.
        EXPECT_FALSE(sheet.isVisible());
    });
    EXPECT_TRUE(m_bUserRan);
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_EQ(m_log, (Log{"A:reset", "B:reset"}));
    // Enter from the edit sent ID_WIZNEXT, and only the last Escape sent IDCANCEL. The page
    // button's command went to the page, not the sheet.
    EXPECT_EQ(sheet.m_commands, (std::vector<int>{ID_WIZNEXT, IDCANCEL}));
}

TEST_F(PropertySheetTest, TabGoesFromThePageToTheButtons)
{
    // Both forms are checked over three pages.
    for (const DWORD dwFlags : {DWORD(PSH_WIZARD), DWORD(0)}) {
        SCOPED_TRACE(dwFlags);
        CTestSheet& sheet = MakeSheet(dwFlags, 3);
        Run(sheet, [&] {
            // Apply is off because no page is modified yet.
            const std::string strButtons = (dwFlags & PSH_WIZARD) ? "Back(off) Next Cancel" : "OK Cancel Apply(off)";
            ASSERT_TRUE(WaitButtons(sheet, strButtons));
            ASSERT_TRUE(WaitUntil([&] { return Edit(&m_a)->hasFocus(); }));
            // Disabled Back and Apply and the hidden Finish take no focus;
            // the tabs come before the page, the buttons after it.
            std::vector<QWidget*> expected{m_a.GetDlgItem(IDC_FLAG), m_a.GetDlgItem(IDC_PRESS)};
            if (dwFlags & PSH_WIZARD) {
                expected.insert(expected.end(), {sheet.GetDlgItem(ID_WIZNEXT), sheet.GetDlgItem(IDCANCEL)});
            } else {
                expected.insert(expected.end(), {sheet.GetDlgItem(IDOK), sheet.GetDlgItem(IDCANCEL),
                                                 sheet.findChild<QTabWidget*>()->tabBar()});
            }
            // The last step wraps back to the page's edit, which closes the cycle.
            expected.push_back(m_a.GetDlgItem(IDC_TEXT));
            for (size_t i = 0; i < expected.size(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                EXPECT_EQ(QApplication::focusWidget(), expected[i]) << "step " << i;
            }
            sheet.PressButton(PSBTN_CANCEL);
        });
        EXPECT_TRUE(m_bUserRan);
    }
}

TEST_F(PropertySheetTest, WizardIsAsLargeAsItsLargestPage)
{
    CTestSheet& sheet = MakeSheet();
    Run(sheet, [&] {
        ASSERT_TRUE(WaitButtons(sheet, "Back(off) Next Cancel"));
        const QSize largest = TemplatePixels(kPageB);
        // Each page keeps its own template size at the origin of a page area sized to the largest
        // page, B.
        EXPECT_EQ(m_a.size(), TemplatePixels(kPageA));
        EXPECT_EQ(m_a.pos(), QPoint(0, 0));
        const QWidget* pArea = m_a.parentWidget();
        EXPECT_EQ(pArea->size(), largest);
        // The page area in the sheet's own coordinates.
        const QRect area(pArea->mapTo(&sheet, QPoint(0, 0)), largest);

        // An etched line under the pages, the buttons under it, at the right.
        QFrame* pEtched = nullptr;
        // Only direct children are searched; if several horizontal lines exist, the last one found
        // is checked.
        for (QFrame* p : sheet.findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
            if (p->frameShape() == QFrame::HLine)
                pEtched = p;
        ASSERT_NE(pEtched, nullptr);
        EXPECT_EQ(pEtched->frameShadow(), QFrame::Sunken);
        EXPECT_GT(pEtched->geometry().top(), area.bottom());
        const QRect back = sheet.GetDlgItem(ID_WIZBACK)->geometry();
        const QRect next = sheet.GetDlgItem(ID_WIZNEXT)->geometry();
        const QRect cancel = sheet.GetDlgItem(IDCANCEL)->geometry();
        EXPECT_GT(back.top(), pEtched->geometry().bottom());
        // QRect's right() is left + width - 1, so +1 means Next starts on the pixel after Back
        // ends.
        EXPECT_EQ(back.right() + 1, next.left()); // Back and Next touch
        EXPECT_GT(cancel.left(), next.right() + 1);
        EXPECT_EQ(next.top(), cancel.top());
        EXPECT_GT(sheet.width(), largest.width());
        EXPECT_LE(cancel.right(), sheet.width() - 1);
        // The right margin after Cancel equals the page area's left offset.
        EXPECT_EQ(sheet.width() - 1 - cancel.right(), area.left()); // equal margins
        EXPECT_EQ(back.size(), cancel.size());

        // Finish takes the place of Next.
        sheet.SetWizardButtons(PSWIZB_FINISH);
        ASSERT_TRUE(WaitButtons(sheet, "Back(off) Finish Cancel"));
        // Finish takes exactly the geometry Next had.
        EXPECT_EQ(sheet.GetDlgItem(ID_WIZFINISH)->geometry(), next);
        EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Test Sheet"));
        sheet.PressButton(PSBTN_CANCEL);
    });
    EXPECT_TRUE(m_bUserRan);
}

TEST_F(PropertySheetTest, SettingsApplyIsEnabledByAChangeAndAppliesMadePages)
{
    CTestSheet& sheet = MakeSheet(0, 3);
    const int nResult = Run(sheet, [&] {
        EXPECT_EQ(SheetButtons(sheet), "OK Cancel Apply(off)");
        EXPECT_EQ(sheet.GetDlgItem(ID_WIZNEXT), nullptr);
        auto* pTabs = sheet.findChild<QTabWidget*>();
        ASSERT_NE(pTabs, nullptr);
        ASSERT_EQ(pTabs->count(), 3);
        EXPECT_EQ(pTabs->tabText(0), QStringLiteral("Alpha"));
        EXPECT_EQ(pTabs->tabText(1), QStringLiteral("Beta"));
        EXPECT_EQ(pTabs->tabText(2), QStringLiteral("Gamma"));
        EXPECT_EQ(pTabs->currentWidget(), &m_a);
        const QSize largest = TemplatePixels(kPageB);
        // At least the largest page's size; the tab widget's page area may be larger.
        EXPECT_GE(m_a.parentWidget()->width(), largest.width());
        EXPECT_GE(m_a.parentWidget()->height(), largest.height());

        // The click runs OnCommand, then SetModified, and Apply is enabled with no wait.
        ClickCheckBox(m_a.GetDlgItem(IDC_FLAG));
        EXPECT_TRUE(m_a.IsModified());
        EXPECT_EQ(SheetButtons(sheet), "OK Cancel Apply");

        m_log.clear();
        sheet.PressButton(PSBTN_APPLYNOW);
        EXPECT_TRUE(sheet.isVisible());
        // B and C were never shown: they are not asked.
        EXPECT_EQ(m_log, (Log{"A:kill", "A:apply", "A:set"}));
        EXPECT_FALSE(m_a.IsModified());
        EXPECT_EQ(SheetButtons(sheet), "OK Cancel Apply(off)");
        m_a.SetModified(TRUE);
        m_a.SetModified(FALSE);
        // Setting TRUE and then FALSE leaves Apply off: Apply follows the pages' current flags.
        EXPECT_EQ(SheetButtons(sheet), "OK Cancel Apply(off)");

        // A failing page keeps the sheet open and every page modified, the
        // pages that applied before it too.
        m_log.clear();
        pTabs->setCurrentIndex(1);
        // Switching tabs goes through the same kill, init and set steps as the wizard.
        EXPECT_EQ(m_log, (Log{"A:kill", "B:init", "B:set"}));
        EXPECT_EQ(sheet.GetActivePage(), &m_b);
        EXPECT_TRUE(Edit(&m_b)->isVisible()); // made while its tab was on screen
        m_a.SetModified(TRUE);
        m_b.SetModified(TRUE);
        m_b.m_bApply = FALSE;
        m_log.clear();
        sheet.PressButton(PSBTN_OK);
        EXPECT_TRUE(sheet.isVisible());
        // OK first leaves the active page B, then applies the made pages in order. B fails, so the
        // sheet stays open and both pages stay modified, A too although it applied.
        EXPECT_EQ(m_log, (Log{"B:kill", "A:apply", "B:apply"}));
        EXPECT_TRUE(m_a.IsModified());
        EXPECT_TRUE(m_b.IsModified());
        EXPECT_EQ(SheetButtons(sheet), "OK Cancel Apply");

        m_b.m_bApply = TRUE;
        m_log.clear();
        Edit(&m_b)->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return Edit(&m_b)->hasFocus(); }));
        QTest::keyClicks(Edit(&m_b), QStringLiteral("beta"));
        // Enter in B's edit presses OK, the default button.
        QTest::keyClick(Edit(&m_b), Qt::Key_Return); // OK
    });
    EXPECT_TRUE(m_bUserRan);
    EXPECT_EQ(nResult, IDOK);
    // After B is left, A and B are applied in page order; C was never made and is not asked.
    EXPECT_EQ(m_log, (Log{"B:kill", "A:apply", "B:apply"}));
    EXPECT_EQ(m_b.m_strText, QStringLiteral("beta"));
    EXPECT_FALSE(m_a.IsModified());
    EXPECT_FALSE(m_b.IsModified());
    EXPECT_FALSE(m_c.IsPageCreated());
}

TEST_F(PropertySheetTest, SettingsTabStaysWhenThePageRefusesToBeLeft)
{
    CTestSheet& sheet = MakeSheet(0, 3);
    m_a.m_bKillActive = FALSE;
    const int nResult = Run(sheet, [&] {
        auto* pTabs = sheet.findChild<QTabWidget*>();
        ASSERT_NE(pTabs, nullptr);
        pTabs->setCurrentIndex(2);
        // A refuses to be left, so the tab change is undone and C is not made.
        EXPECT_EQ(pTabs->currentIndex(), 0);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_FALSE(m_c.IsPageCreated());
        EXPECT_TRUE(m_a.isVisible());

        m_a.m_bKillActive = TRUE;
        pTabs->setCurrentIndex(2);
        EXPECT_EQ(sheet.GetActivePage(), &m_c);
        EXPECT_TRUE(m_c.GetDlgItem(IDC_FLAG)->isVisible());
        ClickCheckBox(m_c.GetDlgItem(IDC_FLAG));
        EXPECT_EQ(SheetButtons(sheet), "OK Cancel Apply");
        m_log.clear();
        // Cleared so only the calls Cancel makes are compared.
        sheet.PressButton(PSBTN_CANCEL);
    });
    EXPECT_TRUE(m_bUserRan);
    EXPECT_EQ(nResult, IDCANCEL);
    // Cancel applies nothing and resets the pages that were made.
    EXPECT_EQ(m_log, (Log{"A:reset", "C:reset"}));
}

TEST_F(PropertySheetTest, OnCommandCanKeepTheSheetOpen)
{
    CTestSheet& sheet = MakeSheet();
    int nSwallowed = 0;
    // Only the first Cancel is swallowed; FALSE for Next and the second Cancel lets the sheet
    // carry them out.
    sheet.m_fnOnCommand = [&](int nId) -> BOOL {
        if (nId == IDCANCEL && nSwallowed == 0) {
            ++nSwallowed;
            return TRUE;
        }
        return FALSE;
    };
    const int nResult = Run(sheet, [&] {
        ASSERT_TRUE(WaitButtons(sheet, "Back(off) Next Cancel"));
        sheet.PressButton(PSBTN_NEXT);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        m_log.clear();
        QTest::mouseClick(qobject_cast<QPushButton*>(sheet.GetDlgItem(IDCANCEL)), Qt::LeftButton);
        EXPECT_TRUE(sheet.isVisible());
        // A swallowed Cancel resets nothing.
        EXPECT_TRUE(m_log.empty());
        QTest::mouseClick(qobject_cast<QPushButton*>(sheet.GetDlgItem(IDCANCEL)), Qt::LeftButton);
    });
    EXPECT_TRUE(m_bUserRan);
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_EQ(nSwallowed, 1);
    // The swallowed Cancel is still recorded, since it reached OnCommand.
    EXPECT_EQ(sheet.m_commands, (std::vector<int>{ID_WIZNEXT, IDCANCEL, IDCANCEL}));
    EXPECT_EQ(m_log, (Log{"A:reset", "B:reset"}));
}

TEST_F(PropertySheetTest, CloseBoxGoesThroughTheHookThenCancels)
{
    CTestSheet& sheet = MakeSheet();
    bool bPassOn = false;
    // The hook first returns false, so the base is skipped and no command is sent.
    sheet.m_fnOnSysClose = [&] { return bPassOn; };
    const int nResult = Run(sheet, [&] {
        ASSERT_TRUE(WaitButtons(sheet, "Back(off) Next Cancel"));
        sheet.close();
        DrainQueued();
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.m_nSysClose, 1);
        EXPECT_TRUE(sheet.m_commands.empty());

        bPassOn = true;
        sheet.close();
        // The base queues the Cancel command rather than running it at once.
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_TRUE(WaitUntil([&] { return !sheet.isVisible(); }));
    });
    EXPECT_TRUE(m_bUserRan);
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_EQ(sheet.m_nSysClose, 2);
    // Only the second close produced a Cancel command.
    EXPECT_EQ(sheet.m_commands, std::vector<int>{IDCANCEL});
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "A:reset"), 1);
}

TEST_F(PropertySheetTest, PagesOutliveTheSheetOrLeaveIt)
{
    // Pages made before the sheet outlive it and can serve another one.
    {
        CTestSheet& sheet = MakeSheet(PSH_WIZARD, 2);
        EXPECT_EQ(Run(sheet, [&] { sheet.PressButton(PSBTN_CANCEL); }), IDCANCEL);
        // Destroying the sheet detaches its pages: no sheet and no parent, so they are not deleted
        // with it.
        m_pSheet.reset();
        EXPECT_EQ(m_a.GetSheet(), nullptr);
        EXPECT_EQ(m_a.parentWidget(), nullptr);
    }
    CTestSheet again(0);
    // A detached page can join a sheet of the other form, where OK returns IDOK.
    again.AddPage(&m_a);
    EXPECT_EQ(again.GetPageCount(), 1);
    EXPECT_EQ(m_a.GetSheet(), &again);
    EXPECT_EQ(Run(again, [&] { again.PressButton(PSBTN_OK); }), IDOK);

    // A sheet that deletes its pages first (as an owning sheet does in its
    // destructor) is left with none.
    auto pSheet = std::make_unique<CTestSheet>(PSH_WIZARD);
    // Pages on the heap, deleted below while the sheet still exists.
    auto* pOwned = new CTestPage(&kPageC, 'C', m_log);
    auto* pSecond = new CTestPage(&kPageD, 'D', m_log);
    pSheet->AddPage(pOwned);
    pSheet->AddPage(pSecond);
    EXPECT_EQ(Run(*pSheet, [&] { pSheet->PressButton(PSBTN_NEXT); pSheet->PressButton(PSBTN_CANCEL); }), IDCANCEL);
    EXPECT_EQ(pSheet->GetActiveIndex(), 1);
    // Deleting a page removes it from the sheet; it was the active page, so afterwards there is
    // none.
    delete pSecond;
    EXPECT_EQ(pSheet->GetPageCount(), 1);
    EXPECT_EQ(pSheet->GetActivePage(), nullptr);
    delete pOwned;
    EXPECT_EQ(pSheet->GetPageCount(), 0);
    pSheet.reset();

    CTestSheet empty(PSH_WIZARD);
    // A sheet with no pages is never shown: DoModal returns -1.
    EXPECT_EQ(empty.DoModal(), -1);
}

} // namespace
