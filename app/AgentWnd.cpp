#include "AgentWnd.h"

#include "AgentApp.h"
#include "AmpConnection.h"
#include "AnsiCodec.h"
#include "ArrivalNotifier.h"
#include "BringForward.h"
#include "ConnectivityWatch.h"
#include "FormSession.h"
#include "InboxStore.h"
#include "Hive.h"
#include "LoginDlg.h"
#include "MessageBox.h"
#include "ProcessLauncher.h"
#include "ResourceSound.h"
#include "Resources.h"
#include "Settings.h"
#include "StringTable.h"
#include "SystemError.h"
#include "TempFiles.h"
#include "Trace.h"
#include "TrayMenu.h"
#include "XdgDirs.h"
#include "Wizard.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QDir>
#include <QRandomGenerator>
#include <QTimer>

namespace {
// Where the browser registers its executable path (machine hive, default value).
const char* const c_szBrowserAppPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tavelo.exe";
// How long an exit waits for the logout reply before it closes anyway.
constexpr int c_nExitLogoutWaitMs = 10000;
// The browser reads a document at its start: after a day nobody needs it.
constexpr qint64 c_nDocumentAgeSecs = 24 * 60 * 60;
} // namespace

CAgentWnd::CAgentWnd()
    : m_backoff(CReconnectBackoff::BaseFromEnvironment())
{
    setAttribute(Qt::WA_DontShowOnScreen);
    m_pConnection = new CAmpConnection(this);
    m_pReconnectTimer = new QTimer(this);
    m_pReconnectTimer->setSingleShot(true);
    connect(m_pReconnectTimer, &QTimer::timeout, this, [this] { ReconnectNow(QStringLiteral("timer")); });
    m_pConnectivity = new CConnectivityWatch(this);
    connect(m_pConnectivity, &CConnectivityWatch::regained, this, [this](const QString& strWhy) {
        if (IsReconnectWaiting())
            ReconnectNow(strWhy);
    });
}

CAgentWnd::~CAgentWnd()
{
    // The connection closes its socket at once: a logout asked for here never
    // reaches the server; the orderly logout happens through OnClose.
    delete m_pConnection;
    delete m_pTrayIcon;
    delete m_pSession;
    m_inbox.clear();
}

BOOL CAgentWnd::Create()
{
    return OnCreate() == 0 ? TRUE : FALSE;
}

int CAgentWnd::OnCreate()
{
    m_pTrayIcon = new CAgentTrayIcon(this);
    m_pTrayIcon->SetNotificationHandler([this](UINT nId, UINT nMessage) { OnTrayNotification(nId, nMessage); });
    m_pTrayIcon->SetContextMenuProvider([this](QMenu* pMenu) { FillTrayMenu(pMenu); });
    if (!m_pTrayIcon->Create(this, ID_TRAY_ICON, WM_TRAY_NOTIFY, CTrayIcon::LoadIconResource(IDI_DISCONNECTED)))
        return -1;

    // The HTTP agent name carries the first and the third version component.
    DWORD dwMS = 0;
    DWORD dwLS = 0;
    GetProductVersion(dwMS, dwLS);
    m_strHttpAgent = QStringLiteral("%1\\%2.%3").arg(LoadResString(IDS_TITLE)).arg(dwMS >> 16).arg(dwLS >> 16);
    m_pSession = new CFormSession(m_strHttpAgent, 1, INTERNET_OPEN_TYPE_PRECONFIG, QString(), QString(),
                                  INTERNET_FLAG_DONT_CACHE);

    if (!m_pTrayIcon->ShowConnected(FALSE))
        return -1;

    QString strPsn;
    if (!GetFirstPsn(strPsn))
        RunRegistrationWizard();
    else if (!g_bCommandLineLogin)
        OnLogin();
    return 0;
}

