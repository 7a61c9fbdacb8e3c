// The settings sheet's General page and the two password dialogs, driven as a
// user would (clicks and keystrokes into the modal windows) against the
// reference server's account services, on private hives.
#include "AppKeys.h"
#include "Autostart.h"
#include "ChangePasswordDlg.h"
#include "DevServer.h"
#include "DialogTemplates.h"
#include "FakeAgentMainWnd.h"
#include "ForgotPasswordDlg.h"
#include "GeneralPage.h"
#include "Hive.h"
#include "MessageBox.h"
#include "PropertySheet.h"
#include "PsnComboBox.h"
#include "RawHttpServer.h"
#include "RefusingPort.h"
#include "ScrambledPassword.h"
#include "ServiceUrls.h"
#include "SheetTestSupport.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// kPsnA and kPsnB have accounts on the server that StartServer starts, with the passwords "secret"
// and "other". kPsnUnknown is only added to the hive.
const QString kPsnA = QStringLiteral("5550100");
const QString kPsnB = QStringLiteral("5550200");
const QString kPsnUnknown = QStringLiteral("5550999");

// Compared exactly against the recorded message boxes, spelling included.
const QString kPasswordsDiffer = QStringLiteral("The passwords do not match.");
const QString kChangeFailed = QStringLiteral("Changing password failed. It must be that invalid password was entered.");
const QString kChanged = QStringLiteral("Password was successfuly changed.");
const QString kChangedUnload = QStringLiteral("Password was successfuly changed.\nYour old password will be unloaded.");
const QString kNotSent = QStringLiteral("Server is unable to send password. Please try later.");
const QString kSent = QStringLiteral("Password was successfuly sent to you. Please check email soon.");

// Runs fn on the modal dialog of class T as soon as it is on screen.
template <class T>
void WhenShown(const std::function<void(T&)>& fn)
{
    // Queued with a zero delay so that it runs once the event loop turns, inside the modal loop
    // that the caller's next click starts. WhenShown must therefore be called before the click
    // that opens the dialog.
    QTimer::singleShot(0, qApp, [fn] {
        T* pDlg = nullptr;
        const bool bShown = WaitUntil([&] {
            pDlg = dynamic_cast<T*>(QApplication::activeModalWidget());
            return pDlg && pDlg->isVisible();
        });
        // ASSERT_TRUE returns only from this lambda, so fn is skipped when no dialog of class T
        // appears.
        ASSERT_TRUE(bShown);
        fn(*pDlg);
    });
}

QLineEdit* Edit(CDialog& dlg, int nId)
{
    // Null when the control with that id is not a QLineEdit.
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(nId));
}

void Type(CDialog& dlg, int nId, const QString& strText)
{
    QLineEdit* pEdit = Edit(dlg, nId);
    ASSERT_NE(pEdit, nullptr);
    ::Type(pEdit, strText);
}

void Click(QWidget* pWidget)
{
    ASSERT_NE(pWidget, nullptr);
    QTest::mouseClick(pWidget, Qt::LeftButton);
}

void ChoosePsn(CPsnComboBox* pCombo, const QString& strPsn)
{
    ASSERT_NE(pCombo, nullptr);
    // findText needs an exact match; the PSN is printed when it is not listed.
    const int nIndex = pCombo->findText(strPsn);
    ASSERT_GE(nIndex, 0) << strPsn.toStdString();
    pCombo->setCurrentIndex(nIndex);
}

class AccountDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { StartServer({}); }

    void StartServer(const QStringList& hooks)
    {
        // Stops the server started earlier, so that a test can start it again with extra hook
        // arguments.
        m_server.Stop();
        m_strOutbox = m_env.Dir() + QStringLiteral("/outbox");
        QDir().mkpath(m_strOutbox);
        ::chmod(QFile::encodeName(m_strOutbox).constData(), 0700);
        // Each "--account" value begins with the PSN and its password, which the tests then use.
        QStringList args{QStringLiteral("--account"), kPsnA + QStringLiteral(":secret:55.75:37.5"),
                         QStringLiteral("--account"), kPsnB + QStringLiteral(":other:1:2"),
                         QStringLiteral("--outbox"), m_strOutbox};
        ASSERT_TRUE(m_server.Start(args + hooks)) << m_server.StartError().toStdString();
        // Provisioning must come before LoadServiceUrls, because the load reads the URLs back from
        // the hive.
        ASSERT_TRUE(m_server.ProvisionServiceUrls());
        ASSERT_TRUE(LoadServiceUrls());
        // All three PSNs go into the hive so that the dialogs' lists offer them, the one without a
        // server account included.
        for (const QString& strPsn : {kPsnA, kPsnB, kPsnUnknown})
            ASSERT_TRUE(AddPsn(strPsn));
    }

    // Runs the settings sheet holding the General page; fnUser plays the
    // user once it is on screen. A sheet left open is ended after a while so
    // that a failing test cannot hang.
    int RunSheet(const std::function<void(CPropertySheet&, CGeneralPage&)>& fnUser)
    {
        // The wizard callback counts its calls and records whether the sheet's window was visible
        // while it ran.
        CGeneralPage page(&m_wnd, [this](CGeneralPage* pPage) {
            ++m_nWizards;
            m_bSheetVisibleDuringWizard = pPage->window()->isVisible();
        });
        CPropertySheet sheet(QStringLiteral("Settings"));
        sheet.AddPage(&page);
        // The sheet is ended after 60000 ms; m_bUserRan tells whether fnUser got to run at all.
        const int nResult = RunSheetModal(sheet, [&] { fnUser(sheet, page); }, &m_bUserRan, 60000);
        EXPECT_TRUE(m_bUserRan);
        return nResult;
    }

    // "C&hange..." on the page, fnUser plays the user in the dialog.
    void ChangePassword(CGeneralPage& page, const std::function<void(CChangePasswordDlg&)>& fnUser)
    {
        // Registered before the click, because the click blocks in the dialog's modal loop until
        // the dialog ends.
        WhenShown<CChangePasswordDlg>(fnUser);
        Click(page.GetDlgItem(IDC_CHANGE_PASSWORD));
    }

    // Fills dialog 143 and presses "C&hange".
    static void SubmitChange(CChangePasswordDlg& dlg, const QString& strPsn, const QString& strOld, const QString& strNew,
                             const QString& strConfirm)
    {
        ChoosePsn(dlg.m_cbPsn, strPsn);
        Type(dlg, IDC_OLD_PASSWORD, strOld);
        Type(dlg, IDC_NEW_PASSWORD, strNew);
        Type(dlg, IDC_CONFIRM_PASSWORD, strConfirm);
        Click(dlg.GetDlgItem(IDC_CHANGE));
    }

    // The server's own word on a password: a change from it to itself succeeds.
    bool ServerAccepts(const QString& strPsn, const QString& strPlain)
    {
        // Old and new are the same scrambled text, so a 200 reply starting with '1' shows the
        // password is current without changing it.
        const QByteArray scrambled = QUrl::toPercentEncoding(CScrambledPassword(strPlain).Text());
        QByteArray reply;
        const int nStatus = m_server.PostService(QStringLiteral("Password"),
                                                 "PSN=" + strPsn.toLatin1() + "&oldpassword=" + scrambled + "&newpassword="
                                                     + scrambled + "&newplainpassword=" + QUrl::toPercentEncoding(strPlain),
                                                 &reply);
        return nStatus == 200 && reply.startsWith('1');
    }

    std::vector<QString> BoxTexts() const
    {
        std::vector<QString> texts;
        for (const SMessageBoxCall& call : m_boxes.m_calls)
            texts.push_back(call.strText);
        return texts;
    }

    // Each mail the server sends appears as one file in the outbox.
    int MailCount() const { return static_cast<int>(QDir(m_strOutbox).entryList(QDir::Files).size()); }

    CTestEnvironment m_env;
    CProxyEnvironment m_proxy;
    CMessageBoxRecorder m_boxes;
    CDevServer m_server;
    CFakeAgentMainWnd m_wnd;
    QString m_strOutbox;
    int m_nWizards = 0;
    // Starts true so that the check fails unless the wizard callback runs and finds the sheet
    // hidden.
    bool m_bSheetVisibleDuringWizard = true;
    bool m_bUserRan = false;
};

