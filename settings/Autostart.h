#pragma once
// The XDG autostart entry that starts the agent at log-in.
#include "WinTypes.h"

#include <QString>

// Writes (bOn) or removes the entry for this program.
BOOL SetAutostart(BOOL bOn);
BOOL IsAutostart();

// $XDG_CONFIG_HOME/autostart/vedavadod.desktop (~/.config when unset).
QString AutostartEntryPath();
// The Exec= value for a program path: quoted when it holds blanks or other
// reserved characters, with the escapes desktop entries require.
QString DesktopExecValue(const QString& strProgram);
