#pragma once
// The per-user switches under "Settings", each default written here once.
#include "WinTypes.h"

// "InstantMode", default 1: a push opens in the browser at once.
BOOL GetInstantMode();
BOOL SetInstantMode(BOOL bOn);
// "Sound", default 0: the arrival chime plays.
BOOL GetSound();
BOOL SetSound(BOOL bOn);
// The settings page shows a missing "Sound" as on: what its OK then writes.
BOOL GetSoundAsShown();
// "Reconnect", default 1: a session the user did not end is logged in again.
BOOL GetReconnect();
// "Notify", default 1: a desktop notification for each arriving page.
BOOL GetNotify();
