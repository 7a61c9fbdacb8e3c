#pragma once
// The AMP client socket: sends the login, logout and acknowledgement packets
// and reads login replies, logout replies and pushes according to a small
// protocol state that its owner moves on. The frame reader decides what the
// bytes mean; the transport (plain TCP by default) carries them, read straight
// into the reader's buffer. Everything is reported to the owner through
// CAmpSocketSink. The owner's calls return promptly: no box, dialog or nested
// event loop runs inside them (an owner shows things from a queued call).
// Should one run anyway, nothing more is read until the call has returned,
// so no event reaches the owner inside another. A push costs what reading it
// and sending its acknowledgement costs: no allocation, no formatting of
// trace lines that are off, no switching of readiness watches on and off.
#include "AmpFrameReader.h"
#include "AmpPackets.h"
#include "AmpSocketSink.h"
#include "AmpTransport.h"
#include "HostLookup.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

// Keepalive of the push connection: a dead peer is noticed after about
// 60 + 3 * 10 seconds of silence.
constexpr int AMP_KEEPALIVE_IDLE_SECS = 60;
constexpr int AMP_KEEPALIVE_INTERVAL_SECS = 10;
constexpr int AMP_KEEPALIVE_PROBES = 3;

// Largest push body accepted unless VEDAVADOD_MAX_PUSH names another number of bytes.
constexpr DWORD AMP_DEFAULT_MAX_PUSH = 16u * 1024u * 1024u;

// The body buffer is kept for the next push; it goes once no push has used it
// for this long, or when the pushes of that while needed far less of it.
constexpr int AMP_BODY_KEEP_MS = 5000;

class CAmpSocket : public QObject, private CAmpTransportSink {
public:
    explicit CAmpSocket(CAmpSocketSink* pSink);
    ~CAmpSocket() override;

    // The transport of the following connections (plain TCP by default).
    void SetTransportFactory(AmpTransportFactory fnFactory) { m_fnTransport = std::move(fnFactory); }
    // A fresh transport; a connection still open is closed first.
    BOOL Create();
    // How host names are looked up (aside from the event loop by default).
    void SetHostLookup(std::unique_ptr<CHostLookup> pLookup) { m_pLookup = std::move(pLookup); }
    // Starts the connect, after looking the host up unless it is an address:
    // FALSE with GetLastError() EWOULDBLOCK while it is under way; another
    // code when it could not start, which the owner has been told of
    // (OnConnectFailed, OnConnectionLost) before this returns.
    BOOL ConnectTo(const QString& strHost, quint16 nPort);
    // The login's credentials; the copy is wiped by Close.
    void SetCredentials(const QString& strPsn, const QString& strScrambledPassword);
    // Stores the state; the login, logout or acknowledgement it calls for
    // goes out at once.
    void SetState(LONG nState);
    LONG GetState() const { return m_nState; }
    DWORD GetSessionId() const { return m_nSessionId; }
    // Closes at once; nothing of this connection reaches the owner afterwards.
    void Close();
    bool IsCreated() const { return m_pTransport != nullptr; }
    bool IsConnected() const;
    qintptr GetSocketHandle() const;
    DWORD GetLastError() const { return m_nLastError; }
    // Why the transport refused to start or failed (TLS); empty otherwise.
    QString GetFailureText() const { return m_pTransport ? m_pTransport->FailureText() : QString(); }
    bool IsVerificationFailure() const { return m_pTransport && m_pTransport->IsVerificationFailure(); }

    static DWORD MaxPushLength();
    // Bytes held for push bodies, and how long they outlive their last use.
    size_t BodyCapacity() const { return m_reader.BodyCapacity(); }
    void SetBodyKeepMs(int nMs) { m_bodyTimer.setInterval(nMs); }

private:
    void OnTransportConnected(int nError) override;
    void OnTransportReadable() override;
    void OnTransportWritable() override;

    // Tells the owner something; nothing is read during the call. Returns
    // false when the connection was closed or replaced during it.
    template <class F>
    bool TellOwner(F&& fn);
    void UpdateWatches();
    void ReadAvailable();
    // A complete message to the owner; false when the connection is gone.
    bool Dispatch(const SAmpFrameEvent& event);
    void SendDuePacket();
    // Sends at once what the transport takes; the rest waits in m_out.
    void SendPacket(const BYTE* p, qsizetype nSize);
    void FlushOutput();
    void KeepBody(DWORD nLength);
    void SetLowWater(qint64 nBytes);
    void OnBodyTimer();
    // Closes and tells the owner, once.
    void LoseConnection(const QString& strWhy);
    // The transport's connect to an address; false when it could not start
    // (reported).
    bool StartConnect(const QHostAddress& address, quint16 nPort);
    // Closes, tells the owner why, then that the connection is gone.
    void FailConnect(EAmpFailure failure, DWORD nSystemError, const QString& strDetail);

    CAmpSocketSink* m_pSink;
    AmpTransportFactory m_fnTransport;
    std::unique_ptr<CHostLookup> m_pLookup;
    CAmpTransport* m_pTransport = nullptr;
    CAmpFrameReader m_reader;
    DWORD m_nLastError = 0;
    DWORD m_nSessionId = 0;
    QString m_strPsn;
    QString m_strPassword;
    LONG m_nState = AMP_STATE_NONE;
    bool m_bPacketDue = false;
    QByteArray m_out;

    bool m_bTellingOwner = false;
    // Readiness came while the owner was being told something: the read
    // watch is off until the call has returned.
    bool m_bReadHeld = false;
    qint64 m_nLowWater = 0; // what the transport waits for before it reports readable; 0: any byte
    quint64 m_nEpoch = 0; // bumped by Close
    bool m_bTrace = false; // read for each connection

    QTimer m_bodyTimer;
    bool m_bBodyUsed = false;  // since the timer started
    DWORD m_nLargestBody = 0;  // since the timer started
};
