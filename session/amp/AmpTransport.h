#pragma once
// What carries the AMP bytes: a non-blocking stream the AMP socket reads
// straight into the frame reader's buffer. The plain TCP transport works on
// the descriptor itself; another (TLS) fits the same seam.
#include "WinTypes.h"

#include <QHostAddress>
#include <QString>
#include <functional>
#include <memory>

// What a transport reports, on the thread that owns it.
class CAmpTransportSink {
public:
    // The connect ended: 0, or the errno code it failed with.
    virtual void OnTransportConnected(int nError) = 0;
    virtual void OnTransportReadable() = 0;
    virtual void OnTransportWritable() = 0;

protected:
    ~CAmpTransportSink() = default;
};

class CAmpTransport {
public:
    virtual ~CAmpTransport() = default;
    // Starts a connect; FALSE with the errno code when it could not even start.
    virtual BOOL Connect(const QHostAddress& address, quint16 nPort, DWORD& nError) = 0;
    // Closes at once; nothing is reported afterwards.
    virtual void Close() = 0;
    virtual bool IsConnected() const = 0;
    // The descriptor; -1 when there is none.
    virtual qintptr Handle() const = 0;
    // As recv(): bytes read, 0 once the peer has closed, -1 with the errno
    // code (EWOULDBLOCK: nothing to read now).
    virtual qint64 Receive(BYTE* p, qint64 nSize, DWORD& nError) = 0;
    // As send(): bytes taken, -1 with the errno code (EWOULDBLOCK: none now).
    virtual qint64 Send(const BYTE* p, qint64 nSize, DWORD& nError) = 0;
    // Bytes read from the descriptor already, which its readiness does not
    // show (TLS records decrypted ahead).
    virtual bool HasPending() const { return false; }
    // Readable is reported only once nBytes have arrived (1 when 0 or
    // less), or the peer closed: for a large body, one wake-up instead of
    // one per piece the network brings. Never more than is still to come.
    // A transport that cannot promise it for its own bytes (TLS records may
    // sit half read in the library) ignores it.
    virtual void SetReadLowWater(qint64 nBytes) { Q_UNUSED(nBytes); }
    // Which readiness is reported (level-triggered, like poll()).
    virtual void WatchRead(bool bWatch) = 0;
    virtual void WatchWrite(bool bWatch) = 0;
    // After a failed connect: what went wrong beyond the errno code (the
    // TLS handshake's reason), and whether the server's certificate was
    // refused (not a passing fault: trying again does not help).
    virtual QString FailureText() const { return QString(); }
    virtual bool IsVerificationFailure() const { return false; }
};

// Makes the transport of one connection, reporting to pSink.
using AmpTransportFactory = std::function<std::unique_ptr<CAmpTransport>(CAmpTransportSink* pSink)>;
