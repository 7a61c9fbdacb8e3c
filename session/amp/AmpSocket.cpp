#include "AmpSocket.h"

#include "AmpTcpTransport.h"
#include "AnsiCodec.h"
#include "SystemError.h"
#include "TcpKeepAlive.h"
#include "Trace.h"

#include <QMetaObject>
#include <cerrno>

namespace {
// Messages handled per readiness report at most, so that a server that never
// stops sending cannot keep everything else waiting.
constexpr int c_nMessagesPerRead = 64;
// A body with at least this much still to come is waited for whole.
constexpr qint64 c_nWaitForWholeBody = 128 * 1024;
} // namespace

CAmpSocket::CAmpSocket(CAmpSocketSink* pSink)
    : m_pSink(pSink)
    , m_fnTransport([](CAmpTransportSink* pTransportSink) { return std::make_unique<CAmpTcpTransport>(pTransportSink); })
    , m_pLookup(std::make_unique<CHostLookup>())
    , m_reader(MaxPushLength())
    , m_bodyTimer(this)
{
    // Fires only while a body buffer is held: an idle connection holds none.
    m_bodyTimer.setSingleShot(true);
    m_bodyTimer.setInterval(AMP_BODY_KEEP_MS);
    connect(&m_bodyTimer, &QTimer::timeout, this, &CAmpSocket::OnBodyTimer);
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

BOOL CAmpSocket::Create()
{
    Close();
    // The limit and the trace switch are read for each connection.
    m_reader.SetMaxPush(MaxPushLength());
    m_bTrace = VvTraceEnabled();
    m_pTransport = m_fnTransport(this).release();
    return m_pTransport ? TRUE : FALSE;
}

BOOL CAmpSocket::ConnectTo(const QString& strHost, quint16 nPort)
{
    VvTrace(QStringLiteral("AMP connect %1:%2").arg(strHost).arg(nPort));
    if (!m_pTransport && !Create()) {
        m_nLastError = ENOTSOCK;
        return FALSE;
    }
    QHostAddress address;
    if (CHostLookup::ParseLiteral(strHost, address)) {
        m_nLastError = StartConnect(address, nPort) ? DWORD(EWOULDBLOCK) : DWORD(ECONNREFUSED);
        return FALSE;
    }
    // The lookup's answer belongs to this connection only: a Close or a newer
    // connect cancels it.
    const quint64 nEpoch = m_nEpoch;
    m_pLookup->Start(strHost, [this, nEpoch, strHost, nPort](const QHostAddress& found, const QString& strError) {
        if (nEpoch != m_nEpoch)
            return;
        if (found.isNull()) {
            VvTrace(QStringLiteral("AMP lookup of %1 failed: %2").arg(strHost, strError));
            FailConnect(EAmpFailure::CannotConnect, 0, strError);
            return;
        }
        VvTrace(QStringLiteral("AMP %1 is %2").arg(strHost, found.toString()));
        StartConnect(found, nPort);
    });
    m_nLastError = EWOULDBLOCK;
    return FALSE;
}

bool CAmpSocket::StartConnect(const QHostAddress& address, quint16 nPort)
{
    DWORD nError = 0;
    if (m_pTransport->Connect(address, nPort, nError))
        return true;
    // A CA file that cannot be read, a host that cannot be checked: named
    // like a refused certificate, never just "cannot connect".
    const QString strWhy = m_pTransport->FailureText();
    if (strWhy.isEmpty())
        VvTrace(QStringLiteral("AMP connect to %1 could not be started: %2").arg(address.toString(), SystemErrorText(nError)));
    else
        VvTrace(QStringLiteral("AMP TLS certificate refused: %1").arg(strWhy));
    if (strWhy.isEmpty())
        FailConnect(EAmpFailure::CannotConnect, nError, QString());
    else
        FailConnect(m_pTransport->IsVerificationFailure() ? EAmpFailure::CertificateRefused : EAmpFailure::TlsFailed, EINVAL, strWhy);
    return false;
}

void CAmpSocket::FailConnect(EAmpFailure failure, DWORD nSystemError, const QString& strDetail)
{
    Close();
    if (!TellOwner([&] { m_pSink->OnConnectFailed(failure, nSystemError, strDetail); }))
        return; // a new connection was started meanwhile
    VvTrace(QStringLiteral("AMP session closed (connect failed)"));
    TellOwner([this] { m_pSink->OnConnectionLost(); });
}

void CAmpSocket::SetCredentials(const QString& strPsn, const QString& strScrambledPassword)
{
    m_strPsn = strPsn;
    m_strPassword = strScrambledPassword;
}

bool CAmpSocket::IsConnected() const
{
    return m_pTransport && m_pTransport->IsConnected();
}

qintptr CAmpSocket::GetSocketHandle() const
{
    return m_pTransport ? m_pTransport->Handle() : -1;
}

void CAmpSocket::SetState(LONG nState)
{
    m_nState = nState;
    m_reader.SetState(nState);
    m_bPacketDue = nState == AMP_STATE_LOGIN || nState == AMP_STATE_LOGOUT || nState == AMP_STATE_ACK;
    SendDuePacket();
    UpdateWatches();
}

void CAmpSocket::Close()
{
    if (m_pTransport) {
        m_pTransport->Close();
        delete m_pTransport;
        m_pTransport = nullptr;
    }
    m_pLookup->Cancel();
    ++m_nEpoch;
    m_strPassword.fill(QLatin1Char('\0'));
    m_strPassword.clear();
    m_nState = AMP_STATE_NONE;
    m_reader.SetState(AMP_STATE_NONE);
    m_reader.Reset();
    m_bodyTimer.stop();
    m_bBodyUsed = false;
    m_nLargestBody = 0;
    m_bPacketDue = false;
    m_bReadHeld = false;
    m_nLowWater = 0;
    m_out.clear();
}

template <class F>
bool CAmpSocket::TellOwner(F&& fn)
{
    const quint64 nEpoch = m_nEpoch;
    const bool bOuter = std::exchange(m_bTellingOwner, true);
    fn();
    m_bTellingOwner = bOuter;
    // Readiness held back during the call (an event loop ran inside it) is
    // watched again, on this connection or the one the owner started.
    if (!bOuter && std::exchange(m_bReadHeld, false))
        UpdateWatches();
    return nEpoch == m_nEpoch;
}

void CAmpSocket::UpdateWatches()
{
    if (!IsConnected())
        return;
    // Readiness is level-triggered: what is not handled now is reported again.
    DWORD nWanted = 0;
    m_reader.NextBuffer(nWanted);
    m_pTransport->WatchRead(!m_bReadHeld && nWanted > 0);
    m_pTransport->WatchWrite(!m_out.isEmpty());
}

void CAmpSocket::LoseConnection(const QString& strWhy)
{
    Close();
    VvTrace(QStringLiteral("AMP session closed (%1)").arg(strWhy));
    TellOwner([this] { m_pSink->OnConnectionLost(); });
}

void CAmpSocket::OnTransportConnected(int nError)
{
    if (nError != 0) {
        const QString strTlsFailure = m_pTransport ? m_pTransport->FailureText() : QString();
        const bool bRefused = m_pTransport && m_pTransport->IsVerificationFailure();
        VvTrace(strTlsFailure.isEmpty()
                    ? QStringLiteral("AMP connect failed: %1").arg(SystemErrorText(static_cast<DWORD>(nError)))
                    : QStringLiteral("AMP TLS %1: %2").arg(bRefused ? QStringLiteral("certificate refused") : QStringLiteral("handshake failed"), strTlsFailure));
        const EAmpFailure failure = bRefused ? EAmpFailure::CertificateRefused
            : strTlsFailure.isEmpty()        ? EAmpFailure::ConnectFailed
                                             : EAmpFailure::TlsFailed;
        FailConnect(failure, static_cast<DWORD>(nError), strTlsFailure);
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
    if (const DWORD nKeepAliveError = SetTcpKeepAlive(GetSocketHandle(), keepAlive))
        VvTrace(QStringLiteral("AMP keepalive not set: %1").arg(SystemErrorText(nKeepAliveError)));
    SetState(AMP_STATE_LOGIN);
}

void CAmpSocket::SendDuePacket()
{
    if (!m_bPacketDue || !IsConnected())
        return;
    m_bPacketDue = false;
    switch (m_nState) {
    case AMP_STATE_LOGIN: {
        const QByteArray login = BuildAmpLogin(ToAnsi(m_strPsn), ToAnsi(m_strPassword));
        VvTrace(QStringLiteral("AMP login sent for PSN %1").arg(m_strPsn));
        SendPacket(reinterpret_cast<const BYTE*>(login.constData()), login.size());
        break;
    }
    case AMP_STATE_LOGOUT: {
        const QByteArray logout = BuildAmpLogout(m_nSessionId);
        VvTrace(QStringLiteral("AMP logout sent"));
        SendPacket(reinterpret_cast<const BYTE*>(logout.constData()), logout.size());
        break;
    }
    case AMP_STATE_ACK: {
        // The same eight bytes every time.
        static const QByteArray s_ack = BuildAmpAck();
        if (m_bTrace)
            VvTrace(QStringLiteral("AMP acknowledgement sent"));
        m_nState = AMP_STATE_RECEIVE;
        m_reader.SetState(AMP_STATE_RECEIVE);
        SendPacket(reinterpret_cast<const BYTE*>(s_ack.constData()), s_ack.size());
        break;
    }
    default:
        return;
    }
}

void CAmpSocket::SendPacket(const BYTE* p, qsizetype nSize)
{
    if (m_out.isEmpty()) {
        DWORD nError = 0;
        const qint64 nSent = m_pTransport->Send(p, nSize, nError);
        // A broken connection shows on the reading side.
        if (nSent < 0 && nError != EWOULDBLOCK)
            return;
        if (nSent == nSize)
            return;
        if (nSent > 0) {
            p += nSent;
            nSize -= static_cast<qsizetype>(nSent);
        }
    }
    // Behind what waits already, or the part a full buffer did not take.
    m_out.append(reinterpret_cast<const char*>(p), nSize);
    FlushOutput();
}

void CAmpSocket::FlushOutput()
{
    while (!m_out.isEmpty() && IsConnected()) {
        DWORD nError = 0;
        const qint64 nSent = m_pTransport->Send(reinterpret_cast<const BYTE*>(m_out.constData()), m_out.size(), nError);
        if (nSent < 0) {
            // A broken connection shows on the reading side; a full buffer
            // waits for the transport to take more.
            if (nError != EWOULDBLOCK)
                m_out.clear();
            break;
        }
        m_out.remove(0, static_cast<qsizetype>(nSent));
    }
    UpdateWatches();
}

void CAmpSocket::OnTransportWritable()
{
    FlushOutput();
}

void CAmpSocket::OnTransportReadable()
{
    // Only an event loop run inside the owner's call gets here during one:
    // the watch goes off until the call has returned (readiness is level-
    // triggered, so what is there is reported again then). Switching it off
    // around every call instead would cost each push two changes of the
    // event loop's descriptor set.
    if (m_bTellingOwner) {
        m_bReadHeld = true;
        UpdateWatches();
        return;
    }
    ReadAvailable();
}

void CAmpSocket::ReadAvailable()
{
    for (int nMessages = 0; nMessages < c_nMessagesPerRead && IsConnected();) {
        DWORD nWanted = 0;
        BYTE* pTarget = m_reader.NextBuffer(nWanted);
        if (nWanted == 0)
            break; // nothing expected until the acknowledgement has gone out
        DWORD nError = 0;
        const qint64 nRead = m_pTransport->Receive(pTarget, nWanted, nError);
        if (nRead < 0 && nError == EWOULDBLOCK)
            break;
        if (nRead <= 0) {
            // The peer closed (or the connection broke) in the middle of reading.
            LoseConnection(nRead == 0 ? QStringLiteral("by the server") : SystemErrorText(nError));
            return;
        }
        const SAmpFrameEvent event = m_reader.Commit(static_cast<DWORD>(nRead));
        if (event.kind == SAmpFrameEvent::EKind::None) {
            // A short read took all there was: wait for the descriptor
            // rather than make a read that finds nothing, and for a large
            // body, until all of it is there.
            if (nRead < qint64(nWanted) && !m_pTransport->HasPending()) {
                const qint64 nToCome = qint64(nWanted) - nRead;
                SetLowWater(m_reader.InBody() && nToCome >= c_nWaitForWholeBody ? nToCome : 0);
                break;
            }
            continue;
        }
        SetLowWater(0);
        ++nMessages;
        if (!Dispatch(event))
            return;
        // The next push comes after this one's acknowledgement: rather than
        // a read that finds nothing yet, wait for the descriptor. What the
        // transport holds already is read on.
        if (event.kind == SAmpFrameEvent::EKind::Push && !m_pTransport->HasPending())
            break;
    }
    UpdateWatches();
}

bool CAmpSocket::Dispatch(const SAmpFrameEvent& event)
{
    switch (event.kind) {
    case SAmpFrameEvent::EKind::LoginReply:
        if (event.login.nResult == 0)
            m_nSessionId = event.login.nSessionId;
        VvTrace(QStringLiteral("AMP login result %1").arg(event.login.nResult));
        return TellOwner([&] { m_pSink->OnLoginReply(event.login.nResult, event.login.fLatitude, event.login.fLongitude); });
    case SAmpFrameEvent::EKind::LogoutReply:
        VvTrace(QStringLiteral("AMP logout result %1").arg(event.nLogoutResult));
        return TellOwner([&] { m_pSink->OnLogoutReply(event.nLogoutResult); });
    case SAmpFrameEvent::EKind::ProtocolError:
        LoseConnection(event.strError);
        return false;
    case SAmpFrameEvent::EKind::Push: {
        if (m_nState != AMP_STATE_RECEIVE) {
            // A logout was asked for while this push was arriving: it is not
            // acknowledged, so the server still has it for the next session.
            if (m_bTrace)
                VvTrace(QStringLiteral("AMP push \"%1\" length %2 dropped: logging out")
                            .arg(FromAnsi(event.pszTitle))
                            .arg(event.nBodyLength));
            KeepBody(event.nBodyLength);
            return true;
        }
        if (m_bTrace)
            VvTrace(QStringLiteral("AMP push \"%1\" length %2").arg(FromAnsi(event.pszTitle)).arg(event.nBodyLength));
        // The owner acknowledges the push (SetState(AMP_STATE_ACK)) once it
        // has kept it, after this call; the acknowledgement goes right after it.
        const bool bAlive = TellOwner([&] { m_pSink->OnPushReceived(event.pszTitle, event.pBody, event.nBodyLength); });
        if (bAlive)
            KeepBody(event.nBodyLength);
        return bAlive;
    }
    case SAmpFrameEvent::EKind::None:
        break;
    }
    return true;
}

void CAmpSocket::SetLowWater(qint64 nBytes)
{
    if (nBytes == m_nLowWater || !m_pTransport)
        return;
    m_nLowWater = nBytes;
    m_pTransport->SetReadLowWater(nBytes);
}

void CAmpSocket::KeepBody(DWORD nLength)
{
    m_bBodyUsed = true;
    m_nLargestBody = std::max(m_nLargestBody, nLength);
    // Started once per while, not per push.
    if (!m_bodyTimer.isActive() && m_reader.BodyCapacity() > 0)
        m_bodyTimer.start();
}

void CAmpSocket::OnBodyTimer()
{
    // Unused all the while, or a large buffer the while's pushes needed less
    // than half of: the next push gets one of its own size.
    const size_t nCapacity = m_reader.BodyCapacity();
    if (!m_bBodyUsed || (nCapacity >= CAmpBodyBuffer::c_nMapBytes && nCapacity / 2 > m_nLargestBody))
        m_reader.ReleaseBody();
    m_bBodyUsed = false;
    m_nLargestBody = 0;
    // Looked at again while anything is held (a body may be under way); once
    // nothing is, the timer stays off until a push needs a buffer.
    if (m_reader.BodyCapacity() > 0)
        m_bodyTimer.start();
}
