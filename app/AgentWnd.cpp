#include "AgentWnd.h"

#include "AgentApp.h"
#include "BrowserLauncher.h"
#include "AmpServer.h"
#include "ArrivalNotifier.h"
#include "BringForward.h"
#include "ConnectivityWatch.h"
#include "FormSession.h"
#include "Hive.h"
#include "LoginDlg.h"
#include "MessageBox.h"
#include "ResourceSound.h"
#include "SettingsSheet.h"
#include "Resources.h"
#include "Settings.h"
#include "StringTable.h"
#include "SessionMessages.h"
#include "Trace.h"
#include "TrayMenu.h"
#include "Wizard.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QTimer>

#include <cstdio>
#include <utility>

CAgentWnd::CAgentWnd()
{
    setAttribute(Qt::WA_DontShowOnScreen);
    connect(&m_ampSession, &CAmpSession::stateChanged, this, &CAgentWnd::OnSessionState);
    // The menu lists the inbox of the PSN whose login starts; the entries of
    // the one before stay stored for its next login.
    connect(&m_ampSession, &CAmpSession::psnChanged, &m_inbox, &CInbox::ShowPsn);
    // Boxes and dialogs wait on the user: never inside the session's
    // callback, which goes on (a reconnect, a retry) while they are open.
    connect(&m_ampSession, &CAmpSession::loginRefused, this, &CAgentWnd::OnLoginRefused, Qt::QueuedConnection);
    connect(&m_ampSession, &CAmpSession::connectFailed, this, [this](EAmpFailure failure, DWORD nSystemError, const QString& strDetail) {
        QMetaObject::invokeMethod(this, [this, failure, nSystemError, strDetail] {
            if (!m_bDestroyed)
                ShowConnectFailureMessage(failure, nSystemError, strDetail);
        }, Qt::QueuedConnection);
    });
    // A push is delivered inside the session's callback, before its
    // acknowledgement; the window shows it only afterwards.
    m_pDelivery = new CPushDelivery(m_inbox, &StartBrowserWith, this);
    connect(&m_ampSession, &CAmpSession::pushArrived, m_pDelivery, &CPushDelivery::OnPush);
    connect(m_pDelivery, &CPushDelivery::delivered, this, [this](const SPushDelivered& push) {
        QMetaObject::invokeMethod(this, [this, push] { OnPushDelivered(push); }, Qt::QueuedConnection);
    });
    connect(&m_inbox, &CInbox::changed, this, &CAgentWnd::OnInboxChanged);
    connect(&m_ampSession, &CAmpSession::reconnectScheduled, this, &CAgentWnd::reconnectScheduled);
    connect(&m_ampSession, &CAmpSession::ended, this, &CAgentWnd::OnSessionEnded);
    // Whatever shapes the tray menu brings it up to date, once per turn of
    // the loop however many changes come together.
    m_pMenuRefresh = new QTimer(this);
    m_pMenuRefresh->setSingleShot(true);
    m_pMenuRefresh->setInterval(0);
    connect(m_pMenuRefresh, &QTimer::timeout, this, [this] {
        if (m_pTrayIcon && !m_bDestroyed)
            m_pTrayIcon->MenuChanged();
    });
    connect(&m_ampSession, &CAmpSession::stateChanged, this, &CAgentWnd::TrayMenuChanged);
    connect(&m_ampSession, &CAmpSession::loginRefused, this, &CAgentWnd::TrayMenuChanged);
    connect(&m_inbox, &CInbox::changed, this, &CAgentWnd::TrayMenuChanged);
    m_pConnectivity = new CConnectivityWatch(this);
    connect(m_pConnectivity, &CConnectivityWatch::regained, this, [this](const QString& strWhy) { m_ampSession.LoginNow(strWhy); });
}

CAgentWnd::~CAgentWnd()
{
    delete m_pTrayIcon;
    m_pTrayIcon = nullptr;
    delete m_pSession;
}

BOOL CAgentWnd::Create(BOOL bCommandLineLogin)
{
    return OnCreate(bCommandLineLogin) == 0 ? TRUE : FALSE;
}