void CAgentWnd::RunRegistrationWizard()
{
    VvTrace(QStringLiteral("no PSN known yet: registration wizard"));
    // Run from the message loop rather than inside the window's creation: an
    // exit (a terminate signal) then ends the wizard together with the loop.
    // A wizard that ends without a PSN leaves the agent logged out; the
    // login dialog is not offered in its place.
    QMetaObject::invokeMethod(this, [this] {
        if (m_bDestroyed)
            return;
        CWizard wizard(IDS_WIZARD_CAPTION, this, 0, this);
        wizard.m_psh.dwFlags |= PSH_WIZARD;
        wizard.AddPages();
        wizard.DoModal();
    }, Qt::QueuedConnection);
}

int CAgentWnd::RunLoginDialog(QString& strPsn, QString& strScrambledPassword, BOOL& bSavePassword)
{
    VvTrace(QStringLiteral("login dialog"));
    CLoginDlg dlg(this);
    const int nResult = dlg.DoModal();
    if (nResult != IDOK)
        return nResult;
    strPsn = dlg.m_strPsn;
    strScrambledPassword = dlg.m_strPassword;
    bSavePassword = dlg.m_bSavePassword;
    return nResult;
}

void CAgentWnd::OnLogin()
{
    if (m_bDestroyed)
        return;
    if (m_bConnected) {
        StopReconnect(QStringLiteral("logout"));
        m_pConnection->Logout();
        return;
    }
    if (m_bLoginPending)
        return;
    if (IsReconnectWaiting()) {
        ReconnectNow(QStringLiteral("login command"));
        return;
    }

    QString strPsn;
    QString strPassword;
    if (!GetSavedLogin(strPsn, strPassword)) {
        BOOL bSave = FALSE;
        // The window may have been closed while the dialog was open.
        if (RunLoginDialog(strPsn, strPassword, bSave) != IDOK || m_bDestroyed)
            return;
        m_bSavePassword = bSave;
    }
    m_pTrayIcon->ShowConnecting();
    Login(strPsn, strPassword);
}

void CAgentWnd::EmptyInbox()
{
    m_inbox.clear();
    m_inbox.shrink_to_fit();
}

void CAgentWnd::RestoreInbox(const QString& strPsn)
{
    if (!m_pInboxStore) {
        m_pInboxStore = std::make_unique<CInboxStore>();
        m_pInboxStore->Open();
    }
    if (!m_pInboxStore->IsOpen())
        return;
    if (m_pInboxStore->Psn() == strPsn) {
        if (m_pInboxStore->Load(m_inbox))
            VvTrace(QStringLiteral("inbox restored: %1 entries").arg(m_inbox.size()));
        return;
    }
    m_pInboxStore->Reset(strPsn);
}

BOOL CAgentWnd::ReadInboxContent(const CInboxItem& item, QByteArray& content) const
{
    if (item.m_nStoreId < 0) {
        content = item.m_strContent;
        return TRUE;
    }
    return m_pInboxStore && m_pInboxStore->ReadContent(item.m_nStoreId, content);
}

void CAgentWnd::Login(const QString& strPsn, const QString& strScrambledPassword)
{
    if (m_bDestroyed)
        return;
    StopReconnect(QStringLiteral("login"));
    m_bAutoAttempt = FALSE;
    m_pConnection->SetQuiet(FALSE);
    StartLogin(strPsn, strScrambledPassword);
}

void CAgentWnd::StartLogin(const QString& strPsn, const QString& strScrambledPassword)
{
    if (strPsn != m_strPsn) {
        EmptyInbox();
        RestoreInbox(strPsn);
    }
    m_strPsn = strPsn;
    m_strPassword = strScrambledPassword;
    m_bLoginPending = TRUE;
    m_pTrayIcon->ShowConnecting();
    m_pConnection->Connect(strPsn, strScrambledPassword);
}

void CAgentWnd::SwitchAccount(const QString& strPsn, const QString& strScrambledPassword)
{
    StopReconnect(QStringLiteral("switch of account"));
    m_bSwitchPending = TRUE;
    m_strPendingPsn = strPsn;
    m_strPendingPassword = strScrambledPassword;
    m_pConnection->Logout();
}

