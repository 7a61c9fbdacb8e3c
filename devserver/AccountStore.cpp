#include "AccountStore.h"

#include <sqlite3.h>

namespace {

void BindText(sqlite3_stmt* pStmt, int nIndex, const QString& strText)
{
    const QByteArray utf8 = strText.toUtf8();
    sqlite3_bind_text(pStmt, nIndex, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

QString ColumnText(sqlite3_stmt* pStmt, int nColumn)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(pStmt, nColumn)));
}

// Finalizes the statement when the scope ends, on every path.
class CStatement {
public:
    CStatement(sqlite3* pDb, const char* pszSql)
    {
        if (pDb && sqlite3_prepare_v2(pDb, pszSql, -1, &m_pStmt, nullptr) != SQLITE_OK)
            m_pStmt = nullptr;
    }
    ~CStatement() { sqlite3_finalize(m_pStmt); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
    sqlite3_stmt* Get() const { return m_pStmt; }

private:
    sqlite3_stmt* m_pStmt = nullptr;
};

} // namespace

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
                            " longitude REAL NOT NULL DEFAULT 0);"
                            "CREATE TABLE IF NOT EXISTS profiles ("
                            " psn TEXT PRIMARY KEY,"
                            " email TEXT NOT NULL,"
                            " first_name TEXT NOT NULL,"
                            " last_name TEXT NOT NULL);"
                            "CREATE TABLE IF NOT EXISTS temporary_passwords ("
                            " psn TEXT PRIMARY KEY,"
                            " scrambled TEXT NOT NULL,"
                            " expires INTEGER NOT NULL)";
    if (sqlite3_exec(m_pDb, pszSchema, nullptr, nullptr, &pszError) != SQLITE_OK) {
        strError = QStringLiteral("cannot create the account tables: %1").arg(QString::fromUtf8(pszError));
        sqlite3_free(pszError);
        return false;
    }
    return true;
}

bool CAccountStore::Execute(const char* pszSql, const QString& strPsn, const QString& strText, QString& strError)
{
    CStatement stmt(m_pDb, pszSql);
    if (!stmt.Get()) {
        strError = m_pDb ? QString::fromUtf8(sqlite3_errmsg(m_pDb)) : QStringLiteral("no database");
        return false;
    }
    BindText(stmt.Get(), 1, strPsn);
    if (sqlite3_bind_parameter_count(stmt.Get()) >= 2)
        BindText(stmt.Get(), 2, strText);
    if (sqlite3_step(stmt.Get()) != SQLITE_DONE) {
        strError = QString::fromUtf8(sqlite3_errmsg(m_pDb));
        return false;
    }
    return true;
}

bool CAccountStore::Put(const SDevAccountRecord& record, QString& strError)
{
    CStatement stmt(m_pDb, "INSERT OR REPLACE INTO accounts (psn, scrambled, latitude, longitude) VALUES (?, ?, ?, ?)");
    if (!stmt.Get()) {
        strError = m_pDb ? QString::fromUtf8(sqlite3_errmsg(m_pDb)) : QStringLiteral("no database");
        return false;
    }
    BindText(stmt.Get(), 1, record.strPsn);
    BindText(stmt.Get(), 2, record.strScrambled);
    sqlite3_bind_double(stmt.Get(), 3, record.fLatitude);
    sqlite3_bind_double(stmt.Get(), 4, record.fLongitude);
    if (sqlite3_step(stmt.Get()) != SQLITE_DONE) {
        strError = QString::fromUtf8(sqlite3_errmsg(m_pDb));
        return false;
    }
    return Execute("DELETE FROM temporary_passwords WHERE psn = ?", record.strPsn, QString(), strError);
}

