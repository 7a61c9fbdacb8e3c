#pragma once
// The SQLite file under each store (the hives, the inbox, the reference
// server's accounts), opened one way for all of them:
//  - created with the store's mode whatever the umask, an existing file of
//    this user narrowed to it, and so its companions (-wal, -shm, -journal),
//    which SQLite creates with the file's own mode;
//  - opened for reading only where it cannot be written;
//  - brought to the store's schema by numbered steps under user_version, all
//    of them in one transaction, so that a step that cannot complete (a full
//    disk, say) leaves the file as it was;
//  - a file of a later version than the store knows is left untouched.
// What a damaged file means is the store's decision; SetAside moves one out
// of the way together with its companions.
#include "SqlStatement.h"

#include <QString>

#include <span>
#include <sys/types.h>

struct sqlite3;

// Takes a file of user_version n to n + 1 (entry n of a store's list). It runs
// inside the transaction that records the new version; false on failure, with
// the connection's error code left as the failed statement set it (which
// tells a full disk from a damaged file).
using SqlMigration = bool (*)(sqlite3* pDb);

struct SSqliteFileOptions {
    mode_t nFileMode = 0600;
    mode_t nDirMode = 0700;        // of the folders made for the file
    bool bPrivate = false;         // folder and file must be this user's own, never reached through a link
    bool bCreate = true;           // a missing file is created
    bool bWal = false;             // write-ahead log while open; a rollback journal when closed
    bool bQuickCheck = false;      // every page proven readable before use
    int nBusyTimeoutMs = 5000;
    const char* pszSettings = nullptr; // per-connection pragmas, run before anything is read
    const char* pszShape = nullptr;    // a query that prepares only on a file of the store's own shape
};

class CSqliteFile {
public:
    enum class EOpen {
        Ok,
        Missing,  // no file, and none was to be created
        NoAccess, // cannot be used now (full or read-only file system, locked, a later version): left as it is
        Damaged,  // no store of this kind
    };

    CSqliteFile() = default;
    ~CSqliteFile();
    CSqliteFile(const CSqliteFile&) = delete;
    CSqliteFile& operator=(const CSqliteFile&) = delete;

    // strPath empty: a database in memory. Statements on the previous file
    // must be finalised first.
    EOpen Open(const QString& strPath, const SSqliteFileOptions& options, std::span<const SqlMigration> migrations);
    void Close();

    sqlite3* Db() const { return m_pDb; }
    // A statement on this connection, prepared once and kept until it closes.
    CSqlStatement Statement(const char* pszSql) { return CSqlStatement(m_statements, m_pDb, pszSql); }
    bool IsReadOnly() const { return m_bReadOnly; }
    const QString& Path() const { return m_strPath; }
    // The file the connection was opened on.
    quint64 Device() const { return m_nDevice; }
    quint64 Inode() const { return m_nInode; }

    // Moves strPath to strAside, or to strAside with "-2", "-3", ... when a
    // name is taken: nothing set aside before is ever overwritten. Its -wal,
    // -shm and -journal go with it under the same name; one that cannot is
    // removed, so that no log of the old file is ever applied to a new one.
    static bool SetAside(const QString& strPath, QString& strAside);

private:
    EOpen OpenFile(const QByteArray& native, const SSqliteFileOptions& options);
    EOpen Prepare(const SSqliteFileOptions& options, std::span<const SqlMigration> migrations);
    EOpen Fail(int nCode);

    QString m_strPath;
    sqlite3* m_pDb = nullptr;
    CSqlStatementCache m_statements;
    bool m_bReadOnly = false;
    bool m_bWal = false;
    quint64 m_nDevice = 0;
    quint64 m_nInode = 0;
};

// An answer that says the file cannot be used now (a full or read-only file
// system, another process holding it), not that it is damaged.
bool IsPassingSqlFailure(int nCode);
