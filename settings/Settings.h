#pragma once
// The agent's persistent settings: free functions over the two hives that
// return BOOL or the caller's default and never show a message.
//
// Layout under "Software\Ondrix\VedaVadod" of each hive:
//   per-user "PSN"            default value = last saved PSN, "Password" = its scrambled password
//   per-user "PSN\<psn>"      one key per known PSN
//   per-user "Settings"       "InstantMode", "Sound", "Debug", "Reconnect" (REG_DWORD)
//   per-user "Geo"            "Latitude", "Longitude" (REG_SZ)
//   machine  "Settings"       "AMP Server" (host pattern, every "#" replaced by the server number; may end in ":port")
//   machine  "URL"            the six service URLs
#include "WinTypes.h"

#include <QString>

BOOL GetFirstPsn(QString& strPsn);
BOOL GetNextPsn(QString& strPsn);
BOOL GetLastPsn(QString& strPsn);
BOOL AddPsn(const QString& strPsn);
BOOL SaveLogin(const QString& strPsn, const QString& strScrambledPassword);
BOOL GetSavedLogin(QString& strPsn, QString& strScrambledPassword);
BOOL DeleteSavedPassword();

DWORD GetSettingDword(const QString& strName, DWORD nDefault, BOOL bPerUser);
BOOL SetSettingDword(const QString& strName, DWORD nValue, BOOL bPerUser);
BOOL GetRegString(const QString& strName, QString& strValue, BOOL bPerUser, const QString& strSubkey);
BOOL SetRegString(const QString& strName, const QString& strValue, BOOL bPerUser, const QString& strSubkey);

BOOL SaveGeo(const QString& strLatitude, const QString& strLongitude);
