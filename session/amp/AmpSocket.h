#pragma once
// The AMP client socket: sends the login, logout and acknowledgement packets
// and parses login replies, logout replies and pushes according to a small
// protocol state that its owner moves on. Every fixed-size message is gathered
// to its full size before it is interpreted and bytes that follow stay for the
// next message; a push body is collected across as many read notifications as
// it takes. Everything is reported to the owner through CAmpSocketSink.
#include "AmpPackets.h"
#include "AmpSocketSink.h"
#include "AsyncSocket.h"

#include <QString>
#include <vector>

enum : LONG {
    AMP_STATE_NONE = -1, // no connection yet, or closed
    AMP_STATE_LOGIN = 0,
    AMP_STATE_LOGOUT = 1,
    AMP_STATE_RECEIVE = 2,
    AMP_STATE_ACK = 3,
};

// Keepalive of the push connection: a dead peer is noticed after about
// 60 + 3 * 10 seconds of silence.
constexpr int AMP_KEEPALIVE_IDLE_SECS = 60;
constexpr int AMP_KEEPALIVE_INTERVAL_SECS = 10;
constexpr int AMP_KEEPALIVE_PROBES = 3;

// Largest push body accepted unless VEDAVADOD_MAX_PUSH names another number of bytes.
constexpr DWORD AMP_DEFAULT_MAX_PUSH = 16u * 1024u * 1024u;

class CAmpSocket : public CAsyncSocket {
public:
    explicit CAmpSocket(CAmpSocketSink* pSink);
    ~CAmpSocket() override;

    // Asks for the connect notification only, then starts the connect.
    BOOL ConnectTo(const QString& strHost, quint16 nPort);
    void SetCredentials(const QString& strPsn, const QString& strScrambledPassword);
    // Stores the state; RECEIVE asks for read and close notifications, every
    // other state for write and close (so its packet goes out next).
    void SetState(LONG nState);
    LONG GetState() const { return m_nState; }
    DWORD GetSessionId() const { return m_nSessionId; }
    void Close() override;

    static DWORD MaxPushLength();

protected:
    void OnConnect(int nErrorCode) override;
    void OnReceive(int nErrorCode) override;
    void OnSend(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

private:
    enum class EMessage { None, LoginReply, LogoutReply, PushHeader };

    // Runs a call that may hand control to other code (the owner, a modal
    // box); notifications arriving meanwhile wait until it has returned.
    // Returns false when the connection was closed or replaced during the call.
    template <class F>
    bool Guarded(F&& fn);
    void FlushDeferred();
    // Closes and tells the owner, once.
    void LoseConnection(const QString& strWhy);
    void ResetParser();
    void OnMessageComplete();
    void OnBodyComplete();

    DWORD m_nSessionId = 0;
    QString m_strPsn;
    QString m_strPassword;
    LONG m_nState = AMP_STATE_NONE;
    CAmpSocketSink* m_pSink;

    EMessage m_message = EMessage::None;
    BYTE m_abMessage[AMP_PUSH_HEADER_SIZE] = {};
    DWORD m_nMessageFill = 0;
    bool m_bInBody = false;
    std::vector<BYTE> m_body;
    DWORD m_nBodyFill = 0;
    char m_szTitle[AMP_PUSH_TITLE_FIELD] = {};

    int m_nGuardDepth = 0;
    long m_lDeferred = 0;
    int m_nDeferredConnectError = 0;
    int m_nDeferredCloseError = 0;
    quint64 m_nEpoch = 0; // bumped by Close
};
