// The registration wizard's pages as the user meets them: the sheet runs
// modally and a single-shot timer plays the user; message boxes are
// recorded, settings go to the test's own hives.
#include "DialogBuilder.h"
#include "DialogTemplates.h"
#include "FakeAgentMainWnd.h"
#include "FinishPage.h"
#include "GeneralPage.h"
#include "LinkCtrl.h"
#include "LocationPage.h"
#include "MessageBox.h"
#include "PasswordPage.h"
#include "PersonalPage.h"
#include "ServiceUrls.h"
#include "Settings.h"
#include "StringTable.h"
#include "SheetTestSupport.h"
#include "TestSupport.h"
#include "WelcomePage.h"
#include "Wizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QStyle>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// "abc" scrambled, as the scrambler's own worked example gives it.
const char* const kScrambledAbc = "SEpI2gRH3iTmgpq3NmH1qj/MUrjI9gdA4ZHVNW82AZQ=";

// Returns null when the control nId is not a QLineEdit, since qobject_cast gives null then;
// callers dereference the result, so they rely on the page having an edit under that id.
QLineEdit* Edit(CPropertyPage* pPage, int nId)
{
    return qobject_cast<QLineEdit*>(pPage->GetDlgItem(nId));
}

// Returns null when the control nId is not a QComboBox; Items() accepts that null and gives an
// empty list.
QComboBox* Combo(CPropertyPage* pPage, int nId)
{
    return qobject_cast<QComboBox*>(pPage->GetDlgItem(nId));
}

// The pCombo check sits in the loop condition, so a null combo yields an empty list instead of a
// crash; the texts come back in row order, which lets tests compare a whole list or its first and
// last entries.
QStringList Items(QComboBox* pCombo)
{
    QStringList items;
    for (int i = 0; pCombo && i < pCombo->count(); ++i)
        items << pCombo->itemText(i);
    return items;
}

// The pixel height of a 12 or 8 point font on the page's screen.
int PointsToPixels(const QWidget* pPage, int nPoints)
{
    // A point is 1/72 inch, so pixels = points × logical vertical DPI / 72, rounded: at 96 DPI, 12
    // pt gives 16 px and 8 pt gives 10.67, rounded to 11 px.
    return qRound(nPoints * pPage->logicalDpiY() / 72.0);
}

// Each test builds its own wizard over m_mainWnd and drives it through Run; m_boxes and m_mainWnd
// are then read to see which boxes, logins and switches the wizard caused.
class WizardPagesTest : public ::testing::Test {
protected:
    // The Location page's link test expects exactly this URL. The constructor sets it before any
    // test body calls MakeWizard, and the destructor clears it so the value does not carry into
    // later tests.
    WizardPagesTest() { g_strGeoInformationURL = QStringLiteral("http://gazetteer.invalid/lookup?place="); }
    ~WizardPagesTest() override { g_strGeoInformationURL.clear(); }

    // AddPages must run before m_pWelcome, m_pPersonal and the other page pointers are used. The
    // unique_ptr is a local in each test, so the wizard is destroyed before the fixture's
    // m_mainWnd it points to.
    std::unique_ptr<CWizard> MakeWizard()
    {
        auto pWizard = std::make_unique<CWizard>(nullptr, &m_mainWnd);
        pWizard->AddPages();
        return pWizard;
    }

    // Runs the sheet modally; fnUser plays the user once it is on screen.
    int Run(CPropertySheet& sheet, const std::function<void()>& fnUser)
    {
        // Returns the sheet's modal result, which tests compare with IDOK or IDCANCEL; m_bUserRan
        // is passed along, and every test asserts it afterwards so a user callback that never ran
        // cannot pass silently.
        return RunSheetModal(sheet, fnUser, &m_bUserRan, 20000);
    }

    // Polls SheetButtons until it matches strExpected, within the same 3000 limit the page waits
    // use; in the expected text "(off)" marks a disabled button, as the Finish test's "Cancel is
    // disabled" check shows.
    static bool WaitButtons(const CPropertySheet& sheet, const std::string& strExpected)
    {
        return WaitUntil([&] { return SheetButtons(sheet) == strExpected; }, 3000);
    }

    // Returns false when the page does not become pExpected, for example when the current page
    // refuses its entries; tests that expect a refusal press Next directly and check the active
    // page at once instead.
    static bool Next(CWizard& wizard, CPropertyPage* pExpected)
    {
        wizard.PressButton(PSBTN_NEXT);
        return WaitUntil([&] { return wizard.GetActivePage() == pExpected; }, 3000);
    }

