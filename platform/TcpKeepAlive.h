#pragma once
// TCP keepalive on a connected socket: the push protocol has no ping of its
// own, so a silent peer or a pulled cable is noticed only through the kernel's
// keepalive probes. Results are errno codes, 0 on success.
#include "WinTypes.h"

#include <QtGlobal>

struct STcpKeepAlive {
    BOOL bEnabled = FALSE;
    int nIdleSecs = 0;     // quiet time before the first probe
    int nIntervalSecs = 0; // time between unanswered probes
    int nProbes = 0;       // unanswered probes that end the connection
};

DWORD SetTcpKeepAlive(qintptr nSocket, const STcpKeepAlive& keepAlive);
DWORD GetTcpKeepAlive(qintptr nSocket, STcpKeepAlive& keepAlive);
