#pragma once
// The "Personal Subscriber Number Wizard": the registration's pages in their
// order, and the Cancel and close handling while a registration runs.
#include "PropertySheet.h"

class CAgentMainWnd;
class CFinishPage;
class CLocationPage;
class CPasswordPage;
class CPersonalPage;
class CProgressPage;
class CWelcomePage;
struct SRegistrationData;

class CWizard : public CPropertySheet {
public:
    // pMainWnd is what the pages reach of the main window.
    CWizard(QWidget* pParentWnd, CAgentMainWnd* pMainWnd);
    // Deletes the pages it made.
    ~CWizard() override;

    // Creates the six pages in their order.
    void AddPages();

    CAgentMainWnd* GetMainWnd() const { return m_pMainWnd; }

    // The pages reach each other through these; null before AddPages.
    CWelcomePage* m_pWelcome = nullptr;
    CProgressPage* m_pProgress = nullptr;
    CPersonalPage* m_pPersonal = nullptr;
    CPasswordPage* m_pPassword = nullptr;
    CLocationPage* m_pLocation = nullptr;
    CFinishPage* m_pFinish = nullptr;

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

// Runs the registration wizard modally over pParentWnd; its DoModal result.
int RunRegistration(QWidget* pParentWnd, CAgentMainWnd* pMainWnd);
