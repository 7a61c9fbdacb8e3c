#include "AmpSession.h"

#include "AmpServer.h"
#include "AnsiCodec.h"
#include "Settings.h"
#include "Trace.h"
#include "UserSwitches.h"

#include <QRandomGenerator>
#include <cerrno>
#include <cmath>

namespace {
// The reported position, as "Geo" stores it; empty for the "no position"
// answer (both zero) and for values that are no position at all: not a
// number, or beyond fLimit degrees (90 for a latitude, 180 for a longitude).
bool FormatPosition(float f, float fLimit, QString& strText)
{
    if (!std::isfinite(f) || std::fabs(f) > fLimit)
        return false;
    strText = QString::asprintf("%.3f", static_cast<double>(f)).replace(QLatin1Char(','), QLatin1Char('.'));
    return true;
}
} // namespace

CAmpSession::CAmpSession(QObject* pParent)
    : QObject(pParent)
    , m_connection(this)
    , m_backoff(CReconnectBackoff::BaseFromEnvironment())
    , m_fnServer([](SEndpoint& endpoint) {
        GetAmpServerAddress(1, endpoint.strHost, endpoint.nPort);
        endpoint.tls.bEnabled = GetAmpTls() != FALSE;
        endpoint.tls.strCaFile = GetCaFile();
    })
    , m_fnRandom([] { return QRandomGenerator::global()->generateDouble(); })
{
    SetClock(CSystemSessionClock::Instance());
}

void CAmpSession::SetClock(CSessionClock& clock)
{
    m_pClock = &clock;
    m_pReconnectTimer = clock.MakeTimer([this] { ReconnectNow(QStringLiteral("timer")); });
    m_pLoginTimer = clock.MakeTimer([this] { OnLoginTimeout(); });
    m_pLogoutTimer = clock.MakeTimer([this] { OnLogoutTimeout(); });
}

CAmpSession::~CAmpSession()
{
    // The connection closes its socket at once: nothing reaches us any more.
    m_connection.Close();
    ForgetPassword(m_strKeepPassword);
}

void CAmpSession::ForgetPassword(QString& strPassword)
{
    strPassword.fill(QLatin1Char('\0'));
    strPassword.clear();
}

BOOL CAmpSession::IsConnected() const
{
    return m_state == EAmpSessionState::LoggedIn || m_state == EAmpSessionState::LoggingOut ? TRUE : FALSE;
}

void CAmpSession::SetState(EAmpSessionState state)
{
    // Every state that waits for the server waits a bounded time: the timer
    // starts when the state is entered and stops when it is left.
    if (state != EAmpSessionState::LoggingIn)
        m_pLoginTimer->Stop();
    if (state != EAmpSessionState::LoggingOut)
        m_pLogoutTimer->Stop();
    if (m_state == state)
        return;
    m_state = state;
    if (state == EAmpSessionState::LoggingOut)
        m_pLogoutTimer->Start(LOGOUT_WAIT_MS);
    emit stateChanged(state);
}

void CAmpSession::StartLogout()
{
    SetState(EAmpSessionState::LoggingOut);
    m_connection.Logout();
}

void CAmpSession::OnLoginTimeout()
{
    if (m_state != EAmpSessionState::LoggingIn)
        return;
    VvTrace(QStringLiteral("no login reply within %1 ms: closing").arg(LOGIN_WAIT_MS));
    m_connection.Close();
    // A failed connect: the user is told, the agent's own attempt waits longer.
    if (!m_bAutoAttempt)
        emit connectFailed(EAmpFailure::ConnectFailed, DWORD(ETIMEDOUT), QString());
    OnConnectionLost();
}

void CAmpSession::OnLogoutTimeout()
{
    if (m_state != EAmpSessionState::LoggingOut)
        return;
    VvTrace(QStringLiteral("no logout reply within %1 ms: closing").arg(LOGOUT_WAIT_MS));
    m_connection.Close();
    OnConnectionLost();
}

void CAmpSession::Login(const QString& strPsn, const QString& strScrambledPassword, BOOL bSavePassword)
{
    if (m_state == EAmpSessionState::Ended)
        return;
    StopReconnect(QStringLiteral("login"));
    m_bAutoAttempt = FALSE;
    m_nOverloadRetries = 0;
    m_bSavePassword = bSavePassword;
    StartLogin(strPsn, strScrambledPassword);
}

void CAmpSession::StartLogin(const QString& strPsn, const QString& strScrambledPassword)
{
    if (strPsn != m_strPsn) {
        m_strPsn = strPsn;
        emit psnChanged(strPsn);
    }
    m_strPassword = strScrambledPassword;
    // Before the connect: a failure it reports at once leaves us logged out.
    SetState(EAmpSessionState::LoggingIn);
    m_pLoginTimer->Start(LOGIN_WAIT_MS); // also for an overload retry, which stays LoggingIn
    SEndpoint endpoint;
    m_fnServer(endpoint);
    m_connection.Connect(endpoint.strHost, endpoint.nPort, strPsn, strScrambledPassword, endpoint.tls);
}

