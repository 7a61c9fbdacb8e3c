/*
 * Runs the login dialog. OK stays disabled until a PSN is selected or typed, and the password
 * field is emptied whenever the PSN selection changes. OK hands back a trimmed PSN and a scrambled
 * password.
 */
#include "LoginDlg.h"

#include "DataExchange.h"
#include "DialogTemplates.h"
#include "MessageBox.h"
#include "PsnComboBox.h"
#include "ScrambledPassword.h"
#include "StringTable.h"

#include <QLineEdit>

CLoginDlg::CLoginDlg(QWidget* pParent)
    : CDialog(GetDialogTemplate(IDD_LOGIN), pParent)
{
    // Must come before CreateControls so that IDC_PSN is built as a CPsnComboBox; otherwise the
    // cast below yields null and no handler is connected.
    UseControlClass<CPsnComboBox>(IDC_PSN);
    CreateControls();
    m_pcbPsn = qobject_cast<CPsnComboBox*>(GetDlgItem(IDC_PSN));
    if (m_pcbPsn) {
        connect(m_pcbPsn, &QComboBox::activated, this, [this] { OnSelEndOk(); });
        if (QLineEdit* pEdit = m_pcbPsn->lineEdit())
            connect(pEdit, &QLineEdit::textEdited, this, [this] { OnEditChange(); });
    }
}

void CLoginDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_PSN, m_pcbPsn);
    DDX_Text(pDX, IDC_PASSWORD, m_strPassword);
    DDX_Check(pDX, IDC_SAVE_PASSWORD, m_bSavePassword);
}

BOOL CLoginDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!m_pcbPsn)
        return TRUE;
    const int nCount = m_pcbPsn->count();
    // With no stored PSN, OK stays off and focus goes to the combo box; FALSE tells the framework
    // that focus was already placed.
    if (nCount == 0) {
        EnableOk(false);
        GotoDlgCtrl(m_pcbPsn);
        RefreshAfterSelection();
        return FALSE;
    }
    if (nCount == 1)
        m_pcbPsn->setCurrentIndex(0);
    RefreshAfterSelection();
    return TRUE;
}

void CLoginDlg::EnableOk(bool bEnable)
{
    if (QWidget* pOk = GetDlgItem(IDOK))
        pOk->setEnabled(bEnable);
}

void CLoginDlg::RefreshAfterSelection()
{
    // Reading first keeps the save-password check box as it is; writing back then empties the
    // password field, so a password never stays with a PSN it was not typed for.
    UpdateData(TRUE);
    m_strPassword.clear();
    const int nSelected = m_pcbPsn->currentIndex();
    EnableOk(nSelected >= 0 && !m_pcbPsn->itemText(nSelected).isEmpty());
    UpdateData(FALSE);
}

void CLoginDlg::OnSelEndOk()
{
    RefreshAfterSelection();
}

void CLoginDlg::OnEditChange()
{
    EnableOk(!m_pcbPsn->GetText().isEmpty());
}

void CLoginDlg::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    m_strPsn = m_pcbPsn ? m_pcbPsn->GetText() : QString();
    if (m_strPassword.size() > MAX_PASSWORD) {
        // The typed text stays in its field for correction, not in the member.
        m_strPassword.clear();
        AfxMessageBox(LoadResString(IDS_PASSWORD_TOO_LONG), MB_OK);
        return;
    }
    m_strPsn = m_strPsn.trimmed();
    m_strPassword = CScrambledPassword(m_strPassword).Text();
    // Writes the scrambled text back into the password field, so the plain password is not left in
    // the control once the dialog ends.
    UpdateData(FALSE);
    EndDialog(IDOK);
}

void CLoginDlg::OnCancel()
{
    // Nothing typed outlives a cancelled dialog.
    m_strPassword.clear();
    if (auto* pEdit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_PASSWORD)))
        pEdit->clear();
    CDialog::OnCancel();
}