// The new password and its confirmation differ only in case. The dialog refuses them itself, and
// the server still accepting "secret" afterwards shows that no change reached it.
TEST_F(AccountDialogsTest, ConfirmationDifferingInCaseIsRefusedBeforeAnythingIsSent)
{
    bool bChecked = false;
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        ChangePassword(page, [&](CChangePasswordDlg& dlg) {
            SubmitChange(dlg, kPsnA, QStringLiteral("secret"), QStringLiteral("NewPass"), QStringLiteral("newpass"));
            // Still open with every field as typed.
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(Edit(dlg, IDC_NEW_PASSWORD)->text(), QStringLiteral("NewPass"));
            EXPECT_EQ(Edit(dlg, IDC_CONFIRM_PASSWORD)->text(), QStringLiteral("newpass"));
            EXPECT_TRUE(dlg.GetDlgItem(IDC_CHANGE)->isEnabled());
            bChecked = true;
            Click(dlg.GetDlgItem(IDCANCEL));
        });
        Click(sheet.GetDlgItem(IDCANCEL));
    });
    EXPECT_TRUE(bChecked);
    ASSERT_EQ(m_boxes.m_calls.size(), 1u);
    EXPECT_EQ(m_boxes.m_calls[0].strText, kPasswordsDiffer);
    EXPECT_EQ(m_boxes.m_calls[0].nType, UINT(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_TRUE(ServerAccepts(kPsnA, QStringLiteral("secret")));
}

// The first try uses a wrong old password, and the same dialog is then reused for a second try. A
// null override cursor shows that the busy cursor was removed after the refusal.
TEST_F(AccountDialogsTest, RefusedChangeKeepsTheDialogOpenForAnotherTry)
{
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        ChangePassword(page, [&](CChangePasswordDlg& dlg) {
            SubmitChange(dlg, kPsnA, QStringLiteral("wrong"), QStringLiteral("next"), QStringLiteral("next"));
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_TRUE(dlg.GetDlgItem(IDC_CHANGE)->isEnabled());
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
            // The second try with the right password goes through.
            SubmitChange(dlg, kPsnA, QStringLiteral("secret"), QStringLiteral("next"), QStringLiteral("next"));
        });
        Click(sheet.GetDlgItem(IDCANCEL));
    });
    // Both boxes appear, in this order: the refusal, then the success.
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{kChangeFailed, kChanged}));
    EXPECT_TRUE(ServerAccepts(kPsnA, QStringLiteral("next")));
}

// The window is not connected, so the change leaves the stored login alone even though it is for
// the same PSN.
TEST_F(AccountDialogsTest, ChangeWhileNotLoggedInKeepsTheSavedPassword)
{
    const QString strSaved = CScrambledPassword(QStringLiteral("secret")).Text();
    ASSERT_TRUE(SaveLogin(kPsnA, strSaved));
    // Blanks and "&" travel percent-encoded and arrive intact.
    const QString strNew = QStringLiteral("new pass&word");
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        ChangePassword(page, [&](CChangePasswordDlg& dlg) {
            SubmitChange(dlg, kPsnA, QStringLiteral("secret"), strNew, strNew);
        });
        EXPECT_TRUE(page.GetDlgItem(IDC_UNLOAD)->isEnabled());
        Click(sheet.GetDlgItem(IDCANCEL));
    });
    ASSERT_EQ(m_boxes.m_calls.size(), 1u);
    EXPECT_EQ(m_boxes.m_calls[0].strText, kChanged);
    EXPECT_EQ(m_boxes.m_calls[0].nType, UINT(MB_OK | MB_ICONINFORMATION));
    EXPECT_TRUE(ServerAccepts(kPsnA, strNew));
    // The server refuses the old password once the change has gone through.
    EXPECT_FALSE(ServerAccepts(kPsnA, QStringLiteral("secret")));
    QString strPsn;
    QString strPassword;
    ASSERT_TRUE(GetSavedLogin(strPsn, strPassword));
    // The stored text is still the scrambled "secret", not the new password.
    EXPECT_EQ(strPassword, strSaved);
}

