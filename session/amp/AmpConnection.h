#pragma once
// The connection manager: owns the AMP socket, starts connections and logouts
// for the session engine, moves the socket to its next protocol state on each
// of its events and passes every event on to the listener as it came, by the
// same name, failures included. It shows nothing and reads no setting: the
// caller names the server.
#include "AmpSessionListener.h"
#include "AmpSocket.h"
#include "AmpSocketSink.h"
#include "AmpTlsTransport.h"

#include <QString>

class CAmpConnection : public CAmpSocketSink {
public:
    explicit CAmpConnection(CAmpSessionListener* pListener);
    ~CAmpConnection() override;
    CAmpConnection(const CAmpConnection&) = delete;
    CAmpConnection& operator=(const CAmpConnection&) = delete;

    // Starts a connection to strHost:nPort and, once connected, the login. A
    // connection still open is closed first, so nothing of it reaches the
    // listener afterwards.
    // With tls.bEnabled the connection is TLS from the first byte, verified
    // against strHost.
    void Connect(const QString& strHost, quint16 nPort, const QString& strPsn, const QString& strScrambledPassword,
                 const SAmpTlsOptions& tls = SAmpTlsOptions());
    // Sends the logout when logged in; otherwise closes the connection and
    // reports the session closed.
    void Logout();
    // Closes the connection at once; the listener hears nothing more of it.
    void Close();
    // Carries the following connections instead of plain TCP or TLS (the
    // tests' in-memory peer).
    void SetTransportFactory(AmpTransportFactory fnTransport) { m_fnTransport = std::move(fnTransport); }

    CAmpSocket* GetSocket() const { return m_pSocket; }
    LONG GetState() const { return m_pSocket->GetState(); }
    quint16 GetServerPort() const { return m_nServerPort; }

    void OnLoginReply(LONG nResult, float fLatitude, float fLongitude) override;
    void OnLogoutReply(LONG nResult) override;
    int OnPushReceived(const char* pszTitle, const BYTE* pContent, DWORD nLength) override;
    void OnConnectFailed(EAmpFailure failure, DWORD nSystemError, const QString& strDetail) override;
    void OnConnectionLost() override;

private:
    quint16 m_nServerPort = 0;
    AmpTransportFactory m_fnTransport;
    CAmpSocket* m_pSocket;
    CAmpSessionListener* m_pListener;
};
