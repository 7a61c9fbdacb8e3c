#pragma once
// What the user is told when the push session cannot be had: the server's
// refusals and the failures before it answered.
#include "AmpResults.h"
#include "WinTypes.h"

#include <QString>

// The message of a login result code, in a box with the code's icon.
void ShowLoginResultMessage(DWORD nCode);
// The box for an attempt that failed before the server answered.
void ShowConnectFailureMessage(EAmpFailure failure, DWORD nSystemError, const QString& strDetail);
// The text shown when a PSN does not fit the login packet.
QString PsnTooLongText();
