#pragma once
// The waits between the agent's own login attempts after a session it did
// not end on purpose: the base wait doubled after every failed attempt up to
// a ceiling, each varied by up to 20 % either way so that many agents cut off
// together do not all come back in the same instant.
#include <QtGlobal>

class CReconnectBackoff {
public:
    // The ceiling is 60 times the base: 1 s to 60 s by default.
    explicit CReconnectBackoff(int nBaseMs = 1000);

    // The base wait from VEDAVADOD_RECONNECT_BASE_MS when that holds a
    // positive number of milliseconds (tests shorten the schedule), else 1 s.
    static int BaseFromEnvironment();

    // The wait before the next attempt; fRandom in [0, 1) picks the variation
    // (0 gives -20 %, 0.5 none, values near 1 almost +20 %).
    int NextDelayMs(double fRandom);
    // A successful login starts the schedule over.
    void Reset() { m_nFailures = 0; }

    int BaseMs() const { return m_nBaseMs; }
    int MaxMs() const { return m_nBaseMs * 60; }

private:
    int m_nBaseMs;
    int m_nFailures = 0;
};
