#pragma once
// An in-memory transport under the AMP socket and the scripted peer at its
// other end: no descriptor, no TCP, and every readiness report comes from
// the event loop as soon as it is due, so tests wait for conditions only.
#include "AmpTransport.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

class CLoopbackTransport;

class CLoopbackPeer {
public:
    ~CLoopbackPeer();
    // Makes the agent's transports; each connect reaches this peer.
    AmpTransportFactory Factory();

    // What the next connect ends with: 0 (accepted) or an errno code.
    int m_nConnectError = 0;
    int m_nConnections = 0;
    // Everything the agent sent on the current connection, not yet taken.
    QByteArray m_received;

    // Bytes to the agent on the current connection; false without one.
    bool Send(const QByteArray& bytes);
    // The peer closes the current connection: the agent reads its end.
    void Close();
    // The agent's transport is open (connected and not closed by it).
    bool IsConnected() const;
    // Sent to the agent and not yet read by it.
    qsizetype Unread() const;
    // What the agent's transport waits for before it reports readable (1: any byte).
    qint64 LowWater() const;

private:
    friend class CLoopbackTransport;
    CLoopbackTransport* m_pCurrent = nullptr;
};

class CLoopbackTransport : public QObject, public CAmpTransport {
public:
    CLoopbackTransport(CAmpTransportSink* pSink, CLoopbackPeer* pPeer);
    ~CLoopbackTransport() override;

    BOOL Connect(const QHostAddress& address, quint16 nPort, DWORD& nError) override;
    void Close() override;
    bool IsConnected() const override { return m_bConnected; }
    qintptr Handle() const override { return -1; }
    qint64 Receive(BYTE* p, qint64 nSize, DWORD& nError) override;
    qint64 Send(const BYTE* p, qint64 nSize, DWORD& nError) override;
    // Honoured as the kernel does: readable once that much is there.
    void SetReadLowWater(qint64 nBytes) override { m_nLowWater = nBytes > 1 ? nBytes : 1; }
    void WatchRead(bool bWatch) override;
    void WatchWrite(bool bWatch) override;

private:
    bool IsReadable() const { return m_inbound.size() >= m_nLowWater || m_bPeerClosed; }
    friend class CLoopbackPeer;
    // Reports what is due from the event loop, as a poll() would.
    void Schedule();
    void ReportDue();

    CAmpTransportSink* m_pSink;
    CLoopbackPeer* m_pPeer;
    bool m_bConnected = false;
    bool m_bPeerClosed = false;
    bool m_bWatchRead = false;
    bool m_bWatchWrite = false;
    bool m_bScheduled = false;
    QByteArray m_inbound;
    qint64 m_nLowWater = 1;
};