    static bool Back(CWizard& wizard, CPropertyPage* pExpected)
    {
        wizard.PressButton(PSBTN_BACK);
        return WaitUntil([&] { return wizard.GetActivePage() == pExpected; }, 3000);
    }

    // From the Welcome page to the Password page with acceptable entries;
    // the coordinates 55°45' N, 37°30' E.
    static bool WalkToPassword(CWizard& wizard)
    {
        // Only the required Personal fields are typed, so this path also shows that age, gender
        // and occupation may be left out.
        if (!Next(wizard, wizard.m_pPersonal))
            return false;
        Type(Edit(wizard.m_pPersonal, IDC_FIRST_NAME), QStringLiteral("Ann"));
        Type(Edit(wizard.m_pPersonal, IDC_LAST_NAME), QStringLiteral("Lee"));
        Type(Edit(wizard.m_pPersonal, IDC_EMAIL), QStringLiteral("ann@example.org"));
        if (!Next(wizard, wizard.m_pLocation))
            return false;
        // "05545" is degrees then minutes: the page shows it as 055°45' and GetLatitude gives 55 +
        // 45/60 = 55.750. "03730" gives 37 + 30/60 = 37.500 for the longitude.
        Type(Edit(wizard.m_pLocation, IDC_LATITUDE), QStringLiteral("05545"));
        Type(Edit(wizard.m_pLocation, IDC_LONGITUDE), QStringLiteral("03730"));
        return Next(wizard, wizard.m_pPassword);
    }

    // What the registration does when it succeeds: the PSN, then the Finish page.
    static bool ShowFinish(CWizard& wizard, const QString& strPsn)
    {
        // m_strPsn is set before the page is activated because activating the Finish page stores
        // the PSN; the Finish test finds it stored before Finish is pressed.
        wizard.m_pFinish->m_strPsn = strPsn;
        wizard.SetActivePage(wizard.m_pFinish);
        return WaitUntil([&] { return wizard.GetActivePage() == wizard.m_pFinish; }, 3000);
    }

    // Keeps the recorded boxes' texts in order, so a test can compare the whole sequence; an empty
    // vector means no box appeared.
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const SMessageBoxCall& call : m_boxes.m_calls)
            texts.push_back(call.strText.toStdString());
        return texts;
    }

    // Supplies Dir(), a directory of the test's own, used as a resource module in the
    // missing-resources test.
    CTestEnvironment m_env;
    // Every message box the wizard raises lands in m_calls with its text and type; tests clear it
    // between cases.
    CMessageBoxRecorder m_boxes;
    // Records login and switch calls as LoginCall values; m_bConnected is set per Finish case
    // before the wizard is built.
    CFakeAgentMainWnd m_mainWnd;
    bool m_bUserRan = false;
};

} // namespace

TEST_F(WizardPagesTest, WizardHasItsPagesInOrder)
{
    std::unique_ptr<CWizard> pWizard = MakeWizard();
    CWizard& wizard = *pWizard;
    ASSERT_TRUE(wizard.m_pWelcome && wizard.m_pPersonal && wizard.m_pLocation && wizard.m_pPassword && wizard.m_pFinish);
    EXPECT_TRUE(wizard.IsWizard());
    EXPECT_EQ(wizard.GetPageIndex(wizard.m_pWelcome), 0);
    EXPECT_EQ(wizard.GetPageIndex(wizard.m_pPersonal), 1);
    EXPECT_EQ(wizard.GetPageIndex(wizard.m_pLocation), 2);
    EXPECT_EQ(wizard.GetPageIndex(wizard.m_pPassword), 3);
    // Finish is compared with the page count minus one, so it must stay the last page even if
    // pages are added before it.
    EXPECT_EQ(wizard.GetPageIndex(wizard.m_pFinish), wizard.GetPageCount() - 1);
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Personal Subscriber Number Wizard"));
    // Each page's expected template id, in the same order as pages[].
    const UINT templates[] = {112, 119, 115, 118, 114};
    const CPropertyPage* pages[] = {wizard.m_pWelcome, wizard.m_pPersonal, wizard.m_pLocation, wizard.m_pPassword,
                                    wizard.m_pFinish};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pages[i]->GetTemplateId(), templates[i]);
        // No page may carry PSP_HASHELP.
        EXPECT_EQ(pages[i]->m_psp.dwFlags & PSP_HASHELP, 0u);
    }
}

