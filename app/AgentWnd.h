#pragma once
// The agent's hidden main window: it shows the push session (tray icon, boxes,
// dialogs) and the inbox, and handles the tray menu's commands. What happens
// to the session is decided by CAmpSession; the entries live in CInbox.
#include "AgentMainWnd.h"
#include "AgentTrayIcon.h"
#include "AmpSession.h"
#include "Inbox.h"
#include "PushDelivery.h"
#include "MenuTemplates.h"
#include "TrayMenu.h"
#include "WinTypes.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class CConnectivityWatch;
class CArrivalNotifier;
struct SArrivalKey;
class CFormSession;
class CResourceSound;
class QMenu;
class QTimer;

// The tray icon's id and callback message.
constexpr UINT ID_TRAY_ICON = 107;
constexpr UINT WM_TRAY_NOTIFY = 0x401;

class CAgentWnd : public QWidget, public CAgentTrayOwner, public CAgentMainWnd {
    Q_OBJECT
public:
    CAgentWnd();
    ~CAgentWnd() override;

    // Creates the window: runs OnCreate. FALSE when creation failed.
    // bCommandLineLogin: a login named on the command line follows, so no
    // login dialog is offered at the start.
    BOOL Create(BOOL bCommandLineLogin = FALSE);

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

    // A push as the session hands it over (tests push through here too).
    void OnPush(const QString& strTitle, const QByteArray& content);

    // The tray icon's callback message.
    LONG OnTrayNotification(UINT nIconId, UINT nMouseMessage);
    // Fills pMenu with the tray menu for the current state; bShowing: a click
    // is about to show it (while a dialog is open, that only brings the
    // dialog forward and leaves the menu empty).
    void FillTrayMenu(QMenu* pMenu, bool bShowing);
    // A command chosen in a menu that listed nListed inbox entries.
    void OnMenuCommand(UINT nId, size_t nListed);
    // Opens inbox entry nIndex in the browser and removes it; it stays when
    // the browser cannot take it.
    void OpenInboxEntry(size_t nIndex);

    // Writes the document to a private file and starts the browser on it;
    // 0, BROWSER_NOT_FOUND or an error code. A failure to find or start the
    // browser is also shown to the user.
    DWORD OpenInBrowser(const BYTE* pContent, DWORD nLength);
    DWORD LaunchBrowser(const QString& strParameters);

    // Window close: "posted" (queued) and handled.
    void PostClose();
    void OnClose();
    bool IsDestroyed() const { return m_bDestroyed; }

    // What the tray icon reads.
    QString GetTrayPsn() const override { return m_ampSession.Psn(); }
    int GetInboxSize() const override { return static_cast<int>(m_inbox.Size()); }

    // State, for the tray menu and for tests.
    BOOL IsConnected() const override { return m_ampSession.IsConnected(); }
    BOOL IsLoginPending() const { return m_ampSession.IsLoginPending(); }
    const CInboxItemArray& Inbox() const { return m_inbox.Items(); }
    // The content of an entry, from memory or from the inbox store.
    BOOL ReadInboxContent(const CInboxItem& item, QByteArray& content) const { return m_inbox.ReadContent(item, content); }
    CAgentTrayIcon* TrayIcon() const { return m_pTrayIcon; }
    // The notifier of arrivals; null before the first push.
    const CArrivalNotifier* Notifier() const { return m_pNotifier.get(); }
    CAmpSession& Session() { return m_ampSession; }
    CAmpConnection* Connection() { return m_ampSession.Connection(); }
    const QString& HttpAgentName() const { return m_strHttpAgent; }
    // Waiting for the next automatic login attempt.
    BOOL IsReconnectWaiting() const { return m_ampSession.IsReconnectWaiting(); }

signals:
    // The window was destroyed: the application's message loop ends.
    void destroyed_();
    // An automatic login attempt follows in nDelayMs.
    void reconnectScheduled(int nDelayMs);

protected:
    int OnCreate(BOOL bCommandLineLogin);
    void OnDestroy();
    void DestroyWindow();
    // The login dialog; tests replace it. Returns IDOK or IDCANCEL.
    virtual int RunLoginDialog(QString& strPsn, QString& strScrambledPassword, BOOL& bSavePassword);
    // The first-start registration wizard, run from the message loop; tests
    // replace it.
    virtual void RunRegistrationWizard();
    // Text for inbox entry i in the menu.
    QString InboxMenuText(size_t i) const;
    // What the tray menu is prepared from.
    STrayMenuState TrayMenuState() const;
    // The tray menu's popup for the current state, kept in menuModel; null
    // when the template cannot be loaded.
    const CMenuModel* LoadTrayMenu(CMenuModel& menuModel) const;

    QString m_strHttpAgent;            // the HTTP user agent of m_pSession
    CAgentTrayIcon* m_pTrayIcon = nullptr;
    CFormSession* m_pSession = nullptr; // the HTTP session of the account services

private:
    // What the window shows of the session's changes and reports.
    void OnSessionState(EAmpSessionState state);
    void OnLoginRefused(LONG nResult);
    void OnSessionEnded();
    // Something that shapes the tray menu changed: the menu follows.
    void TrayMenuChanged();
    // What the user sees and hears of a push, after its acknowledgement.
    void OnPushDelivered(const SPushDelivered& push);
    // The icon follows the inbox.
    void OnInboxChanged();

    CInbox m_inbox;
    CAmpSession m_ampSession;          // the push server's session
    CConnectivityWatch* m_pConnectivity = nullptr;
    CPushDelivery* m_pDelivery = nullptr;
    QTimer* m_pMenuRefresh = nullptr;

    // The desktop notification of arrivals, made on the first push.
    CArrivalNotifier& ArrivalNotifier();
    // Opens the inbox entry an activated notification names, wherever it now is.
    void OpenArrivedEntry(const SArrivalKey& key);
    std::unique_ptr<CArrivalNotifier> m_pNotifier;
    std::unique_ptr<CResourceSound> m_pSound;
    bool m_bDestroyed = false;
    bool m_bCloseQueued = false;

    // The first-start wizard is still to come: a login waits for it.
    void LoginHeld();
    bool m_bWizardFirst = false;
    QString m_strHeldPsn;
    QString m_strHeldPassword; // scrambled
};
