// The whole registration as a user goes through it: the real wizard pages
// typed into, the Progress page's three exchanges with the reference server,
// the Finish page, and the login with the new PSN.
#include "AmpLoginCheck.h"
#include "DevServer.h"
#include "DialogTemplates.h"
#include "FakeAgentMainWnd.h"
#include "FinishPage.h"
#include "LocationPage.h"
#include "PasswordPage.h"
#include "PersonalPage.h"
#include "ProgressPage.h"
#include "RawHttpServer.h"
#include "ScrambledPassword.h"
#include "ServiceUrls.h"
#include "Settings.h"
#include "SheetTestSupport.h"
#include "StringTable.h"
#include "TestSupport.h"
#include "Wizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The control must be a QLineEdit. The ASSERT ends only this helper on failure, and the caller
// carries on typing.
void Type(CPropertyPage* pPage, int nId, const QString& strText)
{
    QLineEdit* pEdit = qobject_cast<QLineEdit*>(pPage->GetDlgItem(nId));
    ASSERT_NE(pEdit, nullptr) << nId;
    ::Type(pEdit, strText);
}

// Next presses Next and then waits up to nTimeoutMs for the given page. It returns false if that
// page is not active by then.
bool Next(CWizard& wizard, CPropertyPage* pExpected, int nTimeoutMs = 3000)
{
    wizard.PressButton(PSBTN_NEXT);
    return WaitUntil([&] { return wizard.GetActivePage() == pExpected; }, nTimeoutMs);
}

TEST(Registration, TypedThroughThePagesRegistersAndLogsInWithTheNewPsn)
{
    CTestEnvironment env;
    CProxyEnvironment proxy;
    CMessageBoxRecorder boxes;
    CDevServer server;
    ASSERT_TRUE(server.Start({})) << server.StartError().toStdString();
    ASSERT_TRUE(server.ProvisionServiceUrls());
    server.ProvisionAmpServer();
    ASSERT_TRUE(LoadServiceUrls());

    CFakeAgentMainWnd mainWnd;
    CWizard wizard(nullptr, &mainWnd);
    wizard.AddPages();
    // Six pages are expected, and the flow below passes Personal, Location, Password, Progress and
    // Finish.
    ASSERT_EQ(wizard.GetPageCount(), 6);

    const QString strPassword = QStringLiteral("my pass+1");
    QString strShownPsn;
    bool bUserRan = false;
    // The lambda types through the sheet while it is modal. bUserRan shows it actually ran, and
    // 60000 ms bounds the whole run.
    const int nResult = RunSheetModal(
        wizard,
        [&] {
            ASSERT_TRUE(Next(wizard, wizard.m_pPersonal));
            Type(wizard.m_pPersonal, IDC_FIRST_NAME, QStringLiteral("Anna Maria"));
            Type(wizard.m_pPersonal, IDC_LAST_NAME, QStringLiteral("Smith"));
            Type(wizard.m_pPersonal, IDC_EMAIL, QStringLiteral("anna@example.net"));
            ASSERT_TRUE(Next(wizard, wizard.m_pLocation));
            Type(wizard.m_pLocation, IDC_CITY, QStringLiteral("Moscow"));
            // Latitude and longitude are typed as degrees and minutes. They are stored as decimal
            // degrees: 55°45' is 55+45/60 = 55.750 and 37°30' is 37.500.
            Type(wizard.m_pLocation, IDC_LATITUDE, QStringLiteral("05545"));
            Type(wizard.m_pLocation, IDC_LONGITUDE, QStringLiteral("03730"));
            auto* pCountry = qobject_cast<QComboBox*>(wizard.m_pLocation->GetDlgItem(IDC_COUNTRY));
            ASSERT_NE(pCountry, nullptr);
            // The country is picked by its shown text. If no entry had that text, findText would
            // give -1 and the selection would be cleared.
            pCountry->setCurrentIndex(pCountry->findText(QStringLiteral("Germany")));
            ASSERT_TRUE(Next(wizard, wizard.m_pPassword));
            Type(wizard.m_pPassword, IDC_PASSWORD, strPassword);
            Type(wizard.m_pPassword, IDC_CONFIRM_PASSWORD, strPassword);
            // Ticking save-password is what lets GetSavedLogin find the PSN and the scrambled
            // password below.
            QTest::mouseClick(wizard.m_pPassword->GetDlgItem(IDC_SAVE_PASSWORD), Qt::LeftButton);
            ASSERT_TRUE(Next(wizard, wizard.m_pProgress));
            // 30 s allows for the three exchanges with the server before the wizard moves on to
            // Finish.
            ASSERT_TRUE(WaitUntil([&] { return wizard.GetActivePage() == wizard.m_pFinish; }, 30000));
            EXPECT_TRUE(WaitUntil([&] { return SheetButtons(wizard) == "Back(off) Finish Cancel(off)"; }))
                << SheetButtons(wizard);
            if (auto* pLabel = qobject_cast<QLabel*>(wizard.m_pFinish->GetDlgItem(IDC_NEW_PSN)))
                strShownPsn = pLabel->text();
            wizard.PressButton(PSBTN_FINISH);
        },
        &bUserRan, 60000);
    ASSERT_TRUE(bUserRan);
    EXPECT_EQ(nResult, IDOK);
    // The streamed text reads front(), but it is only built when the check fails, that is, when
    // some box was shown.
    EXPECT_TRUE(boxes.m_calls.empty()) << boxes.m_calls.front().strText.toStdString();

    // The PSN the server issued is shown, stored with its position, saved
    // with the password, and logged in with.
    const QString strPsn = wizard.m_pFinish->m_strPsn;
    ASSERT_FALSE(strPsn.isEmpty());
    EXPECT_EQ(strShownPsn, strPsn);
    // The login, the saved password and the server check all use the scrambled text, never the
    // typed one.
    const QString strScrambled = CScrambledPassword(strPassword).Text();
    ASSERT_EQ(mainWnd.m_logins.size(), 1u);
    EXPECT_EQ(mainWnd.m_logins[0], LoginCall(strPsn, strScrambled));
    QString strSavedPsn;
    QString strSavedPassword;
    ASSERT_TRUE(GetSavedLogin(strSavedPsn, strSavedPassword));
    EXPECT_EQ(strSavedPsn, strPsn);
    EXPECT_EQ(strSavedPassword, strScrambled);
    QString strLatitude;
    QString strLongitude;
    EXPECT_TRUE(GetRegString(QStringLiteral("Latitude"), strLatitude, TRUE, QStringLiteral("Geo")));
    EXPECT_TRUE(GetRegString(QStringLiteral("Longitude"), strLongitude, TRUE, QStringLiteral("Geo")));
    EXPECT_EQ(strLatitude, QStringLiteral("55.750"));
    EXPECT_EQ(strLongitude, QStringLiteral("37.500"));

    // The server knows the account by the typed password and position.
    const SAmpLoginOutcome login = LoginOverAmp(strPsn, strScrambled);
    EXPECT_EQ(login.nResult, 0);
    EXPECT_NEAR(login.fLatitude, 55.75f, 0.001f);
    EXPECT_NEAR(login.fLongitude, 37.5f, 0.001f);
}

} // namespace