QString CAgentWnd::GetCurrentPsn() const
{
    return m_bConnected ? m_strPsn : QString();
}

void CAgentWnd::OnLoginResult(LONG nResult, float fLatitude, float fLongitude)
{
    m_bLoginPending = FALSE;
    const BOOL bAutoAttempt = std::exchange(m_bAutoAttempt, FALSE);
    m_pConnection->SetQuiet(FALSE);
    if (nResult == 0) {
        if (bAutoAttempt)
            VvTrace(QStringLiteral("reconnect: logged in again"));
        m_backoff.Reset();
        m_bKeepSession = TRUE;
        m_strKeepPassword = m_strPassword;
        if (!(fLatitude == 0.0f && fLongitude == 0.0f)) {
            const QString strLatitude = QString::asprintf("%.3f", static_cast<double>(fLatitude)).replace(QLatin1Char(','), QLatin1Char('.'));
            const QString strLongitude = QString::asprintf("%.3f", static_cast<double>(fLongitude)).replace(QLatin1Char(','), QLatin1Char('.'));
            SaveGeo(strLatitude, strLongitude);
        }
        m_bConnected = TRUE;
        m_pTrayIcon->ShowConnected(TRUE);
        if (m_bSavePassword) {
            SaveLogin(m_strPsn, m_strPassword);
            m_bSavePassword = FALSE;
        }
        AddPsn(m_strPsn);
        return;
    }
    if (bAutoAttempt) {
        // The agent's own attempt shows nothing: an overloaded server is tried
        // again later, any other refusal ends the attempts.
        VvTrace(QStringLiteral("reconnect: login result %1").arg(nResult));
        if (nResult != 3)
            StopReconnect(QStringLiteral("login refused"));
        // Ends the refused connection; OnSessionClosed schedules what follows.
        m_pConnection->Logout();
        return;
    }
    if (nResult == 3 && m_nOverloadRetries < 2) {
        ++m_nOverloadRetries;
        Login(m_strPsn, m_strPassword);
        return;
    }
    m_pTrayIcon->ShowConnected(FALSE);
    CAmpConnection::ShowResultMessage(static_cast<DWORD>(nResult));
    DeleteSavedPassword();
    OnLogin(); // does nothing when the window was closed during the box
}

void CAgentWnd::OnLogoutResult(LONG /*nResult*/)
{
    static_cast<CAmpSessionListener*>(this)->OnSessionClosed();
    if (m_bExitPending)
        PostClose();
}

void CAgentWnd::OnSessionClosed()
{
    m_bAutoAttempt = FALSE;
    m_pConnection->SetQuiet(FALSE);
    m_nOverloadRetries = 0;
    m_bLoginPending = FALSE;
    m_bConnected = FALSE;
    m_strPassword.clear();
    m_pTrayIcon->ShowConnected(FALSE);
    if (m_bSwitchPending) {
        m_bSwitchPending = FALSE;
        Login(m_strPendingPsn, m_strPendingPassword);
        m_strPendingPsn.clear();
        m_strPendingPassword.clear();
    }
    // An exit that waited for the logout ends here too when the server
    // dropped the connection instead of answering.
    if (m_bExitPending) {
        PostClose();
        return;
    }
    if (m_bKeepSession && !m_bLoginPending && !m_bDestroyed) {
        if (GetSettingDword(QStringLiteral("Reconnect"), 1, TRUE) != 0)
            ScheduleReconnect();
        else
            StopReconnect(QStringLiteral("switched off"));
    }
}

BOOL CAgentWnd::IsReconnectWaiting() const
{
    return m_pReconnectTimer->isActive() ? TRUE : FALSE;
}

void CAgentWnd::ScheduleReconnect()
{
    const int nDelayMs = m_backoff.NextDelayMs(QRandomGenerator::global()->generateDouble());
    VvTrace(QStringLiteral("reconnect: next attempt in %1 ms").arg(nDelayMs));
    m_pReconnectTimer->start(nDelayMs);
    emit reconnectScheduled(nDelayMs);
}

