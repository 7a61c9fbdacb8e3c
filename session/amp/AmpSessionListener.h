#pragma once
// Session events as the session engine sees them, on the user-interface thread.
#include "AmpResults.h"
#include "WinTypes.h"

#include <QString>

class CAmpSessionListener {
public:
    virtual void OnLoginResult(LONG nResult, float fLatitude, float fLongitude) = 0;
    virtual void OnLogoutResult(LONG nResult) = 0;
    // pszTitle: NUL-terminated title bytes in the ANSI code page (FromAnsi() to display);
    // pContent/nLength: the body; both valid only during the call.
    virtual int OnPush(const char* pszTitle, const BYTE* pContent, DWORD nLength) = 0;
    // An attempt failed before the server answered (nSystemError: the errno
    // code for ConnectFailed, else 0; strDetail: the TLS handshake's reason).
    // OnSessionClosed follows unless the listener started another connection
    // meanwhile.
    virtual void OnConnectFailure(EAmpFailure failure, DWORD nSystemError, const QString& strDetail) = 0;
    virtual void OnSessionClosed() = 0;

protected:
    ~CAmpSessionListener() = default;
};
