#pragma once
// "Change password": the user picks a known PSN, types the old password and
// the new one twice; the change is posted to the "Password" service and
// judged by the first byte of the reply.
#include "Dialog.h"

#include <QString>

class CAgentMainWnd;
class CGeneralPage;
class CPsnComboBox;

class CChangePasswordDlg : public CDialog {
public:
    // pParent is the General page; its UnloadPassword runs after a change of
    // the logged-in PSN's saved password.
    CChangePasswordDlg(CGeneralPage* pParent, CAgentMainWnd* pMainWnd);

    static constexpr int MAX_PASSWORD = 32;

    CPsnComboBox* m_cbPsn = nullptr;
    QString m_strNewPassword;
    QString m_strOldPassword;
    QString m_strConfirmPassword;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCommand(int nId) override;
    void OnChange();

private:
    CGeneralPage* m_pPage;
    CAgentMainWnd* m_pMainWnd;
};
