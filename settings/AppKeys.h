#pragma once
// The two process-wide application key holders ("Software\Ondrix\VedaVadod"
// in the user and machine hives) and the one way the accessors reach a
// subkey below them.
#include "Hive.h"
#include "WinTypes.h"

#include <QString>

extern const QString g_strAppKeyPath;

// Fills both holders (the per-user key is created when missing).
void OpenAppKeys();
// Closes both application keys (the process-exit step; tests use it to start afresh).
void CloseAppKeys();

// Opens (bCreate: creates) strSubPath below the per-user (bPerUser != 0) or
// machine application key. Fails with ERROR_INVALID_HANDLE while that holder
// is empty.
LONG OpenAppSubKey(BOOL bPerUser, const QString& strSubPath, DWORD nAccess, bool bCreate, CRegKey& key);
