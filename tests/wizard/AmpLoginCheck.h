#pragma once
// The push server's own word on an account: one AMP login, and what it answered.
#include "WinTypes.h"

#include <QString>

struct SAmpLoginOutcome {
    LONG nResult = -1000; // -1000: no answer in time
    float fLatitude = 0.0f;
    float fLongitude = 0.0f;
};

// Logs in to the AMP server the machine hive names and waits for the answer.
SAmpLoginOutcome LoginOverAmp(const QString& strPsn, const QString& strScrambledPassword, int nTimeoutMs = 10000);
