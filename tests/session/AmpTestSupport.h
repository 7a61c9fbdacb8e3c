#pragma once
// Helpers of the AMP tests: a byte-exact peer (TestPeer.h), a listener that
// records what it is told, the push server address in the machine hive, and
// the reference server run as a process.
#include "AmpSessionListener.h"
#include "DevServer.h"
#include "HostLookup.h"
#include "TestPeer.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <vector>

// What the server sends, built for the tests: a login reply, and a push
// (sequence 1, type 2) with its body.
QByteArray LoginReply(LONG nResult, DWORD nSessionId, float fLatitude = 0.0f, float fLongitude = 0.0f);
QByteArray Push(const QByteArray& title, const QByteArray& body);

struct SSessionEvent {
    enum EKind { Login, Logout, Push, Failure, Closed };
    explicit SSessionEvent(EKind k) : kind(k) {}
    EKind kind;
    LONG nResult = 0;
    EAmpFailure failure = EAmpFailure::CannotConnect;
    QString strDetail;
    float fLatitude = 0.0f;
    float fLongitude = 0.0f;
    QByteArray title;
    QByteArray content;
};

class CRecordingListener : public CAmpSessionListener {
public:
    void OnLoginReply(LONG nResult, float fLatitude, float fLongitude) override;
    void OnLogoutReply(LONG nResult) override;
    int OnPushReceived(const char* pszTitle, const BYTE* pContent, DWORD nLength) override;
    void OnConnectFailed(EAmpFailure failure, DWORD nSystemError, const QString& strDetail) override;
    void OnConnectionLost() override;

    int Count(SSessionEvent::EKind kind) const;
    bool WaitFor(SSessionEvent::EKind kind, int nCount = 1, int nTimeoutMs = 5000) const;

    std::vector<SSessionEvent> m_events;
    // Run inside the matching call, after it was recorded.
    std::function<void(LONG)> m_fnOnLogin;
    std::function<void()> m_fnOnPush;
    std::function<void()> m_fnOnFailure;
};

// A name lookup the test answers when it wants, or never. Answers that come
// after a cancel are still handed over: whoever asked must ignore them.
class CScriptedHostLookup : public CHostLookup {
public:
    struct SState {
        QStringList asked;
        int nCancels = 0;
        std::vector<DoneFn> pending; // in the order asked, answered or not
    };
    explicit CScriptedHostLookup(std::shared_ptr<SState> pState) : m_pState(std::move(pState)) {}
    void Start(const QString& strHost, DoneFn fnDone) override
    {
        m_pState->asked << strHost;
        m_pState->pending.push_back(std::move(fnDone));
    }
    void Cancel() override { ++m_pState->nCancels; }

private:
    std::shared_ptr<SState> m_pState;
};
