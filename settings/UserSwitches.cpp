/*
 * Maps each per-user switch to a DWORD under the per-user "Settings" key, reading any nonzero
 * value as TRUE and writing 1 or 0.
 */
#include "UserSwitches.h"

#include "Settings.h"

namespace {
BOOL Get(const char* pszName, DWORD nDefault)
{
    return GetSettingDword(QString::fromLatin1(pszName), nDefault, TRUE) != 0 ? TRUE : FALSE;
}
BOOL Set(const char* pszName, BOOL bOn)
{
    return SetSettingDword(QString::fromLatin1(pszName), bOn ? 1 : 0, TRUE);
}
} // namespace

BOOL GetInstantMode() { return Get("InstantMode", 1); }
BOOL SetInstantMode(BOOL bOn) { return Set("InstantMode", bOn); }
BOOL GetSound() { return Get("Sound", 0); }
BOOL SetSound(BOOL bOn) { return Set("Sound", bOn); }
// Reads the same value as GetSound, but with default 1 instead of 0.
BOOL GetSoundAsShown() { return Get("Sound", 1); }
BOOL GetReconnect() { return Get("Reconnect", 1); }
BOOL GetNotify() { return Get("Notify", 1); }
