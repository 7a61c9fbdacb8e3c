/*
 * Builds the Settings sheet around its one General page, whose registration callback runs with the
 * main window.
 */
#include "SettingsSheet.h"

#include "StringTable.h"
#include "Wizard.h"

CSettingsSheet::CSettingsSheet(QWidget* pParentWnd, CAgentMainWnd* pMainWnd)
    : CPropertySheet(LoadResString(IDS_SETTINGS_CAPTION), pParentWnd, 0)
    , m_general(pMainWnd, [pMainWnd](CGeneralPage* pPage) { RunRegistration(pPage, pMainWnd); })
{
    // The sheet offers no Help button.
    m_psh.dwFlags &= ~PSH_HASHELP;
    AddPage(&m_general);
}

CSettingsSheet::~CSettingsSheet()
{
    RemovePage(&m_general);
}
