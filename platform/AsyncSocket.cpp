/*
 * Wraps a QTcpSocket so that its signals become queued notification calls, filtered by the events
 * asked for. The connected and readyRead signals and the move to UnconnectedState set connection
 * flags and post FD_CONNECT, FD_READ or FD_CLOSE through PostNotification. Deliver then checks the
 * generation, the event mask and the flags before calling the matching On* handler. Host names are
 * resolved on a detached thread with a time limit before Qt connects to the address.
 */
#include "AsyncSocket.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Per thread: each thread sees only the codes its own failed calls left.
thread_local DWORD t_nLastError = 0;

int ErrnoFromSocketError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    // A peer's orderly close is no error, so OnClose then gets 0.
    case QAbstractSocket::RemoteHostClosedError: return 0;
    case QAbstractSocket::HostNotFoundError: return EHOSTUNREACH;
    case QAbstractSocket::SocketAccessError: return EACCES;
    case QAbstractSocket::SocketResourceError: return ENOBUFS;
    case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::NetworkError: return ENETUNREACH;
    case QAbstractSocket::AddressInUseError: return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError: return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError: return EOPNOTSUPP;
    // Any other Qt error is reported as a connection abort.
    default: return ECONNABORTED;
    }
}

} // namespace

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket()
{
    // Our own Close, not an override: a subclass is already gone here.
    CAsyncSocket::Close();
}

DWORD CAsyncSocket::GetLastError() { return t_nLastError; }
void CAsyncSocket::SetLastError(DWORD nError) { t_nLastError = nError; }

void CAsyncSocket::OnConnect(int) {}
void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnSend(int) {}
void CAsyncSocket::OnClose(int) {}

bool CAsyncSocket::IsConnected() const
{
    return m_pSocket && m_pSocket->state() == QAbstractSocket::ConnectedState;
}

qintptr CAsyncSocket::GetSocketHandle() const
{
    return m_pSocket ? m_pSocket->socketDescriptor() : -1;
}

void CAsyncSocket::ResetConnectionState()
{
    // Clears every per-connection flag, so a Connect on a reused socket starts with no connect or
    // close reported yet; an m_nCloseDeferredAt of -1 matches no byte count.
    m_lPending = 0;
    m_bConnectDone = false;
    m_bConnectFailed = false;
    m_bConnectDelivered = false;
    m_bPeerClosed = false;
    m_bCloseDelivered = false;
    m_nCloseDeferredAt = -1;
}

BOOL CAsyncSocket::Create(long lEvent)
{
    // Close bumps the generation first, so nothing queued for the socket being replaced reaches
    // the handlers.
    Close();
    m_pSocket = new QTcpSocket;
    connect(m_pSocket, &QTcpSocket::connected, this, &CAsyncSocket::OnSocketConnected);
    connect(m_pSocket, &QTcpSocket::readyRead, this, [this] { PostNotification(FD_READ); });
    // UnconnectedState is reached both when a connect fails and when an established connection
    // ends; OnSocketUnconnected tells the two apart by m_bConnectDone.
    connect(m_pSocket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            OnSocketUnconnected();
    });
    m_lEvents = lEvent;
    return TRUE;
}

void CAsyncSocket::Close()
{
    ++m_nGeneration;
    ResetConnectionState();
    m_lEvents = 0;
    if (!m_pSocket)
        return;
    QTcpSocket* pSocket = std::exchange(m_pSocket, nullptr);
    // The dying socket's signals must no longer reach this object, whose flags now belong to the
    // next connection.
    QObject::disconnect(pSocket, nullptr, this, nullptr);
    // Parent the dying socket to the application so it is released even when
    // no event loop runs after this.
    if (QCoreApplication::instance() && pSocket->thread() == QCoreApplication::instance()->thread())
        pSocket->setParent(QCoreApplication::instance());
    // Only a connected socket with unsent bytes is kept alive; its disconnected signal deletes it
    // once the bytes are out.
    if (pSocket->state() == QAbstractSocket::ConnectedState && pSocket->bytesToWrite() > 0) {
        // Let what was sent drain, as closing a socket does, but never wait forever.
        connect(pSocket, &QTcpSocket::disconnected, pSocket, &QObject::deleteLater);
        pSocket->disconnectFromHost();
        if (pSocket->state() != QAbstractSocket::UnconnectedState) {
            // Bounds the drain at five seconds: a peer that never takes the data gets the socket
            // aborted and freed then.
            QTimer::singleShot(5000, pSocket, [pSocket] {
                pSocket->abort();
                pSocket->deleteLater();
            });
            return;
        }
    }
    pSocket->abort();
    pSocket->deleteLater();
}

