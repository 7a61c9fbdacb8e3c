// The login dialog driven as a user would: keystrokes and clicks into the
// modal dialog, the known PSNs in a private user hive.
#include "DialogTemplates.h"
#include "LoginDlg.h"
#include "PsnComboBox.h"
#include "ScrambledPassword.h"
#include "Settings.h"
#include "StringTable.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Tests store their known PSNs in the private hive before building the dialog, then drive it
// through Run.
class LoginDlgTest : public ::testing::Test {
protected:
    void AddPsns(const QStringList& psns)
    {
        for (const QString& strPsn : psns)
            ASSERT_TRUE(AddPsn(strPsn));
    }

    // Runs the dialog modally; fnUser plays the user once it is on screen.
    // A dialog the user leaves open is cancelled after a while so that a
    // failing test cannot hang.
    int Run(CLoginDlg& dlg, const std::function<void(CLoginDlg&)>& fnUser)
    {
        // The zero-delay timer fires only once DoModal's event loop runs, and then waits up to 3 s
        // for the dialog to show. m_bUserRan records that fnUser ran, which every test asserts, so
        // a dialog that never showed cannot pass.
        QTimer::singleShot(0, &dlg, [&] {
            if (WaitUntil([&] { return dlg.isVisible(); }, 3000)) {
                m_bUserRan = true;
                fnUser(dlg);
            }
        });
        // After 15 s the dialog ends with -2, which matches neither IDOK nor IDCANCEL, so a hang
        // fails the result check.
        QTimer::singleShot(15000, &dlg, [&] { dlg.done(-2); });
        return dlg.DoModal();
    }

    // Controls are found by their resource IDs and cast to the Qt types they are.
    static QLineEdit* Password(CLoginDlg& dlg) { return qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_PASSWORD)); }
    static QPushButton* Ok(CLoginDlg& dlg) { return qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK)); }
    // Keystrokes for the PSN go to the combo box's line edit.
    static QLineEdit* PsnEdit(CLoginDlg& dlg) { return dlg.PsnComboBox()->lineEdit(); }
    static QStringList Items(CLoginDlg& dlg)
    {
        QStringList items;
        for (int i = 0; i < dlg.PsnComboBox()->count(); ++i)
            items << dlg.PsnComboBox()->itemText(i);
        return items;
    }

    CTestEnvironment m_env;
    CMessageBoxRecorder m_boxes;
    bool m_bUserRan = false;
};

TEST_F(LoginDlgTest, NoKnownPsnTypingEnablesLogin)
{
    CLoginDlg dlg;
    // With no known PSN the list is empty, and OK is enabled only while the PSN text is non-empty.
    const int nResult = Run(dlg, [](CLoginDlg& d) {
        EXPECT_EQ(d.PsnComboBox()->count(), 0);
        EXPECT_FALSE(Ok(d)->isEnabled());
        EXPECT_TRUE(WaitUntil([&] { return d.PsnComboBox()->hasFocus(); }, 2000));
        QTest::keyClicks(PsnEdit(d), QStringLiteral("7"));
        EXPECT_TRUE(Ok(d)->isEnabled());
        QTest::keyClick(PsnEdit(d), Qt::Key_Backspace);
        EXPECT_FALSE(Ok(d)->isEnabled());
        // Spaces around the PSN go, spaces inside it stay.
        QTest::keyClicks(PsnEdit(d), QStringLiteral("  711 0042 "));
        QTest::keyClicks(Password(d), QStringLiteral("secret"));
        QTest::mouseClick(qobject_cast<QCheckBox*>(d.GetDlgItem(IDC_SAVE_PASSWORD)), Qt::LeftButton);
        QTest::mouseClick(Ok(d), Qt::LeftButton);
    });
    ASSERT_TRUE(m_bUserRan);
    EXPECT_EQ(nResult, IDOK);
    EXPECT_EQ(dlg.m_strPsn, QStringLiteral("711 0042"));
    EXPECT_EQ(dlg.m_strPassword, CScrambledPassword(QStringLiteral("secret")).Text());
    // The scrambled text is 44 characters long; EmptyPasswordIsScrambledToo gets the same length
    // for an empty password.
    EXPECT_EQ(dlg.m_strPassword.size(), 44);
    EXPECT_TRUE(dlg.m_bSavePassword);
    // The field shows the scrambled text, never the typed one.
    EXPECT_EQ(Password(dlg)->text(), dlg.m_strPassword);
    EXPECT_TRUE(m_boxes.m_calls.empty());
}

