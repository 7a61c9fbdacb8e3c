#pragma once
// The agent's persistent settings: free functions over the two hives that
// return BOOL or the caller's default and never show a message.
//
// Layout under "Software\Ondrix\VedaVadod" of each hive:
//   per-user "PSN"            default value = last saved PSN, "Password" = its scrambled password
//   per-user "PSN\<psn>"      one key per known PSN
//   per-user "Settings"       "InstantMode", "Sound", "Debug" (REG_DWORD)
//   per-user "Geo"            "Latitude", "Longitude" (REG_SZ)
//   machine  "Settings"       "AMP Server" (host pattern, every "#" replaced by the server number; may end in ":port")
//   machine  "URL"            the six service URLs
#include "WinTypes.h"

#include <QString>

// Default port of the push server when "AMP Server" names none.
constexpr quint16 AMP_PORT = 9300;

void OpenAppKeys();
// Closes both application keys (the process-exit step; tests use it to start afresh).
void CloseAppKeys();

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

// Host name of push server nServer (every "#" replaced by the number).
QString GetAmpServerName(BYTE nServer);
// The same value split into host and port ("host:port" names a port; a bare
// IPv6 literal may be written as "[::1]:port"); the port is AMP_PORT otherwise.
void GetAmpServerAddress(BYTE nServer, QString& strHost, quint16& nPort);

BOOL SaveGeo(const QString& strLatitude, const QString& strLongitude);

// Autostart through the XDG autostart entry $XDG_CONFIG_HOME/autostart/vedavadod.desktop.
BOOL SetAutostart(BOOL bOn);
BOOL IsAutostart();
