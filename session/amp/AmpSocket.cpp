#include "AmpSocket.h"

#include "AnsiCodec.h"
#include "SystemError.h"
#include "TcpKeepAlive.h"
#include "Trace.h"

#include <QMetaObject>
#include <cerrno>
#include <climits>
#include <cstring>

CAmpSocket::CAmpSocket(CAmpSocketSink* pSink)
    : m_pSink(pSink)
{
}

CAmpSocket::~CAmpSocket()
{
    CAmpSocket::Close();
}

DWORD CAmpSocket::MaxPushLength()
{
    bool bOk = false;
    const qulonglong n = qEnvironmentVariable("VEDAVADOD_MAX_PUSH").toULongLong(&bOk);
    if (bOk && n > 0 && n <= 0xFFFFFFFFull)
        return static_cast<DWORD>(n);
    return AMP_DEFAULT_MAX_PUSH;
}

BOOL CAmpSocket::ConnectTo(const QString& strHost, quint16 nPort)
{
    VvTrace(QStringLiteral("AMP connect %1:%2").arg(strHost).arg(nPort));
    AsyncSelect(FD_CONNECT);
    return Connect(strHost, nPort);
}

void CAmpSocket::SetCredentials(const QString& strPsn, const QString& strScrambledPassword)
{
    m_strPsn = strPsn;
    m_strPassword = strScrambledPassword;
}

void CAmpSocket::SetState(LONG nState)
{
    m_nState = nState;
    AsyncSelect(nState == AMP_STATE_RECEIVE ? (FD_READ | FD_CLOSE) : (FD_WRITE | FD_CLOSE));
}

void CAmpSocket::ResetParser()
{
    m_message = EMessage::None;
    m_nMessageFill = 0;
    m_bInBody = false;
    std::vector<BYTE>().swap(m_body);
    m_nBodyFill = 0;
}

void CAmpSocket::Close()
{
    CAsyncSocket::Close();
    ++m_nEpoch;
    m_nState = AMP_STATE_NONE;
    m_lDeferred = 0;
    ResetParser();
}

template <class F>
bool CAmpSocket::Guarded(F&& fn)
{
    const quint64 nEpoch = m_nEpoch;
    ++m_nGuardDepth;
    fn();
    --m_nGuardDepth;
    if (m_nGuardDepth == 0)
        FlushDeferred();
    return nEpoch == m_nEpoch;
}

void CAmpSocket::FlushDeferred()
{
    const long lDeferred = std::exchange(m_lDeferred, 0);
    if (lDeferred & FD_READ)
        PostNotification(FD_READ);
    if (lDeferred & FD_WRITE)
        PostNotification(FD_WRITE);
    // Connect and close are reported once by the base class, so hand them back
    // directly, unless the connection is gone by then.
    const quint64 nEpoch = m_nEpoch;
    if (lDeferred & FD_CONNECT) {
        const int nError = m_nDeferredConnectError;
        QMetaObject::invokeMethod(this, [this, nEpoch, nError] {
            if (nEpoch == m_nEpoch)
                OnConnect(nError);
        }, Qt::QueuedConnection);
    }
    if (lDeferred & FD_CLOSE) {
        const int nError = m_nDeferredCloseError;
        QMetaObject::invokeMethod(this, [this, nEpoch, nError] {
            if (nEpoch == m_nEpoch)
                OnClose(nError);
        }, Qt::QueuedConnection);
    }
}

void CAmpSocket::LoseConnection(const QString& strWhy)
{
    Close();
    VvTrace(QStringLiteral("AMP session closed (%1)").arg(strWhy));
    Guarded([this] { m_pSink->OnConnectionLost(); });
}

