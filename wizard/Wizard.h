#pragma once
// The agent's property sheet in its two forms: the "Personal Subscriber
// Number Wizard" (PSH_WIZARD set by the opener) and the "Settings" sheet
// with the General page alone.
#include "PropertySheet.h"

class CAgentMainWnd;
class CFinishPage;
class CGeneralPage;
class CLocationPage;
class CPasswordPage;
class CPersonalPage;
class CProgressPage;
class CWelcomePage;
struct SRegistrationData;

class CWizard : public CPropertySheet {
public:
    // nIdCaption is a string id; pMainWnd is what the pages reach of the main window.
    CWizard(UINT nIdCaption, QWidget* pParentWnd, UINT iSelectPage, CAgentMainWnd* pMainWnd);
    // Deletes the pages it made.
    ~CWizard() override;

    // Creates the pages of the form the header asks for: the six wizard
    // pages in their order, or the General page alone.
    void AddPages();

    CAgentMainWnd* GetMainWnd() const { return m_pMainWnd; }

    // The pages reach each other through these; null for a page the form lacks.
    CWelcomePage* m_pWelcome = nullptr;
    CProgressPage* m_pProgress = nullptr;
    CPersonalPage* m_pPersonal = nullptr;
    CPasswordPage* m_pPassword = nullptr;
    CLocationPage* m_pLocation = nullptr;
    CFinishPage* m_pFinish = nullptr;
    CGeneralPage* m_pGeneral = nullptr;

protected:
    // Cancel and the close box while a registration runs on the Progress
    // page: the run is stopped and waited for first. Cancel then keeps the
    // sheet open (the page reports the abort); the close box closes it.
    BOOL OnCommand(int nId) override;
    void OnSysClose() override;

private:
    // What the Personal, Location and Password pages hold, for the registration form.
    SRegistrationData CollectRegistrationData() const;
    // The Progress page when it is the active page, else null.
    CProgressPage* ActiveProgressPage() const;

    CAgentMainWnd* m_pMainWnd;
};
