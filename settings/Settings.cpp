/*
 * Reads and writes the agent's settings through CRegKey on the application's keys, with bPerUser
 * choosing the hive. The PSN functions work on the per-user "PSN" key: its default value holds the
 * last saved PSN, "Password" its scrambled password, and each subkey names a known PSN.
 * GetFirstPsn resets a shared index that GetNextPsn advances, so an enumeration must begin with
 * GetFirstPsn and must not overlap another. The readers clear their outputs first, where shown,
 * and return FALSE or the caller's default when a key or value cannot be read.
 */
#include "Settings.h"

#include "AppKeys.h"
#include "Hive.h"

#include <QtEndian>

namespace {

// Sizes of the callers' buffers; larger data is treated as absent.
constexpr DWORD kLoginBufferBytes = 256;
constexpr DWORD kStringBufferBytes = 260;
constexpr DWORD kPsnNameChars = 256;

const QString kPsnKey = QStringLiteral("PSN");
const QString kSettingsKey = QStringLiteral("Settings");
const QString kPasswordValue = QStringLiteral("Password");

// One enumeration at a time, user-interface thread only.
DWORD g_nPsnIndex = 0;

} // namespace

// Restarts the shared index, so any enumeration already under way starts over.
BOOL GetFirstPsn(QString& strPsn)
{
    g_nPsnIndex = 0;
    return GetNextPsn(strPsn);
}

BOOL GetNextPsn(QString& strPsn)
{
    CRegKey key;
    if (OpenAppSubKey(TRUE, kPsnKey, KEY_READ, true, key) != ERROR_SUCCESS)
        return FALSE;
    QString strName;
    // The index advances even when EnumKey fails. With three subkeys the calls read indexes 0, 1
    // and 2, then every further call fails until GetFirstPsn. A failed open returns before this
    // line, so it neither advances the index nor clears strPsn.
    const LONG nResult = key.EnumKey(g_nPsnIndex++, &strName, kPsnNameChars);
    if (nResult != ERROR_SUCCESS) {
        strPsn.clear();
        return FALSE;
    }
    strPsn = strName;
    return TRUE;
}

BOOL GetLastPsn(QString& strPsn)
{
    strPsn.clear();
    CRegKey key;
    if (OpenAppSubKey(TRUE, kPsnKey, KEY_READ, false, key) != ERROR_SUCCESS)
        return FALSE;
    QString strValue;
    // The empty name reads the key's default value, where SaveLogin puts the PSN.
    if (key.QueryStringValue(QString(), &strValue, kLoginBufferBytes) != ERROR_SUCCESS)
        return FALSE;
    strPsn = strValue;
    return TRUE;
}

BOOL AddPsn(const QString& strPsn)
{
    CRegKey key;
    return OpenAppSubKey(TRUE, kPsnKey + QLatin1Char('\\') + strPsn, KEY_ALL_ACCESS, true, key) == ERROR_SUCCESS;
}

BOOL SaveLogin(const QString& strPsn, const QString& strScrambledPassword)
{
    CRegKey key;
    if (OpenAppSubKey(TRUE, kPsnKey, KEY_ALL_ACCESS, true, key) != ERROR_SUCCESS)
        return FALSE;
    // Password first: a PSN is never stored beside a password of another PSN
    // unless this second write fails.
    if (key.SetStringValue(kPasswordValue, strScrambledPassword) != ERROR_SUCCESS)
        return FALSE;
    // The PSN is written to the key's default value, which GetLastPsn and GetSavedLogin read.
    return key.SetStringValue(QString(), strPsn) == ERROR_SUCCESS;
}

BOOL GetSavedLogin(QString& strPsn, QString& strScrambledPassword)
{
    strPsn.clear();
    strScrambledPassword.clear();
    CRegKey key;
    if (OpenAppSubKey(TRUE, kPsnKey, KEY_READ, false, key) != ERROR_SUCCESS)
        return FALSE;
    QString strPassword;
    QString strName;
    // Both values must be readable. When either is missing, both outputs stay empty.
    if (key.QueryStringValue(kPasswordValue, &strPassword, kLoginBufferBytes) != ERROR_SUCCESS
        || key.QueryStringValue(QString(), &strName, kLoginBufferBytes) != ERROR_SUCCESS)
        return FALSE;
    strPsn = strName;
    strScrambledPassword = strPassword;
    return TRUE;
}

BOOL DeleteSavedPassword()
{
    CRegKey key;
    if (OpenAppSubKey(TRUE, kPsnKey, KEY_ALL_ACCESS, false, key) != ERROR_SUCCESS)
        return FALSE;
    // Only the password goes. The default value keeps the PSN, so GetLastPsn still returns it
    // while GetSavedLogin fails.
    return key.DeleteValue(kPasswordValue) == ERROR_SUCCESS;
}

DWORD GetSettingDword(const QString& strName, DWORD nDefault, BOOL bPerUser)
{
    CRegKey key;
    if (OpenAppSubKey(bPerUser, kSettingsKey, KEY_READ, false, key) != ERROR_SUCCESS)
        return nDefault;
    // Whatever the type, up to four bytes are the number (little-endian).
    BYTE bytes[4] = {};
    DWORD nSize = sizeof(bytes);
    if (key.QueryValue(strName, nullptr, bytes, &nSize) != ERROR_SUCCESS)
        return nDefault;
    // A value shorter than four bytes leaves the remaining bytes zero, so a one-byte 0x05 reads as
    // 5.
    return qFromLittleEndian<quint32>(bytes);
}

BOOL SetSettingDword(const QString& strName, DWORD nValue, BOOL bPerUser)
{
    CRegKey key;
    if (OpenAppSubKey(bPerUser, kSettingsKey, KEY_ALL_ACCESS, true, key) != ERROR_SUCCESS)
        return FALSE;
    // Always written as REG_DWORD, whatever type the value had before.
    return key.SetDWORDValue(strName, nValue) == ERROR_SUCCESS;
}

BOOL GetRegString(const QString& strName, QString& strValue, BOOL bPerUser, const QString& strSubkey)
{
    strValue.clear();
    CRegKey key;
    if (OpenAppSubKey(bPerUser, strSubkey, KEY_READ, false, key) != ERROR_SUCCESS)
        return FALSE;
    QString strText;
    if (key.QueryStringValue(strName, &strText, kStringBufferBytes) != ERROR_SUCCESS)
        return FALSE;
    strValue = strText;
    return TRUE;
}

BOOL SetRegString(const QString& strName, const QString& strValue, BOOL bPerUser, const QString& strSubkey)
{
    CRegKey key;
    if (OpenAppSubKey(bPerUser, strSubkey, KEY_ALL_ACCESS, true, key) != ERROR_SUCCESS)
        return FALSE;
    return key.SetStringValue(strName, strValue) == ERROR_SUCCESS;
}

// Latitude is written first. When the longitude write fails, the new latitude stays stored beside
// the old longitude.
BOOL SaveGeo(const QString& strLatitude, const QString& strLongitude)
{
    const QString strGeo = QStringLiteral("Geo");
    if (!SetRegString(QStringLiteral("Latitude"), strLatitude, TRUE, strGeo))
        return FALSE;
    return SetRegString(QStringLiteral("Longitude"), strLongitude, TRUE, strGeo);
}
