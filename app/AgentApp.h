#pragma once
// The application object: start-up in its fixed order, the single-instance
// guard, and the clean-up of the per-process temporary directory at exit.
#include "WinTypes.h"

#include <QObject>
#include <QString>
#include <memory>

class CAgentWnd;
class CSingleInstance;
class QSocketNotifier;

class CAgentApp : public QObject {
    Q_OBJECT
public:
    // strCommandLine: the raw command line (arguments joined by blanks).
    explicit CAgentApp(const QString& strCommandLine);
    ~CAgentApp() override;

    // TRUE keeps the process running with the hidden window; FALSE ends it.
    BOOL InitInstance();
    // After a successful InitInstance: runs the message loop until the main
    // window is gone, then ExitInstance; returns the exit code.
    int Run();
    // Removes the temporary directory; returns the exit code of the message
    // loop (0 when it never ran).
    int ExitInstance();
    // The main window, null before InitInstance created it or after it failed.
    CAgentWnd* MainWnd() const { return m_pMainWnd; }

    BOOL ActivatePreviousInstance();

protected:
    // The main window object; tests substitute their own.
    virtual CAgentWnd* CreateMainWindow();

private:
    void InstallSignalHandlers();
    void BringActivePopupForward();

    QString m_strCommandLine;
    CAgentWnd* m_pMainWnd = nullptr;
    std::unique_ptr<CSingleInstance> m_pInstance;
    QSocketNotifier* m_pSignalNotifier = nullptr;
    int m_nExitCode = 0;
};

// Product version words (1.2 and 1.0 for version 1.2.1.0).
BOOL GetProductVersion(DWORD& dwMS, DWORD& dwLS);
// Sockets usable at all: the first start-up step.
BOOL AfxSocketInit();
