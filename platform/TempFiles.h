#pragma once
// Safe temporary files: private directories (0700, refused when a symbolic
// link or owned by someone else) and files created exclusively (0600,
// O_CREAT|O_EXCL|O_NOFOLLOW). Results are errno codes, 0 on success.
#include "WinTypes.h"

#include <QByteArray>
#include <QString>

// The per-user temporary path (XdgRuntimeDir), ending with '/'.
QString SystemTempPath();

// Creates the directory 0700 when missing; an existing one must be a real
// directory owned by this user and not writable by others.
DWORD EnsurePrivateDirectory(const QString& strPath);

// The two functions below create files only in a safe directory: not a
// symbolic link, owned by this user (or root), and writable by others only
// when sticky (like /tmp). Anything else gives EPERM, ELOOP or ENOTDIR, so a
// directory planted by someone else makes every file creation in it fail.

// Like the platform's unique-name service: "<first 3 chars of prefix><hex>.tmp"
// (at least four lowercase hex digits) in strDir, created empty and
// exclusively with mode 0600; a name already taken is skipped.
DWORD CreateUniqueTempFile(const QString& strDir, const QString& strPrefix, QString* pstrPath);

// The unique name above, then a document named by it plus strSuffix, created
// exclusively (0600) with every byte, in one visit of the directory; the
// document's path is returned. The empty .tmp stays, as the service's does.
DWORD WriteUniqueTempDocument(const QString& strDir, const QString& strPrefix, const QString& strSuffix,
                              const QByteArray& bytes, QString* pstrPath);

// Creates strPath exclusively (never follows or reuses an existing name),
// mode 0600, and writes every byte; it appears only whole where the file
// system allows, and on a failed write no file is left.
DWORD WriteNewPrivateFile(const QString& strPath, const QByteArray& bytes);

// Creates strPath (mode 0600) or empties the regular file of this user that
// is there, never through a symbolic link, and writes every byte.
DWORD WritePrivateFile(const QString& strPath, const QByteArray& bytes);

// Deletes every entry of the directory that is not a directory (read-only
// files too; links themselves, never their targets), then the directory
// itself; subdirectories are left, failures ignored. A symbolic link in
// place of the directory is left alone.
void RemoveDirectoryAndFiles(const QString& strPath);

// Deletes the entries of the directory, other than subdirectories, last
// modified more than nAgeSecs seconds ago (links themselves, never their
// targets); a directory that is a symbolic link or not safe is left alone.
// Returns how many were deleted.
int RemoveFilesOlderThan(const QString& strDir, qint64 nAgeSecs);
