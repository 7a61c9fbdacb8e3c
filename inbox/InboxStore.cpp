#include "InboxStore.h"

#include "SqlStatement.h"
#include "TempFiles.h"
#include "Trace.h"
#include "XdgDirs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Files written before the entries were kept per PSN hold one PSN's inbox,
// named in meta; their entries are given that PSN when the column is added.
const char* const c_szSchema =
    "CREATE TABLE IF NOT EXISTS meta(id INTEGER PRIMARY KEY CHECK (id = 1), psn TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY AUTOINCREMENT, arrived INTEGER NOT NULL,"
    " title TEXT NOT NULL, content BLOB NOT NULL, psn TEXT NOT NULL DEFAULT '');"
    "INSERT OR IGNORE INTO meta(id, psn) VALUES (1, '');";
const char* const c_szAddPsnColumn =
    "BEGIN IMMEDIATE;"
    "ALTER TABLE items ADD COLUMN psn TEXT NOT NULL DEFAULT '';"
    "UPDATE items SET psn = (SELECT psn FROM meta WHERE id = 1);"
    "COMMIT;";
const char* const c_szIndex = "CREATE INDEX IF NOT EXISTS items_psn ON items(psn, id);";

// Answers that say the file cannot be written or read now (a full or
// read-only file system, another process holding it), not that it is damaged.
bool IsPassingFailure(int nCode)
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

// Renames strPath to strAside, or to strAside with "-2", "-3", ... when that
// name is taken: a file set aside before is never overwritten.
bool RenameAside(const QString& strPath, QString& strAside)
{
    const QByteArray from = QFile::encodeName(strPath);
    const QString strBase = strAside;
    for (int n = 1; n <= 100; ++n) {
        strAside = n == 1 ? strBase : strBase + QStringLiteral("-%1").arg(n);
        const QByteArray to = QFile::encodeName(strAside);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without that rename: a new link fails as well
            // when the name is taken.
            if (::link(from.constData(), to.constData()) == 0)
                return ::unlink(from.constData()) == 0;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}
} // namespace

CInboxStore::~CInboxStore()
{
    Close();
}

QString CInboxStore::DefaultPath()
{
    return XdgStateHome() + QStringLiteral("/vedavadod/inbox.db");
}

void CInboxStore::Close()
{
    if (m_pDb)
        sqlite3_close(m_pDb);
    m_pDb = nullptr;
}

BOOL CInboxStore::Exec(const char* pszSql) const
{
    return m_pDb && sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, nullptr) == SQLITE_OK ? TRUE : FALSE;
}

BOOL CInboxStore::Open(const QString& strPath)
{
    Close();
    m_strPath = strPath;
    m_bReadOnly = false;
    const QString strDir = QFileInfo(strPath).absolutePath();
    QDir().mkpath(QFileInfo(strDir).absolutePath());
    if (const DWORD nError = EnsurePrivateDirectory(strDir)) {
        VvTrace(QStringLiteral("inbox store: no private directory %1 (error %2): inbox kept in memory").arg(strDir).arg(nError));
        return FALSE;
    }
    const EOpen result = OpenFile();
    if (result == EOpen::Ok)
        return TRUE;
    if (result == EOpen::NoAccess) {
        VvTrace(QStringLiteral("inbox store %1 cannot be opened: inbox kept in memory").arg(strPath));
        return FALSE;
    }
    // Set the damaged file aside rather than lose what might still be read
    // from it by hand, and start afresh.
    QString strAside = strPath + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    const bool bMoved = RenameAside(strPath, strAside);
    QFile::remove(strPath + QStringLiteral("-journal"));
    VvTrace(bMoved ? QStringLiteral("inbox store damaged: set aside as %1").arg(strAside)
                   : QStringLiteral("inbox store damaged and cannot be set aside: %1").arg(strPath));
    if (bMoved && OpenFile() == EOpen::Ok)
        return TRUE;
    VvTrace(QStringLiteral("inbox store unusable: inbox kept in memory"));
    return FALSE;
}

