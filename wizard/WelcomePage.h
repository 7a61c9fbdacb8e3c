#pragma once
// The wizard's first page: what a PSN is and what the wizard does.
#include "PropertyPage.h"

#include <QFont>

class CWelcomePage : public CPropertyPage {
public:
    CWelcomePage();

    BOOL OnSetActive() override;

protected:
    BOOL OnInitDialog() override;

private:
    QFont m_fontTitle;
};
