#pragma once
// "I forgot password": asks the "Mailer" service to mail the password of a
// known PSN to the address the service holds for it.
#include "Dialog.h"

class CAgentMainWnd;
class CPsnComboBox;

class CForgotPasswordDlg : public CDialog {
public:
    CForgotPasswordDlg(QWidget* pParent, CAgentMainWnd* pMainWnd);

    CPsnComboBox* m_cbPsn = nullptr;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnCommand(int nId) override;
    void OnSend();

private:
    CAgentMainWnd* m_pMainWnd;
};
