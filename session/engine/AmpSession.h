#pragma once
// The push session: one place that decides the user's logins, the retries
// after an overloaded server, the automatic reconnect with its backoff, the
// switch of account and the logout before exit. It owns the AMP connection,
// shows nothing itself, and tells the window what to show through signals.
#include "AmpConnection.h"
#include "AmpResults.h"
#include "AmpSessionListener.h"
#include "ReconnectBackoff.h"
#include "SessionClock.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

enum class EAmpSessionState {
    LoggedOut,           // no session, none under way
    LoggingIn,           // a login (the user's or the agent's own) waits for its answer
    LoggedIn,
    LoggingOut,          // the logout went out; the answer or the close follows
    WaitingToReconnect,  // the agent logs in again by itself after a wait
    Ended,               // Exit has finished: nothing happens any more
};

class CAmpSession : public QObject, private CAmpSessionListener {
    Q_OBJECT
public:
    // A number in [0, 1), for the backoff's variation.
    using RandomFn = std::function<double()>;
    // Where the push server is and how to speak to it; read for every
    // attempt, so a changed value takes effect for the next one.
    struct SEndpoint {
        QString strHost;
        quint16 nPort = 0;
        SAmpTlsOptions tls;
    };
    using ServerFn = std::function<void(SEndpoint& endpoint)>;

    // More overloaded answers than these to one login of the user are reported.
    static constexpr int OVERLOAD_RETRIES = 2;
    // A session that lasted this many base waits (30 s by default) was a good
    // one: the next drop starts the reconnect schedule over.
    static constexpr int STABLE_SESSION_BASES = 30;
    // How long a login waits for its answer (connect and TLS handshake
    // included) before it counts as a failed connect.
    static constexpr int LOGIN_WAIT_MS = 30000;
    // How long a logout waits for its answer before the connection is closed
    // and what waited for it (a switch, an exit) goes on.
    static constexpr int LOGOUT_WAIT_MS = 10000;

    explicit CAmpSession(QObject* pParent = nullptr);
    ~CAmpSession() override;

    void SetServerSource(ServerFn fnServer) { m_fnServer = std::move(fnServer); }
    // The clock of the limits, the backoff and the session's length; it
    // outlives the session. The system's by default.
    void SetClock(CSessionClock& clock);
    void SetRandom(RandomFn fnRandom) { m_fnRandom = std::move(fnRandom); }
    void SetBackoffBase(int nBaseMs) { m_backoff = CReconnectBackoff(nBaseMs); }

    // The user's login. bSavePassword: the login is saved once it succeeds.
    void Login(const QString& strPsn, const QString& strScrambledPassword, BOOL bSavePassword = FALSE);
    // Logs out of the current session (if any), then in with strPsn.
    void SwitchAccount(const QString& strPsn, const QString& strScrambledPassword);
    // The user's logout: of the session, or of the login under way. Ends the
    // automatic reconnect.
    void Logout();
    // An automatic attempt that waits is made at once; FALSE when none waits.
    BOOL LoginNow(const QString& strWhy);
    // The user's Login command while the agent logs in again by itself: the
    // waiting attempt is made at once, or the one under way adopted, as the
    // user's own (its failure is reported, a refusal with 2 or 4 ends the
    // schedule); FALSE when neither is the case.
    BOOL LoginAgain();
    // Logs out when logged in (waiting at most LOGOUT_WAIT_MS for the
    // answer), then ends: ended() is emitted once. A second call while the
    // logout is under way changes nothing: it does not extend the wait.
    void Exit();

    EAmpSessionState State() const { return m_state; }
    BOOL IsConnected() const;
    BOOL IsLoginPending() const { return m_state == EAmpSessionState::LoggingIn; }
    BOOL IsReconnectWaiting() const { return m_state == EAmpSessionState::WaitingToReconnect; }
    // The PSN of the latest login.
    const QString& Psn() const { return m_strPsn; }
    CAmpConnection* Connection() { return &m_connection; }

signals:
    void stateChanged(EAmpSessionState state);
    // A login with another PSN than the one before is starting.
    void psnChanged(const QString& strPsn);
    // The server refused the user's login (after the overload retries), or
    // an attempt of the agent's own with 2 or 4, which ends the schedule. A
    // refusal of another kind leaves the agent waiting to try again.
    void loginRefused(LONG nResult);
    // The user's attempt failed before the server answered, or the server's
    // certificate was refused (then also for the agent's own attempts, which
    // end with it).
    void connectFailed(EAmpFailure failure, DWORD nSystemError, const QString& strDetail);
    // A push arrived and is acknowledged. content may point into the
    // receive buffer: copy what is kept beyond the call.
    void pushArrived(const QString& strTitle, const QByteArray& content);
    void reconnectScheduled(int nDelayMs);
    // Exit has finished.
    void ended();

private:
    void OnLoginReply(LONG nResult, float fLatitude, float fLongitude) override;
    void OnLogoutReply(LONG nResult) override;
    int OnPushReceived(const char* pszTitle, const BYTE* pContent, DWORD nLength) override;
    void OnConnectFailed(EAmpFailure failure, DWORD nSystemError, const QString& strDetail) override;
    void OnConnectionLost() override;

    void SetState(EAmpSessionState state);
    void StartLogout();
    void OnLoginTimeout();
    void OnLogoutTimeout();
    void StartLogin(const QString& strPsn, const QString& strScrambledPassword);
    void ScheduleReconnect();
    void ReconnectNow(const QString& strWhy);
    void StopReconnect(const QString& strWhy);
    void End();
    void ForgetPassword(QString& strPassword);

    CAmpConnection m_connection;
    EAmpSessionState m_state = EAmpSessionState::LoggedOut;
    QString m_strPsn;
    QString m_strPassword;        // scrambled password of the login under way
    BOOL m_bSavePassword = FALSE;
    int m_nOverloadRetries = 0;
    BOOL m_bAutoAttempt = FALSE;  // the login under way is the agent's own

    BOOL m_bSwitchPending = FALSE;
    QString m_strPendingPsn;
    QString m_strPendingPassword;

    BOOL m_bExitPending = FALSE;
    CSessionClock* m_pClock = nullptr;
    // Each runs while its state lasts: LoggingIn, LoggingOut.
    std::unique_ptr<CSessionTimer> m_pLoginTimer;
    std::unique_ptr<CSessionTimer> m_pLogoutTimer;

    BOOL m_bKeepSession = FALSE;  // a lost session is logged in again
    QString m_strKeepPassword;    // scrambled password for those logins
    qint64 m_nLoggedInAtMs = 0;
    CReconnectBackoff m_backoff;
    std::unique_ptr<CSessionTimer> m_pReconnectTimer;

    ServerFn m_fnServer;
    RandomFn m_fnRandom;
};