void CAmpSession::SwitchAccount(const QString& strPsn, const QString& strScrambledPassword)
{
    if (m_state == EAmpSessionState::Ended)
        return;
    StopReconnect(QStringLiteral("switch of account"));
    m_bSwitchPending = TRUE;
    m_strPendingPsn = strPsn;
    m_strPendingPassword = strScrambledPassword;
    if (m_state == EAmpSessionState::LoggedIn)
        StartLogout();
    else if (m_state != EAmpSessionState::LoggingOut)
        m_connection.Logout(); // not logged in: the connection ends at once and the login follows
    // Logging out already: the login follows the logout's answer or its time limit.
}

void CAmpSession::Logout()
{
    switch (m_state) {
    case EAmpSessionState::LoggedIn:
        StopReconnect(QStringLiteral("logout"));
        StartLogout();
        break;
    case EAmpSessionState::LoggingIn:
        StopReconnect(QStringLiteral("logout"));
        m_connection.Logout(); // ends the attempt: closed at once
        break;
    case EAmpSessionState::WaitingToReconnect:
        StopReconnect(QStringLiteral("logout"));
        SetState(EAmpSessionState::LoggedOut);
        break;
    default:
        break;
    }
}

BOOL CAmpSession::LoginNow(const QString& strWhy)
{
    if (m_state != EAmpSessionState::WaitingToReconnect)
        return FALSE;
    ReconnectNow(strWhy);
    return TRUE;
}

BOOL CAmpSession::LoginAgain()
{
    if (m_state == EAmpSessionState::LoggingIn && m_bAutoAttempt) {
        VvTrace(QStringLiteral("reconnect: the attempt under way is now the user's"));
        m_bAutoAttempt = FALSE;
        return TRUE;
    }
    if (m_state != EAmpSessionState::WaitingToReconnect)
        return FALSE;
    // The schedule stays: a failure is reported, then the agent tries again.
    m_pReconnectTimer->Stop();
    VvTrace(QStringLiteral("reconnect: the user's attempt"));
    m_bAutoAttempt = FALSE;
    m_nOverloadRetries = 0;
    StartLogin(m_strPsn, m_strKeepPassword);
    return TRUE;
}

void CAmpSession::Exit()
{
    if (m_state == EAmpSessionState::Ended)
        return;
    StopReconnect(QStringLiteral("exit"));
    m_bSwitchPending = FALSE;
    if (m_state == EAmpSessionState::LoggedIn || m_state == EAmpSessionState::LoggingOut) {
        // A logout already under way keeps its one time limit: a repeated
        // exit (signal after signal) does not extend it.
        m_bExitPending = TRUE;
        if (m_state == EAmpSessionState::LoggedIn)
            StartLogout();
        return;
    }
    End();
}

void CAmpSession::End()
{
    if (m_state == EAmpSessionState::Ended)
        return;
    m_pReconnectTimer->Stop();
    m_connection.Close();
    ForgetPassword(m_strPassword);
    ForgetPassword(m_strPendingPassword);
    SetState(EAmpSessionState::Ended);
    emit ended();
}

void CAmpSession::OnLoginReply(LONG nResult, float fLatitude, float fLongitude)
{
    const BOOL bAutoAttempt = std::exchange(m_bAutoAttempt, FALSE);
    if (nResult == AMP_RESULT_OK) {
        if (bAutoAttempt)
            VvTrace(QStringLiteral("reconnect: logged in again"));
        m_nOverloadRetries = 0;
        m_bKeepSession = TRUE;
        m_strKeepPassword = m_strPassword;
        m_nLoggedInAtMs = m_pClock->NowMs();
        QString strLatitude;
        QString strLongitude;
        if (!(fLatitude == 0.0f && fLongitude == 0.0f) && FormatPosition(fLatitude, 90.0f, strLatitude)
            && FormatPosition(fLongitude, 180.0f, strLongitude))
            SaveGeo(strLatitude, strLongitude);
        if (m_bSavePassword) {
            SaveLogin(m_strPsn, m_strPassword);
            m_bSavePassword = FALSE;
        }
        AddPsn(m_strPsn);
        SetState(EAmpSessionState::LoggedIn);
        return;
    }
    // The user's attempt tries an overloaded server again at once, twice.
    if (!bAutoAttempt && nResult == AMP_RESULT_OVERLOADED && m_nOverloadRetries < OVERLOAD_RETRIES) {
        ++m_nOverloadRetries;
        StartLogin(m_strPsn, m_strPassword);
        return;
    }
    VvTrace(QStringLiteral("%1 login refused: result %2").arg(bAutoAttempt ? QStringLiteral("reconnect:") : QStringLiteral("the user's")).arg(nResult));
    m_nOverloadRetries = 0;
    // A refused login gets nothing more on its connection.
    m_connection.Close();
    const bool bCredentials = IsCredentialRefusal(nResult);
    if (bCredentials) {
        // Only an answer about the credentials makes the saved password
        // useless, and only when they are the saved ones: a mistyped login of
        // another account says nothing about it. Nothing is tried again.
        StopReconnect(QStringLiteral("login refused"));
        QString strSavedPsn;
        QString strSavedPassword;
        if (GetSavedLogin(strSavedPsn, strSavedPassword) && strSavedPsn == m_strPsn && strSavedPassword == m_strPassword)
            DeleteSavedPassword();
        ForgetPassword(strSavedPassword);
    } else if (!m_bKeepSession) {
        // The server, not the login, is the trouble: the same login is tried
        // again later, as after a lost session (a successful one is saved
        // when the user asked for that).
        m_bKeepSession = TRUE;
        m_strKeepPassword = m_strPassword;
    }
    // The user hears of each refusal of their own login once; the agent's
    // own attempts stay quiet unless they end for good.
    if (!bAutoAttempt || bCredentials)
        emit loginRefused(nResult);
    OnConnectionLost();
}