TEST_F(WizardPagesTest, WelcomeShowsTheTitleInLargeBoldAndThePictureFillsItsColumn)
{
    std::unique_ptr<CWizard> pWizard = MakeWizard();
    CWizard& wizard = *pWizard;
    Run(wizard, [&] {
        // On the first page Back is disabled from the start.
        EXPECT_TRUE(WaitButtons(wizard, "Back(off) Next Cancel")) << SheetButtons(wizard);
        auto* pTitle = qobject_cast<QLabel*>(wizard.m_pWelcome->GetDlgItem(IDC_PAGE_TITLE));
        ASSERT_NE(pTitle, nullptr);
        EXPECT_EQ(pTitle->text(), QStringLiteral("Welcome to Personal Subscriber Number Wizard"));
        EXPECT_TRUE(pTitle->font().bold());
        // The title uses the 12-point pixel size that PointsToPixels computes for this page's DPI.
        EXPECT_EQ(pTitle->font().pixelSize(), PointsToPixels(wizard.m_pWelcome, 12));

        // The picture is the first control; the builder placed it at the template's rectangle.
        QLabel* pPicture = nullptr;
        // The picture is found as the label holding a non-null pixmap; if several did, the last
        // one would win.
        for (QLabel* pLabel : wizard.m_pWelcome->findChildren<QLabel*>())
            if (!pLabel->pixmap().isNull())
                pPicture = pLabel;
        ASSERT_NE(pPicture, nullptr);
        // At the origin, shown at its pixmap's own size, and as tall as the page, so it fills the
        // left column.
        EXPECT_EQ(pPicture->pos(), QPoint(0, 0));
        EXPECT_EQ(pPicture->pixmap().size(), pPicture->size());
        EXPECT_EQ(pPicture->height(), wizard.m_pWelcome->height());
        wizard.PressButton(PSBTN_CANCEL);
    });
    EXPECT_TRUE(m_bUserRan);
}

TEST_F(WizardPagesTest, PersonalPageRefusesEachMissingOrWrongFieldWithItsMessageAndFocus)
{
    struct SCase {
        const char* pszFirst;
        const char* pszLast;
        const char* pszEmail;
        const char* pszAge;
        const char* pszMessage;
        int nFocus;
        bool bSelected; // the whole text of the focused edit is selected
    };
    const char* const kFill = "Please fill out all required fields with apropriate values.";
    // Each row fills one field more than the one before, so the refusal names the first field
    // still wrong: empty fields get the fill message with the cursor in them and nothing selected.
    // An email without '@' gets the same message with its text selected, and a non-digit age
    // ("4a") or a signed one ("-1") gets "Incorrect information entered."
    const SCase cases[] = {
        {"", "", "", "", kFill, IDC_FIRST_NAME, false},
        {"Ann", "", "", "", kFill, IDC_LAST_NAME, false},
        {"Ann", "Lee", "", "", kFill, IDC_EMAIL, false},
        {"Ann", "Lee", "ann.example.org", "", kFill, IDC_EMAIL, true},
        {"Ann", "Lee", "a@", "4a", "Incorrect information entered.", IDC_AGE, true},
        {"Ann", "Lee", "a@", "-1", "Incorrect information entered.", IDC_AGE, true},
    };
    std::unique_ptr<CWizard> pWizard = MakeWizard();
    CWizard& wizard = *pWizard;
    CPersonalPage* pPage = wizard.m_pPersonal;
    Run(wizard, [&] {
        ASSERT_TRUE(Next(wizard, pPage));
        EXPECT_TRUE(WaitButtons(wizard, "Back Next Cancel")) << SheetButtons(wizard);
        for (const SCase& c : cases) {
            SCOPED_TRACE(std::string(c.pszFirst) + "|" + c.pszLast + "|" + c.pszEmail + "|" + c.pszAge);
            // Cleared per case, so BoxTexts shows exactly one message from this press.
            m_boxes.m_calls.clear();
            Type(Edit(pPage, IDC_FIRST_NAME), QString::fromUtf8(c.pszFirst));
            Type(Edit(pPage, IDC_LAST_NAME), QString::fromUtf8(c.pszLast));
            Type(Edit(pPage, IDC_EMAIL), QString::fromUtf8(c.pszEmail));
            Type(Edit(pPage, IDC_AGE), QString::fromUtf8(c.pszAge));
            // PressButton is used instead of Next because the page must stay; the active page is
            // checked right after the press, without waiting.
            wizard.PressButton(PSBTN_NEXT);
            EXPECT_EQ(wizard.GetActivePage(), pPage);
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.pszMessage});
            if (!m_boxes.m_calls.empty()) {
                // OK with an exclamation icon, the type each refusal must use.
                EXPECT_EQ(m_boxes.m_calls[0].nType, UINT(MB_OK | MB_ICONEXCLAMATION)) << "a plain box of the framework";
            }
            QLineEdit* pFocus = Edit(pPage, c.nFocus);
            EXPECT_EQ(wizard.focusWidget(), pFocus);
            // When the edit had text, all of it is selected for retyping; when it was empty, no
            // selection is expected.
            if (c.bSelected)
                EXPECT_EQ(pFocus->selectedText(), pFocus->text());
            else
                EXPECT_FALSE(pFocus->hasSelectedText());
        }
        wizard.PressButton(PSBTN_CANCEL);
    });
    EXPECT_TRUE(m_bUserRan);
}

