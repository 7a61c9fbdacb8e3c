#include "SqliteFile.h"

#include "SqlStatement.h"
#include "TempFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const c_aszCompanions[] = {"-wal", "-shm", "-journal"};

bool Exec(sqlite3* pDb, const char* pszSql)
{
    return sqlite3_exec(pDb, pszSql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// mkdir -p where every folder made gets exactly nMode (the umask must not
// widen or narrow what the store's privacy depends on).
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

// A log file of this user with more rights than the store gives is narrowed.
void Narrow(const QByteArray& native, mode_t nMode)
{
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 0777 & ~nMode))
        ::chmod(native.constData(), st.st_mode & 0777 & nMode);
}

bool Exists(const QByteArray& native)
{
    struct stat st {};
    return ::lstat(native.constData(), &st) == 0;
}

bool RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without that rename: a new link fails as well when
        // the name is taken.
        if (::link(from.constData(), to.constData()) == 0)
            return ::unlink(from.constData()) == 0;
    }
    return false;
}

} // namespace

bool IsPassingSqlFailure(int nCode)
{
    switch (nCode & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_NOMEM:
        return true;
    default:
        return false;
    }
}

CSqliteFile::~CSqliteFile()
{
    Close();
}

void CSqliteFile::Close()
{
    if (m_pDb && m_bWal && !m_bReadOnly) {
        // Back to a rollback journal, the log folded into the file: a file
        // left in WAL mode without its -shm cannot even be read from a
        // read-only file system. While another connection is open the mode
        // cannot change (no waiting for it): the log stays, as after a crash,
        // and the next open reads it.
        sqlite3_busy_timeout(m_pDb, 0);
        Exec(m_pDb, "PRAGMA journal_mode = DELETE");
    }
    m_statements.Clear();
    if (m_pDb)
        sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
    m_bReadOnly = false;
    m_bWal = false;
    m_nDevice = m_nInode = 0;
}

CSqliteFile::EOpen CSqliteFile::Fail(int nCode)
{
    Close();
    return IsPassingSqlFailure(nCode) ? EOpen::NoAccess : EOpen::Damaged;
}

CSqliteFile::EOpen CSqliteFile::Open(const QString& strPath, const SSqliteFileOptions& options,
                                     std::span<const SqlMigration> migrations)
{
    Close();
    m_strPath = strPath;
    if (strPath.isEmpty()) {
        if (sqlite3_open_v2(":memory:", &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK) {
            Close();
            return EOpen::NoAccess;
        }
        return Prepare(options, migrations);
    }
    const QByteArray native = QFile::encodeName(strPath);
    const EOpen result = OpenFile(native, options);
    if (result != EOpen::Ok)
        return result;
    const int nFlags = (m_bReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX
        | (options.bPrivate ? SQLITE_OPEN_NOFOLLOW : 0);
    sqlite3* pDb = nullptr;
    if (sqlite3_open_v2(native.constData(), &pDb, nFlags, nullptr) != SQLITE_OK) {
        const int nCode = pDb ? sqlite3_extended_errcode(pDb) : SQLITE_NOMEM;
        sqlite3_close_v2(pDb);
        const bool bReadOnly = m_bReadOnly;
        Close();
        return bReadOnly || IsPassingSqlFailure(nCode) ? EOpen::NoAccess : EOpen::Damaged;
    }
    m_pDb = pDb;
    // A log is folded into its file only by Close, on a file found sound:
    // a damaged one keeps its log as it was, to be set aside with it.
    sqlite3_db_config(m_pDb, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    const EOpen prepared = Prepare(options, migrations);
    struct stat st {};
    if (prepared == EOpen::Ok && ::stat(native.constData(), &st) == 0) {
        m_nDevice = quint64(st.st_dev);
        m_nInode = quint64(st.st_ino);
    }
    return prepared;
}

CSqliteFile::EOpen CSqliteFile::OpenFile(const QByteArray& native, const SSqliteFileOptions& options)
{
    m_bReadOnly = false;
    const QString strDir = QFileInfo(m_strPath).absolutePath();
    const QByteArray nativeDir = QFile::encodeName(strDir);
    const int nNoFollow = options.bPrivate ? O_NOFOLLOW : 0;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (!options.bCreate)
            return EOpen::Missing;
        if (!MakeDirs(strDir, options.nDirMode))
            return EOpen::NoAccess;
    }
    if (options.bPrivate && EnsurePrivateDirectory(strDir) != 0)
        return EOpen::NoAccess;
    int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC | nNoFollow | (options.bCreate ? O_CREAT : 0), options.nFileMode);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // A file that can only be read (a read-only file system, say) is no
        // damaged file: what it holds can still be read.
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | nNoFollow);
        if (fd < 0)
            return EOpen::NoAccess;
        m_bReadOnly = true;
    }
    if (fd < 0) {
        if (errno == ENOENT)
            return EOpen::Missing;
        return errno == ELOOP ? EOpen::Damaged : EOpen::NoAccess;
    }
    const bool bStat = ::fstat(fd, &st) == 0;
    const bool bMine = bStat && st.st_uid == ::getuid();
    // Narrowed, never widened: rights someone took away stay away.
    if (bStat && S_ISREG(st.st_mode) && bMine && !m_bReadOnly && (st.st_mode & 0777 & ~options.nFileMode))
        ::fchmod(fd, st.st_mode & 0777 & options.nFileMode);
    ::close(fd);
    if (!bStat || !S_ISREG(st.st_mode) || (options.bPrivate && !bMine))
        return EOpen::Damaged;
    // SQLite gives the log files the mode of the file, but ones left from
    // before the file was narrowed keep theirs.
    for (const char* pszSuffix : c_aszCompanions)
        Narrow(native + pszSuffix, options.nFileMode);
    // The log lives beside the file, so a folder that cannot be written
    // makes the store read-only as well.
    if (::access(nativeDir.constData(), W_OK) != 0)
        m_bReadOnly = true;
    return EOpen::Ok;
}

