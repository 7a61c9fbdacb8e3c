#include "AmpTcpTransport.h"

#include <QEvent>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Readiness straight from the notifier's event to the transport: the base
// class would emit two signals for each.
class CReadinessNotifier : public QSocketNotifier {
public:
    CReadinessNotifier(int fd, Type type, QObject* pParent, std::function<void()> fnReady)
        : QSocketNotifier(fd, type, pParent)
        , m_fnReady(std::move(fnReady))
    {
    }

protected:
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() != QEvent::SockAct)
            return QSocketNotifier::event(pEvent);
        // May delete this notifier: nothing of it is touched afterwards.
        m_fnReady();
        return true;
    }

private:
    std::function<void()> m_fnReady;
};
} // namespace

CAmpTcpTransport::CAmpTcpTransport(CAmpTransportSink* pSink)
    : m_pSink(pSink)
{
}

CAmpTcpTransport::~CAmpTcpTransport()
{
    Close();
}

BOOL CAmpTcpTransport::Connect(const QHostAddress& address, quint16 nPort, DWORD& nError)
{
    Close();
    sockaddr_storage storage {};
    socklen_t nLength = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* p6 = reinterpret_cast<sockaddr_in6*>(&storage);
        p6->sin6_family = AF_INET6;
        p6->sin6_port = htons(nPort);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&p6->sin6_addr, &bytes, sizeof bytes);
        nLength = sizeof *p6;
    } else {
        auto* p4 = reinterpret_cast<sockaddr_in*>(&storage);
        p4->sin_family = AF_INET;
        p4->sin_port = htons(nPort);
        p4->sin_addr.s_addr = htonl(address.toIPv4Address());
        nLength = sizeof *p4;
    }
    m_fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        nError = DWORD(errno);
        return FALSE;
    }
    // The agent's packets are small and each is waited for: no coalescing.
    const int nOne = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&storage), nLength) != 0 && errno != EINPROGRESS) {
        nError = DWORD(errno);
        ::close(m_fd);
        m_fd = -1;
        return FALSE;
    }
    m_pRead = new CReadinessNotifier(m_fd, QSocketNotifier::Read, this, [this] { m_pSink->OnTransportReadable(); });
    m_pRead->setEnabled(false);
    // Even a connect done at once (loopback) is reported from the event loop.
    m_pWrite = new CReadinessNotifier(m_fd, QSocketNotifier::Write, this, [this] { OnWritable(); });
    return TRUE;
}

void CAmpTcpTransport::OnWritable()
{
    if (m_bConnected) {
        m_pSink->OnTransportWritable();
        return;
    }
    m_pWrite->setEnabled(false);
    int nError = 0;
    socklen_t nLength = sizeof nError;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &nError, &nLength) != 0)
        nError = errno;
    m_bConnected = nError == 0;
    m_pSink->OnTransportConnected(nError);
}

void CAmpTcpTransport::Close()
{
    // Gone before the descriptor can be reused by another socket. A notifier
    // may be deleted in its own signal: it checks for that itself.
    delete m_pRead;
    delete m_pWrite;
    m_pRead = m_pWrite = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_bConnected = false;
    m_bWatchRead = false;
    m_nAheadPos = m_nAheadEnd = 0;
}

qint64 CAmpTcpTransport::Receive(BYTE* p, qint64 nSize, DWORD& nError)
{
    qint64 nGiven = 0;
    if (HasPending()) {
        nGiven = std::min(nSize, m_nAheadEnd - m_nAheadPos);
        std::memcpy(p, m_abAhead + m_nAheadPos, size_t(nGiven));
        m_nAheadPos += nGiven;
        // A large rest (a body) follows from the descriptor in the same call.
        if (HasPending() || nSize - nGiven < c_nReadAhead)
            return nGiven;
        p += nGiven;
        nSize -= nGiven;
    }
    if (nSize >= c_nReadAhead) {
        const qint64 n = Recv(p, nSize, nError);
        // A close or an error shows again at the next call.
        return nGiven > 0 && n <= 0 ? nGiven : n < 0 ? n : nGiven + n;
    }
    const qint64 n = Recv(m_abAhead, c_nReadAhead, nError);
    if (n <= 0)
        return n;
    const qint64 nTake = std::min(n, nSize);
    std::memcpy(p, m_abAhead, size_t(nTake));
    m_nAheadPos = nTake;
    m_nAheadEnd = n;
    return nTake;
}

qint64 CAmpTcpTransport::Recv(BYTE* p, qint64 nSize, DWORD& nError)
{
    for (;;) {
        const ssize_t n = ::recv(m_fd, p, static_cast<size_t>(nSize), 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        nError = errno == EAGAIN ? DWORD(EWOULDBLOCK) : DWORD(errno);
        return -1;
    }
}

qint64 CAmpTcpTransport::Send(const BYTE* p, qint64 nSize, DWORD& nError)
{
    for (;;) {
        const ssize_t n = ::send(m_fd, p, static_cast<size_t>(nSize), MSG_NOSIGNAL);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        nError = errno == EAGAIN ? DWORD(EWOULDBLOCK) : DWORD(errno);
        return -1;
    }
}

void CAmpTcpTransport::SetReadLowWater(qint64 nBytes)
{
    // The kernel caps it (and makes room for it in the receive buffer).
    const int n = nBytes > 1 ? int(std::min<qint64>(nBytes, INT_MAX)) : 1;
    if (m_fd >= 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVLOWAT, &n, sizeof n);
}

void CAmpTcpTransport::WatchRead(bool bWatch)
{
    m_bWatchRead = bWatch;
    if (m_pRead && m_bConnected) {
        m_pRead->setEnabled(bWatch);
        if (bWatch)
            ReportAhead();
    }
}

void CAmpTcpTransport::ReportAhead()
{
    if (m_bAheadReported || !HasPending())
        return;
    m_bAheadReported = true;
    QMetaObject::invokeMethod(this, [this] {
        m_bAheadReported = false;
        if (m_bConnected && m_bWatchRead && HasPending())
            m_pSink->OnTransportReadable();
    }, Qt::QueuedConnection);
}

void CAmpTcpTransport::WatchWrite(bool bWatch)
{
    if (m_pWrite && m_bConnected)
        m_pWrite->setEnabled(bWatch);
}