TEST_F(WizardPagesTest, PersonalPageAcceptsPromptsAndDigitsAndKeepsItsValuesOnTheWayBack)
{
    std::unique_ptr<CWizard> pWizard = MakeWizard();
    CWizard& wizard = *pWizard;
    CPersonalPage* pPage = wizard.m_pPersonal;
    // With no combo yet, the selection reads -1.
    EXPECT_EQ(pPage->GetGenderSel(), -1) << "before the page exists";
    Run(wizard, [&] {
        ASSERT_TRUE(Next(wizard, pPage));
        auto* pHeader = qobject_cast<QLabel*>(pPage->GetDlgItem(IDC_PAGE_HEADER));
        ASSERT_NE(pHeader, nullptr);
        EXPECT_EQ(pHeader->text(), QStringLiteral("Personal Information"));
        EXPECT_TRUE(pHeader->font().bold());
        EXPECT_EQ(pHeader->font().pixelSize(), PointsToPixels(pPage, 8));

        // The lists in the order of their entries, the prompts selected.
        const QStringList genders = Items(Combo(pPage, IDC_GENDER));
        const QStringList occupations = Items(Combo(pPage, IDC_OCCUPATION));
        ASSERT_EQ(genders.size(), 3);
        EXPECT_EQ(genders.at(0), QStringLiteral("<select gender>"));
        ASSERT_EQ(occupations.size(), 46);
        EXPECT_EQ(occupations.at(0), QStringLiteral("<select occupation>"));
        EXPECT_EQ(occupations.at(45), QStringLiteral("Other"));
        EXPECT_EQ(pPage->GetGenderSel(), 0);
        EXPECT_EQ(pPage->GetOccupationSel(), 0);

        // Limits: 255 for the texts, 3 for the age.
        Type(Edit(pPage, IDC_AGE), QStringLiteral("4217"));
        EXPECT_EQ(Edit(pPage, IDC_AGE)->text(), QStringLiteral("421"));
        for (int nId : {IDC_FIRST_NAME, IDC_LAST_NAME, IDC_EMAIL})
            EXPECT_EQ(Edit(pPage, nId)->maxLength(), 255);

        // A single blank passes the required-field check, so the check does not trim; "a@" passes
        // the email check.
        Type(Edit(pPage, IDC_FIRST_NAME), QStringLiteral(" "));
        Type(Edit(pPage, IDC_LAST_NAME), QStringLiteral("Lee"));
        Type(Edit(pPage, IDC_EMAIL), QStringLiteral("a@"));
        Type(Edit(pPage, IDC_AGE), QStringLiteral("42"));
        Combo(pPage, IDC_OCCUPATION)->setCurrentIndex(45);
        // Leaving the page copies the edits into m_strFirstName, m_strLastName, m_strEmail and
        // m_strAge, as the checks below show.
        ASSERT_TRUE(Next(wizard, wizard.m_pLocation)) << "a name of blanks is filled";
        EXPECT_TRUE(m_boxes.m_calls.empty());
        EXPECT_EQ(pPage->m_strFirstName, QStringLiteral(" "));
        EXPECT_EQ(pPage->m_strLastName, QStringLiteral("Lee"));
        EXPECT_EQ(pPage->m_strEmail, QStringLiteral("a@"));
        EXPECT_EQ(pPage->m_strAge, QStringLiteral("42"));
        EXPECT_EQ(pPage->GetOccupationSel(), 45);

        // Coming back restores the edits and the occupation from the stored values.
        ASSERT_TRUE(Back(wizard, pPage));
        EXPECT_EQ(Edit(pPage, IDC_LAST_NAME)->text(), QStringLiteral("Lee"));
        EXPECT_EQ(Edit(pPage, IDC_AGE)->text(), QStringLiteral("42"));
        EXPECT_EQ(pPage->GetOccupationSel(), 45);
        // An empty age is accepted, so age is optional, unlike a wrong age.
        Type(Edit(pPage, IDC_AGE), QString());
        EXPECT_TRUE(Next(wizard, wizard.m_pLocation)) << "an empty age";
        EXPECT_TRUE(m_boxes.m_calls.empty());
        wizard.PressButton(PSBTN_CANCEL);
    });
    EXPECT_TRUE(m_bUserRan);
}

