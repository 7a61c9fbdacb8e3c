/*
 * Runs the change-password dialog. Data exchange binds the PSN combo and the three password
 * strings, and OnInitDialog ties the Change button to the combo's text. OnChange checks the
 * confirmation, then posts the PSN and both passwords to the password service through the main
 * window's form session. It judges the outcome by the first byte of the reply. After a successful
 * change it may unload the saved password through the General page.
 */
#include "ChangePasswordDlg.h"

#include "AgentMainWnd.h"
#include "DataExchange.h"
#include "DialogTemplates.h"
#include "FormExchange.h"
#include "GeneralPage.h"
#include "MessageBox.h"
#include "PsnComboBox.h"
#include "ScrambledPassword.h"
#include "ServiceUrls.h"
#include "Settings.h"
#include "StringTable.h"
#include "UrlEncode.h"

#include <QApplication>

CChangePasswordDlg::CChangePasswordDlg(CGeneralPage* pParent, CAgentMainWnd* pMainWnd)
    : CDialog(GetDialogTemplate(IDD_CHANGE_PASSWORD), pParent), m_pPage(pParent), m_pMainWnd(pMainWnd)
{
    // Registered here so that the IDC_PSN control is made as a CPsnComboBox, which DDX_Control can
    // then bind to m_cbPsn.
    UseControlClass<CPsnComboBox>(IDC_PSN);
}

void CChangePasswordDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_PSN, m_cbPsn);
    DDX_Text(pDX, IDC_NEW_PASSWORD, m_strNewPassword);
    DDV_MaxChars(pDX, m_strNewPassword, MAX_PASSWORD);
    DDX_Text(pDX, IDC_OLD_PASSWORD, m_strOldPassword);
    DDV_MaxChars(pDX, m_strOldPassword, MAX_PASSWORD);
    DDX_Text(pDX, IDC_CONFIRM_PASSWORD, m_strConfirmPassword);
    DDV_MaxChars(pDX, m_strConfirmPassword, MAX_PASSWORD);
}

BOOL CChangePasswordDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Without a PSN there is nothing to change: "C&hange" waits for one to be
    // chosen or typed.
    if (m_cbPsn) {
        const auto fnUpdate = [this] {
            if (QWidget* pChange = GetDlgItem(IDC_CHANGE))
                pChange->setEnabled(!m_cbPsn->GetText().trimmed().isEmpty());
        };
        connect(m_cbPsn, &QComboBox::currentTextChanged, this, fnUpdate);
        // Called once now so the button matches the combo's initial text, because
        // currentTextChanged reports only later changes.
        fnUpdate();
    }
    return TRUE;
}

void CChangePasswordDlg::OnCommand(int nId)
{
    if (nId == IDC_CHANGE)
        OnChange();
    else
        CDialog::OnCommand(nId);
}

void CChangePasswordDlg::OnChange()
{
    UpdateData(TRUE);
    // Checked before anything is sent: a mismatch returns with the button still enabled and no
    // exchange made.
    if (m_strNewPassword != m_strConfirmPassword) {
        AfxMessageBox(LoadResString(IDS_PASSWORDS_DIFFER), MB_OK);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QWidget* pChange = GetDlgItem(IDC_CHANGE);
    // Disabled for the exchange so the change cannot be posted twice; it is enabled again only on
    // failure.
    if (pChange)
        pChange->setEnabled(false);

    const QString strOld = CScrambledPassword(m_strOldPassword).Text();
    const QString strNew = CScrambledPassword(m_strNewPassword).Text();
    const QString strPsn = m_cbPsn ? m_cbPsn->GetText() : QString();
    // Each value is percent-encoded so that an '&' or '=' in a password cannot split the form
    // fields. The new password goes both scrambled and plain.
    const QString strBody = QStringLiteral("PSN=%1&oldpassword=%2&newpassword=%3&newplainpassword=%4")
                                .arg(UrlEncode(strPsn, '%'), UrlEncode(strOld, '%'), UrlEncode(strNew, '%'),
                                     UrlEncode(m_strNewPassword, '%'));

    // A null main window or session yields '0' at once, which reads as a failed change.
    const int chReply = PostFormForFirstByte(m_pMainWnd ? m_pMainWnd->GetFormSession() : nullptr,
                                              g_serviceUrls[URL_PASSWORD], strBody.toLatin1());
    // The wait ends with the exchange: a box that follows shows the normal cursor.
    QApplication::restoreOverrideCursor();
    if (chReply == FORM_EXCHANGE_ABORTED) {
        // The agent is ending: no message, the dialog goes with it.
        EndDialog(IDCANCEL);
        return;
    }
    // Only '0' means failure; any other reply byte counts as success.
    if (chReply == '0') {
        AfxMessageBox(LoadResString(IDS_CHANGE_PASSWORD_FAILED), MB_OK);
        if (pChange)
            pChange->setEnabled(true);
    } else {
        const QString strCurrent = m_pMainWnd ? m_pMainWnd->GetCurrentPsn() : QString();
        QString strSavedPsn;
        QString strSavedPassword;
        // Unloads only when the changed PSN is the logged-in one and also the one whose login is
        // saved, since that saved password was the old one.
        if (strPsn == strCurrent && GetSavedLogin(strSavedPsn, strSavedPassword) && strSavedPsn == strCurrent) {
            AfxMessageBox(LoadResString(IDS_PASSWORD_CHANGED_UNLOAD), MB_OK | MB_ICONINFORMATION);
            if (m_pPage)
                m_pPage->UnloadPassword();
        } else {
            AfxMessageBox(LoadResString(IDS_PASSWORD_CHANGED), MB_OK | MB_ICONINFORMATION);
        }
        EndDialog(IDOK);
    }
}
