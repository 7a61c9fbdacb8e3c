#pragma once
// Reading INI files the way the platform's profile functions do: sections
// "[name]" and lines "key = value" of 8-bit text, names compared without
// regard to case, blanks around names and values dropped, lines beginning
// with ';' ignored. Results are counted in bytes and written into the
// caller's buffer, cut to its size as the platform cuts them.
#include "WinTypes.h"

#include <QString>

// Every section name of the file in file order, each followed by a NUL, the
// list ended by one more NUL. Returns the bytes written without the last
// NUL; when the names do not fit, the list is cut, ended by two NULs, and
// the result is nSize - 2. A missing file gives an empty list.
DWORD GetPrivateProfileSectionNames(char* pszBuffer, DWORD nSize, const QString& strFile);

// The value of pszKey in section pszSection (the first of each when a name
// repeats), without a pair of quotes around it; pszDefault (its trailing
// blanks removed) when there is no such key. At most nSize - 1 bytes are
// copied, followed by a NUL; returns the bytes copied, so a value cut short
// gives nSize - 1.
DWORD GetPrivateProfileString(const char* pszSection, const char* pszKey, const char* pszDefault,
                              char* pszBuffer, DWORD nSize, const QString& strFile);
