#pragma once
// "Veda Vadod Login": asks for a PSN and a password. The password leaves the
// dialog only scrambled.
#include "Dialog.h"

#include <QString>

class CPsnComboBox;

class CLoginDlg : public CDialog {
public:
    explicit CLoginDlg(QWidget* pParent = nullptr);

    // After IDOK: the PSN without surrounding white space, the scrambled
    // password (44 characters) and whether to keep the login.
    QString m_strPsn;
    QString m_strPassword;
    BOOL m_bSavePassword = FALSE;

    CPsnComboBox* PsnComboBox() const { return m_pcbPsn; }

    // Longest password the push server accepts.
    static constexpr int MAX_PASSWORD = 32;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void OnSelEndOk();
    void OnEditChange();
    void RefreshAfterSelection();
    void EnableOk(bool bEnable);

    CPsnComboBox* m_pcbPsn = nullptr;
};
