/*
 * Each call doubles the base once per earlier failure, caps it at sixty bases, scales it by 0.8 to
 * 1.2 and counts one more failure until Reset.
 */
#include "ReconnectBackoff.h"

#include <algorithm>

CReconnectBackoff::CReconnectBackoff(int nBaseMs)
    : m_nBaseMs(std::max(1, nBaseMs))
{
}

int CReconnectBackoff::BaseFromEnvironment()
{
    bool bOk = false;
    const int nMs = qEnvironmentVariableIntValue("VEDAVADOD_RECONNECT_BASE_MS", &bOk);
    return bOk && nMs > 0 && nMs <= 1000 ? nMs : 1000;
}

int CReconnectBackoff::NextDelayMs(double fRandom)
{
    qint64 nWait = m_nBaseMs;
    for (int i = 0; i < m_nFailures && nWait < MaxMs(); ++i)
        nWait *= 2;
    nWait = std::min<qint64>(nWait, MaxMs());
    ++m_nFailures;
    // Example: base 1000 ms, third call, fRandom 0.5: 4000 ms times 1.0.
    const double fFactor = 0.8 + 0.4 * std::clamp(fRandom, 0.0, 1.0);
    return static_cast<int>(static_cast<double>(nWait) * fFactor);
}
