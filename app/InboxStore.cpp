/*
 * Keeps the inbox in one SQLite file: a single meta row holding the PSN the items belong to, and
 * one row per kept page with arrival time in milliseconds, title and content. Open must succeed
 * before the other calls do anything; while no database is open each of them returns FALSE, -1 or
 * an empty value, so the inbox can live in memory instead. Load reads only id, time and title, and
 * the content stays on disk until ReadContent fetches it by the item's store id. Reset changes the
 * PSN and empties the items in one transaction.
 */
#include "InboxStore.h"

#include "TempFiles.h"
#include "Trace.h"
#include "XdgDirs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// One prepared statement, finalized on every path.
class CStatement {
public:
    CStatement(sqlite3* pDb, const char* pszSql)
    {
        // A statement that failed to prepare is held as null; Step then reports SQLITE_ERROR, and
        // finalizing null does nothing.
        if (sqlite3_prepare_v2(pDb, pszSql, -1, &m_pStmt, nullptr) != SQLITE_OK)
            m_pStmt = nullptr;
    }
    ~CStatement() { sqlite3_finalize(m_pStmt); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
    explicit operator bool() const { return m_pStmt != nullptr; }
    sqlite3_stmt* operator*() const { return m_pStmt; }
    int Step() { return m_pStmt ? sqlite3_step(m_pStmt) : SQLITE_ERROR; }
    void BindText(int n, const QString& str)
    {
        const QByteArray utf8 = str.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, because the UTF-8 buffer dies when this
        // method returns.
        sqlite3_bind_text(m_pStmt, n, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }

private:
    sqlite3_stmt* m_pStmt = nullptr;
};

// The CHECK keeps meta to the one row with id 1, and INSERT OR IGNORE creates it only in a new
// file. AUTOINCREMENT never reuses the id of a deleted item, so ordering by id is insertion order.
const char* const c_szSchema =
    "CREATE TABLE IF NOT EXISTS meta(id INTEGER PRIMARY KEY CHECK (id = 1), psn TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY AUTOINCREMENT, arrived INTEGER NOT NULL,"
    " title TEXT NOT NULL, content BLOB NOT NULL);"
    "INSERT OR IGNORE INTO meta(id, psn) VALUES (1, '');";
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
    const QString strDir = QFileInfo(strPath).absolutePath();
    // Creates the parents of the store's folder; EnsurePrivateDirectory then takes care of the
    // folder itself.
    QDir().mkpath(QFileInfo(strDir).absolutePath());
    if (const DWORD nError = EnsurePrivateDirectory(strDir)) {
        VvTrace(QStringLiteral("inbox store: no private directory %1 (error %2): inbox kept in memory").arg(strDir).arg(nError));
        return FALSE;
    }
    if (OpenFile())
        return TRUE;
    // Set the damaged file aside rather than lose what might still be read
    // from it by hand, and start afresh.
    const QString strAside = strPath + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    // The aside name carries the time to the second, e.g. "inbox.db.damaged-20240101120000", so an
    // earlier damaged file is not overwritten by a later one.
    const bool bMoved = ::rename(QFile::encodeName(strPath).constData(), QFile::encodeName(strAside).constData()) == 0;
    // A journal left beside the old name would otherwise be applied to the fresh file.
    QFile::remove(strPath + QStringLiteral("-journal"));
    VvTrace(bMoved ? QStringLiteral("inbox store damaged: set aside as %1").arg(strAside)
                   : QStringLiteral("inbox store damaged and cannot be set aside: %1").arg(strPath));
    if (bMoved && OpenFile())
        return TRUE;
    VvTrace(QStringLiteral("inbox store unusable: inbox kept in memory"));
    return FALSE;
}

BOOL CInboxStore::OpenFile()
{
    const QByteArray native = QFile::encodeName(m_strPath);
    // Created owner-only before SQLite sees it; an existing file is ours to keep private.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return FALSE;
    struct stat st {};
    // Only a regular file owned by this user is used; fchmod narrows an existing file that was
    // readable by others.
    const bool bOurs = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
    if (bOurs)
        ::fchmod(fd, 0600);
    ::close(fd);
    if (!bOurs)
        return FALSE;
    if (sqlite3_open_v2(native.constData(), &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        Close();
        return FALSE;
    }
    // Waits up to 2000 ms for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(m_pDb, 2000);
    // Each change reaches the disk before the call returns; a small page
    // cache keeps the agent small however large the inbox grows.
    bool bSound = Exec("PRAGMA synchronous = FULL; PRAGMA cache_size = -512;");
    if (bSound) {
        CStatement check(m_pDb, "PRAGMA quick_check");
        // quick_check answers with one row "ok" when it finds no damage; any other first row
        // counts as a damaged file.
        bSound = check.Step() == SQLITE_ROW
            && QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(*check, 0))) == "ok";
    }
    bSound = bSound && Exec(c_szSchema);
    if (bSound) {
        // Preparing these fails when a table lacks one of the columns the other methods use, so a
        // file of another shape is treated as damaged; meta must also yield its row.
        CStatement shape(m_pDb, "SELECT id, arrived, title, length(content) FROM items LIMIT 1");
        CStatement meta(m_pDb, "SELECT psn FROM meta WHERE id = 1");
        bSound = shape && meta && meta.Step() == SQLITE_ROW;
    }
    if (!bSound) {
        Close();
        return FALSE;
    }
    return TRUE;
}

