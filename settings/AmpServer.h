#pragma once
// Where the push server is: the machine hive's "AMP Server" pattern, split
// into host and port.
#include "WinTypes.h"

#include <QString>

// Default port of the push server when "AMP Server" names none.
constexpr quint16 AMP_PORT = 9300;

// Host name of push server nServer (every "#" replaced by the number).
QString GetAmpServerName(BYTE nServer);
// The same value split into host and port ("host:port" names a port; a bare
// IPv6 literal may be written as "[::1]:port"); the port is AMP_PORT otherwise.
void GetAmpServerAddress(BYTE nServer, QString& strHost, quint16& nPort);

// Machine "Settings" value "AMP TLS" (DWORD, default 0): 1 makes the push
// connection TLS from the first byte.
BOOL GetAmpTls();
// Machine "Settings" value "CA File": a PEM file of certificate authorities
// trusted instead of the system's store, by the push connection and the
// HTTPS account services; empty when not set.
QString GetCaFile();

// The pattern used when the machine hive names no "AMP Server":
// $VEDAVADOD_DEFAULT_AMP_SERVER when set, else "amp#.vedavadod.invalid".
QString DefaultAmpServerPattern();

// "host", "host:port", "[v6]" and "[v6]:port" name a host and maybe a port;
// text with two or more colons and no brackets is a bare IPv6 literal. A port
// must be decimal 1..65535; otherwise nDefaultPort is used.
void SplitServerAddress(const QString& strText, quint16 nDefaultPort, QString& strHost, quint16& nPort);
