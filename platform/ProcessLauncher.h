#pragma once
// Starts another program detached from the agent, never through a shell.
#include "WinTypes.h"

#include <QString>
#include <QStringList>

// Starts strProgram with exactly the given arguments in strWorkingDir, in a
// session of its own, so that it outlives the agent. Returns 0, or the errno
// of the step that failed (a missing program gives ENOENT, one that may not be
// run EACCES).
DWORD StartDetachedProcess(const QString& strProgram, const QStringList& args, const QString& strWorkingDir);
