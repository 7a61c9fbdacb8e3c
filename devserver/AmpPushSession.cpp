/*
 * Runs one AMP connection. Incoming bytes collect in a buffer and are cut into fixed-size packets
 * by their leading type word. Logins, logouts and acknowledgements go to the server, and pushes
 * are sent one at a time until acknowledged. All output passes through a queue of chunks (pieces,
 * pauses, a close marker) drained by Pump, so the server's hooks can split and delay it. Gone runs
 * once and schedules the deletion.
 */
#include "AmpPushSession.h"

#include "AmpPushServer.h"
#include "AnsiCodec.h"

#include <QTcpSocket>
#include <QTimer>

CAmpPushSession::CAmpPushSession(CAmpPushServer* pServer, QTcpSocket* pSocket)
    : QObject(pServer)
    , m_pServer(pServer)
    , m_pSocket(pSocket)
{
    // Reparented, the socket is deleted with the session, which is itself a child of the server.
    m_pSocket->setParent(this);
    // Segments must leave one by one, so no coalescing.
    m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_pSocket, &QTcpSocket::readyRead, this, &CAmpPushSession::OnReadyRead);
    connect(m_pSocket, &QTcpSocket::disconnected, this, &CAmpPushSession::Gone);
    // Bytes that arrived before the connect would raise no further readyRead, so they are read on
    // the next turn of the loop.
    if (m_pSocket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &CAmpPushSession::OnReadyRead);
    // A connection that ended while it waited to be taken reports nothing more.
    if (m_pSocket->state() != QAbstractSocket::ConnectedState)
        QTimer::singleShot(0, this, &CAmpPushSession::Gone);
}

CAmpPushSession::~CAmpPushSession()
{
    // The socket, a child, reports its end while it goes: not to us any more.
    m_pSocket->disconnect(this);
}

void CAmpPushSession::Gone()
{
    // The disconnected signal, an abort and an unknown packet can each reach here, but the server
    // is told only once.
    if (m_bGone)
        return;
    m_bGone = true;
    m_bLoggedIn = false;
    m_pServer->Log(QStringLiteral("connection of PSN %1 ended").arg(m_strPsn));
    m_pServer->OnSessionGone(this);
    deleteLater();
}

void CAmpPushSession::OnReadyRead()
{
    if (m_bGone)
        return;
    m_in += m_pSocket->readAll();
    // Once a close is queued, the rest of the input is left unparsed. Four bytes are needed to
    // read the type.
    while (!m_bClosing && m_in.size() >= 4) {
        const BYTE* p = reinterpret_cast<const BYTE*>(m_in.constData());
        const DWORD nType = AmpGetDword(p);
        qsizetype nSize = 0;
        if (nType == AMP_LOGIN)
            nSize = AMP_LOGIN_SIZE;
        else if (nType == AMP_LOGOUT)
            nSize = AMP_LOGOUT_SIZE;
        else if (nType == AMP_PUSH_ACK)
            nSize = AMP_ACK_SIZE;
        // A packet of unknown size leaves no way to find the next one, so the stream is dropped.
        if (nSize == 0) {
            m_pServer->Log(QStringLiteral("unknown packet type %1: connection closed").arg(nType));
            m_pSocket->abort();
            Gone();
            return;
        }
        if (m_in.size() < nSize)
            break;
        HandlePacket(nType, p);
        // This is removed only after handling, since p points into m_in.
        m_in.remove(0, nSize);
    }
}