// Connected as kPsnA with kPsnA's password saved: changing that password removes the saved
// password and disables "Unload".
TEST_F(AccountDialogsTest, ChangeOfTheLoggedInSavedPasswordUnloadsIt)
{
    ASSERT_TRUE(SaveLogin(kPsnA, CScrambledPassword(QStringLiteral("secret")).Text()));
    m_wnd.m_bConnected = TRUE;
    m_wnd.m_strPsn = kPsnA;
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        EXPECT_TRUE(page.GetDlgItem(IDC_UNLOAD)->isEnabled());
        ChangePassword(page, [&](CChangePasswordDlg& dlg) {
            SubmitChange(dlg, kPsnA, QStringLiteral("secret"), QStringLiteral("fresh"), QStringLiteral("fresh"));
        });
        EXPECT_FALSE(page.GetDlgItem(IDC_UNLOAD)->isEnabled());
        Click(sheet.GetDlgItem(IDCANCEL));
    });
    ASSERT_EQ(m_boxes.m_calls.size(), 1u);
    EXPECT_EQ(m_boxes.m_calls[0].strText, kChangedUnload);
    EXPECT_EQ(m_boxes.m_calls[0].nType, UINT(MB_OK | MB_ICONINFORMATION));
    QString strPsn;
    QString strPassword;
    // Fails because the password value is gone; GetSavedLogin needs both values.
    EXPECT_FALSE(GetSavedLogin(strPsn, strPassword));
    // The PSN that went with it stays the one the lists preselect.
    ASSERT_TRUE(GetLastPsn(strPsn));
    EXPECT_EQ(strPsn, kPsnA);
}

// Connected as kPsnA, but the change is for kPsnB, so the saved kPsnA login stays.
TEST_F(AccountDialogsTest, ChangeOfAnotherPsnWhileLoggedInKeepsTheSavedPassword)
{
    ASSERT_TRUE(SaveLogin(kPsnA, CScrambledPassword(QStringLiteral("secret")).Text()));
    m_wnd.m_bConnected = TRUE;
    m_wnd.m_strPsn = kPsnA;
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        ChangePassword(page, [&](CChangePasswordDlg& dlg) {
            SubmitChange(dlg, kPsnB, QStringLiteral("other"), QStringLiteral("fresh"), QStringLiteral("fresh"));
        });
        Click(sheet.GetDlgItem(IDCANCEL));
    });
    EXPECT_EQ(BoxTexts(), std::vector<QString>{kChanged});
    QString strPsn;
    QString strPassword;
    EXPECT_TRUE(GetSavedLogin(strPsn, strPassword));
    EXPECT_TRUE(ServerAccepts(kPsnB, QStringLiteral("fresh")));
}

// The agent ending closes the form session: an exchange under way stops at
// once and the dialog goes without a message.
TEST_F(AccountDialogsTest, ClosedSessionEndsTheExchangeWithoutAMessage)
{
    // The server holds "Password" replies for 60000 ms, so the exchange is still under way when
    // the session is closed 200 ms later.
    StartServer({QStringLiteral("--service-delay"), QStringLiteral("Password:60000")});
    bool bClosedWhileOpen = false;
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        ChangePassword(page, [&](CChangePasswordDlg& dlg) {
            QTimer::singleShot(200, [&] { m_wnd.GetFormSession()->Close(); });
            SubmitChange(dlg, kPsnA, QStringLiteral("secret"), QStringLiteral("next"), QStringLiteral("next"));
            // Read once the click returns; the test expects the dialog to be gone by then.
            bClosedWhileOpen = !dlg.isVisible();
        });
        Click(sheet.GetDlgItem(IDCANCEL));
    });
    EXPECT_TRUE(bClosedWhileOpen);
    EXPECT_TRUE(m_boxes.m_calls.empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Each of the three edits gets 33 characters and must keep 32, masked.
TEST_F(AccountDialogsTest, PasswordEditsStopAt32Characters)
{
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        ChangePassword(page, [&](CChangePasswordDlg& dlg) {
            for (int nId : {IDC_OLD_PASSWORD, IDC_NEW_PASSWORD, IDC_CONFIRM_PASSWORD}) {
                Type(dlg, nId, QString(33, QLatin1Char('x')));
                EXPECT_EQ(Edit(dlg, nId)->text().size(), 32) << nId;
                EXPECT_EQ(Edit(dlg, nId)->echoMode(), QLineEdit::Password) << nId;
            }
            Click(dlg.GetDlgItem(IDCANCEL));
        });
        Click(sheet.GetDlgItem(IDCANCEL));
    });
    EXPECT_TRUE(m_boxes.m_calls.empty());
}

