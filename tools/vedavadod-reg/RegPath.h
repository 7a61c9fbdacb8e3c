#pragma once
// Key paths as the tool's user writes them: the root first
// ("HKEY_CURRENT_USER\..." or "HKCU\...", "HKEY_LOCAL_MACHINE\..." or "HKLM\...").
#include "Hive.h"

#include <QString>

struct SRegPath {
    EHiveRoot root = EHiveRoot::CurrentUser;
    QString strPath; // below the root, "\"-separated, no empty components
};

// Deepest key below a root the tool creates or writes out, as on the
// original platform; deeper keys are refused instead of half-handled.
constexpr int kMaxKeyDepth = 512;

// False when the text does not start with a known root.
bool ParseRegPath(const QString& strText, SRegPath& path);
QString RootName(EHiveRoot root);
// Levels below the root: 0 for the root itself.
int KeyDepth(const SRegPath& path);
// The text of the refusal of a key deeper than kMaxKeyDepth, its name cut short.
QString TooDeepText(const SRegPath& path);
// "HKEY_...\path" (just the root name for the root itself).
QString FullKeyName(const SRegPath& path);
// Text of a hive error code for messages.
QString HiveErrorText(LONG nError);
