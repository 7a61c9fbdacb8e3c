#include "Wizard.h"

#include "GeneralPage.h"
#include "StringTable.h"

CWizard::CWizard(UINT nIdCaption, QWidget* pParentWnd, UINT iSelectPage, CAgentMainWnd* pMainWnd)
    : CPropertySheet(LoadResString(nIdCaption), pParentWnd, iSelectPage), m_pMainWnd(pMainWnd)
{
    m_psh.dwFlags &= ~PSH_HASHELP;
}

CWizard::~CWizard()
{
    delete m_pGeneral;
}

void CWizard::AddPages()
{
    if (m_psh.dwFlags & PSH_WIZARD)
        return;
    m_pGeneral = new CGeneralPage(m_pMainWnd, [this](CGeneralPage* pPage) {
        CWizard wizard(IDS_WIZARD_CAPTION, pPage, 0, m_pMainWnd);
        wizard.m_psh.dwFlags |= PSH_WIZARD;
        wizard.AddPages();
        wizard.DoModal();
    });
    AddPage(m_pGeneral);
}
