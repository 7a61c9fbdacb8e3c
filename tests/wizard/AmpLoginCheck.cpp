#include "AmpLoginCheck.h"

#include "AmpConnection.h"
#include "AmpSessionListener.h"
#include "TestSupport.h"

namespace {

class COutcomeListener : public CAmpSessionListener {
public:
    void OnLoginResult(LONG nResult, float fLatitude, float fLongitude) override
    {
        m_outcome = {nResult, fLatitude, fLongitude};
    }
    void OnLogoutResult(LONG) override {}
    int OnPush(const char*, const BYTE*, DWORD) override { return 0; }
    void OnSessionClosed() override {}
    SAmpLoginOutcome m_outcome;
};

} // namespace

SAmpLoginOutcome LoginOverAmp(const QString& strPsn, const QString& strScrambledPassword, int nTimeoutMs)
{
    COutcomeListener listener;
    CAmpConnection connection(&listener);
    connection.Connect(strPsn, strScrambledPassword);
    WaitUntil([&] { return listener.m_outcome.nResult != -1000; }, nTimeoutMs);
    return listener.m_outcome;
}