CSqliteFile::EOpen CSqliteFile::Prepare(const SSqliteFileOptions& options, std::span<const SqlMigration> migrations)
{
    sqlite3_busy_timeout(m_pDb, options.nBusyTimeoutMs);
    if (options.pszSettings && !Exec(m_pDb, options.pszSettings))
        return Fail(sqlite3_extended_errcode(m_pDb));
    if (options.bQuickCheck) {
        CSqlStatement check(m_pDb, "PRAGMA quick_check");
        const int nStep = check.Step();
        if (nStep != SQLITE_ROW || check.Text(0) != QLatin1String("ok")) {
            const int nCode = nStep == SQLITE_ROW ? SQLITE_CORRUPT : sqlite3_extended_errcode(m_pDb);
            return Fail(nCode);
        }
    }
    // Reading the version also proves the file is a database at all.
    qint64 nVersion = -1;
    {
        CSqlStatement stmt(m_pDb, "PRAGMA user_version");
        if (stmt.Step() == SQLITE_ROW)
            nVersion = stmt.Int(0);
    }
    if (nVersion < 0)
        return Fail(sqlite3_extended_errcode(m_pDb));
    const qint64 nCurrent = qint64(migrations.size());
    if (nVersion > nCurrent) {
        Close();
        return EOpen::NoAccess;
    }
    if (nVersion < nCurrent) {
        if (m_bReadOnly) {
            // Sound, but of a layout this store cannot use until it can change it.
            Close();
            return EOpen::NoAccess;
        }
        bool bOk = Exec(m_pDb, "BEGIN IMMEDIATE");
        for (qint64 n = nVersion; bOk && n < nCurrent; ++n)
            bOk = migrations[size_t(n)](m_pDb);
        if (bOk)
            bOk = Exec(m_pDb, QByteArray("PRAGMA user_version = " + QByteArray::number(nCurrent)).constData())
                && Exec(m_pDb, "COMMIT");
        if (!bOk) {
            const int nCode = sqlite3_extended_errcode(m_pDb);
            Exec(m_pDb, "ROLLBACK");
            return Fail(nCode);
        }
    }
    if (options.pszShape && !CSqlStatement(m_pDb, options.pszShape).IsValid())
        return Fail(sqlite3_extended_errcode(m_pDb));
    if (options.bWal && !m_bReadOnly) {
        // Each commit then appends to the log and syncs it once, instead of
        // writing a journal and the file. Where the mode cannot be had the
        // rollback journal stays, as durable, only slower.
        CSqlStatement mode(m_pDb, "PRAGMA journal_mode = WAL");
        m_bWal = mode.Step() == SQLITE_ROW && mode.Text(0) == QLatin1String("wal");
    }
    return EOpen::Ok;
}

bool CSqliteFile::SetAside(const QString& strPath, QString& strAside)
{
    const QByteArray from = QFile::encodeName(strPath);
    const QString strBase = strAside;
    bool bMoved = false;
    for (int n = 1; n <= 100 && !bMoved; ++n) {
        strAside = n == 1 ? strBase : strBase + QStringLiteral("-%1").arg(n);
        // A name whose companions are taken would split the set.
        bool bFree = true;
        for (const char* pszSuffix : c_aszCompanions)
            bFree = bFree && !Exists(QFile::encodeName(strAside) + pszSuffix);
        if (!bFree)
            continue;
        bMoved = RenameNoReplace(from, QFile::encodeName(strAside));
        if (!bMoved && errno != EEXIST)
            return false;
    }
    if (!bMoved)
        return false;
    for (const char* pszSuffix : c_aszCompanions) {
        const QByteArray companion = from + pszSuffix;
        if (Exists(companion) && !RenameNoReplace(companion, QFile::encodeName(strAside) + pszSuffix))
            ::unlink(companion.constData());
    }
    return true;
}