void CAmpSocket::OnConnect(int nErrorCode)
{
    if (m_nGuardDepth > 0) {
        m_lDeferred |= FD_CONNECT;
        m_nDeferredConnectError = nErrorCode;
        return;
    }
    if (nErrorCode != 0) {
        VvTrace(QStringLiteral("AMP connect failed: %1").arg(SystemErrorText(static_cast<DWORD>(nErrorCode))));
        if (!Guarded([&] { m_pSink->OnConnectFailed(nErrorCode); }))
            return; // a new connection was started meanwhile (a box may have been open)
        VvTrace(QStringLiteral("AMP session closed (connect failed)"));
        Guarded([this] { m_pSink->OnConnectionLost(); });
        return;
    }
    VvTrace(QStringLiteral("AMP connected"));
    // The protocol has no ping: let the kernel probe a silent peer, whose loss
    // then ends the session like any other broken connection.
    STcpKeepAlive keepAlive;
    keepAlive.bEnabled = TRUE;
    keepAlive.nIdleSecs = AMP_KEEPALIVE_IDLE_SECS;
    keepAlive.nIntervalSecs = AMP_KEEPALIVE_INTERVAL_SECS;
    keepAlive.nProbes = AMP_KEEPALIVE_PROBES;
    if (const DWORD nError = SetTcpKeepAlive(GetSocketHandle(), keepAlive))
        VvTrace(QStringLiteral("AMP keepalive not set: %1").arg(SystemErrorText(nError)));
    SetState(AMP_STATE_LOGIN);
}

void CAmpSocket::OnSend(int nErrorCode)
{
    if (m_nGuardDepth > 0) {
        m_lDeferred |= FD_WRITE;
        return;
    }
    switch (m_nState) {
    case AMP_STATE_LOGIN: {
        const QByteArray packet = BuildAmpLogin(ToAnsi(m_strPsn), ToAnsi(m_strPassword));
        Send(packet.constData(), static_cast<int>(packet.size()));
        VvTrace(QStringLiteral("AMP login sent for PSN %1").arg(m_strPsn));
        break;
    }
    case AMP_STATE_LOGOUT: {
        const QByteArray packet = BuildAmpLogout(m_nSessionId);
        Send(packet.constData(), static_cast<int>(packet.size()));
        VvTrace(QStringLiteral("AMP logout sent"));
        break;
    }
    case AMP_STATE_ACK: {
        const QByteArray packet = BuildAmpAck();
        Send(packet.constData(), static_cast<int>(packet.size()));
        VvTrace(QStringLiteral("AMP acknowledgement sent"));
        SetState(AMP_STATE_RECEIVE);
        break;
    }
    default:
        break;
    }
    AsyncSelect(FD_READ | FD_CLOSE);
    CAsyncSocket::OnSend(nErrorCode);
}

void CAmpSocket::OnClose(int nErrorCode)
{
    if (m_nGuardDepth > 0) {
        m_lDeferred |= FD_CLOSE;
        m_nDeferredCloseError = nErrorCode;
        return;
    }
    VvTrace(nErrorCode ? QStringLiteral("AMP session closed (%1)").arg(SystemErrorText(static_cast<DWORD>(nErrorCode)))
                       : QStringLiteral("AMP session closed (by the server)"));
    Guarded([this] { m_pSink->OnConnectionLost(); });
    CAsyncSocket::OnClose(nErrorCode);
}

