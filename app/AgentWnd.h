#pragma once
// The agent's hidden main window: it drives the push session, owns the tray
// icon, the inbox and the connection, and handles the tray menu's commands.
#include "AgentMainWnd.h"
#include "AgentTrayIcon.h"
#include "AmpSessionListener.h"
#include "InboxItem.h"
#include "MenuTemplates.h"
#include "ReconnectBackoff.h"
#include "TrayMenu.h"
#include "WinTypes.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class CAmpConnection;
class CConnectivityWatch;
class CArrivalNotifier;
struct SArrivalKey;
class CFormSession;
class CInboxStore;
class CResourceSound;
class QMenu;
class QTimer;

// The tray icon's id and callback message.
constexpr UINT ID_TRAY_ICON = 107;
constexpr UINT WM_TRAY_NOTIFY = 0x401;

class CAgentWnd : public QWidget, public CAmpSessionListener, public CAgentTrayOwner, public CAgentMainWnd {
    Q_OBJECT
public:
    CAgentWnd();
    ~CAgentWnd() override;

    // Creates the window: runs OnCreate. FALSE when creation failed.
    BOOL Create();

    // The tray menu's commands.
    void OnLogin();
    void OnExit();
    void OnSettings();
    void ClearInbox() override;
    void OnInboxItem(UINT nId);
    void OnOpenBrowser();
    void OnCommand(UINT nId);

    void Login(const QString& strPsn, const QString& strScrambledPassword) override;
    void SwitchAccount(const QString& strPsn, const QString& strScrambledPassword) override;
    QString GetCurrentPsn() const override;
    CFormSession* GetFormSession() const override { return m_pSession; }

    void OnLoginResult(LONG nResult, float fLatitude, float fLongitude) override;
    void OnLogoutResult(LONG nResult) override;
    int OnPush(const char* pszTitle, const BYTE* pContent, DWORD nLength) override;
    void OnSessionClosed() override;

    // The tray icon's callback message.
    LONG OnTrayNotification(UINT nIconId, UINT nMouseMessage);
    // Fills pMenu with the tray menu for the current state.
    void FillTrayMenu(QMenu* pMenu);

    // Writes the document to a private file and starts the browser on it;
    // 0 or an error code.
    DWORD OpenInBrowser(const BYTE* pContent, DWORD nLength);
    // The agent's private folder (0700) for the documents handed to the
    // browser, under the runtime directory.
    static QString DocumentDir();
    // Removes documents the browser has long read (older than a day).
    static void RemoveOldDocuments();
    // Starts the registered browser; a failure is also shown to the user.
    DWORD LaunchBrowser(const QString& strParameters);

    // Window close: "posted" (queued) and handled.
    void PostClose();
    void OnClose();
    bool IsDestroyed() const { return m_bDestroyed; }

    // What the tray icon reads.
    QString GetTrayPsn() const override { return m_strPsn; }
    int GetInboxSize() const override { return static_cast<int>(m_inbox.size()); }

    // State, for the tray menu and for tests.
    BOOL IsConnected() const override { return m_bConnected; }
    BOOL IsLoginPending() const { return m_bLoginPending; }
    const CInboxItemArray& Inbox() const { return m_inbox; }
    // The content of an entry, from memory or from the inbox store.
    BOOL ReadInboxContent(const CInboxItem& item, QByteArray& content) const;
    CAgentTrayIcon* TrayIcon() const { return m_pTrayIcon; }
    CAmpConnection* Connection() const { return m_pConnection; }
    const QString& HttpAgentName() const { return m_strHttpAgent; }
    // Waiting for the next automatic login attempt.
    BOOL IsReconnectWaiting() const;

signals:
    // The window was destroyed: the application's message loop ends.
    void destroyed_();
    // An automatic login attempt follows in nDelayMs.
    void reconnectScheduled(int nDelayMs);

protected:
    int OnCreate();
    void OnDestroy();
    void DestroyWindow();
    // The login dialog; tests replace it. Returns IDOK or IDCANCEL.
    virtual int RunLoginDialog(QString& strPsn, QString& strScrambledPassword, BOOL& bSavePassword);
    // The first-start registration wizard; tests replace it.
    virtual void RunRegistrationWizard();
    // Text for inbox entry i in the menu.
    QString InboxMenuText(size_t i) const;
    // What the tray menu is prepared from.
    STrayMenuState TrayMenuState() const;
    // The tray menu's popup for the current state, kept in menuModel; null
    // when the template cannot be loaded.
    const CMenuModel* LoadTrayMenu(CMenuModel& menuModel) const;

    CInboxItemArray m_inbox;
    QString m_strHttpAgent;            // the HTTP user agent of m_pSession
    int m_nOverloadRetries = 0;
    QString m_strPassword;
    QString m_strPsn;
    BOOL m_bSavePassword = FALSE;
    BOOL m_bExitPending = FALSE;
    BOOL m_bLoginPending = FALSE;
    BOOL m_bConnected = FALSE;
    CAmpConnection* m_pConnection = nullptr;
    CAgentTrayIcon* m_pTrayIcon = nullptr;
    CFormSession* m_pSession = nullptr;
    BOOL m_bSwitchPending = FALSE;
    QString m_strPendingPassword;
    QString m_strPendingPsn;

private:
    void EmptyInbox();
    // The store of the inbox of strPsn, whose login starts: what it holds for
    // that PSN comes back, anything else is dropped.
    void RestoreInbox(const QString& strPsn);
    std::unique_ptr<CInboxStore> m_pInboxStore;
    // The login steps shared by the user's logins and the agent's own attempts.
    void StartLogin(const QString& strPsn, const QString& strScrambledPassword);
    // Automatic reconnect after a session the user did not end.
    void ScheduleReconnect();
    void ReconnectNow(const QString& strWhy);
    void StopReconnect(const QString& strWhy);

    CReconnectBackoff m_backoff;
    QTimer* m_pReconnectTimer = nullptr;
    CConnectivityWatch* m_pConnectivity = nullptr;
    BOOL m_bKeepSession = FALSE;  // a lost session is logged in again
    BOOL m_bAutoAttempt = FALSE;  // the login under way is the agent's own
    QString m_strKeepPassword;    // scrambled password for those logins

    // The desktop notification of arrivals, made on the first push.
    CArrivalNotifier& ArrivalNotifier();
    // Opens the inbox entry an activated notification names, wherever it now is.
    void OpenArrivedEntry(const SArrivalKey& key);
    std::unique_ptr<CArrivalNotifier> m_pNotifier;
    std::unique_ptr<CResourceSound> m_pSound;
    bool m_bDestroyed = false;
    bool m_bCloseQueued = false;
    QTimer* m_pExitTimer = nullptr;
};
