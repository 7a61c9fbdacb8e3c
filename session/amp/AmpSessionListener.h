#pragma once
// Session events as the main window sees them, on the user-interface thread.
#include "WinTypes.h"

class CAmpSessionListener {
public:
    virtual void OnLoginResult(LONG nResult, float fLatitude, float fLongitude) = 0;
    virtual void OnLogoutResult(LONG nResult) = 0;
    // pszTitle: NUL-terminated title bytes in the ANSI code page (FromAnsi() to display);
    // pContent/nLength: the body; both valid only during the call.
    virtual int OnPush(const char* pszTitle, const BYTE* pContent, DWORD nLength) = 0;
    virtual void OnSessionClosed() = 0;

protected:
    ~CAmpSessionListener() = default;
};
