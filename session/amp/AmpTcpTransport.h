#pragma once
// Plain TCP on the descriptor itself: non-blocking connect, recv and send,
// readiness from QSocketNotifier, no buffer of its own.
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
    void SetReadLowWater(qint64 nBytes) override;
    void WatchRead(bool bWatch) override;
    void WatchWrite(bool bWatch) override;

private:
    void OnWritable();

    CAmpTransportSink* m_pSink;
    int m_fd = -1;
    bool m_bConnected = false;
    QSocketNotifier* m_pRead = nullptr;
    QSocketNotifier* m_pWrite = nullptr;
};