BOOL CAsyncSocket::AsyncSelect(long lEvent)
{
    if (!m_pSocket) {
        SetLastError(ENOTSOCK);
        return FALSE;
    }
    m_lEvents = lEvent;
    // Each condition already true is reported again under the new mask, since Deliver drops an
    // event that was not asked for when it ran.
    if ((lEvent & FD_READ) && m_pSocket->bytesAvailable() > 0)
        PostNotification(FD_READ);
    if ((lEvent & FD_WRITE) && IsConnected())
        PostNotification(FD_WRITE);
    if ((lEvent & FD_CLOSE) && m_bPeerClosed && !m_bCloseDelivered)
        PostNotification(FD_CLOSE);
    if ((lEvent & FD_CONNECT) && m_bConnectDone && !m_bConnectDelivered)
        PostNotification(FD_CONNECT);
    return TRUE;
}

DWORD CAsyncSocket::ResolveHost(const QString& strHost, QHostAddress& address, int nTimeoutMs)
{
    QString strLiteral = strHost;
    // Strips the brackets of a URL-style IPv6 literal: "[::1]" becomes "::1", which setAddress
    // accepts with no lookup.
    if (strLiteral.startsWith(QLatin1Char('[')) && strLiteral.endsWith(QLatin1Char(']')))
        strLiteral = strLiteral.mid(1, strLiteral.size() - 2);
    if (address.setAddress(strLiteral))
        return 0;
    // An internationalised name is turned into its ASCII form for getaddrinfo; an empty result
    // means the name cannot be encoded.
    const QByteArray name = QUrl::toAce(strHost);
    if (name.isEmpty())
        return EHOSTUNREACH;

    // getaddrinfo has no time limit of its own; run it aside and stop waiting
    // after nTimeoutMs (the thread then finishes on its own).
    struct SLookup {
        std::mutex mutex;
        std::condition_variable cv;
        bool bDone = false;
        bool bFound = false;
        QHostAddress address;
    };
    // Shared ownership lets the thread write its result after this function has stopped waiting
    // and returned.
    auto pLookup = std::make_shared<SLookup>();
    std::thread([pLookup, name] {
        addrinfo hints {};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_family = AF_UNSPEC;
        addrinfo* pResult = nullptr;
        QHostAddress found;
        bool bFound = false;
        if (getaddrinfo(name.constData(), nullptr, &hints, &pResult) == 0) {
            // Prefer IPv4, the family the push service has always been reached by.
            for (int nPass = 0; nPass < 2 && !bFound; ++nPass) {
                for (addrinfo* p = pResult; p; p = p->ai_next) {
                    // Pass 0 takes only IPv4 addresses; pass 1, run only when none was found,
                    // takes the first IPv4 or IPv6 one. For a list of an IPv6 then an IPv4
                    // address, pass 0 picks the IPv4 one.
                    if (nPass == 0 && p->ai_family != AF_INET)
                        continue;
                    if (p->ai_family != AF_INET && p->ai_family != AF_INET6)
                        continue;
                    found = QHostAddress(p->ai_addr);
                    bFound = true;
                    break;
                }
            }
            freeaddrinfo(pResult);
        }
        std::lock_guard lock(pLookup->mutex);
        pLookup->address = found;
        pLookup->bFound = bFound;
        pLookup->bDone = true;
        pLookup->cv.notify_all();
    }).detach();

    std::unique_lock lock(pLookup->mutex);
    // The predicate guards against spurious wakeups; wait_for returns false only when nTimeoutMs
    // ran out with bDone still unset.
    if (!pLookup->cv.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [&] { return pLookup->bDone; }))
        return ETIMEDOUT;
    if (!pLookup->bFound)
        return EHOSTUNREACH;
    address = pLookup->address;
    return 0;
}

BOOL CAsyncSocket::Connect(const QString& strHost, quint16 nPort)
{
    if (!m_pSocket) {
        SetLastError(ENOTSOCK);
        return FALSE;
    }
    // A connect already under way or established is refused rather than restarted.
    if (m_pSocket->state() != QAbstractSocket::UnconnectedState) {
        SetLastError(EISCONN);
        return FALSE;
    }
    QHostAddress address;
    const DWORD nError = ResolveHost(strHost, address);
    if (nError != 0) {
        SetLastError(nError);
        return FALSE;
    }
    ResetConnectionState();
    m_pSocket->connectToHost(address, nPort);
    // The outcome of the connect is always reported through the FD_CONNECT notification, never by
    // this return.
    SetLastError(EWOULDBLOCK);
    return FALSE;
}

