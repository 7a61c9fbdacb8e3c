/*
 * Runs one real AMP login against the test's server and returns its reply. The local listener
 * keeps only the login reply's result and coordinates and ignores the other callbacks.
 * LoginOverAmp gets address 1 from GetAmpServerAddress, connects, and polls until nResult leaves
 * its -1000 starting value or nTimeoutMs runs out.
 */
#include "AmpLoginCheck.h"

#include "AmpConnection.h"
#include "AmpServer.h"
#include "AmpSessionListener.h"
#include "TestSupport.h"

namespace {

class COutcomeListener : public CAmpSessionListener {
public:
    void OnLoginReply(LONG nResult, float fLatitude, float fLongitude) override
    {
        m_outcome = {nResult, fLatitude, fLongitude};
    }
    void OnLogoutReply(LONG) override {}
    int OnPushReceived(const char*, const BYTE*, DWORD) override { return 0; }
    // A failed connect records nothing, so the caller waits out the timeout and gets -1000.
    void OnConnectFailed(EAmpFailure, DWORD, const QString&) override {}
    void OnConnectionLost() override {}
    SAmpLoginOutcome m_outcome;
};

} // namespace

SAmpLoginOutcome LoginOverAmp(const QString& strPsn, const QString& strScrambledPassword, int nTimeoutMs)
{
    COutcomeListener listener;
    CAmpConnection connection(&listener);
    // Where the agent would connect: the server the test provisioned.
    QString strHost;
    quint16 nPort = 0;
    GetAmpServerAddress(1, strHost, nPort);
    connection.Connect(strHost, nPort, strPsn, strScrambledPassword);
    WaitUntil([&] { return listener.m_outcome.nResult != -1000; }, nTimeoutMs);
    return listener.m_outcome;
}
