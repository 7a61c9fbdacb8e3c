/*
 * Asks the mailer service to mail a PSN's password. OnSend posts the combo's PSN as a single
 * percent-encoded field through the main window's form session. It ends the dialog with IDOK
 * unless the first reply byte is '0'. The caller shows the success message; a failure is reported
 * here, and Send is enabled again for another try.
 */
#include "ForgotPasswordDlg.h"

#include "AgentMainWnd.h"
#include "DataExchange.h"
#include "DialogTemplates.h"
#include "FormExchange.h"
#include "MessageBox.h"
#include "PsnComboBox.h"
#include "ServiceUrls.h"
#include "StringTable.h"
#include "UrlEncode.h"

#include <QApplication>

CForgotPasswordDlg::CForgotPasswordDlg(QWidget* pParent, CAgentMainWnd* pMainWnd)
    : CDialog(GetDialogTemplate(IDD_FORGOT_PASSWORD), pParent), m_pMainWnd(pMainWnd)
{
    UseControlClass<CPsnComboBox>(IDC_PSN);
}

void CForgotPasswordDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_PSN, m_cbPsn);
}

void CForgotPasswordDlg::OnCommand(int nId)
{
    if (nId == IDC_SEND)
        OnSend();
    else
        CDialog::OnCommand(nId);
}

void CForgotPasswordDlg::OnSend()
{
    UpdateData(TRUE);
    // Disabled before the exchange starts so the request cannot be sent twice while it runs.
    QWidget* pSend = GetDlgItem(IDC_SEND);
    if (pSend)
        pSend->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // An empty PSN is not refused here: it is posted as "PSN=" and judged by the reply.
    const QString strPsn = m_cbPsn ? m_cbPsn->GetText() : QString();
    const QString strBody = QStringLiteral("PSN=") + UrlEncode(strPsn, '%');
    const int chReply = PostFormForFirstByte(m_pMainWnd ? m_pMainWnd->GetFormSession() : nullptr,
                                              g_serviceUrls[URL_MAILER], strBody.toLatin1());
    // The wait ends with the exchange: a box that follows shows the normal cursor.
    QApplication::restoreOverrideCursor();
    if (chReply == FORM_EXCHANGE_ABORTED) {
        // The agent is ending: no message, the dialog goes with it.
        EndDialog(IDCANCEL);
        return;
    }
    if (chReply == '0') {
        AfxMessageBox(LoadResString(IDS_PASSWORD_NOT_SENT), MB_OK);
        if (pSend)
            pSend->setEnabled(true);
    } else {
        EndDialog(IDOK);
    }
}