// Each hook names a service, a status and a body. A body of "1" would read as success, so only the
// error status can make these requests fail.
TEST_F(AccountDialogsTest, ErrorStatusFailsWhateverTheBody)
{
    StartServer({QStringLiteral("--service-status"), QStringLiteral("Password:500:1"), QStringLiteral("--service-status"),
                 QStringLiteral("Mailer:404:1")});
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        ChangePassword(page, [&](CChangePasswordDlg& dlg) {
            SubmitChange(dlg, kPsnA, QStringLiteral("secret"), QStringLiteral("next"), QStringLiteral("next"));
            EXPECT_TRUE(dlg.isVisible());
            Click(dlg.GetDlgItem(IDCANCEL));
        });
        // Registered before the "Forgot" click, which blocks until this dialog ends.
        WhenShown<CForgotPasswordDlg>([&](CForgotPasswordDlg& dlg) {
            Click(dlg.GetDlgItem(IDC_SEND));
            EXPECT_TRUE(dlg.isVisible());
            Click(dlg.GetDlgItem(IDCANCEL));
        });
        Click(page.GetDlgItem(IDC_FORGOT));
        Click(sheet.GetDlgItem(IDCANCEL));
    });
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{kChangeFailed, kNotSent}));
}

// The server writes the mail into the outbox; the single file must name kPsnB.
TEST_F(AccountDialogsTest, ForgotPasswordMailsAndThePageConfirms)
{
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        WhenShown<CForgotPasswordDlg>([&](CForgotPasswordDlg& dlg) {
            ChoosePsn(dlg.m_cbPsn, kPsnB);
            Click(dlg.GetDlgItem(IDC_SEND));
        });
        Click(page.GetDlgItem(IDC_FORGOT));
        Click(sheet.GetDlgItem(IDCANCEL));
    });
    ASSERT_EQ(m_boxes.m_calls.size(), 1u);
    EXPECT_EQ(m_boxes.m_calls[0].strText, kSent);
    EXPECT_EQ(m_boxes.m_calls[0].nType, UINT(MB_OK | MB_ICONINFORMATION));
    const QStringList mails = QDir(m_strOutbox).entryList(QDir::Files);
    ASSERT_EQ(mails.size(), 1);
    QFile mail(QDir(m_strOutbox).filePath(mails.first()));
    ASSERT_TRUE(mail.open(QIODevice::ReadOnly));
    EXPECT_TRUE(mail.readAll().contains(kPsnB.toLatin1()));
}

// The server refuses kPsnUnknown. After each refusal, "Send" must be enabled again and the dialog
// stay open for a repeat.
TEST_F(AccountDialogsTest, ForgotPasswordRefusedStaysOpenAndRepeatsTheRequest)
{
    int nSendEnabled = 0;
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        WhenShown<CForgotPasswordDlg>([&](CForgotPasswordDlg& dlg) {
            ChoosePsn(dlg.m_cbPsn, kPsnUnknown);
            Click(dlg.GetDlgItem(IDC_SEND));
            nSendEnabled += dlg.GetDlgItem(IDC_SEND)->isEnabled() ? 1 : 0;
            Click(dlg.GetDlgItem(IDC_SEND));
            nSendEnabled += dlg.GetDlgItem(IDC_SEND)->isEnabled() ? 1 : 0;
            EXPECT_TRUE(dlg.isVisible());
            Click(dlg.GetDlgItem(IDCANCEL));
        });
        Click(page.GetDlgItem(IDC_FORGOT));
        Click(sheet.GetDlgItem(IDCANCEL));
    });
    // Enabled after both tries, with one refusal message each and no mail written.
    EXPECT_EQ(nSendEnabled, 2);
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{kNotSent, kNotSent}));
    EXPECT_EQ(MailCount(), 0);
}

// The mailer entry is pointed at a port that refuses connections. ParseServiceUrl writes straight
// into g_serviceUrls, replacing what SetUp loaded, and a failed connection must produce the same
// message as a refusal.
TEST_F(AccountDialogsTest, UnreachableMailerEndsInTheSameMessage)
{
    CRefusingPort refusing;
    const quint16 nPort = refusing.Port();
    ASSERT_NE(nPort, 0);
    ASSERT_TRUE(ParseServiceUrl(QStringLiteral("http://127.0.0.1:%1/mailer").arg(nPort), g_serviceUrls[URL_MAILER]));
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        WhenShown<CForgotPasswordDlg>([&](CForgotPasswordDlg& dlg) {
            Click(dlg.GetDlgItem(IDC_SEND));
            Click(dlg.GetDlgItem(IDCANCEL));
        });
        Click(page.GetDlgItem(IDC_FORGOT));
        Click(sheet.GetDlgItem(IDCANCEL));
    });
    EXPECT_EQ(BoxTexts(), std::vector<QString>{kNotSent});
}

