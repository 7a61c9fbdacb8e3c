#pragma once
// Writes keys and values in the .reg text format ("Windows Registry Editor
// Version 5.00"), so that an import of the output gives the same hive.
#include "RegPath.h"

#include <QString>

class CRegFileWriter {
public:
    // Appends the key at path with all its values and, recursively, its
    // subkeys. bSkipEmptyRoot leaves out the section of a root key that holds
    // no values (a whole-hive export).
    LONG AddTree(const SRegPath& path, bool bSkipEmptyRoot = false);
    const QString& Text() const { return m_strText; }

    // One value's data as the format writes it (after the '=').
    static QString FormatData(DWORD nType, const QByteArray& data);

private:
    LONG AddKey(const CRegKey& key, const SRegPath& path, bool bSkipIfEmpty);
    QString m_strText = QStringLiteral("Windows Registry Editor Version 5.00\n");
};

QString QuoteRegString(const QString& str);
