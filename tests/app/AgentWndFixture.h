#pragma once
// A main window under test: the login dialog and the wizard are replaced by
// counters, the tray by a recording backend, message boxes are recorded.
#include "AgentWnd.h"
#include "RecordingTrayBackend.h"
#include "TestSupport.h"

#include <functional>
#include <memory>

class CTestAgentWnd : public CAgentWnd {
public:
    int m_nLoginDialogs = 0;
    int m_nWizards = 0;
    // Answers the login dialog; without it the dialog is cancelled.
    std::function<int(QString&, QString&, BOOL&)> m_fnLoginDialog;
    int m_nDestroyed = 0;

    CTestAgentWnd()
    {
        QObject::connect(this, &CAgentWnd::destroyed_, [this] { ++m_nDestroyed; });
    }

protected:
    int RunLoginDialog(QString& strPsn, QString& strPassword, BOOL& bSave) override
    {
        ++m_nLoginDialogs;
        return m_fnLoginDialog ? m_fnLoginDialog(strPsn, strPassword, bSave) : IDCANCEL;
    }
    void RunRegistrationWizard() override { ++m_nWizards; }
};

// Environment + tray + message boxes for one test.
struct SAgentWorld {
    CTestEnvironment env;
    CRecordingTrayBackend tray;
    CMessageBoxRecorder boxes;
    std::unique_ptr<CTestAgentWnd> pWnd = std::make_unique<CTestAgentWnd>();

    const SShownTrayIcon* Icon() const { return tray.Find(pWnd.get(), ID_TRAY_ICON); }
    UINT IconId() const { return Icon() ? Icon()->m_nResId : 0; }
    QString Tip() const { return Icon() ? Icon()->m_strTip : QString(); }
};