int CAgentWnd::OnCreate(BOOL bCommandLineLogin)
{
    m_pTrayIcon = new CAgentTrayIcon(this);
    m_pTrayIcon->SetNotificationHandler([this](UINT nId, UINT nMessage) { OnTrayNotification(nId, nMessage); });
    m_pTrayIcon->SetContextMenuProvider([this](QMenu* pMenu, bool bShowing) { FillTrayMenu(pMenu, bShowing); });
    if (!m_pTrayIcon->Create(this, ID_TRAY_ICON, WM_TRAY_NOTIFY, CTrayIcon::LoadIconResource(IDI_DISCONNECTED)))
        return -1;

    // The HTTP agent name carries the first and the third version component.
    DWORD dwMS = 0;
    DWORD dwLS = 0;
    GetProductVersion(dwMS, dwLS);
    m_strHttpAgent = QStringLiteral("%1\\%2.%3").arg(LoadResString(IDS_TITLE)).arg(dwMS >> 16).arg(dwLS >> 16);
    m_pSession = new CFormSession(m_strHttpAgent, 1, INTERNET_OPEN_TYPE_PRECONFIG, QString(), QString(),
                                  INTERNET_FLAG_DONT_CACHE);
    m_pSession->SetCaFile(GetCaFile());

    if (!m_pTrayIcon->ShowConnected(FALSE))
        return -1;

    QString strPsn;
    if (!GetFirstPsn(strPsn)) {
        VvTrace(QStringLiteral("no PSN known yet: registration wizard"));
        // Run from the message loop rather than inside the window's creation:
        // an exit (a terminate signal) then ends the wizard together with the
        // loop. A login named on the command line waits for it.
        m_bWizardFirst = true;
        QMetaObject::invokeMethod(this, [this] {
            m_bWizardFirst = false;
            if (m_bDestroyed)
                return;
            RunRegistrationWizard();
            TrayMenuChanged(); // a saved login may have come with it
            LoginHeld();
        }, Qt::QueuedConnection);
    } else if (!bCommandLineLogin) {
        OnLogin();
    }
    return 0;
}

void CAgentWnd::RunRegistrationWizard()
{
    // A wizard that ends without a PSN leaves the agent logged out; the
    // login dialog is not offered in its place.
    RunRegistration(this, this);
}

void CAgentWnd::LoginHeld()
{
    QString strPsn = std::exchange(m_strHeldPsn, QString());
    QString strPassword = std::exchange(m_strHeldPassword, QString());
    // A login the wizard started (the new PSN) is the user's later choice.
    if (!strPsn.isEmpty() && !m_bDestroyed && m_ampSession.State() == EAmpSessionState::LoggedOut)
        m_ampSession.Login(strPsn, strPassword);
    strPassword.fill(QLatin1Char('\0'));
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
    if (m_ampSession.IsConnected()) {
        m_ampSession.Logout();
        return;
    }
    // While the agent logs in again by itself, the command is the user's own
    // attempt with the same login: its failure is shown as any other's.
    if (m_ampSession.LoginAgain() || m_ampSession.IsLoginPending())
        return;

    QString strPsn;
    QString strPassword;
    BOOL bSave = FALSE;
    // The window may have been closed while the dialog was open.
    if (!GetSavedLogin(strPsn, strPassword)
        && (RunLoginDialog(strPsn, strPassword, bSave) != IDOK || m_bDestroyed))
        return;
    m_ampSession.Login(strPsn, strPassword, bSave);
    strPassword.fill(QLatin1Char('\0')); // the session keeps its own copy
}

void CAgentWnd::Login(const QString& strPsn, const QString& strScrambledPassword)
{
    if (m_bDestroyed)
        return;
    if (m_bWizardFirst) {
        // The first-start wizard comes first; the login follows it.
        m_strHeldPassword.fill(QLatin1Char('\0'));
        m_strHeldPsn = strPsn;
        m_strHeldPassword = strScrambledPassword;
        return;
    }
    m_ampSession.Login(strPsn, strScrambledPassword);
}

void CAgentWnd::SwitchAccount(const QString& strPsn, const QString& strScrambledPassword)
{
    m_ampSession.SwitchAccount(strPsn, strScrambledPassword);
}

