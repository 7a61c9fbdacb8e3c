/*
 * Builds the six wizard pages in order and wires the Progress page to them. Its collector reads
 * the other pages' values, and its PSN receiver fills in the Finish page. Cancel and the close box
 * are intercepted while a registration runs, so the run is stopped before either takes effect.
 * RunRegistration creates the sheet, adds the pages and runs it modally.
 */
#include "Wizard.h"

#include "FinishPage.h"
#include "LocationPage.h"
#include "PasswordPage.h"
#include "PersonalPage.h"
#include "ProgressPage.h"
#include "StringTable.h"
#include "WelcomePage.h"

#include <QApplication>

CWizard::CWizard(QWidget* pParentWnd, CAgentMainWnd* pMainWnd)
    : CPropertySheet(LoadResString(IDS_WIZARD_CAPTION), pParentWnd, 0), m_pMainWnd(pMainWnd)
{
    m_psh.dwFlags &= ~PSH_HASHELP;
    m_psh.dwFlags |= PSH_WIZARD;
}

int RunRegistration(QWidget* pParentWnd, CAgentMainWnd* pMainWnd)
{
    // The sheet is a local, so its destructor deletes the pages once DoModal returns.
    CWizard wizard(pParentWnd, pMainWnd);
    wizard.AddPages();
    return wizard.DoModal();
}

CWizard::~CWizard()
{
    delete m_pWelcome;
    delete m_pProgress;
    delete m_pPersonal;
    delete m_pPassword;
    delete m_pLocation;
    delete m_pFinish;
}

// Reads page members directly, so AddPages must have run first.
SRegistrationData CWizard::CollectRegistrationData() const
{
    SRegistrationData data;
    data.strFirstName = m_pPersonal->m_strFirstName;
    data.strLastName = m_pPersonal->m_strLastName;
    data.strEmail = m_pPersonal->m_strEmail;
    data.strAge = m_pPersonal->m_strAge;
    data.nGender = m_pPersonal->GetGenderSel();
    data.nOccupation = m_pPersonal->GetOccupationSel();
    data.strLatitude = m_pLocation->GetLatitude();
    data.strLongitude = m_pLocation->GetLongitude();
    data.strCity = m_pLocation->m_strCity;
    data.strState = m_pLocation->m_strState;
    data.strZip = m_pLocation->m_strZip;
    data.strCountryKey = m_pLocation->GetCountryKey();
    data.strPassword = m_pPassword->m_strPassword;
    return data;
}

void CWizard::AddPages()
{
    m_pWelcome = new CWelcomePage;
    AddPage(m_pWelcome);
    m_pPersonal = new CPersonalPage;
    AddPage(m_pPersonal);
    m_pLocation = new CLocationPage;
    AddPage(m_pLocation);
    m_pPassword = new CPasswordPage;
    AddPage(m_pPassword);
    // m_pFinish is assigned further down; the receiver reads it only when called after a
    // successful run.
    m_pProgress = new CProgressPage(
        m_pMainWnd, [this] { return CollectRegistrationData(); },
        [this](const QString& strPsn) { m_pFinish->m_strPsn = strPsn; });
    AddPage(m_pProgress);
    m_pFinish = new CFinishPage;
    AddPage(m_pFinish);
}

CProgressPage* CWizard::ActiveProgressPage() const
{
    return m_pProgress && GetActivePage() == m_pProgress ? m_pProgress : nullptr;
}

BOOL CWizard::OnCommand(int nId)
{
    // Only Cancel on the active Progress page is intercepted; every other command goes straight to
    // the base sheet.
    CProgressPage* pProgress = nId == IDCANCEL ? ActiveProgressPage() : nullptr;
    if (!pProgress)
        return CPropertySheet::OnCommand(nId);
    if (pProgress->IsRunning()) {
        // The sheet stays open; the page reports the abort once this returns.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        pProgress->AbortRun();
        QApplication::restoreOverrideCursor();
        // TRUE marks Cancel as handled, so the sheet stays open.
        return TRUE;
    }
    return CPropertySheet::OnCommand(nId);
}

void CWizard::OnSysClose()
{
    CProgressPage* pProgress = ActiveProgressPage();
    if (pProgress && pProgress->IsRunning()) {
        // The sheet closes: the run's result is not reported.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Abandoning suppresses done(), so no abort message appears while the sheet closes.
        pProgress->AbandonRun();
        QApplication::restoreOverrideCursor();
    }
    // Runs in both cases, after any run has been stopped.
    CPropertySheet::OnSysClose();
}