// Which buttons the page enables from the state it finds, as a table.
TEST_F(AccountDialogsTest, PageEnablesItsButtonsFromTheState)
{
    // The first four fields set up the state; the last three are the expected enabled states of
    // "Clear Inbox", "Unload" and "Forgot".
    struct SCase {
        BOOL bConnected;
        int nInbox;
        bool bSavedLogin;
        bool bPsnKnown;
        bool bClearInbox, bUnload, bForgot;
    };
    // Not connected, an inbox of 3 still leaves "Clear Inbox" disabled. With no saved login,
    // "Unload" is disabled. With the PSN key absent, "Forgot" is disabled.
    const SCase cases[] = {
        {FALSE, 3, true, true, false, true, true},
        {TRUE, 0, false, true, false, false, true},
        {TRUE, 1, true, false, true, true, false},
    };
    for (const SCase& c : cases) {
        // Each row gets its own CTestEnvironment for the length of its iteration.
        CTestEnvironment env;
        if (c.bPsnKnown) {
            ASSERT_TRUE(AddPsn(kPsnA));
        }
        if (c.bSavedLogin) {
            ASSERT_TRUE(SaveLogin(kPsnA, CScrambledPassword(QStringLiteral("x")).Text()));
        }
        m_wnd.m_bConnected = c.bConnected;
        m_wnd.m_nInbox = c.nInbox;
        RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
            const std::string strCase = QStringLiteral("connected %1 inbox %2 saved %3 known %4")
                                            .arg(c.bConnected)
                                            .arg(c.nInbox)
                                            .arg(c.bSavedLogin)
                                            .arg(c.bPsnKnown)
                                            .toStdString();
            EXPECT_EQ(page.GetDlgItem(IDC_CLEAR_INBOX)->isEnabled(), c.bClearInbox) << strCase;
            EXPECT_EQ(page.GetDlgItem(IDC_UNLOAD)->isEnabled(), c.bUnload) << strCase;
            EXPECT_EQ(page.GetDlgItem(IDC_FORGOT)->isEnabled(), c.bForgot) << strCase;
            EXPECT_TRUE(page.GetDlgItem(IDC_CHANGE_PASSWORD)->isEnabled()) << strCase;
            EXPECT_TRUE(page.GetDlgItem(IDC_GET_PSN)->isEnabled()) << strCase;
            Click(sheet.GetDlgItem(IDCANCEL));
        });
    }
}

// With nothing stored, "Sound" shows as on (GetSoundAsShown). OK still writes both switches as 1
// even though Apply is disabled.
TEST_F(AccountDialogsTest, NothingStoredShowsBothChecksAndOkWritesThem)
{
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        EXPECT_TRUE(qobject_cast<QCheckBox*>(page.GetDlgItem(IDC_RUN_IMMEDIATELY))->isChecked());
        EXPECT_TRUE(qobject_cast<QCheckBox*>(page.GetDlgItem(IDC_PLAY_SOUND))->isChecked());
        EXPECT_FALSE(qobject_cast<QCheckBox*>(page.GetDlgItem(IDC_AUTOSTART))->isChecked());
        EXPECT_FALSE(sheet.GetDlgItem(ID_APPLY_NOW)->isEnabled());
        Click(sheet.GetDlgItem(IDOK));
    });
    // A default of 7 would show through if a value were missing.
    EXPECT_EQ(GetSettingDword(QStringLiteral("InstantMode"), 7, TRUE), 1u);
    EXPECT_EQ(GetSettingDword(QStringLiteral("Sound"), 7, TRUE), 1u);
    EXPECT_FALSE(IsAutostart());
}