QString CAgentWnd::GetCurrentPsn() const
{
    return m_ampSession.IsConnected() ? m_ampSession.Psn() : QString();
}

void CAgentWnd::OnSessionState(EAmpSessionState state)
{
    if (!m_pTrayIcon)
        return;
    switch (state) {
    case EAmpSessionState::LoggingIn:
        m_pTrayIcon->ShowConnecting();
        break;
    case EAmpSessionState::LoggedIn:
        m_pTrayIcon->ShowConnected(TRUE);
        break;
    case EAmpSessionState::LoggedOut:
    case EAmpSessionState::WaitingToReconnect:
        m_pTrayIcon->ShowConnected(FALSE);
        break;
    case EAmpSessionState::LoggingOut:
    case EAmpSessionState::Ended:
        break;
    }
}

void CAgentWnd::OnLoginRefused(LONG nResult)
{
    if (m_bDestroyed)
        return;
    ShowLoginResultMessage(static_cast<DWORD>(nResult));
    // Offer the login dialog again when the agent gave up (the credentials
    // were refused, or it does not reconnect) and no saved login is there:
    // that one is only used when the user asks for a login.
    QString strPsn;
    QString strPassword;
    const BOOL bSaved = GetSavedLogin(strPsn, strPassword);
    strPassword.fill(QLatin1Char('\0'));
    if (!bSaved && m_ampSession.State() == EAmpSessionState::LoggedOut)
        OnLogin(); // does nothing when the window was closed during the box
}

void CAgentWnd::OnSessionEnded()
{
    DestroyWindow();
}

void CAgentWnd::OnPush(const QString& strTitle, const QByteArray& content)
{
    m_pDelivery->OnPush(strTitle, content);
}

void CAgentWnd::OnPushDelivered(const SPushDelivered& push)
{
    if (m_bDestroyed)
        return;
    if (push.m_switches.m_bSound) {
        if (!m_pSound)
            m_pSound = std::make_unique<CResourceSound>();
        if (!m_pSound->Play(IDR_WAVE_ARRIVAL))
            QApplication::beep();
    }
    if (push.m_outcome == EPushOutcome::Opened) {
        ArrivalNotifier().OnOpened(push.m_strTitle, m_ampSession.Psn());
        return;
    }
    // The entry may have been opened or cleared in the meantime.
    const int nIndex = FindInboxEntry(m_inbox.Items(), push.m_entry);
    if (nIndex >= 0)
        ArrivalNotifier().OnKept(*m_inbox.Items()[static_cast<size_t>(nIndex)], m_ampSession.Psn());
    ReportBrowserStartFailure(push.m_start);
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
    const int nIndex = FindInboxEntry(m_inbox.Items(), key);
    if (nIndex >= 0)
        OpenInboxEntry(static_cast<size_t>(nIndex));
}

QString CAgentWnd::InboxMenuText(size_t i) const
{
    return m_inbox.Items()[i]->MenuText(LoadResString(IDS_INBOX_TIME_FORMAT));
}

void CAgentWnd::ClearInbox()
{
    m_inbox.Clear();
    if (m_pNotifier)
        m_pNotifier->WithdrawGone(m_inbox.Items());
}

void CAgentWnd::OnInboxChanged()
{
    // While logging in the icon is animated; the login's result sets it.
    if (m_pTrayIcon && !IsLoginPending())
        m_pTrayIcon->ShowConnected(IsConnected());
}

void CAgentWnd::OnInboxItem(UINT nId)
{
    const int nIndex = InboxEntryIndex(nId, m_inbox.Size());
    if (nIndex >= 0)
        OpenInboxEntry(static_cast<size_t>(nIndex));
}

void CAgentWnd::OpenInboxEntry(size_t nIndex)
{
    if (nIndex >= m_inbox.Size())
        return;
    QByteArray content;
    if (!m_inbox.ReadContent(nIndex, content)) {
        VvTrace(QStringLiteral("inbox entry %1 cannot be read from the store").arg(nIndex));
        return;
    }
    if (OpenInBrowser(reinterpret_cast<const BYTE*>(content.constData()), static_cast<DWORD>(content.size())) != 0)
        return; // not opened: the entry stays for another try
    m_inbox.Take(nIndex);
    if (m_pNotifier)
        m_pNotifier->WithdrawGone(m_inbox.Items());
}

