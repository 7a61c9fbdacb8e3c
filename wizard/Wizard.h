#pragma once
// The agent's property sheet in its two forms: the "Personal Subscriber
// Number Wizard" (PSH_WIZARD set by the opener) and the "Settings" sheet
// with the General page alone.
#include "PropertySheet.h"

class CAgentMainWnd;
class CGeneralPage;

class CWizard : public CPropertySheet {
public:
    // nIdCaption is a string id; pMainWnd is what the pages reach of the main window.
    CWizard(UINT nIdCaption, QWidget* pParentWnd, UINT iSelectPage, CAgentMainWnd* pMainWnd);
    ~CWizard() override;

    // Creates the pages of the form the header asks for.
    void AddPages();

    CGeneralPage* m_pGeneral = nullptr;

private:
    CAgentMainWnd* m_pMainWnd;
};
