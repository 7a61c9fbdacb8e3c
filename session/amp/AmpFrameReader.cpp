/*
 * Splits the byte stream of an AMP connection into login replies, logout replies and pushes. The
 * caller alternates NextBuffer, which says where the next bytes go and how many are wanted, with
 * Commit, which records how many arrived and reports each whole message as an event. Fixed-size
 * messages go into one message buffer, chosen by the protocol state. A push header then switches
 * the reader to its body, held in a reusable buffer, until that many bytes have come.
 */
#include "AmpFrameReader.h"

#include <climits>
#include <cstring>

CAmpFrameReader::CAmpFrameReader(DWORD nMaxPush)
    : m_nMaxPush(nMaxPush)
{
}

void CAmpFrameReader::Reset()
{
    m_message = EMessage::None;
    m_nMessageFill = 0;
    m_bInBody = false;
    m_body.Free();
    m_nBodySize = 0;
    m_nBodyFill = 0;
}

BYTE* CAmpFrameReader::NextBuffer(DWORD& nWanted)
{
    if (m_bInBody) {
        // A body larger than INT_MAX bytes is asked for in pieces of at most INT_MAX, so the
        // wanted count always fits a signed int.
        nWanted = std::min<DWORD>(m_nBodySize - m_nBodyFill, INT_MAX);
        return m_body.Data() + m_nBodyFill;
    }
    // Until its first byte has come, the next message is what the state
    // expects now: the state may change while nothing is half read.
    if (m_nMessageFill == 0) {
        switch (m_nState) {
        case AMP_STATE_LOGIN: m_message = EMessage::LoginReply; break;
        case AMP_STATE_LOGOUT: m_message = EMessage::LogoutReply; break;
        case AMP_STATE_RECEIVE: m_message = EMessage::PushHeader; break;
        // In any other state nothing is read: the caller gets a null buffer with zero bytes
        // wanted.
        default: m_message = EMessage::None; nWanted = 0; return nullptr;
        }
    }
    const DWORD nSize = m_message == EMessage::LoginReply ? AMP_LOGIN_REPLY_SIZE
        : m_message == EMessage::LogoutReply              ? AMP_LOGOUT_REPLY_SIZE
                                                          : AMP_PUSH_HEADER_SIZE;
    nWanted = nSize - m_nMessageFill;
    return m_abMessage + m_nMessageFill;
}

SAmpFrameEvent CAmpFrameReader::Commit(DWORD nRead)
{
    SAmpFrameEvent event;
    if (m_bInBody) {
        m_nBodyFill += nRead;
        if (m_nBodyFill < m_nBodySize)
            return event;
        m_bInBody = false;
        event.kind = SAmpFrameEvent::EKind::Push;
        event.pszTitle = m_szTitle;
        event.nBodyLength = m_nBodySize;
        static const BYTE s_empty = 0;
        event.pBody = m_nBodySize == 0 ? &s_empty : m_body.Data();
        return event;
    }
    DWORD nWanted = 0;
    // Recomputes the count that was wanted before this read. Commit must therefore follow
    // NextBuffer without a state change in between while nothing is half read.
    NextBuffer(nWanted);
    m_nMessageFill += nRead;
    if (nRead < nWanted)
        return event;
    const EMessage message = std::exchange(m_message, EMessage::None);
    m_nMessageFill = 0;
    switch (message) {
    case EMessage::LoginReply:
        event.kind = SAmpFrameEvent::EKind::LoginReply;
        event.login = ParseAmpLoginReply(m_abMessage);
        break;
    case EMessage::LogoutReply:
        event.kind = SAmpFrameEvent::EKind::LogoutReply;
        event.nLogoutResult = ParseAmpLogoutReply(m_abMessage);
        break;
    case EMessage::PushHeader: {
        const SAmpPushHeader header = ParseAmpPushHeader(m_abMessage);
        if (!header.bTitleTerminated) {
            event.kind = SAmpFrameEvent::EKind::ProtocolError;
            event.strError = QStringLiteral("protocol error: push title without NUL");
            break;
        }
        // Checked before anything is allocated for it.
        if (header.nLength > m_nMaxPush) {
            event.kind = SAmpFrameEvent::EKind::ProtocolError;
            event.strError = QStringLiteral("protocol error: push body of %1 bytes is over the limit").arg(header.nLength);
            break;
        }
        // A larger body replaces the buffer: at most one is held at a time.
        if (header.nLength > 0 && !m_body.Reserve(header.nLength)) {
            event.kind = SAmpFrameEvent::EKind::ProtocolError;
            event.strError = QStringLiteral("no memory for a push body of %1 bytes").arg(header.nLength);
            break;
        }
        std::memcpy(m_szTitle, header.pszTitle, sizeof m_szTitle);
        m_nBodySize = header.nLength;
        m_nBodyFill = 0;
        m_bInBody = true;
        // An empty body completes at once: the recursive call takes the body branch, finds 0 of 0
        // bytes and reports the push with a pointer to a static byte, never null.
        if (header.nLength == 0)
            return Commit(0);
        break;
    }
    case EMessage::None:
        break;
    }
    return event;
}
