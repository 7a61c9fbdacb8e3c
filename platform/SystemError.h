#pragma once
#include "WinTypes.h"

#include <QString>

// The system's text for an errno-style code, without a trailing line break;
// empty when the system has no text for it.
QString SystemErrorText(DWORD nCode);

// Shows "prefix\n<system text> (0x<CODE>)" with the error icon. Nothing for
// code 0 or a code the system has no text for. pszPrefix may be null.
void ReportSystemError(DWORD nCode, const QString* pstrPrefix);