QString CInboxStore::Psn() const
{
    if (!m_pDb)
        return QString();
    CStatement stmt(m_pDb, "SELECT psn FROM meta WHERE id = 1");
    if (stmt.Step() != SQLITE_ROW)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(*stmt, 0)));
}

BOOL CInboxStore::Reset(const QString& strPsn)
{
    // IMMEDIATE takes the write lock at once, so the PSN and the emptied items change together or
    // not at all.
    if (!Exec("BEGIN IMMEDIATE"))
        return FALSE;
    CStatement stmt(m_pDb, "UPDATE meta SET psn = ?1 WHERE id = 1");
    stmt.BindText(1, strPsn);
    if (stmt.Step() != SQLITE_DONE || !Exec("DELETE FROM items") || !Exec("COMMIT")) {
        Exec("ROLLBACK");
        return FALSE;
    }
    return TRUE;
}

BOOL CInboxStore::Load(CInboxItemArray& inbox) const
{
    if (!m_pDb)
        return FALSE;
    // Items are appended after whatever inbox already holds; content is left out on purpose.
    CStatement stmt(m_pDb, "SELECT id, arrived, title FROM items ORDER BY id");
    int nStep;
    while ((nStep = stmt.Step()) == SQLITE_ROW) {
        auto pItem = std::make_unique<CInboxItem>();
        pItem->m_nStoreId = sqlite3_column_int64(*stmt, 0);
        pItem->m_timeArrived = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(*stmt, 1));
        pItem->m_strTitle = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(*stmt, 2)),
                                              sqlite3_column_bytes(*stmt, 2));
        inbox.push_back(std::move(pItem));
    }
    // SQLITE_DONE means every row was read; after an error the items read so far stay in inbox and
    // FALSE is returned.
    return nStep == SQLITE_DONE ? TRUE : FALSE;
}

qint64 CInboxStore::Add(const CInboxItem& item, const QByteArray& content)
{
    if (!m_pDb)
        return -1;
    CStatement stmt(m_pDb, "INSERT INTO items(arrived, title, content) VALUES (?1, ?2, ?3)");
    if (!stmt)
        return -1;
    sqlite3_bind_int64(*stmt, 1, item.m_timeArrived.toMSecsSinceEpoch());
    stmt.BindText(2, item.m_strTitle);
    // Zero-length content still binds a blob, never NULL.
    static const char s_empty = 0;
    // SQLITE_STATIC is enough because content outlives the Step below.
    sqlite3_bind_blob(*stmt, 3, content.isEmpty() ? &s_empty : content.constData(), static_cast<int>(content.size()), SQLITE_STATIC);
    if (stmt.Step() != SQLITE_DONE)
        return -1;
    // The new row's id, which names the item in ReadContent and Remove.
    return sqlite3_last_insert_rowid(m_pDb);
}

BOOL CInboxStore::ReadContent(qint64 nId, QByteArray& content) const
{
    if (!m_pDb)
        return FALSE;
    CStatement stmt(m_pDb, "SELECT content FROM items WHERE id = ?1");
    sqlite3_bind_int64(*stmt, 1, nId);
    if (stmt.Step() != SQLITE_ROW)
        return FALSE;
    // A zero-length blob comes back as a null pointer with size 0, which gives an empty array.
    content = QByteArray(static_cast<const char*>(sqlite3_column_blob(*stmt, 0)), sqlite3_column_bytes(*stmt, 0));
    return TRUE;
}

BOOL CInboxStore::Remove(qint64 nId)
{
    if (!m_pDb)
        return FALSE;
    CStatement stmt(m_pDb, "DELETE FROM items WHERE id = ?1");
    sqlite3_bind_int64(*stmt, 1, nId);
    // Removing an id that is not there still finishes with SQLITE_DONE and returns TRUE.
    return stmt.Step() == SQLITE_DONE ? TRUE : FALSE;
}

BOOL CInboxStore::RemoveAll()
{
    return Exec("DELETE FROM items");
}