void CAmpSocket::OnReceive(int nErrorCode)
{
    if (m_nGuardDepth > 0) {
        m_lDeferred |= FD_READ;
        return;
    }
    if (nErrorCode != 0) {
        LoseConnection(SystemErrorText(static_cast<DWORD>(nErrorCode)));
        return;
    }
    for (;;) {
        BYTE* pTarget;
        DWORD nWanted;
        if (m_bInBody) {
            pTarget = m_body.data() + m_nBodyFill;
            nWanted = qMin<DWORD>(static_cast<DWORD>(m_body.size()) - m_nBodyFill, INT_MAX);
        } else {
            if (m_message == EMessage::None) {
                // What comes next follows from the state. In the acknowledge
                // state nothing is expected: whatever arrived waits until the
                // acknowledgement has gone out, so a following push is not lost.
                switch (m_nState) {
                case AMP_STATE_LOGIN: m_message = EMessage::LoginReply; break;
                case AMP_STATE_LOGOUT: m_message = EMessage::LogoutReply; break;
                case AMP_STATE_RECEIVE: m_message = EMessage::PushHeader; break;
                default: return;
                }
            }
            const DWORD nSize = m_message == EMessage::LoginReply ? AMP_LOGIN_REPLY_SIZE
                : m_message == EMessage::LogoutReply              ? AMP_LOGOUT_REPLY_SIZE
                                                                  : AMP_PUSH_HEADER_SIZE;
            pTarget = m_abMessage + m_nMessageFill;
            nWanted = nSize - m_nMessageFill;
        }
        const int nRead = Receive(pTarget, static_cast<int>(nWanted));
        if (nRead < 0 && GetLastError() == EWOULDBLOCK)
            break;
        if (nRead <= 0) {
            // The peer closed (or the connection broke) in the middle of reading.
            LoseConnection(nRead == 0 ? QStringLiteral("by the server") : SystemErrorText(GetLastError()));
            return;
        }
        if (m_bInBody) {
            m_nBodyFill += static_cast<DWORD>(nRead);
            if (m_nBodyFill == m_body.size()) {
                OnBodyComplete();
                return;
            }
        } else {
            m_nMessageFill += static_cast<DWORD>(nRead);
            if (static_cast<DWORD>(nRead) == nWanted) {
                OnMessageComplete();
                return;
            }
        }
    }
    CAsyncSocket::OnReceive(nErrorCode);
}

void CAmpSocket::OnMessageComplete()
{
    const EMessage message = std::exchange(m_message, EMessage::None);
    m_nMessageFill = 0;
    switch (message) {
    case EMessage::LoginReply: {
        const SAmpLoginReply reply = ParseAmpLoginReply(m_abMessage);
        if (reply.nResult == 0)
            m_nSessionId = reply.nSessionId;
        VvTrace(QStringLiteral("AMP login result %1").arg(reply.nResult));
        Guarded([&] { m_pSink->OnLoginReply(reply.nResult, reply.fLatitude, reply.fLongitude); });
        break;
    }
    case EMessage::LogoutReply: {
        const LONG nResult = ParseAmpLogoutReply(m_abMessage);
        VvTrace(QStringLiteral("AMP logout result %1").arg(nResult));
        Guarded([&] { m_pSink->OnLogoutReply(nResult); });
        break;
    }
    case EMessage::PushHeader: {
        const SAmpPushHeader header = ParseAmpPushHeader(m_abMessage);
        if (!header.bTitleTerminated) {
            LoseConnection(QStringLiteral("protocol error: push title without NUL"));
            return;
        }
        if (header.nLength > MaxPushLength()) {
            LoseConnection(QStringLiteral("protocol error: push body of %1 bytes is over the limit").arg(header.nLength));
            return;
        }
        std::memcpy(m_szTitle, header.pszTitle, sizeof m_szTitle);
        m_body.resize(header.nLength);
        m_nBodyFill = 0;
        m_bInBody = true;
        if (header.nLength == 0)
            OnBodyComplete();
        break;
    }
    case EMessage::None:
        break;
    }
}

void CAmpSocket::OnBodyComplete()
{
    std::vector<BYTE> body;
    body.swap(m_body);
    m_bInBody = false;
    m_nBodyFill = 0;
    char szTitle[AMP_PUSH_TITLE_FIELD];
    std::memcpy(szTitle, m_szTitle, sizeof szTitle);
    const DWORD nLength = static_cast<DWORD>(body.size());
    if (m_nState != AMP_STATE_RECEIVE) {
        // A logout was asked for while this push was arriving: it is not
        // acknowledged, so the server still has it for the next session.
        VvTrace(QStringLiteral("AMP push \"%1\" length %2 dropped: logging out").arg(FromAnsi(szTitle)).arg(nLength));
        return;
    }
    VvTrace(QStringLiteral("AMP push \"%1\" length %2").arg(FromAnsi(szTitle)).arg(nLength));
    static const BYTE s_empty = 0;
    const BYTE* pContent = nLength ? body.data() : &s_empty;
    Guarded([&] { m_pSink->OnPushReceived(szTitle, pContent, nLength); });
    // The body is released here, right after the owner's call.
}
