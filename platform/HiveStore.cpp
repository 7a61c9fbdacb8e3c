#include "HiveStore.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kBusyTimeoutMs = 5000;

// Version 1: the first layout.
const SqlMigration c_aMigrations[] = {
    [](sqlite3* pDb) {
        return sqlite3_exec(pDb,
                            "CREATE TABLE IF NOT EXISTS keys("
                            " id INTEGER PRIMARY KEY,"
                            " parent INTEGER NOT NULL,"
                            " name TEXT NOT NULL,"
                            " fold TEXT NOT NULL,"
                            " UNIQUE(parent, fold));"
                            "CREATE TABLE IF NOT EXISTS vals("
                            " key INTEGER NOT NULL,"
                            " name TEXT NOT NULL,"
                            " fold TEXT NOT NULL,"
                            " type INTEGER NOT NULL,"
                            " data BLOB,"
                            " PRIMARY KEY(key, fold));",
                            nullptr, nullptr, nullptr)
            == SQLITE_OK;
    },
};

std::atomic<quint64> g_nNextGeneration{1};

bool IsWritable(const QByteArray& file, const QByteArray& dir)
{
    // The rollback journal lives beside the file, so the directory counts too.
    return ::access(file.constData(), W_OK) == 0 && ::access(dir.constData(), W_OK) == 0;
}

} // namespace

std::recursive_mutex& CHiveStore::Lock()
{
    static std::recursive_mutex s_lock;
    return s_lock;
}

CHiveStore& CHiveStore::For(EHiveRoot root)
{
    // Never destroyed: keys held by static objects may close after exit
    // handlers ran, and SQLite closes its files with the process anyway.
    static CHiveStore* s_pUser = new CHiveStore(EHiveRoot::CurrentUser);
    static CHiveStore* s_pMachine = new CHiveStore(EHiveRoot::LocalMachine);
    return root == EHiveRoot::CurrentUser ? *s_pUser : *s_pMachine;
}

void CHiveStore::CloseDb()
{
    m_file.Close();
}

LONG CHiveStore::Ensure(bool bCreate, bool bWrite)
{
    if (m_nOuter > 0)
        return Db() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    const QString strPath = HiveFilePath(m_root);
    const QByteArray native = QFile::encodeName(strPath);
    struct stat st {};
    const bool bExists = ::stat(native.constData(), &st) == 0;
    if (Db() && strPath == m_file.Path() && bExists && quint64(st.st_dev) == m_file.Device()
        && quint64(st.st_ino) == m_file.Inode()) {
        if (!(bWrite && IsReadOnly()))
            return ERROR_SUCCESS;
        // Rights may have been granted since the hive was opened read-only.
        if (!IsWritable(native, QFile::encodeName(QFileInfo(strPath).absolutePath())))
            return ERROR_SUCCESS;
    }
    CloseDb();
    return OpenFile(strPath, bCreate);
}

LONG CHiveStore::OpenFile(const QString& strPath, bool bCreate)
{
    // The user hive holds the saved password: owner-only. The machine hive
    // is read by every user; it is created only when a caller asks to create
    // a key and the system permits. Both keep a rollback journal, which
    // readers that cannot write beside the file (the machine hive's users)
    // need, each commit synced to the disk.
    const bool bMachine = m_root == EHiveRoot::LocalMachine;
    SSqliteFileOptions options;
    options.nFileMode = bMachine ? 0644 : 0600;
    options.nDirMode = bMachine ? 0755 : 0700;
    options.bCreate = !bMachine || bCreate;
    options.nBusyTimeoutMs = kBusyTimeoutMs;
    options.pszSettings = "PRAGMA synchronous = FULL";
    if (m_file.Open(strPath, options, c_aMigrations) != CSqliteFile::EOpen::Ok)
        return ERROR_FILE_NOT_FOUND;
    m_nGeneration = g_nNextGeneration++;
    return ERROR_SUCCESS;
}

bool CHiveStore::Begin()
{
    if (!m_file.Db() || m_file.IsReadOnly())
        return false;
    const bool bOk = (m_nDepth == 0 && m_nOuter == 0) ? Run("BEGIN IMMEDIATE")
                                                      : Run("SAVEPOINT hive_write");
    if (bOk)
        ++m_nDepth;
    return bOk;
}

bool CHiveStore::End(bool bCommit)
{
    --m_nDepth;
    if (m_nDepth == 0 && m_nOuter == 0) {
        if (bCommit && Run("COMMIT"))
            return true;
        Run("ROLLBACK");
        return false;
    }
    if (bCommit)
        return Run("RELEASE hive_write");
    Run("ROLLBACK TO hive_write");
    Run("RELEASE hive_write");
    return false;
}

bool CHiveStore::BeginOuter()
{
    if (m_nOuter > 0 || !m_file.Db() || m_file.IsReadOnly() || !Run("BEGIN IMMEDIATE"))
        return false;
    m_nOuter = 1;
    return true;
}

bool CHiveStore::BeginOuterRead()
{
    // A deferred transaction takes the read lock once for every statement in it.
    if (m_nOuter > 0 || !m_file.Db() || !Run("BEGIN"))
        return false;
    m_nOuter = 1;
    return true;
}

bool CHiveStore::CommitOuter()
{
    if (m_nOuter == 0)
        return false;
    m_nOuter = 0;
    if (Run("COMMIT"))
        return true;
    Run("ROLLBACK");
    return false;
}

void CHiveStore::RollbackOuter()
{
    if (m_nOuter == 0)
        return;
    m_nOuter = 0;
    Run("ROLLBACK");
}

bool CHiveStore::Run(const char* pszSql)
{
    CSqlStatement stmt = Statement(pszSql);
    return stmt.Step() == SQLITE_DONE;
}
