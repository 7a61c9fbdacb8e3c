#pragma once
// The tool's commands. Each returns the process exit code (0 done, 1 the
// operation failed, 2 bad usage) and writes its messages to stdout/stderr.
#include <QStringList>

int RunRegTool(const QStringList& args);
