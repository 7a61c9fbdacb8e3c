#pragma once
// Safe temporary files: private directories (0700, refused when a symbolic
// link or owned by someone else) and files created exclusively (0600,
// O_CREAT|O_EXCL|O_NOFOLLOW). Results are errno codes, 0 on success.
#include "WinTypes.h"

#include <QByteArray>
#include <QString>

// The per-user temporary path, ending with '/': $XDG_RUNTIME_DIR when set and
// present, else the system temp path.
QString SystemTempPath();

// Creates the directory 0700 when missing; an existing one must be a real
// directory owned by this user and not writable by others.
DWORD EnsurePrivateDirectory(const QString& strPath);

// Like the platform's unique-name service: "<first 3 chars of prefix><hex>.tmp"
// in strDir, created empty and exclusively with mode 0600.
DWORD CreateUniqueTempFile(const QString& strDir, const QString& strPrefix, QString* pstrPath);

// Creates strPath exclusively (never follows or reuses an existing name),
// mode 0600, and writes every byte.
DWORD WriteNewPrivateFile(const QString& strPath, const QByteArray& bytes);

// Deletes every plain entry of the directory (read-only ones too), then the
// directory itself; subdirectories are left, failures ignored.
void RemoveDirectoryAndFiles(const QString& strPath);
