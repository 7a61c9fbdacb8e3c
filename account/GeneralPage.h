#pragma once
// The settings sheet's "General" page: what happens when a push arrives,
// autostart, and the account actions (clear the inbox, change, recover or
// unload the password, get a new PSN).
#include "PropertyPage.h"

#include <functional>

class CAgentMainWnd;

class CGeneralPage : public CPropertyPage {
public:
    // Runs the registration wizard with the page as its parent; the sheet
    // that holds the page supplies it, so this library needs no wizard.
    using RunWizardFn = std::function<void(CGeneralPage* pPage)>;

    CGeneralPage(CAgentMainWnd* pMainWnd, RunWizardFn fnRunWizard);

    // Deletes the saved password; disables "&Unload" when that worked.
    void UnloadPassword();

    BOOL m_bPlaySound = FALSE;
    BOOL m_bRunImmediately = FALSE;
    BOOL m_bAutoStart = FALSE;
    CAgentMainWnd* m_pMainWnd;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    void OnCommand(int nId) override;

    void OnGetPsn();
    void OnClearInbox();
    void OnForgotPassword();
    void OnChangePassword();
    void OnUnload();
    void OnSettingChanged();

private:
    void EnableItem(int nId, bool bEnable);
    RunWizardFn m_fnRunWizard;
};
