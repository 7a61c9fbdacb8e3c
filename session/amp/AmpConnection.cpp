#include "AmpConnection.h"

#include "AmpServer.h"
#include "AnsiCodec.h"
#include "MessageBox.h"
#include "StringTable.h"
#include "Trace.h"

#include <cerrno>

CAmpConnection::CAmpConnection(CAmpSessionListener* pListener)
    : m_pSocket(nullptr)
    , m_pListener(pListener)
{
    ReadServerName();
    m_pSocket = new CAmpSocket(this);
}

CAmpConnection::~CAmpConnection()
{
    m_pSocket->Close();
    delete m_pSocket;
}

void CAmpConnection::ReadServerName()
{
    GetAmpServerAddress(1, m_strServerName, m_nServerPort);
}

QString CAmpConnection::PsnTooLongText()
{
    return QStringLiteral("The PSN is too long: it must not be more than %1 characters.").arg(AMP_MAX_PSN);
}

void CAmpConnection::Connect(const QString& strPsn, const QString& strScrambledPassword)
{
    // A retry may come while the refused connection is still open: close it so
    // that none of its events reach the listener any more.
    m_pSocket->Close();
    if (ToAnsi(strPsn).size() > AMP_MAX_PSN) {
        VvTrace(QStringLiteral("AMP login refused: PSN longer than %1 characters").arg(AMP_MAX_PSN));
        if (!m_bQuiet)
            ShowMessageBox(PsnTooLongText(), MB_OK | MB_ICONWARNING);
        m_pListener->OnSessionClosed();
        return;
    }
    m_pSocket->Create();
    if (!m_pSocket->ConnectTo(m_strServerName, m_nServerPort) && CAsyncSocket::GetLastError() != EWOULDBLOCK) {
        VvTrace(QStringLiteral("AMP connect to %1 could not be started").arg(m_strServerName));
        if (!m_bQuiet)
            AfxMessageBox(LoadResString(IDS_UNABLE_TO_CONNECT), MB_OK);
        m_pSocket->Close();
        m_pListener->OnSessionClosed();
        return;
    }
    m_pSocket->SetCredentials(strPsn, strScrambledPassword);
}

void CAmpConnection::SetQuiet(BOOL bQuiet)
{
    m_bQuiet = bQuiet;
    m_pSocket->SetQuiet(bQuiet);
}

void CAmpConnection::Logout()
{
    const LONG nState = m_pSocket->GetState();
    if (!m_pSocket->IsConnected() || (nState != AMP_STATE_RECEIVE && nState != AMP_STATE_ACK)) {
        // Not logged in on this connection: a logout would carry the identifier
        // of an earlier session. End the connection instead.
        VvTrace(QStringLiteral("AMP logout without a session: connection closed"));
        m_pSocket->Close();
        m_pListener->OnSessionClosed();
        return;
    }
    m_pSocket->SetState(AMP_STATE_LOGOUT);
}

void CAmpConnection::ShowResultMessage(DWORD nCode)
{
    static const UINT s_anIcons[] = {
        MB_ICONINFORMATION, MB_ICONINFORMATION, MB_ICONEXCLAMATION, MB_ICONINFORMATION, MB_ICONEXCLAMATION,
        MB_ICONEXCLAMATION, MB_ICONEXCLAMATION, MB_ICONEXCLAMATION, MB_ICONSTOP,
    };
    if (nCode >= std::size(s_anIcons)) {
        AfxMessageBox(QString(), MB_OK);
        return;
    }
    ShowMessageBox(LoadResString(IDS_RESULT_FIRST + nCode), MB_OK | s_anIcons[nCode]);
}

void CAmpConnection::OnLoginReply(LONG nResult, float fLatitude, float fLongitude)
{
    if (nResult == 0)
        m_pSocket->SetState(AMP_STATE_RECEIVE);
    else if (nResult == 3)
        ReadServerName(); // a changed value takes effect for the retry
    m_pListener->OnLoginResult(nResult, fLatitude, fLongitude);
}

void CAmpConnection::OnLogoutReply(LONG nResult)
{
    if (nResult == 0) {
        m_pSocket->Close();
        VvTrace(QStringLiteral("AMP session closed (logged out)"));
    }
    m_pListener->OnLogoutResult(nResult);
}

int CAmpConnection::OnPushReceived(const char* pszTitle, const BYTE* pContent, DWORD nLength)
{
    m_pSocket->SetState(AMP_STATE_ACK);
    return m_pListener->OnPush(pszTitle, pContent, nLength);
}

void CAmpConnection::OnConnectionLost()
{
    m_pSocket->Close();
    m_pListener->OnSessionClosed();
}