int CAsyncSocket::Receive(void* pBuf, int nBufLen)
{
    if (!m_pSocket) {
        SetLastError(ENOTSOCK);
        return -1;
    }
    const qint64 nAvailable = m_pSocket->bytesAvailable();
    if (nAvailable <= 0) {
        // With nothing buffered, a closed or unconnected socket reads as end of stream (0), as
        // recv does; an open one is only empty for now.
        if (m_bPeerClosed || m_pSocket->state() == QAbstractSocket::UnconnectedState)
            return 0;
        SetLastError(EWOULDBLOCK);
        return -1;
    }
    const qint64 nRead = m_pSocket->read(static_cast<char*>(pBuf), qMin<qint64>(nBufLen, nAvailable));
    if (nRead < 0) {
        SetLastError(ECONNRESET);
        return -1;
    }
    // As with the system's socket notifications: a receive re-enables the read
    // notification, which comes again while data is left.
    if (m_pSocket->bytesAvailable() > 0)
        PostNotification(FD_READ);
    return static_cast<int>(nRead);
}

int CAsyncSocket::Send(const void* pBuf, int nBufLen)
{
    if (!IsConnected()) {
        SetLastError(ENOTCONN);
        return -1;
    }
    const qint64 nWritten = m_pSocket->write(static_cast<const char*>(pBuf), nBufLen);
    if (nWritten < 0) {
        SetLastError(ECONNRESET);
        return -1;
    }
    return static_cast<int>(nWritten);
}

void CAsyncSocket::PostNotification(long lEvent)
{
    if (m_lPending & lEvent)
        return;
    m_lPending |= lEvent;
    const quint64 nGeneration = m_nGeneration;
    QMetaObject::invokeMethod(this, [this, nGeneration, lEvent] { Deliver(nGeneration, lEvent); }, Qt::QueuedConnection);
}

int CAsyncSocket::SocketErrorCode() const
{
    return m_pSocket ? ErrnoFromSocketError(m_pSocket->error()) : ENOTSOCK;
}

void CAsyncSocket::Deliver(quint64 nGeneration, long lEvent)
{
    if (nGeneration != m_nGeneration || !m_pSocket)
        return;
    // The bit is cleared before any handler runs, so a handler can post the same kind again, as
    // Receive does for data left over.
    m_lPending &= ~lEvent;
    if (!(m_lEvents & lEvent))
        return; // not asked for now; AsyncSelect reports it again when it is
    switch (lEvent) {
    case FD_READ:
        // Conditions are checked again on delivery: data read meanwhile, or a connection lost
        // since posting, means no handler call.
        if (m_pSocket->bytesAvailable() > 0)
            OnReceive(0);
        break;
    case FD_WRITE:
        if (IsConnected())
            OnSend(0);
        break;
    case FD_CONNECT:
        if (!m_bConnectDone || m_bConnectDelivered)
            break;
        m_bConnectDelivered = true;
        if (m_bConnectFailed) {
            const int nError = SocketErrorCode();
            // A failed connect with no Qt error recorded still reaches OnConnect with a nonzero
            // code, so the handler never takes it for success.
            OnConnect(nError != 0 ? nError : ECONNREFUSED);
        } else {
            OnConnect(0);
        }
        break;
    case FD_CLOSE: {
        if (!m_bPeerClosed || m_bCloseDelivered)
            break;
        // Data that arrived before the close is offered to the reader first,
        // as long as it keeps taking some.
        const qint64 nAvailable = m_pSocket->bytesAvailable();
        // A close is held back while the reader keeps taking data: with 100 bytes left it posts
        // FD_READ then FD_CLOSE again and notes 100; if the reader takes 40, the 60 left differ
        // and it defers again, but if 100 are still there the close is delivered.
        if ((m_lEvents & FD_READ) && nAvailable > 0 && nAvailable != m_nCloseDeferredAt) {
            m_nCloseDeferredAt = nAvailable;
            PostNotification(FD_READ);
            PostNotification(FD_CLOSE);
            break;
        }
        m_bCloseDelivered = true;
        OnClose(SocketErrorCode());
        break;
    }
    default:
        break;
    }
}

void CAsyncSocket::OnSocketConnected()
{
    m_bConnectDone = true;
    m_bConnectFailed = false;
    // FD_WRITE is posted too, so the handler learns at once that it may send.
    PostNotification(FD_CONNECT);
    if (m_lEvents & FD_WRITE)
        PostNotification(FD_WRITE);
}

void CAsyncSocket::OnSocketUnconnected()
{
    // Unconnected before any connect finished: the connect failed, and this is the only
    // notification for it.
    if (!m_bConnectDone) {
        m_bConnectDone = true;
        m_bConnectFailed = true;
        PostNotification(FD_CONNECT);
        return;
    }
    // A failed connect or a close already noted yields no second FD_CLOSE.
    if (m_bConnectFailed || m_bPeerClosed)
        return;
    m_bPeerClosed = true;
    PostNotification(FD_CLOSE);
}