TEST_F(AccountDialogsTest, ApplyWritesTheChecksAndCancelDiscardsLaterChanges)
{
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 1, TRUE));
    ASSERT_TRUE(SetSettingDword(QStringLiteral("Sound"), 0, TRUE));
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        EXPECT_FALSE(qobject_cast<QCheckBox*>(page.GetDlgItem(IDC_PLAY_SOUND))->isChecked());
        Click(page.GetDlgItem(IDC_RUN_IMMEDIATELY));
        Click(page.GetDlgItem(IDC_AUTOSTART));
        EXPECT_TRUE(sheet.GetDlgItem(ID_APPLY_NOW)->isEnabled());
        Click(sheet.GetDlgItem(ID_APPLY_NOW));
        EXPECT_FALSE(sheet.GetDlgItem(ID_APPLY_NOW)->isEnabled());
        // A change after Apply goes with Cancel.
        Click(page.GetDlgItem(IDC_PLAY_SOUND));
        EXPECT_TRUE(sheet.GetDlgItem(ID_APPLY_NOW)->isEnabled());
        Click(sheet.GetDlgItem(IDCANCEL));
    });
    // InstantMode was turned off and applied. The "Sound" click after Apply is discarded by
    // Cancel, so Sound stays 0.
    EXPECT_EQ(GetSettingDword(QStringLiteral("InstantMode"), 7, TRUE), 0u);
    EXPECT_EQ(GetSettingDword(QStringLiteral("Sound"), 7, TRUE), 0u);
    EXPECT_TRUE(IsAutostart());
    EXPECT_TRUE(QFile::exists(AutostartEntryPath()));
}

// /proc/version is a file, so no hive can be created beneath it.
TEST_F(AccountDialogsTest, FailedWriteKeepsTheSheetOpenAndModified)
{
    // A user hive that cannot be created: every write fails.
    m_env.Set("VEDAVADOD_USER_HIVE", "/proc/version/user.hive");
    // Closed and reopened so that the changed path takes effect.
    CloseAppKeys();
    OpenAppKeys();
    bool bStillOpen = false;
    const int nResult = RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        Click(page.GetDlgItem(IDC_PLAY_SOUND));
        Click(sheet.GetDlgItem(IDOK));
        bStillOpen = sheet.isVisible();
        EXPECT_TRUE(page.IsModified());
        EXPECT_TRUE(sheet.GetDlgItem(ID_APPLY_NOW)->isEnabled());
        Click(sheet.GetDlgItem(IDCANCEL));
    });
    EXPECT_TRUE(bStillOpen);
    // OK did not end the sheet; the later Cancel did, and no message box was shown for the failed
    // write.
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_TRUE(m_boxes.m_calls.empty());
}

TEST_F(AccountDialogsTest, ClearInboxAndUnloadActAtOnce)
{
    ASSERT_TRUE(SaveLogin(kPsnA, CScrambledPassword(QStringLiteral("secret")).Text()));
    m_wnd.m_bConnected = TRUE;
    m_wnd.m_strPsn = kPsnA;
    m_wnd.m_nInbox = 2;
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        Click(page.GetDlgItem(IDC_CLEAR_INBOX));
        // The fake window counts each inbox clear it is asked for.
        EXPECT_EQ(m_wnd.m_nClears, 1);
        EXPECT_FALSE(page.GetDlgItem(IDC_CLEAR_INBOX)->isEnabled());
        Click(page.GetDlgItem(IDC_UNLOAD));
        EXPECT_FALSE(page.GetDlgItem(IDC_UNLOAD)->isEnabled());
        Click(sheet.GetDlgItem(IDCANCEL));
    });
    QString strPsn;
    QString strPassword;
    // "Unload" removed the saved password at once, without waiting for OK.
    EXPECT_FALSE(GetSavedLogin(strPsn, strPassword));
    EXPECT_TRUE(m_boxes.m_calls.empty());
}

TEST_F(AccountDialogsTest, GetPsnHidesTheSheetAroundTheWizardAndTheSheetRunsOn)
{
    bool bVisibleAfter = false;
    const int nResult = RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        Click(page.GetDlgItem(IDC_GET_PSN));
        bVisibleAfter = sheet.isVisible();
        // Still a running sheet: OK ends it as usual.
        Click(sheet.GetDlgItem(IDOK));
    });
    EXPECT_EQ(m_nWizards, 1);
    // The sheet was hidden while the wizard ran and visible again afterwards.
    EXPECT_FALSE(m_bSheetVisibleDuringWizard);
    EXPECT_TRUE(bVisibleAfter);
    EXPECT_EQ(nResult, IDOK);
}

} // namespace

