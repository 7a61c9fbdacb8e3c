#pragma once
// Diagnostics: with VEDAVADOD_TRACE=1 one line per event goes to standard
// error. Callers never pass secrets.
#include <QString>

bool VvTraceEnabled();
void VvTrace(const QString& strLine);
