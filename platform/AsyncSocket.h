#pragma once
// A TCP stream socket with the asynchronous-socket semantics the session code
// is written against: calls never block (a connect under way or an empty
// receive buffer fail with EWOULDBLOCK), and the connect, read, write and close
// notifications arrive later as queued calls on the socket's thread, filtered
// by the set asked for with AsyncSelect. Error codes are errno values, so
// SystemErrorText() describes them.
#include "WinTypes.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpSocket;

class CAsyncSocket : public QObject {
    Q_OBJECT
public:
    enum : long {
        FD_READ = 0x01,
        FD_WRITE = 0x02,
        FD_CONNECT = 0x10,
        FD_CLOSE = 0x20,
        FD_ALL = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE,
    };

    CAsyncSocket();
    ~CAsyncSocket() override;
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // A fresh stream socket asking for lEvent. A connection still open is
    // closed first, so Create can be called again on the same object.
    BOOL Create(long lEvent = FD_ALL);
    // Starts a connect. A host name is resolved first (synchronously, bounded
    // by LookupTimeoutMs); a name that cannot be resolved fails at once with a
    // code other than EWOULDBLOCK. Otherwise FALSE with EWOULDBLOCK: the
    // connect notification tells how it ended.
    BOOL Connect(const QString& strHost, quint16 nPort);
    // Bytes received so far, up to nBufLen; -1 with EWOULDBLOCK when nothing is
    // buffered yet, 0 once the peer has closed and everything has been read.
    int Receive(void* pBuf, int nBufLen);
    // Queues the bytes for sending; returns nBufLen, or -1 when not connected.
    int Send(const void* pBuf, int nBufLen);
    // Closes the connection; no notification arrives for it afterwards, even one
    // already queued. Bytes already sent are still delivered.
    virtual void Close();
    // Replaces the set of notifications asked for. A condition that already
    // holds is reported at once (queued): data buffered for FD_READ, a
    // connected socket for FD_WRITE, a peer close not yet reported for FD_CLOSE.
    BOOL AsyncSelect(long lEvent);

    bool IsCreated() const { return m_pSocket != nullptr; }
    bool IsConnected() const;
    // The system's socket descriptor; -1 when there is none.
    qintptr GetSocketHandle() const;

    // The error of the last failed call on this thread.
    static DWORD GetLastError();
    static void SetLastError(DWORD nError);

    // Upper bound for a host name lookup inside Connect.
    static constexpr int LookupTimeoutMs = 10000;
    // Resolves a host name or address literal; 0 or an errno-style code.
    static DWORD ResolveHost(const QString& strHost, QHostAddress& address, int nTimeoutMs = LookupTimeoutMs);

protected:
    // The framework's notifications; the defaults do nothing.
    virtual void OnConnect(int nErrorCode);
    virtual void OnReceive(int nErrorCode);
    virtual void OnSend(int nErrorCode);
    virtual void OnClose(int nErrorCode);

    // Queues one notification of the given kind (coalesced with one already
    // queued); used to hand back a notification that could not be handled yet.
    void PostNotification(long lEvent);

private:
    void Deliver(quint64 nGeneration, long lEvent);
    void OnSocketConnected();
    void OnSocketUnconnected();
    int SocketErrorCode() const;
    void ResetConnectionState();

    QTcpSocket* m_pSocket = nullptr;
    long m_lEvents = 0;
    long m_lPending = 0;
    // Bumped by every Close/Create so that queued notifications of an earlier
    // connection are dropped.
    quint64 m_nGeneration = 0;
    bool m_bConnectDone = false;
    bool m_bConnectFailed = false;
    bool m_bConnectDelivered = false;
    bool m_bPeerClosed = false;
    bool m_bCloseDelivered = false;
    qint64 m_nCloseDeferredAt = -1;
};
