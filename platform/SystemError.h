#pragma once
#include "WinTypes.h"

#include <QString>

// The system's text for an errno-style code, without a trailing line break;
// empty when the system has no text for it.
QString SystemErrorText(DWORD nCode);
