#pragma once
// Per-process temporary directory "<temp>~wblq<pid & 0xffff as %04x>" and
// unique file names inside it. The base is the runtime directory (XdgRuntimeDir);
// the directory is created 0700 and refused when it is a symbolic link or not
// owned by this user.
#include <QString>

// The directory path; the directory exists afterwards unless it could not be
// created (or was refused, in which case the name is still returned and every
// file creation in it fails).
QString GetAgentTempDir();
// Directory name for a given base and process id (the naming rule alone).
QString AgentTempDirName(const QString& strBase, qint64 nPid);
// A new, empty, private file "<first 3 chars of text><hex>.tmp" in the
// agent directory; the fallback name "%04x%04x.<text>" (not created) when
// that fails.
QString MakeTempFileName(const QString& strText);
