#pragma once
// The wizard's last page, shown once a registration succeeded: the new PSN,
// stored with the position as soon as the page appears; Finish saves the
// password when asked and logs in with the new PSN.
#include "PropertyPage.h"

#include <QFont>
#include <QString>

class CWizard;

class CFinishPage : public CPropertyPage {
public:
    CFinishPage();

    BOOL OnSetActive() override;
    // Saves the login when the Password page asks for it; logs in (or
    // switches to the new account while a session is active) when the box
    // is ticked, with the typed password whether or not it was saved.
    BOOL OnWizardFinish() override;

    // The new PSN; set by the registration before the page is first shown.
    QString m_strPsn;
    // Preset on first show: TRUE when no session is active.
    BOOL m_bLoginAfterFinish = TRUE;

protected:
    // Shows the PSN, adds it to the known PSNs, stores the position,
    // disables Cancel and presets the login box.
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    CWizard* m_pSheet = nullptr;
    QFont m_fontTitle;
};
