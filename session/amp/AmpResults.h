#pragma once
// What the push server answers to a login, and how an attempt can fail
// before the server answers at all.
#include "WinTypes.h"

enum : LONG {
    AMP_RESULT_OK = 0,
    AMP_RESULT_VERSION = 1,          // the server does not know our protocol version
    AMP_RESULT_INVALID_LOGIN = 2,    // PSN and/or password wrong
    AMP_RESULT_OVERLOADED = 3,
    AMP_RESULT_INCORRECT_LOGIN = 4,  // login information wrong
    AMP_RESULT_TOO_BIG = 5,
    AMP_RESULT_UNKNOWN_TYPE = 6,
    AMP_RESULT_TRY_LATER = 7,
    AMP_RESULT_CATASTROPHIC = 8,
};

// Only these say the credentials themselves are wrong.
constexpr bool IsCredentialRefusal(LONG nResult)
{
    return nResult == AMP_RESULT_INVALID_LOGIN || nResult == AMP_RESULT_INCORRECT_LOGIN;
}

enum class EAmpFailure {
    PsnTooLong,     // the PSN does not fit the login packet; nothing was sent
    CannotConnect,  // the connect could not even be started (no such host)
    ConnectFailed,  // the connect failed; the system error code says why
    TlsFailed,      // the TLS handshake failed; the detail says why
    CertificateRefused, // the server's certificate did not verify; the detail says why
};
