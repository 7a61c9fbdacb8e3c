#include "Wizard.h"

#include "FinishPage.h"
#include "GeneralPage.h"
#include "LocationPage.h"
#include "PasswordPage.h"
#include "PersonalPage.h"
#include "StringTable.h"
#include "WelcomePage.h"

CWizard::CWizard(UINT nIdCaption, QWidget* pParentWnd, UINT iSelectPage, CAgentMainWnd* pMainWnd)
    : CPropertySheet(LoadResString(nIdCaption), pParentWnd, iSelectPage), m_pMainWnd(pMainWnd)
{
    m_psh.dwFlags &= ~PSH_HASHELP;
}

CWizard::~CWizard()
{
    delete m_pWelcome;
    delete m_pProgressPage; // m_pProgress, through its base
    delete m_pPersonal;
    delete m_pPassword;
    delete m_pLocation;
    delete m_pFinish;
    delete m_pGeneral;
}

CPropertyPage* CWizard::CreateProgressPage()
{
    return nullptr;
}

void CWizard::AddPages()
{
    if (m_psh.dwFlags & PSH_WIZARD) {
        m_pWelcome = new CWelcomePage;
        AddPage(m_pWelcome);
        m_pPersonal = new CPersonalPage;
        AddPage(m_pPersonal);
        m_pLocation = new CLocationPage;
        AddPage(m_pLocation);
        m_pPassword = new CPasswordPage;
        AddPage(m_pPassword);
        m_pProgressPage = CreateProgressPage();
        if (m_pProgressPage)
            AddPage(m_pProgressPage);
        m_pFinish = new CFinishPage;
        AddPage(m_pFinish);
        return;
    }
    m_pGeneral = new CGeneralPage(m_pMainWnd, [this](CGeneralPage* pPage) {
        CWizard wizard(IDS_WIZARD_CAPTION, pPage, 0, m_pMainWnd);
        wizard.m_psh.dwFlags |= PSH_WIZARD;
        wizard.AddPages();
        wizard.DoModal();
    });
    AddPage(m_pGeneral);
}
