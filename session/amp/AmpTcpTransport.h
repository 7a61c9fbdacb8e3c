#pragma once
// Plain TCP on the descriptor itself: non-blocking connect, recv and send,
// readiness from QSocketNotifier. A small read takes up to 4 KiB in one recv
// (a small push's header and body together) and hands out the rest first;
// large reads go straight to the caller's buffer.
#include "AmpTransport.h"

#include <QObject>

class QSocketNotifier;

class CAmpTcpTransport : public QObject, public CAmpTransport {
public:
    explicit CAmpTcpTransport(CAmpTransportSink* pSink);
    ~CAmpTcpTransport() override;

    BOOL Connect(const QHostAddress& address, quint16 nPort, DWORD& nError) override;
    void Close() override;
    bool IsConnected() const override { return m_fd >= 0 && m_bConnected; }
    qintptr Handle() const override { return m_fd; }
    qint64 Receive(BYTE* p, qint64 nSize, DWORD& nError) override;
    qint64 Send(const BYTE* p, qint64 nSize, DWORD& nError) override;
    bool HasPending() const override { return m_nAheadPos < m_nAheadEnd; }
    void SetReadLowWater(qint64 nBytes) override;
    void WatchRead(bool bWatch) override;
    void WatchWrite(bool bWatch) override;

    static constexpr qint64 c_nReadAhead = 4096;

private:
    void OnWritable();
    // recv() with EINTR retried; -1 with the errno code.
    qint64 Recv(BYTE* p, qint64 nSize, DWORD& nError);
    // What was read ahead is due while the read watch is on: reported from
    // the event loop, as the descriptor would report its own bytes.
    void ReportAhead();

    CAmpTransportSink* m_pSink;
    int m_fd = -1;
    bool m_bConnected = false;
    QSocketNotifier* m_pRead = nullptr;
    QSocketNotifier* m_pWrite = nullptr;
    bool m_bWatchRead = false;
    bool m_bAheadReported = false;
    BYTE m_abAhead[c_nReadAhead] = {};
    qint64 m_nAheadPos = 0; // what is left to hand out: [m_nAheadPos, m_nAheadEnd)
    qint64 m_nAheadEnd = 0;
};
