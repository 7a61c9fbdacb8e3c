#include "AmpConnection.h"

#include "AmpTcpTransport.h"
#include "AnsiCodec.h"
#include "Trace.h"

#include <cerrno>

CAmpConnection::CAmpConnection(CAmpSessionListener* pListener)
    : m_pSocket(new CAmpSocket(this))
    , m_pListener(pListener)
{
}

CAmpConnection::~CAmpConnection()
{
    m_pSocket->Close();
    delete m_pSocket;
}

void CAmpConnection::Connect(const QString& strHost, quint16 nPort, const QString& strPsn,
                             const QString& strScrambledPassword, const SAmpTlsOptions& tls)
{
    // A retry may come while the refused connection is still open: close it so
    // that none of its events reach the listener any more.
    m_pSocket->Close();
    m_nServerPort = nPort;
    if (ToAnsi(strPsn).size() > AMP_MAX_PSN) {
        VvTrace(QStringLiteral("AMP login refused: PSN longer than %1 characters").arg(AMP_MAX_PSN));
        m_pListener->OnConnectFailed(EAmpFailure::PsnTooLong, 0, QString());
        m_pListener->OnConnectionLost();
        return;
    }
    if (m_fnTransport) {
        m_pSocket->SetTransportFactory(m_fnTransport);
    } else if (tls.bEnabled) {
        m_pSocket->SetTransportFactory([strHost, tls](CAmpTransportSink* pSink) {
            return std::make_unique<CAmpTlsTransport>(pSink, strHost, tls);
        });
    } else {
        m_pSocket->SetTransportFactory([](CAmpTransportSink* pSink) { return std::make_unique<CAmpTcpTransport>(pSink); });
    }
    m_pSocket->Create();
    m_pSocket->SetCredentials(strPsn, strScrambledPassword);
    // A failure to start is reported to the listener from inside.
    m_pSocket->ConnectTo(strHost, nPort);
}

void CAmpConnection::Close()
{
    m_pSocket->Close();
}

void CAmpConnection::Logout()
{
    const LONG nState = m_pSocket->GetState();
    if (!m_pSocket->IsConnected() || (nState != AMP_STATE_RECEIVE && nState != AMP_STATE_ACK)) {
        // Not logged in on this connection: a logout would carry the identifier
        // of an earlier session. End the connection instead.
        VvTrace(QStringLiteral("AMP logout without a session: connection closed"));
        m_pSocket->Close();
        m_pListener->OnConnectionLost();
        return;
    }
    m_pSocket->SetState(AMP_STATE_LOGOUT);
}

void CAmpConnection::OnLoginReply(LONG nResult, float fLatitude, float fLongitude)
{
    if (nResult == AMP_RESULT_OK)
        m_pSocket->SetState(AMP_STATE_RECEIVE);
    m_pListener->OnLoginReply(nResult, fLatitude, fLongitude);
}

void CAmpConnection::OnLogoutReply(LONG nResult)
{
    if (nResult == 0) {
        m_pSocket->Close();
        VvTrace(QStringLiteral("AMP session closed (logged out)"));
    }
    m_pListener->OnLogoutReply(nResult);
}

int CAmpConnection::OnPushReceived(const char* pszTitle, const BYTE* pContent, DWORD nLength)
{
    // The listener keeps the push before the server is told it may forget
    // it. A logout or a new connection asked for meanwhile leaves the push
    // unacknowledged: the server keeps it for the next session.
    const int nResult = m_pListener->OnPushReceived(pszTitle, pContent, nLength);
    if (m_pSocket->IsConnected() && m_pSocket->GetState() == AMP_STATE_RECEIVE)
        m_pSocket->SetState(AMP_STATE_ACK);
    return nResult;
}

void CAmpConnection::OnConnectFailed(EAmpFailure failure, DWORD nSystemError, const QString& strDetail)
{
    m_pListener->OnConnectFailed(failure, nSystemError, strDetail);
}

void CAmpConnection::OnConnectionLost()
{
    m_pSocket->Close();
    m_pListener->OnConnectionLost();
}
