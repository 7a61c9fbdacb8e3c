/*
 * The wizard's first page gives its title a 12-point Arial font and enables only Next whenever the
 * page becomes active.
 */
#include "WelcomePage.h"

#include "DialogTemplates.h"
#include "PageFont.h"
#include "PropertySheet.h"

CWelcomePage::CWelcomePage() : CPropertyPage(GetDialogTemplate(IDD_WELCOME))
{
    m_psp.dwFlags &= ~PSP_HASHELP;
}

BOOL CWelcomePage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    m_fontTitle = CreatePageFont(this, QStringLiteral("Arial"), 12);
    SetControlFont(this, IDC_PAGE_TITLE, m_fontTitle);
    return TRUE;
}

BOOL CWelcomePage::OnSetActive()
{
    GetSheet()->SetWizardButtons(PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}
