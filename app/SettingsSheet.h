#pragma once
// The "Settings" sheet the tray menu opens: the General page alone, whose
// "&Get PSN..." runs the registration wizard.
#include "GeneralPage.h"
#include "PropertySheet.h"

class CAgentMainWnd;

class CSettingsSheet : public CPropertySheet {
public:
    CSettingsSheet(QWidget* pParentWnd, CAgentMainWnd* pMainWnd);
    // The page goes before the sheet: out of it first.
    ~CSettingsSheet() override;

    CGeneralPage m_general;
};