TEST_F(WizardPagesTest, PersonalListsStayEmptyWhenTheirResourcesAreMissing)
{
    std::unique_ptr<CWizard> pWizard = MakeWizard();
    CWizard& wizard = *pWizard;
    CPersonalPage* pPage = wizard.m_pPersonal;
    // A module laid out like the agent's resources, but without LAYER lists.
    ASSERT_TRUE(QDir(m_env.Dir()).mkpath(QStringLiteral("module/layer")));
    // Both pages get the same module, so the Personal and Location lists both come up empty.
    pPage->m_strResourceModule = m_env.Dir() + QStringLiteral("/module");
    wizard.m_pLocation->m_strResourceModule = pPage->m_strResourceModule;
    Run(wizard, [&] {
        ASSERT_TRUE(Next(wizard, pPage));
        EXPECT_EQ(Combo(pPage, IDC_GENDER)->count(), 0);
        EXPECT_EQ(Combo(pPage, IDC_OCCUPATION)->count(), 0);
        // With no entries the selection is -1, not the prompt's 0.
        EXPECT_EQ(pPage->GetGenderSel(), -1);
        EXPECT_EQ(pPage->GetOccupationSel(), -1);
        Type(Edit(pPage, IDC_FIRST_NAME), QStringLiteral("Ann"));
        Type(Edit(pPage, IDC_LAST_NAME), QStringLiteral("Lee"));
        Type(Edit(pPage, IDC_EMAIL), QStringLiteral("a@"));
        ASSERT_TRUE(Next(wizard, wizard.m_pLocation));
        EXPECT_EQ(Combo(wizard.m_pLocation, IDC_COUNTRY)->count(), 0);
        // With no country list, the key falls back to "00", the same as before the page exists or
        // with the prompt selected.
        EXPECT_EQ(wizard.m_pLocation->GetCountryKey(), QStringLiteral("00"));
        EXPECT_TRUE(m_boxes.m_calls.empty());
        wizard.PressButton(PSBTN_CANCEL);
    });
    EXPECT_TRUE(m_bUserRan);
}

TEST_F(WizardPagesTest, LocationPageConvertsTheCoordinatesAndGivesTheCountrysKey)
{
    std::unique_ptr<CWizard> pWizard = MakeWizard();
    CWizard& wizard = *pWizard;
    CLocationPage* pPage = wizard.m_pLocation;
    // Before the page exists the getters give "0.000" and "00".
    EXPECT_EQ(pPage->GetLatitude(), QStringLiteral("0.000")) << "before the page exists";
    EXPECT_EQ(pPage->GetCountryKey(), QStringLiteral("00"));
    Run(wizard, [&] {
        // Walking to Password and back shows the Location page with the values typed on the way.
        ASSERT_TRUE(WalkToPassword(wizard));
        ASSERT_TRUE(Back(wizard, pPage));
        EXPECT_TRUE(WaitButtons(wizard, "Back Next Cancel")) << SheetButtons(wizard);

        EXPECT_EQ(Items(Combo(pPage, IDC_LATITUDE_HEMISPHERE)), (QStringList{"N", "S"}));
        EXPECT_EQ(Items(Combo(pPage, IDC_LONGITUDE_HEMISPHERE)), (QStringList{"E", "W"}));
        EXPECT_EQ(Edit(pPage, IDC_LATITUDE)->text(), QStringLiteral("055°45'"));
        EXPECT_EQ(pPage->GetLatitude(), QStringLiteral("55.750"));
        EXPECT_EQ(pPage->GetLongitude(), QStringLiteral("37.500"));
        // Index 1 is S or W, which only flips the sign of the value that GetLatitude and
        // GetLongitude return.
        Combo(pPage, IDC_LATITUDE_HEMISPHERE)->setCurrentIndex(1);
        Combo(pPage, IDC_LONGITUDE_HEMISPHERE)->setCurrentIndex(1);
        EXPECT_EQ(pPage->GetLatitude(), QStringLiteral("-55.750"));
        EXPECT_EQ(pPage->GetLongitude(), QStringLiteral("-37.500"));

        // The countries sorted by name, the prompt selected.
        QComboBox* pCountry = Combo(pPage, IDC_COUNTRY);
        // 240 entries, prompt included.
        EXPECT_EQ(pCountry->count(), 240);
        EXPECT_EQ(pCountry->currentText(), QStringLiteral("<select coutry>"));
        EXPECT_EQ(pPage->GetCountryKey(), QStringLiteral("00"));
        // Sorted by name: Croatia comes before Zimbabwe.
        EXPECT_LT(pCountry->findText(QStringLiteral("Croatia (Hrvatska)")), pCountry->findText(QStringLiteral("Zimbabwe")));
        pCountry->setCurrentIndex(pCountry->findText(QStringLiteral("United Kingdom")));
        // Selecting a country gives its two-letter key, here "GB".
        EXPECT_EQ(pPage->GetCountryKey(), QStringLiteral("GB"));

        auto* pLink = qobject_cast<CLinkCtrl*>(pPage->GetDlgItem(IDC_GEO_LINK));
        ASSERT_NE(pLink, nullptr);
        EXPECT_EQ(pLink->m_strURL, QStringLiteral("http://gazetteer.invalid/lookup?place="));
        EXPECT_EQ(pLink->text(), QStringLiteral("The Getty Thesaurus of Geographic Names"));

        Type(Edit(pPage, IDC_CITY), QStringLiteral("Springfield"));
        Type(Edit(pPage, IDC_ZIP), QStringLiteral("12345"));
        // An empty state passes, and m_strState then stays empty.
        ASSERT_TRUE(Next(wizard, wizard.m_pPassword)) << "nothing here is checked";
        EXPECT_EQ(pPage->m_strCity, QStringLiteral("Springfield"));
        EXPECT_EQ(pPage->m_strState, QString());
        EXPECT_EQ(pPage->m_strZip, QStringLiteral("12345"));
        EXPECT_EQ(Edit(pPage, IDC_CITY)->maxLength(), 255);
        wizard.PressButton(PSBTN_CANCEL);
    });
    EXPECT_TRUE(m_bUserRan);
    // No box appears on the whole walk.
    EXPECT_TRUE(m_boxes.m_calls.empty());
}

