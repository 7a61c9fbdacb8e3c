/*
 * Backs the General page. OnInitDialog disables actions with nothing to act on and loads the three
 * check boxes from the settings. OnApply writes them back, and OnCommand sends each button to its
 * handler: the password dialogs, clearing the inbox, unloading the saved password, or the wizard
 * callback. Ticking a box only marks the page modified.
 */
#include "GeneralPage.h"

#include "AgentMainWnd.h"
#include "ChangePasswordDlg.h"
#include "DataExchange.h"
#include "DialogTemplates.h"
#include "ForgotPasswordDlg.h"
#include "MessageBox.h"
#include "Autostart.h"
#include "Settings.h"
#include "UserSwitches.h"
#include "StringTable.h"

CGeneralPage::CGeneralPage(CAgentMainWnd* pMainWnd, RunWizardFn fnRunWizard)
    : CPropertyPage(GetDialogTemplate(IDD_GENERAL)), m_pMainWnd(pMainWnd), m_fnRunWizard(std::move(fnRunWizard))
{
    // Cleared so the page offers no Help.
    m_psp.dwFlags &= ~PSP_HASHELP;
}

void CGeneralPage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Check(pDX, IDC_PLAY_SOUND, m_bPlaySound);
    DDX_Check(pDX, IDC_RUN_IMMEDIATELY, m_bRunImmediately);
    DDX_Check(pDX, IDC_AUTOSTART, m_bAutoStart);
}

void CGeneralPage::EnableItem(int nId, bool bEnable)
{
    if (QWidget* pItem = GetDlgItem(nId))
        pItem->setEnabled(bEnable);
}

BOOL CGeneralPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    // The button stays disabled after a clear and is not enabled again while the page is open.
    if (!m_pMainWnd || !m_pMainWnd->IsConnected() || m_pMainWnd->GetInboxSize() == 0)
        EnableItem(IDC_CLEAR_INBOX, false);
    QString strPsn;
    QString strPassword;
    // strPsn and strPassword serve only as probes here; their values are discarded.
    if (!GetSavedLogin(strPsn, strPassword))
        EnableItem(IDC_UNLOAD, false);
    if (!GetFirstPsn(strPsn))
        EnableItem(IDC_FORGOT, false);

    m_bRunImmediately = GetInstantMode();
    m_bPlaySound = GetSoundAsShown();
    m_bAutoStart = IsAutostart();
    UpdateData(FALSE);
    return TRUE;
}

BOOL CGeneralPage::OnApply()
{
    UpdateData(TRUE);
    SetAutostart(m_bAutoStart);
    // Only instant mode and sound can stop the apply. If SetInstantMode fails, SetSound is skipped
    // and FALSE returns before the base class's OnApply.
    if (!SetInstantMode(m_bRunImmediately) || !SetSound(m_bPlaySound))
        return FALSE;
    return CPropertyPage::OnApply();
}

void CGeneralPage::OnCommand(int nId)
{
    switch (nId) {
    case IDC_GET_PSN: OnGetPsn(); break;
    case IDC_CLEAR_INBOX: OnClearInbox(); break;
    case IDC_FORGOT: OnForgotPassword(); break;
    case IDC_CHANGE_PASSWORD: OnChangePassword(); break;
    case IDC_UNLOAD: OnUnload(); break;
    case IDC_PLAY_SOUND:
    case IDC_RUN_IMMEDIATELY:
    case IDC_AUTOSTART: OnSettingChanged(); break;
    default: CPropertyPage::OnCommand(nId); break;
    }
}

void CGeneralPage::UnloadPassword()
{
    if (DeleteSavedPassword())
        EnableItem(IDC_UNLOAD, false);
    else
        AfxMessageBox(LoadResString(IDS_UNLOAD_FAILED), MB_OK);
}

void CGeneralPage::OnUnload()
{
    UnloadPassword();
}

void CGeneralPage::OnGetPsn()
{
    // The sheet hides while the wizard runs and reappears when it returns, even when no callback
    // was supplied.
    QWidget* pSheet = window();
    pSheet->hide();
    if (m_fnRunWizard)
        m_fnRunWizard(this);
    pSheet->show();
}

void CGeneralPage::OnClearInbox()
{
    if (m_pMainWnd)
        m_pMainWnd->ClearInbox();
    EnableItem(IDC_CLEAR_INBOX, false);
}

void CGeneralPage::OnForgotPassword()
{
    CForgotPasswordDlg dlg(this, m_pMainWnd);
    // Success is reported here; failures are reported inside the dialog.
    if (dlg.DoModal() == IDOK)
        AfxMessageBox(LoadResString(IDS_PASSWORD_SENT), MB_OK | MB_ICONINFORMATION);
}

void CGeneralPage::OnChangePassword()
{
    CChangePasswordDlg dlg(this, m_pMainWnd);
    dlg.DoModal();
}

void CGeneralPage::OnSettingChanged()
{
    SetModified(TRUE);
}