void CAgentWnd::OnOpenBrowser()
{
    LaunchBrowser(QString());
}

DWORD CAgentWnd::OpenInBrowser(const BYTE* pContent, DWORD nLength)
{
    const SBrowserStart start = StartBrowserWith(QByteArray(reinterpret_cast<const char*>(pContent), static_cast<qsizetype>(nLength)));
    ReportBrowserStartFailure(start);
    return start.m_nError;
}

DWORD CAgentWnd::LaunchBrowser(const QString& strParameters)
{
    const SBrowserStart start = StartBrowser(strParameters);
    ReportBrowserStartFailure(start);
    return start.m_nError;
}

void CAgentWnd::OnSettings()
{
    if (m_bDestroyed)
        return;
    CSettingsSheet sheet(this, this);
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
    // The session logs out first when connected; its end destroys the window.
    m_ampSession.Exit();
}

void CAgentWnd::DestroyWindow()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    OnDestroy();
    emit destroyed_();
}

void CAgentWnd::OnDestroy()
{
    // An exchange still running ends at once.
    if (m_pSession)
        m_pSession->Close();
    // A last try for pages the store could not take; what still fails is
    // lost with the process, and the user is told.
    if (const int nLost = m_inbox.StorePending())
        std::fprintf(stderr, "vedavadod: %d inbox %s could not be stored and %s lost\n", nLost,
                     nLost == 1 ? "entry" : "entries", nLost == 1 ? "is" : "are");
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
    // A dialog the command ran may have saved or removed the login.
    TrayMenuChanged();
}

void CAgentWnd::TrayMenuChanged()
{
    m_pMenuRefresh->start();
}

STrayMenuState CAgentWnd::TrayMenuState() const
{
    STrayMenuState state;
    state.m_bConnected = IsConnected();
    state.m_bLoginPending = IsLoginPending();
    QString strPsn;
    QString strPassword;
    state.m_bSavedLogin = GetSavedLogin(strPsn, strPassword) != FALSE;
    for (size_t i = 0; i < m_inbox.Size(); ++i)
        state.m_inboxTexts << InboxMenuText(i);
    return state;
}

const CMenuModel* CAgentWnd::LoadTrayMenu(CMenuModel& menuModel) const
{
    if (!LoadMenuTemplate(IDR_TRAY_MENU, menuModel))
        return nullptr;
    return PrepareTrayMenu(menuModel, TrayMenuState());
}

void CAgentWnd::FillTrayMenu(QMenu* pMenu, bool bShowing)
{
    pMenu->clear();
    // While a dialog or message box of the agent is open, the tray only
    // brings it forward.
    if (bShowing && BringWindowForward(QApplication::activeModalWidget()))
        return;
    CMenuModel menuModel;
    const CMenuModel* pPopup = LoadTrayMenu(menuModel);
    if (!pPopup)
        return;
    // Commands run after the menu has closed, as posted commands do. An
    // entry is named by the inbox the menu listed: entries that arrive
    // meanwhile do not move it.
    const size_t nListed = m_inbox.Size();
    FillQMenu(pMenu, *pPopup, [this, nListed](UINT nId) {
        QMetaObject::invokeMethod(this, [this, nId, nListed] { OnMenuCommand(nId, nListed); }, Qt::QueuedConnection);
    });
}

void CAgentWnd::OnMenuCommand(UINT nId, size_t nListed)
{
    if (m_bDestroyed)
        return;
    // A host that shows the menu without asking first (a StatusNotifierItem
    // host) may send a command while a dialog is open: it only brings that
    // dialog forward, as a click on the icon does.
    if (BringWindowForward(QApplication::activeModalWidget()))
        return;
    const int nIndex = InboxEntryIndex(nId, nListed);
    if (nIndex < 0) {
        OnCommand(nId);
        return;
    }
    OpenInboxEntry(static_cast<size_t>(nIndex));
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
        FillTrayMenu(&menu, true);
        if (!menu.isEmpty())
            menu.exec(QCursor::pos());
        return 1;
    }
    return m_pTrayIcon->OnTrayNotification(nIconId, nMouseMessage);
}