TEST_F(LoginDlgTest, OneKnownPsnIsSelectedAndEnterLogsIn)
{
    AddPsns({QStringLiteral("7110042")});
    CLoginDlg dlg;
    const int nResult = Run(dlg, [](CLoginDlg& d) {
        EXPECT_EQ(d.PsnComboBox()->currentIndex(), 0);
        EXPECT_TRUE(Ok(d)->isEnabled());
        EXPECT_TRUE(WaitUntil([&] { return Password(d)->hasFocus(); }, 2000));
        QTest::keyClicks(Password(d), QStringLiteral("pw"));
        QTest::keyClick(Password(d), Qt::Key_Return);
    });
    ASSERT_TRUE(m_bUserRan);
    EXPECT_EQ(nResult, IDOK);
    EXPECT_EQ(dlg.m_strPsn, QStringLiteral("7110042"));
    EXPECT_EQ(dlg.m_strPassword, CScrambledPassword(QStringLiteral("pw")).Text());
    EXPECT_FALSE(dlg.m_bSavePassword);
}

TEST_F(LoginDlgTest, LastPsnIsSelectedAndChangingThePsnClearsThePassword)
{
    AddPsns({QStringLiteral("gamma"), QStringLiteral("Alpha"), QStringLiteral("300"), QStringLiteral("beta")});
    // The last login is saved as "BETA" and the dialog selects "beta", so that lookup ignores
    // case.
    ASSERT_TRUE(SaveLogin(QStringLiteral("BETA"), CScrambledPassword(QStringLiteral("x")).Text()));
    CLoginDlg dlg;
    const int nResult = Run(dlg, [](CLoginDlg& d) {
        EXPECT_EQ(Items(d), (QStringList{QStringLiteral("300"), QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
        EXPECT_EQ(d.PsnComboBox()->GetText(), QStringLiteral("beta"));
        QTest::keyClicks(Password(d), QStringLiteral("typed"));
        d.PsnComboBox()->setFocus();
        // Down moves from "beta" to "gamma", and the password typed for "beta" is cleared.
        QTest::keyClick(d.PsnComboBox(), Qt::Key_Down);
        EXPECT_EQ(d.PsnComboBox()->GetText(), QStringLiteral("gamma"));
        EXPECT_TRUE(Password(d)->text().isEmpty());
        EXPECT_TRUE(Ok(d)->isEnabled());
        QTest::mouseClick(qobject_cast<QPushButton*>(d.GetDlgItem(IDCANCEL)), Qt::LeftButton);
    });
    ASSERT_TRUE(m_bUserRan);
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_TRUE(dlg.m_strPassword.isEmpty());
    EXPECT_TRUE(Password(dlg)->text().isEmpty());
}

TEST_F(LoginDlgTest, PasswordOver32CharactersIsRefusedAndTheDialogStays)
{
    AddPsns({QStringLiteral("7110042")});
    CLoginDlg dlg;
    // One character over the 32 allowed.
    const QString str33(33, QLatin1Char('p'));
    const int nResult = Run(dlg, [&](CLoginDlg& d) {
        QTest::keyClicks(Password(d), str33);
        QTest::mouseClick(Ok(d), Qt::LeftButton);
        // OK with 33 characters shows exactly one box, keeps the dialog open and keeps the text. A
        // single Backspace brings it to 32, and the second OK closes the dialog without another
        // box.
        ASSERT_EQ(m_boxes.m_calls.size(), 1u);
        EXPECT_EQ(m_boxes.m_calls[0].strText, LoadResString(IDS_PASSWORD_TOO_LONG));
        EXPECT_EQ(m_boxes.m_calls[0].nType, UINT(MB_OK | MB_ICONEXCLAMATION)); // no icon named: the framework adds it
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(Password(d)->text(), str33);
        EXPECT_TRUE(d.m_strPassword.isEmpty()); // no plain copy kept
        QTest::keyClick(Password(d), Qt::Key_Backspace);
        QTest::mouseClick(Ok(d), Qt::LeftButton);
    });
    ASSERT_TRUE(m_bUserRan);
    EXPECT_EQ(nResult, IDOK);
    EXPECT_EQ(m_boxes.m_calls.size(), 1u);
    EXPECT_EQ(dlg.m_strPassword, CScrambledPassword(QString(32, QLatin1Char('p'))).Text());
}

TEST_F(LoginDlgTest, EmptyPasswordIsScrambledToo)
{
    AddPsns({QStringLiteral("7110042")});
    CLoginDlg dlg;
    const int nResult = Run(dlg, [](CLoginDlg& d) { QTest::mouseClick(Ok(d), Qt::LeftButton); });
    ASSERT_TRUE(m_bUserRan);
    EXPECT_EQ(nResult, IDOK);
    // Even an empty password is scrambled, to 44 characters like any other.
    EXPECT_EQ(dlg.m_strPassword, CScrambledPassword(QString()).Text());
    EXPECT_EQ(dlg.m_strPassword.size(), 44);
}

TEST_F(LoginDlgTest, EscapeCancels)
{
    CLoginDlg dlg;
    const int nResult = Run(dlg, [](CLoginDlg& d) {
        QTest::keyClicks(PsnEdit(d), QStringLiteral("7"));
        // Escape cancels even after a PSN has been typed and OK enabled.
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    ASSERT_TRUE(m_bUserRan);
    EXPECT_EQ(nResult, IDCANCEL);
}

} // namespace
