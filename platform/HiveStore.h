#pragma once
// The SQLite side of the hives, private to the hive code: one cached
// connection per root, reopened when the resolved file changes, and the
// small statement helpers CRegKey is written with.
//
// Schema (user_version 1):
//   keys(id, parent, name, fold)  UNIQUE(parent, fold); parent 0 is the root
//   vals(key, name, fold, type, data) PRIMARY KEY(key, fold)
// fold is the case-folded name, so lookups and ordering ignore case for all
// of Unicode; the stored name keeps the spelling it was created with.
#include "Hive.h"
#include "SqlStatement.h"
#include "SqliteFile.h"

#include <QByteArray>
#include <QString>
#include <mutex>
#include <sqlite3.h>

class CHiveStore {
public:
    // The one lock over both connections; recursive so that a hive
    // transaction can hold it across the CRegKey calls it groups.
    static std::recursive_mutex& Lock();
    static CHiveStore& For(EHiveRoot root);

    // Makes the connection current for the file the root resolves to now.
    // bCreate: a missing machine hive may be created (when permitted).
    // bWrite: the caller needs a writable hive.
    LONG Ensure(bool bCreate, bool bWrite);
    sqlite3* Db() const { return m_file.Db(); }
    // A statement on the connection, prepared once while it stays open.
    CSqlStatement Statement(const char* pszSql) { return m_file.Statement(pszSql); }
    bool IsReadOnly() const { return m_file.IsReadOnly(); }
    quint64 Generation() const { return m_nGeneration; }

    // Runs fn inside a write transaction (or a savepoint within an outer
    // one); rolls back when fn returns anything but ERROR_SUCCESS.
    template <typename F>
    LONG Write(F&& fn)
    {
        if (!Begin())
            return ERROR_CANTWRITE;
        LONG nResult = fn();
        if (!End(nResult == ERROR_SUCCESS))
            return nResult == ERROR_SUCCESS ? ERROR_CANTWRITE : nResult;
        return nResult;
    }

    // Outer transaction of CHiveTransaction.
    bool BeginOuter();
    // Outer transaction of CHiveReadTransaction: reads only, also on a read-only hive.
    bool BeginOuterRead();
    bool CommitOuter();
    void RollbackOuter();

private:
    explicit CHiveStore(EHiveRoot root) : m_root(root) {}
    void CloseDb();
    LONG OpenFile(const QString& strPath, bool bCreate);
    bool Begin();
    bool End(bool bCommit);
    // Runs a statement without results (BEGIN, COMMIT, ...).
    bool Run(const char* pszSql);

    EHiveRoot m_root;
    CSqliteFile m_file;
    quint64 m_nGeneration = 0;
    int m_nOuter = 0;
    int m_nDepth = 0;
};

inline QString FoldName(const QString& strName) { return strName.toCaseFolded(); }
