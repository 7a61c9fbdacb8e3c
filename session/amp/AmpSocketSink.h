#pragma once
// What the AMP socket reports to its owner. Pointers handed over are valid only
// during the call.
#include "AmpResults.h"
#include "WinTypes.h"

#include <QString>

class CAmpSocketSink {
public:
    virtual void OnLoginReply(LONG nResult, float fLatitude, float fLongitude) = 0;
    virtual void OnLogoutReply(LONG nResult) = 0;
    virtual int OnPushReceived(const char* pszTitle, const BYTE* pContent, DWORD nLength) = 0;
    // The connect failed: the host could not be looked up or the connect not
    // started (CannotConnect, the detail says why when known), the connect
    // failed (ConnectFailed, with the errno code), the TLS handshake failed
    // or the server's certificate was refused (the detail says why).
    // OnConnectionLost follows unless the owner started a new connection
    // during this call.
    virtual void OnConnectFailed(EAmpFailure failure, DWORD nSystemError, const QString& strDetail) = 0;
    // The connection could not be made, was closed by the peer, or was closed
    // because the peer broke the protocol (for the session's listener also:
    // the connection manager ended it). The socket is closed already or is
    // closed by the owner.
    virtual void OnConnectionLost() = 0;

protected:
    // Virtual so that the owner's destructor can be declared an override.
    virtual ~CAmpSocketSink() = default;
};
