#include "HiveStore.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kBusyTimeoutMs = 5000;

const char* const kSchema =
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
    " PRIMARY KEY(key, fold));"
    "PRAGMA user_version = 1;";

std::atomic<quint64> g_nNextGeneration{1};

bool Exec(sqlite3* pDb, const char* pszSql)
{
    return sqlite3_exec(pDb, pszSql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// mkdir -p where every directory we create gets exactly nMode (the umask
// must not widen or narrow what the hive's privacy depends on).
bool MakeDirs(const QString& strDir, mode_t nMode)
{
    QFileInfo info(strDir);
    if (info.isDir())
        return true;
    const QString strParent = info.absolutePath();
    if (strParent != info.absoluteFilePath() && !MakeDirs(strParent, nMode))
        return false;
    const QByteArray native = QFile::encodeName(strDir);
    if (::mkdir(native.constData(), nMode) != 0)
        return errno == EEXIST && QFileInfo(strDir).isDir();
    ::chmod(native.constData(), nMode);
    return true;
}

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
    if (m_pDb)
        sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
    m_strPath.clear();
    m_bReadOnly = false;
    m_nDevice = m_nInode = 0;
}

LONG CHiveStore::Ensure(bool bCreate, bool bWrite)
{
    if (m_nOuter > 0)
        return m_pDb ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    const QString strPath = HiveFilePath(m_root);
    const QByteArray native = QFile::encodeName(strPath);
    struct stat st {};
    const bool bExists = ::stat(native.constData(), &st) == 0;
    if (m_pDb && strPath == m_strPath && bExists && quint64(st.st_dev) == m_nDevice
        && quint64(st.st_ino) == m_nInode) {
        if (!(bWrite && m_bReadOnly))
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
    const bool bMachine = m_root == EHiveRoot::LocalMachine;
    const QString strDir = QFileInfo(strPath).absolutePath();
    const QByteArray native = QFile::encodeName(strPath);
    const QByteArray nativeDir = QFile::encodeName(strDir);
    const mode_t nFileMode = bMachine ? 0644 : 0600;

    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        // The user hive is ours to create at any time; the machine hive
        // only when a caller asks to create a key and the system permits.
        if (bMachine && !bCreate)
            return ERROR_FILE_NOT_FOUND;
        if (!MakeDirs(strDir, bMachine ? 0755 : 0700))
            return ERROR_FILE_NOT_FOUND;
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, nFileMode);
        if (fd < 0)
            return ERROR_FILE_NOT_FOUND;
        ::fchmod(fd, nFileMode);
        ::close(fd);
    } else if (!bMachine && st.st_uid == ::getuid() && S_ISREG(st.st_mode) && (st.st_mode & 077)) {
        // The user hive holds the saved password: keep it owner-only.
        ::chmod(native.constData(), 0600);
    }
    if (::access(native.constData(), R_OK) != 0)
        return ERROR_FILE_NOT_FOUND;

    const bool bWritable = IsWritable(native, nativeDir);
    sqlite3* pDb = nullptr;
    const int nFlags = (bWritable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(native.constData(), &pDb, nFlags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(pDb);
        return ERROR_FILE_NOT_FOUND;
    }
    sqlite3_busy_timeout(pDb, kBusyTimeoutMs);

    // Reading the version also proves the file is a database at all.
    qint64 nVersion = -1;
    {
        CSqlStatement stmt(pDb, "PRAGMA user_version");
        if (stmt.IsValid() && stmt.Step() == SQLITE_ROW)
            nVersion = stmt.Int(0);
    }
    if (nVersion < 0) {
        sqlite3_close_v2(pDb);
        return ERROR_FILE_NOT_FOUND;
    }
    if (nVersion == 0 && bWritable) {
        bool bOk = Exec(pDb, "BEGIN IMMEDIATE") && Exec(pDb, kSchema) && Exec(pDb, "COMMIT");
        if (!bOk) {
            Exec(pDb, "ROLLBACK");
            sqlite3_close_v2(pDb);
            return ERROR_FILE_NOT_FOUND;
        }
    }
    if (::stat(native.constData(), &st) != 0) {
        sqlite3_close_v2(pDb);
        return ERROR_FILE_NOT_FOUND;
    }
    m_pDb = pDb;
    m_strPath = strPath;
    m_bReadOnly = !bWritable;
    m_nDevice = quint64(st.st_dev);
    m_nInode = quint64(st.st_ino);
    m_nGeneration = g_nNextGeneration++;
    return ERROR_SUCCESS;
}

bool CHiveStore::Begin()
{
    if (!m_pDb || m_bReadOnly)
        return false;
    const bool bOk = (m_nDepth == 0 && m_nOuter == 0) ? Exec(m_pDb, "BEGIN IMMEDIATE")
                                                      : Exec(m_pDb, "SAVEPOINT hive_write");
    if (bOk)
        ++m_nDepth;
    return bOk;
}

bool CHiveStore::End(bool bCommit)
{
    --m_nDepth;
    if (m_nDepth == 0 && m_nOuter == 0) {
        if (bCommit && Exec(m_pDb, "COMMIT"))
            return true;
        Exec(m_pDb, "ROLLBACK");
        return false;
    }
    if (bCommit)
        return Exec(m_pDb, "RELEASE hive_write");
    Exec(m_pDb, "ROLLBACK TO hive_write");
    Exec(m_pDb, "RELEASE hive_write");
    return false;
}

bool CHiveStore::BeginOuter()
{
    if (m_nOuter > 0 || !m_pDb || m_bReadOnly || !Exec(m_pDb, "BEGIN IMMEDIATE"))
        return false;
    m_nOuter = 1;
    return true;
}

bool CHiveStore::BeginOuterRead()
{
    // A deferred transaction takes the read lock once for every statement in it.
    if (m_nOuter > 0 || !m_pDb || !Exec(m_pDb, "BEGIN"))
        return false;
    m_nOuter = 1;
    return true;
}

bool CHiveStore::CommitOuter()
{
    if (m_nOuter == 0)
        return false;
    m_nOuter = 0;
    if (Exec(m_pDb, "COMMIT"))
        return true;
    Exec(m_pDb, "ROLLBACK");
    return false;
}

void CHiveStore::RollbackOuter()
{
    if (m_nOuter == 0)
        return;
    m_nOuter = 0;
    Exec(m_pDb, "ROLLBACK");
}
