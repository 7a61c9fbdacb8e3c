#include "InboxStore.h"

#include "SqlStatement.h"
#include "Trace.h"
#include "XdgDirs.h"

#include <QDateTime>
#include <sqlite3.h>

namespace {
// Version 1. Files written before versions were kept are of version 0 and
// of one of two layouts: one PSN's inbox, the PSN named in meta (its entries
// are given that PSN), or already with the psn column. A new file is empty.
bool MigrateToVersion1(sqlite3* pDb)
{
    auto Exec = [pDb](const char* pszSql) { return sqlite3_exec(pDb, pszSql, nullptr, nullptr, nullptr) == SQLITE_OK; };
    if (!Exec("CREATE TABLE IF NOT EXISTS meta(id INTEGER PRIMARY KEY CHECK (id = 1), psn TEXT NOT NULL);"
              "CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY AUTOINCREMENT, arrived INTEGER NOT NULL,"
              " title TEXT NOT NULL, content BLOB NOT NULL, psn TEXT NOT NULL DEFAULT '');"
              "INSERT OR IGNORE INTO meta(id, psn) VALUES (1, '');"))
        return false;
    int nStep;
    {
        // Finalised before anything is written: its end would clear the
        // error code a failed write leaves for the caller.
        CSqlStatement column(pDb, "SELECT 1 FROM pragma_table_info('items') WHERE name = 'psn'");
        nStep = column.Step();
    }
    if (nStep != SQLITE_ROW && nStep != SQLITE_DONE)
        return false;
    if (nStep == SQLITE_DONE
        && !Exec("ALTER TABLE items ADD COLUMN psn TEXT NOT NULL DEFAULT '';"
                 "UPDATE items SET psn = (SELECT psn FROM meta WHERE id = 1);"))
        return false;
    return Exec("CREATE INDEX IF NOT EXISTS items_psn ON items(psn, id);");
}

const SqlMigration c_aMigrations[] = {MigrateToVersion1};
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
    m_pInsert.reset();
    m_file.Close();
}

BOOL CInboxStore::Open(const QString& strPath)
{
    Close();
    m_strPath = strPath;
    const CSqliteFile::EOpen result = OpenFile();
    if (result == CSqliteFile::EOpen::Ok)
        return TRUE;
    if (result != CSqliteFile::EOpen::Damaged) {
        VvTrace(QStringLiteral("inbox store %1 cannot be opened: inbox kept in memory").arg(strPath));
        return FALSE;
    }
    // Set the damaged file aside rather than lose what might still be read
    // from it by hand, and start afresh.
    QString strAside = strPath + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    const bool bMoved = CSqliteFile::SetAside(strPath, strAside);
    VvTrace(bMoved ? QStringLiteral("inbox store damaged: set aside as %1").arg(strAside)
                   : QStringLiteral("inbox store damaged and cannot be set aside: %1").arg(strPath));
    if (bMoved && OpenFile() == CSqliteFile::EOpen::Ok)
        return TRUE;
    VvTrace(QStringLiteral("inbox store unusable: inbox kept in memory"));
    return FALSE;
}

CSqliteFile::EOpen CInboxStore::OpenFile()
{
    SSqliteFileOptions options;
    options.bPrivate = true;
    options.bWal = true;
    options.bQuickCheck = true;
    options.nBusyTimeoutMs = 2000;
    // Each change reaches the disk before the call returns; a small page
    // cache keeps the agent small however large the inbox grows.
    options.pszSettings = "PRAGMA synchronous = FULL; PRAGMA cache_size = -512;";
    options.pszShape = "SELECT id, arrived, title, length(content), psn FROM items LIMIT 1";
    return m_file.Open(m_strPath, options, c_aMigrations);
}

BOOL CInboxStore::Load(const QString& strPsn, CInboxItemArray& inbox) const
{
    if (!m_file.Db())
        return FALSE;
    CSqlStatement stmt(m_file.Db(), "SELECT id, arrived, title FROM items WHERE psn = ?1 ORDER BY id");
    stmt.Bind(1, strPsn);
    int nStep;
    while ((nStep = stmt.Step()) == SQLITE_ROW) {
        auto pItem = std::make_unique<CInboxItem>();
        pItem->m_nStoreId = stmt.Int(0);
        pItem->m_timeArrived = QDateTime::fromMSecsSinceEpoch(stmt.Int(1), Qt::UTC);
        pItem->m_strTitle = stmt.Text(2);
        inbox.push_back(std::move(pItem));
    }
    return nStep == SQLITE_DONE ? TRUE : FALSE;
}

qint64 CInboxStore::Add(const QString& strPsn, const CInboxItem& item, const QByteArray& content)
{
    if (!m_file.Db())
        return -1;
    if (!m_pInsert)
        m_pInsert = std::make_unique<CSqlStatement>(m_file.Db(), "INSERT INTO items(arrived, title, content, psn) VALUES (?1, ?2, ?3, ?4)");
    CSqlStatement& stmt = *m_pInsert;
    stmt.Bind(1, item.m_timeArrived.toMSecsSinceEpoch());
    stmt.Bind(2, item.m_strTitle);
    stmt.Bind(3, content, false);
    stmt.Bind(4, strPsn);
    const int nStep = stmt.Step();
    stmt.Reset();
    return nStep == SQLITE_DONE ? sqlite3_last_insert_rowid(m_file.Db()) : -1;
}

BOOL CInboxStore::ReadContent(qint64 nId, QByteArray& content) const
{
    if (!m_file.Db())
        return FALSE;
    CSqlStatement stmt(m_file.Db(), "SELECT content FROM items WHERE id = ?1");
    stmt.Bind(1, nId);
    if (stmt.Step() != SQLITE_ROW)
        return FALSE;
    content = stmt.Blob(0);
    return TRUE;
}

BOOL CInboxStore::Remove(qint64 nId)
{
    if (!m_file.Db())
        return FALSE;
    CSqlStatement stmt(m_file.Db(), "DELETE FROM items WHERE id = ?1");
    stmt.Bind(1, nId);
    return stmt.Step() == SQLITE_DONE ? TRUE : FALSE;
}

BOOL CInboxStore::RemoveAll(const QString& strPsn)
{
    if (!m_file.Db())
        return FALSE;
    CSqlStatement stmt(m_file.Db(), "DELETE FROM items WHERE psn = ?1");
    stmt.Bind(1, strPsn);
    return stmt.Step() == SQLITE_DONE ? TRUE : FALSE;
}
