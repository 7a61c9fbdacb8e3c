#pragma once
// Splitting the push-server text into host and port (the rule behind
// GetAmpServerAddress, kept apart so it can be checked on its own).
#include <QString>

// The pattern used when the machine hive names no "AMP Server":
// $VEDAVADOD_DEFAULT_AMP_SERVER when set, else "amp#.vedavadod.invalid".
QString DefaultAmpServerPattern();

// "host", "host:port", "[v6]" and "[v6]:port" name a host and maybe a port;
// text with two or more colons and no brackets is a bare IPv6 literal. A port
// must be decimal 1..65535; otherwise nDefaultPort is used.
void SplitServerAddress(const QString& strText, quint16 nDefaultPort, QString& strHost, quint16& nPort);