TEST_F(WizardPagesTest, PasswordPageRefusesEntriesThatDifferInCase)
{
    std::unique_ptr<CWizard> pWizard = MakeWizard();
    CWizard& wizard = *pWizard;
    CPasswordPage* pPage = wizard.m_pPassword;
    Run(wizard, [&] {
        ASSERT_TRUE(WalkToPassword(wizard));
        EXPECT_TRUE(WaitButtons(wizard, "Back Next Cancel")) << SheetButtons(wizard);
        // Called directly, OnWizardNext returns 0 for two empty entries, which is the value that
        // lets the sheet move on.
        EXPECT_EQ(pPage->OnWizardNext(), 0) << "two empty entries move on";

        QLineEdit* pPassword = Edit(pPage, IDC_PASSWORD);
        QLineEdit* pConfirm = Edit(pPage, IDC_CONFIRM_PASSWORD);
        EXPECT_EQ(pPassword->echoMode(), QLineEdit::Password);
        // "Secret" against "secret": the comparison respects case, so these differ.
        Type(pPassword, QStringLiteral("Secret"));
        Type(pConfirm, QStringLiteral("secret"));
        wizard.PressButton(PSBTN_NEXT);
        EXPECT_EQ(wizard.GetActivePage(), pPage);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The passwords do not match."});
        // A refusal keeps both entries as typed.
        EXPECT_EQ(pPassword->text(), QStringLiteral("Secret"));
        EXPECT_EQ(pConfirm->text(), QStringLiteral("secret"));
        EXPECT_EQ(wizard.focusWidget(), pConfirm) << "the focus stays where it was";

        Type(pConfirm, QStringLiteral("Secret"));
        // Once the entries match, no second box appears, so the count stays at 1.
        EXPECT_EQ(pPage->OnWizardNext(), 0);
        EXPECT_EQ(m_boxes.m_calls.size(), 1u);

        // A 33rd character is not taken.
        const QString str32(32, QLatin1Char('x'));
        Type(pPassword, str32 + QLatin1Char('y'));
        EXPECT_EQ(pPassword->text(), str32);
        // Clicking at (4, 4) lands inside the check box and checks it.
        QTest::mouseClick(pPage->GetDlgItem(IDC_SAVE_PASSWORD), Qt::LeftButton, {}, QPoint(4, 4));

        // Back does not check the entries, so the mismatching 32 x's and "Secret" survive; the
        // entries and the check box are kept, and m_bSavePassword follows the box.
        ASSERT_TRUE(Back(wizard, wizard.m_pLocation));
        ASSERT_TRUE(Next(wizard, pPage));
        EXPECT_EQ(pPassword->text(), str32);
        EXPECT_EQ(pConfirm->text(), QStringLiteral("Secret"));
        EXPECT_TRUE(qobject_cast<QCheckBox*>(pPage->GetDlgItem(IDC_SAVE_PASSWORD))->isChecked());
        EXPECT_EQ(pPage->m_bSavePassword, TRUE);
        wizard.PressButton(PSBTN_CANCEL);
    });
    EXPECT_TRUE(m_bUserRan);
}

