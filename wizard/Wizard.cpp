#include "Wizard.h"

#include "GeneralPage.h"
#include "ProgressPage.h"
#include "StringTable.h"

#include <QApplication>

CWizard::CWizard(UINT nIdCaption, QWidget* pParentWnd, UINT iSelectPage, CAgentMainWnd* pMainWnd)
    : CPropertySheet(LoadResString(nIdCaption), pParentWnd, iSelectPage), m_pMainWnd(pMainWnd)
{
    m_psh.dwFlags &= ~PSH_HASHELP;
}

CWizard::~CWizard()
{
    delete m_pGeneral;
    delete m_pProgress;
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

CProgressPage* CWizard::ActiveProgressPage() const
{
    return m_pProgress && GetActivePage() == m_pProgress ? m_pProgress : nullptr;
}

BOOL CWizard::OnCommand(int nId)
{
    CProgressPage* pProgress = nId == IDCANCEL ? ActiveProgressPage() : nullptr;
    if (!pProgress)
        return CPropertySheet::OnCommand(nId);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    pProgress->SignalAbort();
    if (pProgress->HasWorker()) {
        // The sheet stays open; the page reports the abort once this returns.
        pProgress->WaitForWorker(TRUE);
        QApplication::restoreOverrideCursor();
        return TRUE;
    }
    QApplication::restoreOverrideCursor();
    return CPropertySheet::OnCommand(nId);
}

void CWizard::OnSysClose()
{
    CProgressPage* pProgress = ActiveProgressPage();
    if (pProgress && pProgress->HasWorker()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        pProgress->SignalAbort();
        // The sheet closes: the run's result is not reported.
        pProgress->WaitForWorker(FALSE);
        QApplication::restoreOverrideCursor();
    }
    CPropertySheet::OnSysClose();
}
