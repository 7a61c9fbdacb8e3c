#pragma once
// The wizard's page of the new account's password, typed twice, and whether
// it is saved on this computer.
#include "PropertyPage.h"

#include <QFont>
#include <QString>

class CPasswordPage : public CPropertyPage {
public:
    CPasswordPage();

    BOOL OnSetActive() override;
    // Stays (-1) with a message unless both entries are the same, letter
    // case included. Empty entries are accepted.
    LRESULT OnWizardNext() override;

    QString m_strPassword;
    QString m_strConfirm;
    BOOL m_bSavePassword = FALSE;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    QFont m_fontHeader;
};
