#pragma once
// The agent's property sheet in its two forms: the "Personal Subscriber
// Number Wizard" (PSH_WIZARD set by the opener) and the "Settings" sheet
// with the General page alone.
#include "PropertySheet.h"

class CAgentMainWnd;
class CGeneralPage;
class CProgressPage;

class CWizard : public CPropertySheet {
public:
    // nIdCaption is a string id; pMainWnd is what the pages reach of the main window.
    CWizard(UINT nIdCaption, QWidget* pParentWnd, UINT iSelectPage, CAgentMainWnd* pMainWnd);
    ~CWizard() override;

    // Creates the pages of the form the header asks for.
    void AddPages();

    CGeneralPage* m_pGeneral = nullptr;
    CProgressPage* m_pProgress = nullptr;

protected:
    // Cancel and the close box while a registration runs on the Progress
    // page: the run is stopped and waited for first. Cancel then keeps the
    // sheet open (the page reports the abort); the close box closes it.
    BOOL OnCommand(int nId) override;
    void OnSysClose() override;

private:
    // The Progress page when it is the active page, else null.
    CProgressPage* ActiveProgressPage() const;

    CAgentMainWnd* m_pMainWnd;
};
