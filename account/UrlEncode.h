#pragma once
// Form field values as they go into an application/x-www-form-urlencoded
// body: the text's ANSI code page characters as UTF-8, every byte outside
// the unreserved marks escaped.
#include "WinTypes.h"

#include <QString>

// Bytes of A-Z a-z 0-9 - _ . ! ~ * ' ( ) stay; every other byte becomes
// chEscape and two upper-case hex digits (a space gives "%20", never '+').
// Characters the ANSI code page cannot hold arrive as '?'.
QString UrlEncode(const QString& strText, char chEscape);

// UTF-16 (zero-terminated) to UTF-8, each code unit on its own (surrogates are
// not paired). *pnSize is the capacity of pDest on entry and, on return, the
// bytes the whole text needs plus one for the terminating zero. Returns pDest,
// zero-terminated, or null when pDest is null (measuring) or too small; a
// too-small pDest holds the bytes that fitted, without a terminating zero.
char* WideToUtf8(char* pDest, const char16_t* pszSrc, UINT* pnSize);