void CAgentWnd::ReconnectNow(const QString& strWhy)
{
    m_pReconnectTimer->stop();
    if (!m_bKeepSession || m_bConnected || m_bLoginPending || m_bDestroyed)
        return;
    VvTrace(QStringLiteral("reconnect: attempt (%1)").arg(strWhy));
    m_bAutoAttempt = TRUE;
    m_pConnection->SetQuiet(TRUE);
    StartLogin(m_strPsn, m_strKeepPassword);
}

void CAgentWnd::StopReconnect(const QString& strWhy)
{
    if (m_bKeepSession || m_pReconnectTimer->isActive())
        VvTrace(QStringLiteral("reconnect: stopped (%1)").arg(strWhy));
    m_pReconnectTimer->stop();
    m_bKeepSession = FALSE;
    m_strKeepPassword.fill(QLatin1Char('\0'));
    m_strKeepPassword.clear();
    m_backoff.Reset();
}

int CAgentWnd::OnPush(const char* pszTitle, const BYTE* pContent, DWORD nLength)
{
    if (GetSettingDword(QStringLiteral("Sound"), 0, TRUE) != 0) {
        if (!m_pSound)
            m_pSound = std::make_unique<CResourceSound>();
        if (!m_pSound->Play(IDR_WAVE_ARRIVAL))
            QApplication::beep();
    }

    DWORD nOpenResult = 0;
    if (GetSettingDword(QStringLiteral("InstantMode"), 1, TRUE) != 0) {
        nOpenResult = OpenInBrowser(pContent, nLength);
        if (nOpenResult == 0) {
            ArrivalNotifier().OnOpened(FromAnsi(QByteArray(pszTitle)), m_strPsn);
            return 0;
        }
        // The browser could not take it: keep the push rather than lose it.
    }

    auto pItem = std::make_unique<CInboxItem>();
    pItem->Set(FromAnsi(QByteArray(pszTitle)), pContent, nLength);
    // On disk the push survives the agent and costs no memory; where the
    // store cannot take it, it stays in memory rather than be lost.
    if (m_pInboxStore && m_pInboxStore->IsOpen()) {
        pItem->m_nStoreId = m_pInboxStore->Add(*pItem, pItem->m_strContent);
        if (pItem->m_nStoreId >= 0)
            QByteArray().swap(pItem->m_strContent);
        else
            VvTrace(QStringLiteral("inbox store: entry not written, kept in memory"));
    }
    m_inbox.push_back(std::move(pItem));
    ArrivalNotifier().OnKept(*m_inbox.back(), m_strPsn);
    const BOOL bShown = m_pTrayIcon->ShowInboxState(m_bConnected);
    return nOpenResult != 0 ? static_cast<int>(nOpenResult) : bShown;
}

CArrivalNotifier& CAgentWnd::ArrivalNotifier()
{
    if (!m_pNotifier)
        m_pNotifier = std::make_unique<CArrivalNotifier>([this](const SArrivalKey& key) { OpenArrivedEntry(key); });
    return *m_pNotifier;
}

void CAgentWnd::OpenArrivedEntry(const SArrivalKey& key)
{
    // Through the menu's command, so an entry opens the same way from both.
    const int nIndex = FindInboxEntry(m_inbox, key);
    if (nIndex >= 0)
        OnInboxItem(ID_INBOX_FIRST + static_cast<UINT>(nIndex));
}

QString CAgentWnd::InboxMenuText(size_t i) const
{
    return m_inbox[i]->MenuText(LoadResString(IDS_INBOX_TIME_FORMAT));
}

void CAgentWnd::ClearInbox()
{
    EmptyInbox();
    if (m_pInboxStore)
        m_pInboxStore->RemoveAll();
    m_pTrayIcon->ShowConnected(m_bConnected);
}