TEST_F(WizardPagesTest, CancelBeforeTheFinishPageStoresNothing)
{
    std::unique_ptr<CWizard> pWizard = MakeWizard();
    CWizard& wizard = *pWizard;
    const int nResult = Run(wizard, [&] {
        ASSERT_TRUE(WalkToPassword(wizard));
        Type(Edit(wizard.m_pPassword, IDC_PASSWORD), QStringLiteral("abc"));
        Type(Edit(wizard.m_pPassword, IDC_CONFIRM_PASSWORD), QStringLiteral("abc"));
        wizard.PressButton(PSBTN_CANCEL);
    });
    EXPECT_TRUE(m_bUserRan);
    // Cancelling returns IDCANCEL and leaves no PSN, no Geo latitude and no login behind.
    EXPECT_EQ(nResult, IDCANCEL);
    QString strPsn;
    QString strValue;
    EXPECT_FALSE(GetFirstPsn(strPsn));
    EXPECT_FALSE(GetRegString(QStringLiteral("Latitude"), strValue, TRUE, QStringLiteral("Geo")));
    EXPECT_TRUE(m_mainWnd.m_logins.empty());
}

namespace {

// One row per Finish scenario: the first fields set up the case, and the last four are what must
// follow.
struct SFinishCase {
    const char* pszName;
    BOOL bConnected;
    BOOL bSavePassword;
    bool bToggleLogin; // the user changes the preset login box
    // Expected:
    bool bLoginPreset;
    // How many login calls m_mainWnd must receive.
    int nLogins;
    // How many switch calls m_mainWnd must receive.
    int nSwitches;
    // Whether a saved login exists after Finish.
    bool bSaved;
};

class WizardFinishTest : public WizardPagesTest, public ::testing::WithParamInterface<SFinishCase> {};

} // namespace

TEST_P(WizardFinishTest, StoresThePsnOnFirstShowAndLogsInAsAsked)
{
    const SFinishCase& c = GetParam();
    // Set before MakeWizard, since the login box's preset follows it: every case expects the box
    // checked when offline and unchecked when connected.
    m_mainWnd.m_bConnected = c.bConnected;
    std::unique_ptr<CWizard> pWizard = MakeWizard();
    CWizard& wizard = *pWizard;
    CFinishPage* pPage = wizard.m_pFinish;
    const int nResult = Run(wizard, [&] {
        ASSERT_TRUE(WalkToPassword(wizard));
        // The southern hemisphere makes the stored latitude "-55.750", which shows that the stored
        // value comes from GetLatitude.
        Combo(wizard.m_pLocation, IDC_LATITUDE_HEMISPHERE)->setCurrentIndex(1);
        Type(Edit(wizard.m_pPassword, IDC_PASSWORD), QStringLiteral("abc"));
        Type(Edit(wizard.m_pPassword, IDC_CONFIRM_PASSWORD), QStringLiteral("abc"));
        if (c.bSavePassword)
            QTest::mouseClick(wizard.m_pPassword->GetDlgItem(IDC_SAVE_PASSWORD), Qt::LeftButton, {}, QPoint(4, 4));
        // Showing the Finish page stores the PSN and coordinates at once, but not the password.
        ASSERT_TRUE(ShowFinish(wizard, QStringLiteral("7110042")));
        // On the Finish page Back and Cancel are disabled.
        EXPECT_TRUE(WaitButtons(wizard, "Back(off) Finish Cancel(off)")) << SheetButtons(wizard);

        // Stored before Finish is pressed.
        QString strPsn;
        QString strValue;
        EXPECT_TRUE(GetFirstPsn(strPsn));
        EXPECT_EQ(strPsn, QStringLiteral("7110042"));
        EXPECT_TRUE(GetRegString(QStringLiteral("Latitude"), strValue, TRUE, QStringLiteral("Geo")));
        EXPECT_EQ(strValue, QStringLiteral("-55.750"));
        EXPECT_TRUE(GetRegString(QStringLiteral("Longitude"), strValue, TRUE, QStringLiteral("Geo")));
        EXPECT_EQ(strValue, QStringLiteral("37.500"));
        QString strSavedPassword;
        EXPECT_FALSE(GetSavedLogin(strPsn, strSavedPassword)) << "the password waits for Finish";

        auto* pShownPsn = qobject_cast<QLabel*>(pPage->GetDlgItem(IDC_NEW_PSN));
        auto* pTitle = qobject_cast<QLabel*>(pPage->GetDlgItem(IDC_PAGE_TITLE));
        EXPECT_EQ(pShownPsn->text(), QStringLiteral("7110042"));
        EXPECT_TRUE(pShownPsn->font().bold());
        // The PSN label uses the title's font: bold, 12 points.
        EXPECT_EQ(pShownPsn->font(), pTitle->font());
        EXPECT_EQ(pShownPsn->font().pixelSize(), PointsToPixels(pPage, 12));

        auto* pLogin = qobject_cast<QCheckBox*>(pPage->GetDlgItem(IDC_LOGIN_AFTER_FINISH));
        EXPECT_EQ(pLogin->isChecked(), c.bLoginPreset);
        if (c.bToggleLogin)
            QTest::mouseClick(pLogin, Qt::LeftButton, {}, QPoint(4, pLogin->height() / 2));

        // Neither the Cancel button nor Escape closes the sheet on this page, and no login happens
        // before Finish.
        wizard.PressButton(PSBTN_CANCEL);
        QTest::keyClick(&wizard, Qt::Key_Escape);
        EXPECT_EQ(wizard.GetActivePage(), pPage) << "Cancel is disabled";
        EXPECT_TRUE(wizard.isVisible());
        EXPECT_TRUE(m_mainWnd.m_logins.empty());
        wizard.PressButton(PSBTN_FINISH);
    });
    EXPECT_TRUE(m_bUserRan);
    EXPECT_EQ(nResult, IDOK);

    // Each login or switch must carry the new PSN and the password in its scrambled form, whether
    // or not it was saved.
    const LoginCall expected{QStringLiteral("7110042"), QString::fromLatin1(kScrambledAbc)};
    EXPECT_EQ(m_mainWnd.m_logins, std::vector<LoginCall>(c.nLogins, expected));
    EXPECT_EQ(m_mainWnd.m_switches, std::vector<LoginCall>(c.nSwitches, expected));
    QString strPsn;
    QString strPassword;
    // A saved login exists only when the save box was checked on the Password page.
    EXPECT_EQ(GetSavedLogin(strPsn, strPassword), c.bSaved ? TRUE : FALSE);
    if (c.bSaved) {
        EXPECT_EQ(strPsn, QStringLiteral("7110042"));
        EXPECT_EQ(strPassword, QString::fromLatin1(kScrambledAbc));
    }
    EXPECT_TRUE(m_boxes.m_calls.empty());
}

