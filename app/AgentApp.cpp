#include "AgentApp.h"

#include "BrowserLauncher.h"

#include "AgentWnd.h"
#include "AppKeys.h"
#include "BringForward.h"
#include "CommandLine.h"
#include "MessageBox.h"
#include "ScrambledPassword.h"
#include "ServiceUrls.h"
#include "SingleInstance.h"
#include "StringTable.h"
#include "TempFiles.h"
#include "TempNames.h"
#include "Trace.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The window title that names the one running instance.
const char* const c_szWindowTitle = "Tavelo Veda Vadod";
int g_signalFds[2] = {-1, -1};

void OnTerminateSignal(int)
{
    const char c = 1;
    (void)!write(g_signalFds[1], &c, 1);
}
} // namespace

BOOL AfxSocketInit()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return FALSE;
    close(fd);
    return TRUE;
}

BOOL GetProductVersion(DWORD& dwMS, DWORD& dwLS)
{
    dwMS = (DWORD(VV_VERSION_MAJOR) << 16) | DWORD(VV_VERSION_MINOR);
    dwLS = (DWORD(VV_VERSION_PATCH) << 16) | DWORD(VV_VERSION_TWEAK);
    return TRUE;
}

CAgentApp::CAgentApp(const QString& strCommandLine)
    : m_strCommandLine(strCommandLine)
{
}

CAgentApp::~CAgentApp()
{
    delete m_pMainWnd;
    if (g_signalFds[0] >= 0) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        close(g_signalFds[0]);
        close(g_signalFds[1]);
        g_signalFds[0] = g_signalFds[1] = -1;
    }
}

CAgentWnd* CAgentApp::CreateMainWindow()
{
    return new CAgentWnd();
}

BOOL CAgentApp::ActivatePreviousInstance()
{
    m_pInstance = std::make_unique<CSingleInstance>(QString::fromLatin1(c_szWindowTitle));
    if (m_pInstance->Acquire()) {
        connect(m_pInstance.get(), &CSingleInstance::activateRequested, this, &CAgentApp::BringActivePopupForward);
        return TRUE;
    }
    m_pInstance->ActivateRunning();
    m_pInstance.reset();
    return FALSE;
}

void CAgentApp::BringActivePopupForward()
{
    // The last active popup: an open dialog or message box of the agent.
    QWidget* pPopup = QApplication::activeModalWidget();
    BringWindowForward(pPopup ? pPopup : QApplication::activePopupWidget());
}

BOOL CAgentApp::InitInstance()
{
    if (!AfxSocketInit()) {
        AfxMessageBox(LoadResString(IDS_SOCKET_INIT_FAILED));
        return FALSE;
    }
    if (!ActivatePreviousInstance()) {
        VvTrace(QStringLiteral("another instance is running"));
        return FALSE;
    }
    OpenAppKeys();
    RemoveOldBrowserDocuments();
    if (!LoadServiceUrls()) {
        AfxMessageBox(QStringLiteral("No URL found!"));
        return FALSE;
    }
    m_pMainWnd = CreateMainWindow();
    m_pMainWnd->setWindowTitle(QString::fromLatin1(c_szWindowTitle));
    // exit, not quit: it also ends every nested loop of a dialog or box still
    // open, and works before Run has started the main loop (a dialog shown
    // during start-up).
    connect(m_pMainWnd, &CAgentWnd::destroyed_, qApp, [] { QCoreApplication::exit(0); });
    InstallSignalHandlers();
    // A login named on the command line follows: no login dialog at the start.
    if (!m_pMainWnd->Create(m_strCommandLine.isEmpty() ? FALSE : TRUE)) {
        AfxMessageBox(QStringLiteral("Oops!"));
        delete m_pMainWnd;
        m_pMainWnd = nullptr;
        return FALSE;
    }

    if (!m_strCommandLine.isEmpty()) {
        QString strPsn;
        QString strPassword;
        SplitCommandLine(m_strCommandLine, strPsn, strPassword);
        const QString strScrambled = CScrambledPassword(strPassword).Text();
        strPassword.fill(QLatin1Char('\0'));
        m_strCommandLine.fill(QLatin1Char('\0'));
        if (!m_pMainWnd->IsDestroyed())
            m_pMainWnd->Login(strPsn, strScrambled);
    }
    return TRUE;
}

void CAgentApp::InstallSignalHandlers()
{
    // SIGTERM, SIGINT and SIGHUP (the session or terminal went away) end the
    // agent as "Exit" does: logout first when connected.
    if (g_signalFds[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0)
        return;
    m_pSignalNotifier = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, this);
    connect(m_pSignalNotifier, &QSocketNotifier::activated, this, [this] {
        char c;
        (void)!read(g_signalFds[0], &c, 1);
        VvTrace(QStringLiteral("terminate signal: exiting"));
        if (m_pMainWnd && !m_pMainWnd->IsDestroyed())
            m_pMainWnd->OnExit();
        else
            QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

int CAgentApp::Run()
{
    // The window may already be gone: a terminate signal handled while a
    // start-up dialog was open.
    if (m_pMainWnd && !m_pMainWnd->IsDestroyed())
        m_nExitCode = QCoreApplication::exec();
    return ExitInstance();
}

int CAgentApp::ExitInstance()
{
    // Everything this process left in its private directory goes with it.
    RemoveDirectoryAndFiles(GetAgentTempDir());
    return m_nExitCode;
}