void CAgentWnd::OnInboxItem(UINT nId)
{
    if (m_inbox.empty() || nId < ID_INBOX_FIRST)
        return;
    const size_t nIndex = nId - ID_INBOX_FIRST;
    if (nIndex >= m_inbox.size())
        return;
    QByteArray content;
    if (!ReadInboxContent(*m_inbox[nIndex], content)) {
        VvTrace(QStringLiteral("inbox entry %1 cannot be read from the store").arg(nIndex));
        return;
    }
    if (OpenInBrowser(reinterpret_cast<const BYTE*>(content.constData()), static_cast<DWORD>(content.size())) != 0)
        return; // not opened: the entry stays for another try
    if (m_inbox[nIndex]->m_nStoreId >= 0)
        m_pInboxStore->Remove(m_inbox[nIndex]->m_nStoreId);
    m_inbox.erase(m_inbox.begin() + static_cast<std::ptrdiff_t>(nIndex));
    m_pTrayIcon->ShowConnected(m_bConnected);
}

void CAgentWnd::OnOpenBrowser()
{
    LaunchBrowser(QString());
}

QString CAgentWnd::DocumentDir()
{
    return XdgRuntimeDir() + QStringLiteral("/vedavadod-documents");
}

void CAgentWnd::RemoveOldDocuments()
{
    const int nRemoved = RemoveFilesOlderThan(DocumentDir(), c_nDocumentAgeSecs);
    if (nRemoved > 0)
        VvTrace(QStringLiteral("old browser documents removed: %1").arg(nRemoved));
}

DWORD CAgentWnd::OpenInBrowser(const BYTE* pContent, DWORD nLength)
{
    const QString strDir = DocumentDir();
    DWORD nError = EnsurePrivateDirectory(strDir);
    if (nError != 0)
        return nError;
    QString strTmp;
    nError = CreateUniqueTempFile(strDir, QStringLiteral("~PA"), &strTmp);
    if (nError != 0)
        return nError;
    const QString strDocument = strTmp + QStringLiteral(".wml");
    nError = WriteNewPrivateFile(strDocument, QByteArray(reinterpret_cast<const char*>(pContent), static_cast<qsizetype>(nLength)));
    if (nError != 0)
        return nError;
    return LaunchBrowser(strDocument);
}

DWORD CAgentWnd::LaunchBrowser(const QString& strParameters)
{
    CRegKey key;
    QString strBrowser;
    if (key.Open(EHiveRoot::LocalMachine, QString::fromLatin1(c_szBrowserAppPath), KEY_READ) != ERROR_SUCCESS
        || key.QueryStringValue(QString(), &strBrowser, MAX_PATH) != ERROR_SUCCESS) {
        AfxMessageBox(LoadResString(IDS_BROWSER_NOT_FOUND));
        return 0xFFFFFFFF;
    }
    // The browser runs in the agent's own directory.
    const QString strDir = QCoreApplication::applicationDirPath();
    QStringList args;
    if (!strParameters.isEmpty())
        args << strParameters;
    const DWORD nError = StartDetachedProcess(strBrowser, args, strDir);
    VvTrace(QStringLiteral("browser start: %1 %2 -> %3").arg(strBrowser, strParameters).arg(nError));
    if (nError != 0) {
        const QString strPrefix = LoadResString(IDS_BROWSER_LAUNCH_FAILED);
        ReportSystemError(nError, &strPrefix);
    }
    return nError;
}

void CAgentWnd::OnSettings()
{
    if (m_bDestroyed)
        return;
    CWizard sheet(IDS_SETTINGS_CAPTION, this, 0, this);
    sheet.AddPages();
    sheet.DoModal();
}

void CAgentWnd::OnExit()
{
    PostClose();
}

void CAgentWnd::PostClose()
{
    if (m_bCloseQueued || m_bDestroyed)
        return;
    m_bCloseQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_bCloseQueued = false;
        OnClose();
    }, Qt::QueuedConnection);
}