void CAmpPushSession::HandlePacket(DWORD nType, const BYTE* p)
{
    switch (nType) {
    case AMP_LOGIN: {
        const SAmpLogin login = ParseAmpLogin(p);
        const SAmpLoginReply reply = m_pServer->CheckLogin(login);
        Queue(BuildAmpLoginReply(reply), true);
        // m_bAwaitingAck is cleared before OnLoggedIn, whose DeliverNext sends nothing while an
        // acknowledgement is awaited.
        if (reply.nResult == 0) {
            m_bLoggedIn = true;
            m_strPsn = FromAnsi(login.psn);
            m_nSessionId = reply.nSessionId;
            m_bAwaitingAck = false;
            m_pServer->OnLoggedIn(this, m_strPsn);
        }
        break;
    }
    case AMP_LOGOUT: {
        const DWORD nSessionId = AmpGetDword(p + 4);
        if (!m_bLoggedIn || nSessionId != m_nSessionId) {
            m_pServer->Log(QStringLiteral("logout with a wrong session identifier: result 4"));
            Queue(BuildAmpLogoutReply(4), true);
            break;
        }
        m_pServer->Log(QStringLiteral("logout of PSN %1").arg(m_strPsn));
        m_bLoggedIn = false;
        m_pServer->OnSessionGone(this);
        Queue(BuildAmpLogoutReply(0), true);
        QueueClose();
        break;
    }
    case AMP_PUSH_ACK:
        // The id passed on is the awaited one, not the packet's. An acknowledgement with nothing
        // outstanding is ignored.
        if (m_bAwaitingAck) {
            m_bAwaitingAck = false;
            m_pServer->OnAcknowledged(this, m_nAwaitedPushId);
        }
        break;
    default:
        break;
    }
}

void CAmpPushSession::SendPush(const SDevPush& push)
{
    m_bAwaitingAck = true;
    m_nAwaitedPushId = push.nId;
    const DWORD nLength = static_cast<DWORD>(push.content.size());
    const QByteArray header = BuildAmpPushHeader(0, nLength, push.nId, push.title);
    if (m_pServer->Hooks().bCloseMidBody) {
        // With a 1000-byte body this sends the header and 500 bytes, then closes.
        Queue(header + push.content.left(nLength / 2), false);
        QueueClose();
        return;
    }
    Queue(header + push.content, false);
}

void CAmpPushSession::CloseAfterSending()
{
    // No longer logged in, the session gets no further push from DeliverNext, yet what is queued
    // still leaves before the close.
    m_bLoggedIn = false;
    QueueClose();
}

void CAmpPushSession::Abort()
{
    // Unlike QueueClose, this drops unsent output at once.
    m_pSocket->abort();
    Gone();
}

void CAmpPushSession::Queue(const QByteArray& bytes, bool bReply)
{
    const SAmpServerHooks& hooks = m_pServer->Hooks();
    const int nDelay = bReply ? hooks.nDelayMs : 0;
    // Ten bytes with nSegment 4 become pieces of 4, 4 and 2. The first waits nDelay if that is
    // set, and every other piece waits 1 ms.
    if (hooks.nSegment > 0) {
        for (qsizetype i = 0; i < bytes.size(); i += hooks.nSegment)
            m_out.push_back({bytes.mid(i, hooks.nSegment), i == 0 && nDelay > 0 ? nDelay : 1, false});
    } else {
        m_out.push_back({bytes, nDelay, false});
    }
    Pump();
}

void CAmpPushSession::QueueClose()
{
    m_bClosing = true;
    m_out.push_back({QByteArray(), 0, true});
    Pump();
}

void CAmpPushSession::Pump()
{
    // While a timer is pending, m_bPumping makes later calls only append.
    while (!m_bPumping && !m_out.empty() && !m_bGone) {
        SChunk& chunk = m_out.front();
        if (chunk.nDelayMs > 0) {
            // A pause before this piece, so that it leaves as a segment of its own.
            m_bPumping = true;
            QTimer::singleShot(chunk.nDelayMs, this, [this] {
                m_bPumping = false;
                // The front is still the delayed chunk, since only this function pops, so clearing
                // its delay lets it be written now.
                if (!m_out.empty())
                    m_out.front().nDelayMs = 0;
                Pump();
            });
            return;
        }
        if (chunk.bClose) {
            m_out.clear();
            // disconnectFromHost lets written bytes drain first, and the resulting disconnected
            // signal then calls Gone.
            m_pSocket->disconnectFromHost();
            return;
        }
        m_pSocket->write(chunk.bytes);
        // The flush hands each piece to the socket now, so pieces do not merge in Qt's buffer.
        m_pSocket->flush();
        m_out.pop_front();
    }
}
