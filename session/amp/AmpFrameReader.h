#pragma once
// The receiving side of the AMP protocol with no I/O: the transport asks where
// the next bytes go (NextBuffer), reads them straight there and says how many
// came (Commit); a message that is complete comes back as an event. What is
// expected follows from the protocol state. Fixed-size messages are gathered
// to their full size in any chunking; a push body is read into its final
// buffer, (re)allocated only after its length was checked against the limit
// and kept for the next push until the owner releases it.
#include "AmpBodyBuffer.h"
#include "AmpPackets.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <memory>

enum : LONG {
    AMP_STATE_NONE = -1, // no connection yet, or closed
    AMP_STATE_LOGIN = 0,
    AMP_STATE_LOGOUT = 1,
    AMP_STATE_RECEIVE = 2,
    AMP_STATE_ACK = 3,
};

struct SAmpFrameEvent {
    enum class EKind { None, LoginReply, LogoutReply, Push, ProtocolError };
    EKind kind = EKind::None;
    SAmpLoginReply login;       // LoginReply
    LONG nLogoutResult = 0;     // LogoutReply
    // Push: the title (NUL-terminated, at most 255 bytes) and the body; the
    // body is the reader's buffer, valid until the next call to the reader.
    const char* pszTitle = nullptr;
    const BYTE* pBody = nullptr;
    DWORD nBodyLength = 0;
    QString strError;           // ProtocolError: why the connection must close
};

class CAmpFrameReader {
public:
    explicit CAmpFrameReader(DWORD nMaxPush);

    // What comes next follows from the state: a login reply, a logout reply,
    // a push; nothing in the acknowledge state (whatever arrived waits until
    // the acknowledgement has gone out, so a following push is not lost).
    // A message half read stays half read.
    void SetState(LONG nState) { m_nState = nState; }
    LONG State() const { return m_nState; }
    // Forgets everything half read and the body buffer.
    void Reset();
    // Lets go of the body buffer, unless a body is being read into it.
    void ReleaseBody()
    {
        if (!m_bInBody)
            m_body.Free();
    }

    // Where the next bytes go and how many are wanted at most; nWanted 0
    // when nothing is expected in this state.
    BYTE* NextBuffer(DWORD& nWanted);
    // nRead bytes were written where NextBuffer said. A completed message is
    // returned; after a ProtocolError the reader must be Reset.
    SAmpFrameEvent Commit(DWORD nRead);

    // Reads a whole stream in one go (tests and the fuzz target): every
    // event in order; stops at the first protocol error or when the state
    // expects nothing. fnOnEvent may change the state.
    template <class F>
    size_t Feed(const BYTE* p, size_t nSize, F&& fnOnEvent)
    {
        size_t nUsed = 0;
        while (nUsed < nSize) {
            DWORD nWanted = 0;
            BYTE* pTarget = NextBuffer(nWanted);
            if (nWanted == 0)
                break;
            const DWORD nTake = static_cast<DWORD>(std::min<size_t>(nWanted, nSize - nUsed));
            std::copy(p + nUsed, p + nUsed + nTake, pTarget);
            nUsed += nTake;
            const SAmpFrameEvent event = Commit(nTake);
            if (event.kind != SAmpFrameEvent::EKind::None) {
                fnOnEvent(event);
                if (event.kind == SAmpFrameEvent::EKind::ProtocolError)
                    break;
            }
        }
        return nUsed;
    }

    // A push's body is being read.
    bool InBody() const { return m_bInBody; }
    DWORD MaxPush() const { return m_nMaxPush; }
    void SetMaxPush(DWORD nMaxPush) { m_nMaxPush = nMaxPush; }
    // Bytes held for bodies: at least the length of a body under way, or
    // what the last one left until it is released.
    size_t BodyCapacity() const { return m_body.Capacity(); }

private:
    enum class EMessage { None, LoginReply, LogoutReply, PushHeader };

    DWORD m_nMaxPush;
    LONG m_nState = AMP_STATE_NONE;
    EMessage m_message = EMessage::None;
    BYTE m_abMessage[AMP_PUSH_HEADER_SIZE] = {};
    DWORD m_nMessageFill = 0;
    bool m_bInBody = false;
    CAmpBodyBuffer m_body;
    DWORD m_nBodySize = 0;
    DWORD m_nBodyFill = 0;
    char m_szTitle[AMP_PUSH_TITLE_FIELD] = {};
};