void CAgentWnd::OnClose()
{
    if (m_bDestroyed)
        return;
    StopReconnect(QStringLiteral("exit"));
    if (m_bConnected) {
        m_bExitPending = TRUE;
        m_pConnection->Logout();
        // A server that never answers must not keep the agent from ending.
        if (!m_pExitTimer) {
            m_pExitTimer = new QTimer(this);
            m_pExitTimer->setSingleShot(true);
            connect(m_pExitTimer, &QTimer::timeout, this, [this] {
                VvTrace(QStringLiteral("no logout reply: closing"));
                DestroyWindow();
            });
        }
        m_pExitTimer->start(c_nExitLogoutWaitMs);
        return;
    }
    DestroyWindow();
}

void CAgentWnd::DestroyWindow()
{
    if (m_bDestroyed)
        return;
    OnDestroy();
    m_bDestroyed = true;
    if (m_pExitTimer)
        m_pExitTimer->stop();
    emit destroyed_();
}

void CAgentWnd::OnDestroy()
{
    if (m_pSession)
        m_pSession->Close();
    if (m_bConnected)
        m_pConnection->Logout();
}

void CAgentWnd::OnCommand(UINT nId)
{
    switch (nId) {
    case ID_LOGIN: OnLogin(); break;
    case ID_EXIT: OnExit(); break;
    case ID_SETTINGS: OnSettings(); break;
    case ID_CLEAR_INBOX: ClearInbox(); break;
    case ID_OPEN_BROWSER: OnOpenBrowser(); break;
    default:
        if (nId >= ID_INBOX_FIRST)
            OnInboxItem(nId);
        break;
    }
}

STrayMenuState CAgentWnd::TrayMenuState() const
{
    STrayMenuState state;
    state.m_bConnected = m_bConnected;
    state.m_bLoginPending = m_bLoginPending;
    QString strPsn;
    QString strPassword;
    state.m_bSavedLogin = GetSavedLogin(strPsn, strPassword) != FALSE;
    for (size_t i = 0; i < m_inbox.size(); ++i)
        state.m_inboxTexts << InboxMenuText(i);
    return state;
}

const CMenuModel* CAgentWnd::LoadTrayMenu(CMenuModel& menuModel) const
{
    if (!LoadMenuTemplate(IDR_TRAY_MENU, menuModel))
        return nullptr;
    return PrepareTrayMenu(menuModel, TrayMenuState());
}

void CAgentWnd::FillTrayMenu(QMenu* pMenu)
{
    pMenu->clear();
    // While a dialog or message box of the agent is open, the tray only
    // brings it forward.
    if (BringWindowForward(QApplication::activeModalWidget()))
        return;
    CMenuModel menuModel;
    const CMenuModel* pPopup = LoadTrayMenu(menuModel);
    if (!pPopup)
        return;
    // Commands run after the menu has closed, as posted commands do.
    FillQMenu(pMenu, *pPopup, [this](UINT nId) {
        QMetaObject::invokeMethod(this, [this, nId] { OnCommand(nId); }, Qt::QueuedConnection);
    });
}

LONG CAgentWnd::OnTrayNotification(UINT nIconId, UINT nMouseMessage)
{
    if (BringWindowForward(QApplication::activeModalWidget()))
        return 0;
    if (nIconId != ID_TRAY_ICON)
        return 0;
    if (nMouseMessage == WM_LBUTTONDBLCLK) {
        CMenuModel menuModel;
        const CMenuModel* pPopup = LoadTrayMenu(menuModel);
        if (!pPopup)
            return 0;
        const UINT nCommand = pPopup->GetDefaultCommand();
        if (nCommand != NO_MENU_COMMAND)
            OnCommand(nCommand);
        return 1;
    }
    if (nMouseMessage == WM_RBUTTONUP) {
        QMenu menu;
        FillTrayMenu(&menu);
        if (!menu.isEmpty())
            menu.exec(QCursor::pos());
        return 1;
    }
    return m_pTrayIcon->OnTrayNotification(nIconId, nMouseMessage);
}