bool CAccountStore::Insert(const SDevAccountRecord& record, const SDevProfile& profile, QString& strError)
{
    if (!m_pDb) {
        strError = QStringLiteral("no database");
        return false;
    }
    // Account and profile appear together or not at all.
    if (sqlite3_exec(m_pDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        strError = QString::fromUtf8(sqlite3_errmsg(m_pDb));
        return false;
    }
    bool bOk = false;
    {
        CStatement account(m_pDb, "INSERT INTO accounts (psn, scrambled, latitude, longitude) VALUES (?, ?, ?, ?)");
        CStatement details(m_pDb, "INSERT OR REPLACE INTO profiles (psn, email, first_name, last_name) VALUES (?, ?, ?, ?)");
        if (account.Get() && details.Get()) {
            BindText(account.Get(), 1, record.strPsn);
            BindText(account.Get(), 2, record.strScrambled);
            sqlite3_bind_double(account.Get(), 3, record.fLatitude);
            sqlite3_bind_double(account.Get(), 4, record.fLongitude);
            BindText(details.Get(), 1, record.strPsn);
            BindText(details.Get(), 2, profile.strEmail);
            BindText(details.Get(), 3, profile.strFirstName);
            BindText(details.Get(), 4, profile.strLastName);
            bOk = sqlite3_step(account.Get()) == SQLITE_DONE && sqlite3_step(details.Get()) == SQLITE_DONE;
        }
        if (!bOk)
            strError = QString::fromUtf8(sqlite3_errmsg(m_pDb));
    }
    if (bOk && sqlite3_exec(m_pDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (bOk)
        strError = QString::fromUtf8(sqlite3_errmsg(m_pDb));
    sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool CAccountStore::Find(const QString& strPsn, SDevAccountRecord& record) const
{
    CStatement stmt(m_pDb, "SELECT psn, scrambled, latitude, longitude FROM accounts WHERE psn = ?");
    if (!stmt.Get())
        return false;
    BindText(stmt.Get(), 1, strPsn);
    if (sqlite3_step(stmt.Get()) != SQLITE_ROW)
        return false;
    record.strPsn = ColumnText(stmt.Get(), 0);
    record.strScrambled = ColumnText(stmt.Get(), 1);
    record.fLatitude = static_cast<float>(sqlite3_column_double(stmt.Get(), 2));
    record.fLongitude = static_cast<float>(sqlite3_column_double(stmt.Get(), 3));
    return true;
}

bool CAccountStore::FindProfile(const QString& strPsn, SDevProfile& profile) const
{
    CStatement stmt(m_pDb, "SELECT email, first_name, last_name FROM profiles WHERE psn = ?");
    if (!stmt.Get())
        return false;
    BindText(stmt.Get(), 1, strPsn);
    if (sqlite3_step(stmt.Get()) != SQLITE_ROW)
        return false;
    profile.strEmail = ColumnText(stmt.Get(), 0);
    profile.strFirstName = ColumnText(stmt.Get(), 1);
    profile.strLastName = ColumnText(stmt.Get(), 2);
    return true;
}

bool CAccountStore::Exists(const QString& strPsn) const
{
    SDevAccountRecord record;
    return Find(strPsn, record);
}

bool CAccountStore::PasswordMatches(const QString& strPsn, const QString& strScrambled, qint64 nNowUtc) const
{
    SDevAccountRecord record;
    if (!Find(strPsn, record))
        return false;
    if (record.strScrambled == strScrambled)
        return true;
    CStatement stmt(m_pDb, "SELECT scrambled FROM temporary_passwords WHERE psn = ? AND expires > ?");
    if (!stmt.Get())
        return false;
    BindText(stmt.Get(), 1, strPsn);
    sqlite3_bind_int64(stmt.Get(), 2, nNowUtc);
    return sqlite3_step(stmt.Get()) == SQLITE_ROW && ColumnText(stmt.Get(), 0) == strScrambled;
}

bool CAccountStore::ChangePassword(const QString& strPsn, const QString& strScrambled, QString& strError)
{
    return Execute("UPDATE accounts SET scrambled = ?2 WHERE psn = ?1", strPsn, strScrambled, strError)
        && Execute("DELETE FROM temporary_passwords WHERE psn = ?", strPsn, QString(), strError);
}

bool CAccountStore::SetTemporaryPassword(const QString& strPsn, const QString& strScrambled, qint64 nExpiresUtc, QString& strError)
{
    CStatement stmt(m_pDb, "INSERT OR REPLACE INTO temporary_passwords (psn, scrambled, expires) VALUES (?, ?, ?)");
    if (!stmt.Get()) {
        strError = m_pDb ? QString::fromUtf8(sqlite3_errmsg(m_pDb)) : QStringLiteral("no database");
        return false;
    }
    BindText(stmt.Get(), 1, strPsn);
    BindText(stmt.Get(), 2, strScrambled);
    sqlite3_bind_int64(stmt.Get(), 3, nExpiresUtc);
    if (sqlite3_step(stmt.Get()) != SQLITE_DONE) {
        strError = QString::fromUtf8(sqlite3_errmsg(m_pDb));
        return false;
    }
    return true;
}