// The cases pair up: when the login box ends checked, offline means one login and connected means
// one switch; when it ends unchecked, neither happens. Saving depends only on the save box. For
// example, OfflineSavedNoLogin starts checked, is toggled off, makes no login and still saves.
INSTANTIATE_TEST_SUITE_P(
    Cases, WizardFinishTest,
    ::testing::Values(
        // Not saved, yet the login uses the typed password.
        SFinishCase{"OfflineLoginWithoutSaving", FALSE, FALSE, false, true, 1, 0, false},
        SFinishCase{"ConnectedSwitchesWhenAsked", TRUE, TRUE, true, false, 0, 1, true},
        SFinishCase{"ConnectedLeftAlone", TRUE, FALSE, false, false, 0, 0, false},
        SFinishCase{"OfflineSavedNoLogin", FALSE, TRUE, true, true, 0, 0, true}),
    [](const ::testing::TestParamInfo<SFinishCase>& info) { return std::string(info.param.pszName); });

// A dropped list shows the rows its template's height holds, with a popup
// that honours the number (not one that covers the screen).
TEST(WizardLists, DroppedListsShowTheTemplatesRows)
{
    // The number of rows each dropped list must show, taken from its template's height.
    const struct {
        UINT nDialog;
        int nId;
        int nRows;
    } rows[] = {{IDD_PERSONAL, IDC_OCCUPATION, 10}, {IDD_PERSONAL, IDC_GENDER, 4}, {IDD_LOCATION, IDC_COUNTRY, 13}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.nId);
        QWidget dialog;
        // Built straight from the template, without a wizard, so only the builder's settings are
        // checked.
        const auto controls = BuildDialog(&dialog, *GetDialogTemplate(row.nDialog));
        QComboBox* pCombo = nullptr;
        for (const auto& [nId, pWidget] : controls)
            if (nId == row.nId)
                pCombo = qobject_cast<QComboBox*>(pWidget);
        ASSERT_NE(pCombo, nullptr);
        EXPECT_EQ(pCombo->maxVisibleItems(), row.nRows);
        // A false SH_ComboBox_Popup means the list popup is used, which honours maxVisibleItems.
        EXPECT_FALSE(pCombo->style()->styleHint(QStyle::SH_ComboBox_Popup, nullptr, pCombo));
    }
}
