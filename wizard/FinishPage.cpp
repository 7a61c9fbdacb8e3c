/*
 * Runs the wizard's closing page. On first show it records the new PSN and the Location page's
 * coordinates, disables Cancel and presets the login box from the main window's connection state.
 * Finish reads the box back and saves the scrambled password if the Password page asked for it. It
 * then logs in, or switches account, with the same scrambled text. Both steps reach the other
 * pages through the sheet as a CWizard; when the sheet is not one, the position, the saving and
 * the login are skipped.
 */
#include "FinishPage.h"

#include "AgentMainWnd.h"
#include "DataExchange.h"
#include "DialogTemplates.h"
#include "LocationPage.h"
#include "PageFont.h"
#include "PasswordPage.h"
#include "ScrambledPassword.h"
#include "Settings.h"
#include "Wizard.h"

#include <QLabel>

CFinishPage::CFinishPage() : CPropertyPage(GetDialogTemplate(IDD_FINISH))
{
    m_psp.dwFlags &= ~PSP_HASHELP;
}

void CFinishPage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Check(pDX, IDC_LOGIN_AFTER_FINISH, m_bLoginAfterFinish);
}

BOOL CFinishPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    // Null when the sheet is not a CWizard; every later use of the other pages and of the main
    // window tests for that.
    m_pSheet = dynamic_cast<CWizard*>(GetSheet());

    m_fontTitle = CreatePageFont(this, QStringLiteral("Arial"), 12);
    SetControlFont(this, IDC_PAGE_TITLE, m_fontTitle);
    SetControlFont(this, IDC_NEW_PSN, m_fontTitle);
    if (auto* pPsn = qobject_cast<QLabel*>(GetDlgItem(IDC_NEW_PSN)))
        pPsn->setText(m_strPsn);

    // Stored now, before Finish: the account exists whatever the user does next.
    AddPsn(m_strPsn);
    if (m_pSheet && m_pSheet->m_pLocation)
        SaveGeo(m_pSheet->m_pLocation->GetLatitude(), m_pSheet->m_pLocation->GetLongitude());

    // Cancel is disabled because the account was already stored above, so leaving would not undo
    // it.
    if (GetSheet()) {
        if (QWidget* pCancel = GetSheet()->GetDlgItem(IDCANCEL))
            pCancel->setEnabled(false);
    }
    CAgentMainWnd* pMainWnd = m_pSheet ? m_pSheet->GetMainWnd() : nullptr;
    // Example: with a session connected the box starts unticked, so Finish does not log in unless
    // the user ticks it; with none it starts ticked.
    m_bLoginAfterFinish = (pMainWnd && pMainWnd->IsConnected()) ? FALSE : TRUE;
    UpdateData(FALSE);
    return TRUE;
}

BOOL CFinishPage::OnSetActive()
{
    GetSheet()->SetWizardButtons(PSWIZB_FINISH);
    return CPropertyPage::OnSetActive();
}

BOOL CFinishPage::OnWizardFinish()
{
    // Reads the tick box back into m_bLoginAfterFinish before it is tested below.
    UpdateData(TRUE);
    const CPasswordPage* pPassword = m_pSheet ? m_pSheet->m_pPassword : nullptr;
    const QString strPassword = pPassword ? pPassword->m_strPassword : QString();
    if (pPassword && pPassword->m_bSavePassword)
        SaveLogin(m_strPsn, CScrambledPassword(strPassword).Text());

    if (m_bLoginAfterFinish) {
        if (CAgentMainWnd* pMainWnd = m_pSheet ? m_pSheet->GetMainWnd() : nullptr) {
            // Scrambled here again from the typed text, so the login works whether or not the
            // password was saved above.
            const QString strScrambled = CScrambledPassword(strPassword).Text();
            if (pMainWnd->IsConnected())
                pMainWnd->SwitchAccount(m_strPsn, strScrambled);
            else
                pMainWnd->Login(m_strPsn, strScrambled);
        }
    }
    return CPropertyPage::OnWizardFinish();
}