CInboxStore::EOpen CInboxStore::OpenFile()
{
    m_bReadOnly = false;
    const QByteArray native = QFile::encodeName(m_strPath);
    // Created owner-only before SQLite sees it; an existing file is ours to keep private.
    int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // A file that can only be read (a read-only file system, say) is no
        // damaged file: what it holds comes back, and new entries wait in
        // memory until it can be written again.
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return EOpen::NoAccess;
        m_bReadOnly = true;
    }
    if (fd < 0)
        return errno == ELOOP ? EOpen::Damaged : EOpen::NoAccess;
    struct stat st {};
    const bool bOurs = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
    if (bOurs && !m_bReadOnly)
        ::fchmod(fd, 0600);
    ::close(fd);
    if (!bOurs)
        return EOpen::Damaged;
    const int nFlags = (m_bReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(native.constData(), &m_pDb, nFlags, nullptr) != SQLITE_OK) {
        Close();
        return m_bReadOnly ? EOpen::NoAccess : EOpen::Damaged;
    }
    sqlite3_busy_timeout(m_pDb, 2000);
    // Each change reaches the disk before the call returns; a small page
    // cache keeps the agent small however large the inbox grows.
    bool bSound = Exec("PRAGMA synchronous = FULL; PRAGMA cache_size = -512;");
    if (bSound) {
        CSqlStatement check(m_pDb, "PRAGMA quick_check");
        bSound = check.Step() == SQLITE_ROW && check.Text(0) == QLatin1String("ok");
    }
    if (!bSound) {
        const bool bPassing = IsPassingFailure(sqlite3_errcode(m_pDb));
        Close();
        return bPassing ? EOpen::NoAccess : EOpen::Damaged;
    }
    bool bPassing = m_bReadOnly; // a read-only file of an older layout is sound, just not usable yet
    if (!m_bReadOnly) {
        bSound = Exec(c_szSchema);
        if (bSound && !CSqlStatement(m_pDb, "SELECT psn FROM items LIMIT 1").IsValid()) {
            bSound = Exec(c_szAddPsnColumn);
            if (!bSound) {
                bPassing = IsPassingFailure(sqlite3_errcode(m_pDb));
                Exec("ROLLBACK");
            }
        }
        if (bSound)
            bSound = Exec(c_szIndex);
        if (!bSound && !bPassing)
            bPassing = IsPassingFailure(sqlite3_errcode(m_pDb));
    }
    if (bSound) {
        CSqlStatement shape(m_pDb, "SELECT id, arrived, title, length(content), psn FROM items LIMIT 1");
        bSound = shape.IsValid();
    }
    if (!bSound) {
        // Nor is a file whose change failed for want of space (or access):
        // the change was rolled back, and the file stays as it was until the
        // change can be made. Only a file that is no store of ours is set aside.
        Close();
        return bPassing ? EOpen::NoAccess : EOpen::Damaged;
    }
    return EOpen::Ok;
}

BOOL CInboxStore::Load(const QString& strPsn, CInboxItemArray& inbox) const
{
    if (!m_pDb)
        return FALSE;
    CSqlStatement stmt(m_pDb, "SELECT id, arrived, title FROM items WHERE psn = ?1 ORDER BY id");
    stmt.Bind(1, strPsn);
    int nStep;
    while ((nStep = stmt.Step()) == SQLITE_ROW) {
        auto pItem = std::make_unique<CInboxItem>();
        pItem->m_nStoreId = stmt.Int(0);
        pItem->m_timeArrived = QDateTime::fromMSecsSinceEpoch(stmt.Int(1));
        pItem->m_strTitle = stmt.Text(2);
        inbox.push_back(std::move(pItem));
    }
    return nStep == SQLITE_DONE ? TRUE : FALSE;
}

qint64 CInboxStore::Add(const QString& strPsn, const CInboxItem& item, const QByteArray& content)
{
    if (!m_pDb)
        return -1;
    CSqlStatement stmt(m_pDb, "INSERT INTO items(arrived, title, content, psn) VALUES (?1, ?2, ?3, ?4)");
    stmt.Bind(1, item.m_timeArrived.toMSecsSinceEpoch());
    stmt.Bind(2, item.m_strTitle);
    stmt.Bind(3, content, false);
    stmt.Bind(4, strPsn);
    if (stmt.Step() != SQLITE_DONE)
        return -1;
    return sqlite3_last_insert_rowid(m_pDb);
}

BOOL CInboxStore::ReadContent(qint64 nId, QByteArray& content) const
{
    if (!m_pDb)
        return FALSE;
    CSqlStatement stmt(m_pDb, "SELECT content FROM items WHERE id = ?1");
    stmt.Bind(1, nId);
    if (stmt.Step() != SQLITE_ROW)
        return FALSE;
    content = stmt.Blob(0);
    return TRUE;
}

BOOL CInboxStore::Remove(qint64 nId)
{
    if (!m_pDb)
        return FALSE;
    CSqlStatement stmt(m_pDb, "DELETE FROM items WHERE id = ?1");
    stmt.Bind(1, nId);
    return stmt.Step() == SQLITE_DONE ? TRUE : FALSE;
}

BOOL CInboxStore::RemoveAll(const QString& strPsn)
{
    if (!m_pDb)
        return FALSE;
    CSqlStatement stmt(m_pDb, "DELETE FROM items WHERE psn = ?1");
    stmt.Bind(1, strPsn);
    return stmt.Step() == SQLITE_DONE ? TRUE : FALSE;
}