// The General page at the desktop's font: every control of a group box lies
// inside its frame below the title, and a group box's mnemonic moves the
// focus to the first tab stop after it that can take it.
TEST_F(AccountDialogsTest, GroupBoxesHoldTheirControlsAndTheirMnemonicsMoveTheFocus)
{
    StartServer({});
    std::vector<std::string> outside;
    std::vector<std::pair<char, int>> focused;
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        for (QGroupBox* pGroup : page.findChildren<QGroupBox*>()) {
            QStyleOptionGroupBox option;
            option.initFrom(pGroup);
            option.text = pGroup->title();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            // The group's contents rectangle, moved into the page's coordinates to match the child
            // geometries compared below.
            const QRect contents = pGroup->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, pGroup)
                                       .translated(pGroup->pos());
            for (QWidget* pWidget : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // Only direct children of the page whose centre lies inside this group, other than
                // group boxes, count as the group's controls.
                if (pWidget == pGroup || qobject_cast<QGroupBox*>(pWidget) || !pGroup->geometry().contains(pWidget->geometry().center()))
                    continue;
                if (!contents.contains(pWidget->geometry()))
                    outside.push_back(pGroup->title().toStdString() + ": " + pWidget->metaObject()->className());
            }
        }
        sheet.activateWindow();
        // Alt mnemonics reach only the active window, so the test waits for the sheet to become
        // it.
        WaitUntil([&] { return QApplication::activeWindow() == &sheet; });
        for (char chKey : {'A', 'I', 'W', 'P'}) {
            QTest::keyClick(&sheet, Qt::Key(chKey), Qt::AltModifier);
            int nId = 0;
            // nId stays 0 when the focus lands on none of the four controls.
            for (int nCandidate : {IDC_RUN_IMMEDIATELY, IDC_CLEAR_INBOX, IDC_CHANGE_PASSWORD, IDC_GET_PSN})
                if (QApplication::focusWidget() == page.GetDlgItem(nCandidate))
                    nId = nCandidate;
            focused.emplace_back(chKey, nId);
        }
        sheet.PressButton(PSBTN_CANCEL);
    });
    // The message after << is evaluated only when the check fails, so front() is never read on an
    // empty vector.
    EXPECT_TRUE(outside.empty()) << outside.front();
    // "&Inbox": its "&Clear Inbox" is disabled (the inbox is empty), so the
    // focus goes on to the next tab stop.
    const std::vector<std::pair<char, int>> expected = {
        {'A', IDC_RUN_IMMEDIATELY}, {'I', IDC_CHANGE_PASSWORD}, {'W', IDC_CHANGE_PASSWORD}, {'P', IDC_GET_PSN}};
    EXPECT_EQ(focused, expected);
}

// With no PSN known, "C&hange" waits until one is chosen.
TEST_F(AccountDialogsTest, ChangeWaitsForAPsn)
{
    StartServer({});
    CRegKey key;
    // Deleting the whole "PSN" key leaves the dialog's list empty.
    ASSERT_EQ(key.Open(EHiveRoot::CurrentUser, QStringLiteral("Software\\Ondrix\\VedaVadod"), KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(key.DeleteSubKeyTree(QStringLiteral("PSN")), ERROR_SUCCESS);
    key.Close();
    bool bEnabledAtFirst = true;
    bool bEnabledAfterTyping = false;
    RunSheet([&](CPropertySheet& sheet, CGeneralPage& page) {
        ChangePassword(page, [&](CChangePasswordDlg& dlg) {
            QWidget* pChange = dlg.GetDlgItem(IDC_CHANGE);
            bEnabledAtFirst = pChange->isEnabled();
            auto* pPsn = qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_PSN));
            // One comes into the list and is chosen.
            pPsn->addItem(QStringLiteral("4711"));
            // Choosing the newly added entry must enable "C&hange".
            pPsn->setCurrentIndex(0);
            bEnabledAfterTyping = pChange->isEnabled();
            dlg.EndDialog(IDCANCEL);
        });
        sheet.PressButton(PSBTN_CANCEL);
    });
    EXPECT_FALSE(bEnabledAtFirst);
    EXPECT_TRUE(bEnabledAfterTyping);
}
