#include "AccountStore.h"

#include <sqlite3.h>

CAccountStore::~CAccountStore()
{
    if (m_pDb)
        sqlite3_close(m_pDb);
}

bool CAccountStore::Open(const QString& strPath, QString& strError)
{
    const QByteArray path = strPath.isEmpty() ? QByteArray(":memory:") : strPath.toUtf8();
    if (sqlite3_open_v2(path.constData(), &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        strError = QStringLiteral("cannot open %1: %2").arg(strPath, QString::fromUtf8(sqlite3_errmsg(m_pDb)));
        sqlite3_close(m_pDb);
        m_pDb = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_pDb, 5000);
    char* pszError = nullptr;
    const char* pszSchema = "CREATE TABLE IF NOT EXISTS accounts ("
                            " psn TEXT PRIMARY KEY,"
                            " scrambled TEXT NOT NULL,"
                            " latitude REAL NOT NULL DEFAULT 0,"
                            " longitude REAL NOT NULL DEFAULT 0)";
    if (sqlite3_exec(m_pDb, pszSchema, nullptr, nullptr, &pszError) != SQLITE_OK) {
        strError = QStringLiteral("cannot create the accounts table: %1").arg(QString::fromUtf8(pszError));
        sqlite3_free(pszError);
        return false;
    }
    return true;
}

bool CAccountStore::Put(const SDevAccountRecord& record, QString& strError)
{
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v2(m_pDb, "INSERT OR REPLACE INTO accounts (psn, scrambled, latitude, longitude) VALUES (?, ?, ?, ?)",
                           -1, &pStmt, nullptr)
        != SQLITE_OK) {
        strError = QString::fromUtf8(sqlite3_errmsg(m_pDb));
        return false;
    }
    const QByteArray psn = record.strPsn.toUtf8();
    const QByteArray scrambled = record.strScrambled.toUtf8();
    sqlite3_bind_text(pStmt, 1, psn.constData(), static_cast<int>(psn.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(pStmt, 2, scrambled.constData(), static_cast<int>(scrambled.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(pStmt, 3, record.fLatitude);
    sqlite3_bind_double(pStmt, 4, record.fLongitude);
    const bool bOk = sqlite3_step(pStmt) == SQLITE_DONE;
    if (!bOk)
        strError = QString::fromUtf8(sqlite3_errmsg(m_pDb));
    sqlite3_finalize(pStmt);
    return bOk;
}

bool CAccountStore::Find(const QString& strPsn, SDevAccountRecord& record) const
{
    if (!m_pDb)
        return false;
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v2(m_pDb, "SELECT psn, scrambled, latitude, longitude FROM accounts WHERE psn = ?", -1, &pStmt, nullptr)
        != SQLITE_OK)
        return false;
    const QByteArray psn = strPsn.toUtf8();
    sqlite3_bind_text(pStmt, 1, psn.constData(), static_cast<int>(psn.size()), SQLITE_TRANSIENT);
    const bool bFound = sqlite3_step(pStmt) == SQLITE_ROW;
    if (bFound) {
        record.strPsn = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 0)));
        record.strScrambled = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 1)));
        record.fLatitude = static_cast<float>(sqlite3_column_double(pStmt, 2));
        record.fLongitude = static_cast<float>(sqlite3_column_double(pStmt, 3));
    }
    sqlite3_finalize(pStmt);
    return bFound;
}

bool CAccountStore::Exists(const QString& strPsn) const
{
    SDevAccountRecord record;
    return Find(strPsn, record);
}
