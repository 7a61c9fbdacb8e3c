#pragma once
// The wizard's page of personal data: names, e-mail, age, gender and
// occupation. Next is refused until the required fields are acceptable.
#include "PropertyPage.h"

#include <QFont>
#include <QString>

class CPersonalPage : public CPropertyPage {
public:
    CPersonalPage();

    BOOL OnSetActive() override;
    // Stays (-1) with a message when a required field is empty, the e-mail
    // has no "@" or the age holds anything but digits.
    LRESULT OnWizardNext() override;

    // The current position in the gender (1011) and occupation (1009) lists;
    // 0 is the prompt, -1 when nothing is selected or the page was not shown.
    int GetGenderSel() const;
    int GetOccupationSel() const;

    QString m_strFirstName;
    QString m_strLastName;
    QString m_strEmail;
    QString m_strAge;
    // Where the choice lists are loaded from.
    QString m_strResourceModule;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    // Stays on the page with message nIdText and the focus on edit nIdEdit
    // (its whole text selected when bSelect).
    LRESULT Refuse(UINT nIdText, int nIdEdit, bool bSelect);
    int CurrentIndex(int nId) const;

    QFont m_fontHeader;
};
