/*
 * Records each listener callback as an SSessionEvent in m_events, in the order the callbacks
 * arrive. The optional hook for login, push or failure runs only after its event is stored. Tests
 * then count events by kind, or poll until a count is reached. The free helpers build the bytes
 * the tests feed in as the server: a login reply packet, and a push made of its header followed by
 * its body.
 */
#include "AmpTestSupport.h"

#include "AmpPackets.h"

#include "Hive.h"
#include "TestSupport.h"

void CRecordingListener::OnLoginReply(LONG nResult, float fLatitude, float fLongitude)
{
    SSessionEvent event(SSessionEvent::Login);
    event.nResult = nResult;
    event.fLatitude = fLatitude;
    event.fLongitude = fLongitude;
    m_events.push_back(event);
    if (m_fnOnLogin)
        m_fnOnLogin(nResult);
}

void CRecordingListener::OnLogoutReply(LONG nResult)
{
    SSessionEvent event(SSessionEvent::Logout);
    event.nResult = nResult;
    m_events.push_back(event);
}

int CRecordingListener::OnPushReceived(const char* pszTitle, const BYTE* pContent, DWORD nLength)
{
    SSessionEvent event(SSessionEvent::Push);
    event.title = QByteArray(pszTitle);
    // The content is copied by the given length, not up to a zero byte, so bodies with embedded
    // NULs arrive whole; nLength 0 gives an empty array.
    event.content = QByteArray(reinterpret_cast<const char*>(pContent), static_cast<qsizetype>(nLength));
    m_events.push_back(event);
    if (m_fnOnPush)
        m_fnOnPush();
    return 0;
}

void CRecordingListener::OnConnectFailed(EAmpFailure failure, DWORD nSystemError, const QString& strDetail)
{
    SSessionEvent event(SSessionEvent::Failure);
    event.failure = failure;
    // The system error code has no field of its own in the event, so it is kept in nResult, cast
    // to LONG.
    event.nResult = static_cast<LONG>(nSystemError);
    event.strDetail = strDetail;
    m_events.push_back(event);
    if (m_fnOnFailure)
        m_fnOnFailure();
}

void CRecordingListener::OnConnectionLost()
{
    m_events.emplace_back(SSessionEvent::Closed);
}

int CRecordingListener::Count(SSessionEvent::EKind kind) const
{
    int n = 0;
    for (const SSessionEvent& event : m_events)
        n += event.kind == kind;
    return n;
}

bool CRecordingListener::WaitFor(SSessionEvent::EKind kind, int nCount, int nTimeoutMs) const
{
    // Succeeds once at least nCount events of the kind are recorded, not exactly nCount: with 4
    // pushes recorded, WaitFor(Push, 3) is true.
    return WaitUntil([&] { return Count(kind) >= nCount; }, nTimeoutMs);
}



QByteArray LoginReply(LONG nResult, DWORD nSessionId, float fLatitude, float fLongitude)
{
    SAmpLoginReply reply;
    reply.nResult = nResult;
    reply.nSessionId = nSessionId;
    reply.fLatitude = fLatitude;
    reply.fLongitude = fLongitude;
    return BuildAmpLoginReply(reply);
}

QByteArray Push(const QByteArray& title, const QByteArray& body)
{
    // The header's length field is body.size(), so the appended body always matches what the
    // header announces.
    return BuildAmpPushHeader(1, static_cast<DWORD>(body.size()), 2, title) + body;
}
