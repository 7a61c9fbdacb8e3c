/*
 * Connects a scripted in-memory peer to the transport the AMP socket drives. The transport that
 * last connected successfully becomes the peer's m_pCurrent, and the peer's Send, Close and
 * queries act only on it. Peer bytes queue in m_inbound for Receive, and agent bytes land in the
 * peer's m_received. The connect result and every readiness report arrive through queued calls on
 * the Qt event loop. Each side clears the other's pointer when it goes away or closes.
 */
#include "LoopbackTransport.h"

#include <QMetaObject>
#include <cerrno>
#include <cstring>

CLoopbackPeer::~CLoopbackPeer()
{
    // The transport may outlive the peer; after this its Send fails with EPIPE and its Close
    // leaves the peer alone.
    if (m_pCurrent)
        m_pCurrent->m_pPeer = nullptr;
}

AmpTransportFactory CLoopbackPeer::Factory()
{
    return [this](CAmpTransportSink* pSink) { return std::make_unique<CLoopbackTransport>(pSink, this); };
}

bool CLoopbackPeer::Send(const QByteArray& bytes)
{
    if (!IsConnected())
        return false;
    // Only queued here, so several sends before the event loop runs give one readable report.
    m_pCurrent->m_inbound += bytes;
    m_pCurrent->Schedule();
    return true;
}

void CLoopbackPeer::Close()
{
    if (!IsConnected())
        return;
    // Marks end of stream without unlinking: Receive returns 0 once m_inbound is drained, and
    // IsReadable stays true.
    m_pCurrent->m_bPeerClosed = true;
    m_pCurrent->Schedule();
}

bool CLoopbackPeer::IsConnected() const
{
    return m_pCurrent && m_pCurrent->m_bConnected && !m_pCurrent->m_bPeerClosed;
}

qsizetype CLoopbackPeer::Unread() const
{
    return m_pCurrent ? m_pCurrent->m_inbound.size() : 0;
}

qint64 CLoopbackPeer::LowWater() const
{
    return m_pCurrent ? m_pCurrent->m_nLowWater : 1;
}

CLoopbackTransport::CLoopbackTransport(CAmpTransportSink* pSink, CLoopbackPeer* pPeer)
    : m_pSink(pSink)
    , m_pPeer(pPeer)
{
}

CLoopbackTransport::~CLoopbackTransport()
{
    CLoopbackTransport::Close();
}

BOOL CLoopbackTransport::Connect(const QHostAddress&, quint16, DWORD& nError)
{
    nError = 0;
    if (!m_pPeer)
        return FALSE;
    ++m_pPeer->m_nConnections;
    const int nResult = m_pPeer->m_nConnectError;
    if (nResult == 0) {
        // A successful connect takes over: the previous transport loses its peer, and m_received
        // restarts empty.
        if (m_pPeer->m_pCurrent)
            m_pPeer->m_pCurrent->m_pPeer = nullptr;
        m_pPeer->m_pCurrent = this;
        m_pPeer->m_received.clear();
    }
    // The connect ends later, as a real one does.
    QMetaObject::invokeMethod(this, [this, nResult] {
        // Set only here, so until the queued call runs, Send fails with EPIPE, ReportDue reports
        // nothing and the peer's IsConnected is false.
        m_bConnected = nResult == 0;
        m_pSink->OnTransportConnected(nResult);
    }, Qt::QueuedConnection);
    return TRUE;
}

void CLoopbackTransport::Close()
{
    // Clearing m_bConnected makes a pending ReportDue return at once; the peer keeps a newer
    // current transport, because only this one is unlinked.
    m_bConnected = false;
    m_bWatchRead = false;
    m_bWatchWrite = false;
    if (m_pPeer && m_pPeer->m_pCurrent == this)
        m_pPeer->m_pCurrent = nullptr;
    m_pPeer = nullptr;
}

qint64 CLoopbackTransport::Receive(BYTE* p, qint64 nSize, DWORD& nError)
{
    // On an empty buffer, 0 means the peer closed; otherwise -1 with EWOULDBLOCK, as a
    // non-blocking socket reports.
    if (m_inbound.isEmpty()) {
        if (m_bPeerClosed)
            return 0;
        nError = EWOULDBLOCK;
        return -1;
    }
    const qint64 n = std::min<qint64>(nSize, m_inbound.size());
    std::memcpy(p, m_inbound.constData(), static_cast<size_t>(n));
    m_inbound.remove(0, static_cast<qsizetype>(n));
    return n;
}

qint64 CLoopbackTransport::Send(const BYTE* p, qint64 nSize, DWORD& nError)
{
    if (!m_bConnected || m_bPeerClosed || !m_pPeer) {
        nError = EPIPE;
        return -1;
    }
    m_pPeer->m_received.append(reinterpret_cast<const char*>(p), static_cast<qsizetype>(nSize));
    return nSize;
}

void CLoopbackTransport::WatchRead(bool bWatch)
{
    m_bWatchRead = bWatch;
    Schedule();
}

void CLoopbackTransport::WatchWrite(bool bWatch)
{
    m_bWatchWrite = bWatch;
    Schedule();
}

void CLoopbackTransport::Schedule()
{
    if (m_bScheduled)
        return;
    m_bScheduled = true;
    QMetaObject::invokeMethod(this, &CLoopbackTransport::ReportDue, Qt::QueuedConnection);
}

void CLoopbackTransport::ReportDue()
{
    // Cleared first, so a Schedule from inside the sink callbacks queues the next pass.
    m_bScheduled = false;
    if (!m_bConnected)
        return;
    // Level-triggered: whatever is still due after the report is reported
    // again. The socket may close and delete us during a report.
    const QPointer<CLoopbackTransport> pThis(this);
    if (m_bWatchWrite) {
        m_pSink->OnTransportWritable();
        // The sink may close this transport or delete it (pThis null); either way the pass stops.
        if (!pThis || !m_bConnected)
            return;
    }
    if (m_bWatchRead && IsReadable()) {
        m_pSink->OnTransportReadable();
        if (!pThis)
            return;
    }
    // Re-queues while enough data is unread or writing is watched, so a sink that reads only part
    // is told again.
    if (m_bConnected && ((m_bWatchRead && IsReadable()) || m_bWatchWrite))
        Schedule();
}
