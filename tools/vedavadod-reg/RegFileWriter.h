#pragma once
// Writes keys and values in the .reg text format ("Windows Registry Editor
// Version 5.00"), so that an import of the output gives the same hive.
#include "RegPath.h"

#include <QString>

class CRegFileWriter {
public:
    // Appends the key at path with all its values and all its subkeys.
    // bSkipEmptyRoot leaves out the section of a root key that holds no values
    // (a whole-hive export). A key deeper than kMaxKeyDepth ends the walk with
    // ERROR_INVALID_PARAMETER and is named by TooDeepKey().
    LONG AddTree(const SRegPath& path, bool bSkipEmptyRoot = false);
    const QString& Text() const { return m_strText; }
    const SRegPath* TooDeepKey() const { return m_bTooDeep ? &m_tooDeep : nullptr; }

    // One value's data as the format writes it (after the '=').
    static QString FormatData(DWORD nType, const QByteArray& data);

private:
    LONG AddSection(const CRegKey& key, const SRegPath& path, bool bSkipIfEmpty);
    LONG AddKeys(CRegKey key, const SRegPath& path, bool bSkipIfEmpty);
    QString m_strText = QStringLiteral("Windows Registry Editor Version 5.00\n");
    SRegPath m_tooDeep;
    bool m_bTooDeep = false;
};

QString QuoteRegString(const QString& str);
