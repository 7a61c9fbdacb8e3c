#pragma once
#include "WinTypes.h"

#include <QString>

// Shows "prefix\n<system text> (0x<CODE>)" with the error icon. Nothing for
// code 0 or a code the system has no text for. pszPrefix may be null.
void ReportSystemError(DWORD nCode, const QString* pstrPrefix);
