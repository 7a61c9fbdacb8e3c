/*
 * Keeps the password page. The two entries and the save box are exchanged with their members, each
 * entry capped at 32 characters. Next reads the entries back and compares them.
 */
#include "PasswordPage.h"

#include "DataExchange.h"
#include "DialogTemplates.h"
#include "MessageBox.h"
#include "PageFont.h"
#include "PropertySheet.h"
#include "StringTable.h"

CPasswordPage::CPasswordPage() : CPropertyPage(GetDialogTemplate(IDD_PASSWORD))
{
    m_psp.dwFlags &= ~PSP_HASHELP;
}

void CPasswordPage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_PASSWORD, m_strPassword);
    DDV_MaxChars(pDX, m_strPassword, 32);
    DDX_Text(pDX, IDC_CONFIRM_PASSWORD, m_strConfirm);
    DDV_MaxChars(pDX, m_strConfirm, 32);
    DDX_Check(pDX, IDC_SAVE_PASSWORD, m_bSavePassword);
}

BOOL CPasswordPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    m_fontHeader = CreatePageFont(this, LoadResString(IDS_DIALOG_FONT), 8);
    SetControlFont(this, IDC_PAGE_HEADER, m_fontHeader);
    return TRUE;
}

BOOL CPasswordPage::OnSetActive()
{
    GetSheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

LRESULT CPasswordPage::OnWizardNext()
{
    // Reads the controls first, so the comparison sees the entries as they are now.
    UpdateData(TRUE);
    if (m_strPassword == m_strConfirm)
        return CPropertyPage::OnWizardNext();
    AfxMessageBox(LoadResString(IDS_PASSWORDS_DIFFER), MB_OK);
    // -1 keeps the wizard on this page, with both entries left as typed.
    return -1;
}