void CAmpSession::OnLogoutReply(LONG /*nResult*/)
{
    m_connection.Close();
    OnConnectionLost();
}

int CAmpSession::OnPushReceived(const char* pszTitle, const BYTE* pContent, DWORD nLength)
{
    // Neither the title nor the body is copied on the way: whoever keeps them copies.
    const QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char*>(pContent), static_cast<qsizetype>(nLength));
    emit pushArrived(FromAnsi(QByteArray::fromRawData(pszTitle, qstrlen(pszTitle))), content);
    return 0;
}

void CAmpSession::OnConnectFailed(EAmpFailure failure, DWORD nSystemError, const QString& strDetail)
{
    // A server whose certificate is refused stays refused: no attempt of the
    // agent's own follows, and the user is told why even when it was one.
    if (failure == EAmpFailure::CertificateRefused) {
        StopReconnect(QStringLiteral("certificate refused: %1").arg(strDetail));
        emit connectFailed(failure, nSystemError, strDetail);
        return;
    }
    // The agent's own attempts fail quietly otherwise; the trace has said what happened.
    if (!m_bAutoAttempt)
        emit connectFailed(failure, nSystemError, strDetail);
}

void CAmpSession::OnConnectionLost()
{
    if (m_state == EAmpSessionState::Ended)
        return;
    const bool bWasLoggedIn = IsConnected();
    m_bAutoAttempt = FALSE;
    m_nOverloadRetries = 0;
    ForgetPassword(m_strPassword);
    // Only a session that lasted starts the schedule over: a server that
    // drops every session soon after the login is tried ever more rarely.
    if (bWasLoggedIn && m_pClock->NowMs() - m_nLoggedInAtMs >= qint64(STABLE_SESSION_BASES) * m_backoff.BaseMs())
        m_backoff.Reset();
    SetState(EAmpSessionState::LoggedOut);
    if (m_bSwitchPending) {
        m_bSwitchPending = FALSE;
        const QString strPsn = std::exchange(m_strPendingPsn, QString());
        QString strPassword = std::exchange(m_strPendingPassword, QString());
        Login(strPsn, strPassword);
        ForgetPassword(strPassword);
        return;
    }
    // An exit that waited for the logout ends here too when the server
    // dropped the connection instead of answering.
    if (m_bExitPending) {
        End();
        return;
    }
    if (m_bKeepSession) {
        if (GetReconnect())
            ScheduleReconnect();
        else
            StopReconnect(QStringLiteral("switched off"));
    }
}

void CAmpSession::ScheduleReconnect()
{
    const int nDelayMs = m_backoff.NextDelayMs(m_fnRandom());
    VvTrace(QStringLiteral("reconnect: next attempt in %1 ms").arg(nDelayMs));
    m_pReconnectTimer->Start(nDelayMs);
    SetState(EAmpSessionState::WaitingToReconnect);
    emit reconnectScheduled(nDelayMs);
}

void CAmpSession::ReconnectNow(const QString& strWhy)
{
    m_pReconnectTimer->Stop();
    if (!m_bKeepSession || m_state != EAmpSessionState::WaitingToReconnect)
        return;
    VvTrace(QStringLiteral("reconnect: attempt (%1)").arg(strWhy));
    m_bAutoAttempt = TRUE;
    StartLogin(m_strPsn, m_strKeepPassword);
}

void CAmpSession::StopReconnect(const QString& strWhy)
{
    if (m_bKeepSession || m_pReconnectTimer->IsActive())
        VvTrace(QStringLiteral("reconnect: stopped (%1)").arg(strWhy));
    m_pReconnectTimer->Stop();
    m_bKeepSession = FALSE;
    m_bSavePassword = FALSE;
    ForgetPassword(m_strKeepPassword);
    m_backoff.Reset();
}
