#pragma once
// The format mask of a WML <input>: A a N X x M m for one character each
// (upper-case letter or punctuation, lower-case letter or punctuation, digit,
// upper-case character, lower-case character, any character), "\c" for the
// character c itself, and as the last item "*f" (any number of f) or "nf"
// (up to n of f, n from 1 to 9).
#include <QString>

// True when strValue fits strFormat; an empty or unusable format accepts
// anything. An empty value fits when bEmptyOk, or when the format allows it.
bool WmlFormatAccepts(const QString& strFormat, const QString& strValue, bool bEmptyOk);

// False for a format the rules do not allow (it is then ignored).
bool WmlFormatIsValid(const QString& strFormat);
