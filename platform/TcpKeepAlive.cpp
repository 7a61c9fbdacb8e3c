/*
 * Sets and reads keepalive on a socket as four options: SO_KEEPALIVE at socket level, then idle
 * time, probe interval and probe count at TCP level. Both directions stop at the first failing
 * call and return its errno, so options set before a failure stay applied.
 */
#include "TcpKeepAlive.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {
DWORD SetInt(qintptr nSocket, int nLevel, int nName, int nValue)
{
    // errno is taken straight after the failed call, before anything else can change it.
    return ::setsockopt(static_cast<int>(nSocket), nLevel, nName, &nValue, sizeof nValue) == 0 ? 0 : static_cast<DWORD>(errno);
}

DWORD GetInt(qintptr nSocket, int nLevel, int nName, int& nValue)
{
    socklen_t nSize = sizeof nValue;
    return ::getsockopt(static_cast<int>(nSocket), nLevel, nName, &nValue, &nSize) == 0 ? 0 : static_cast<DWORD>(errno);
}
} // namespace

DWORD SetTcpKeepAlive(qintptr nSocket, const STcpKeepAlive& keepAlive)
{
    if (nSocket < 0)
        return EBADF;
    if (DWORD nError = SetInt(nSocket, SOL_SOCKET, SO_KEEPALIVE, keepAlive.bEnabled ? 1 : 0))
        return nError;
    // Disabling touches only SO_KEEPALIVE; the TCP timings keep whatever values they had.
    if (!keepAlive.bEnabled)
        return 0;
    if (DWORD nError = SetInt(nSocket, IPPROTO_TCP, TCP_KEEPIDLE, keepAlive.nIdleSecs))
        return nError;
    if (DWORD nError = SetInt(nSocket, IPPROTO_TCP, TCP_KEEPINTVL, keepAlive.nIntervalSecs))
        return nError;
    return SetInt(nSocket, IPPROTO_TCP, TCP_KEEPCNT, keepAlive.nProbes);
}

DWORD GetTcpKeepAlive(qintptr nSocket, STcpKeepAlive& keepAlive)
{
    if (nSocket < 0)
        return EBADF;
    int nEnabled = 0;
    if (DWORD nError = GetInt(nSocket, SOL_SOCKET, SO_KEEPALIVE, nEnabled))
        return nError;
    keepAlive.bEnabled = nEnabled != 0 ? TRUE : FALSE;
    // The timings are read whether keepalive is on or off.
    if (DWORD nError = GetInt(nSocket, IPPROTO_TCP, TCP_KEEPIDLE, keepAlive.nIdleSecs))
        return nError;
    if (DWORD nError = GetInt(nSocket, IPPROTO_TCP, TCP_KEEPINTVL, keepAlive.nIntervalSecs))
        return nError;
    return GetInt(nSocket, IPPROTO_TCP, TCP_KEEPCNT, keepAlive.nProbes);
}
