/*
 * Keeps accounts, their profiles, temporary passwords and waiting pushes in one SQLite file opened
 * through CSqliteFile. The single migration creates the four tables; pushes are keyed by id and
 * the other three by PSN. Open must succeed first, after which each method prepares a
 * CSqlStatement on m_file.Db(), binds by position, and steps once or loops over rows. Insert
 * writes account and profile in one transaction, and Put and ChangePassword both finish by
 * deleting the account's temporary password.
 */
#include "AccountStore.h"

#include "SqlStatement.h"

#include <sqlite3.h>


namespace {
// Version 1: accounts, profiles, temporary passwords and waiting pushes.
const SqlMigration c_aMigrations[] = {
    [](sqlite3* pDb) {
        // Every CREATE uses IF NOT EXISTS, so running this on a file that already has the tables
        // changes nothing; sqlite3_exec runs the four statements one after another.
        return sqlite3_exec(pDb,
                            "CREATE TABLE IF NOT EXISTS accounts ("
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
                            " expires INTEGER NOT NULL);"
                            "CREATE TABLE IF NOT EXISTS pushes ("
                            " id INTEGER PRIMARY KEY,"
                            " psn TEXT NOT NULL,"
                            " title BLOB NOT NULL,"
                            " content BLOB NOT NULL)",
                            nullptr, nullptr, nullptr)
            == SQLITE_OK;
    },
};
} // namespace

bool CAccountStore::Open(const QString& strPath, QString& strError)
{
    // The file holds password hashes: owner-only. A file that is no account
    // database is refused, not set aside: the operator named it.
    SSqliteFileOptions options;
    // synchronous FULL makes SQLite sync at each commit, so a written account survives a power
    // loss.
    options.pszSettings = "PRAGMA synchronous = FULL";
    switch (m_file.Open(strPath, options, c_aMigrations)) {
    case CSqliteFile::EOpen::Ok:
        // A file opened read-only is refused, because every later write would fail.
        if (!m_file.IsReadOnly())
            return true;
        strError = QStringLiteral("cannot open %1: it cannot be written").arg(strPath);
        break;
    case CSqliteFile::EOpen::Damaged:
        strError = QStringLiteral("cannot open %1: not an account database").arg(strPath);
        break;
    // Every other result of CSqliteFile::Open is reported with this one text.
    default:
        strError = QStringLiteral("cannot open %1: no access, or written by a later version").arg(strPath);
        break;
    }
    // The file is closed on each failure path, so no failed open keeps it held.
    m_file.Close();
    return false;
}

bool CAccountStore::Execute(const char* pszSql, const QString& strPsn, const QString& strText, QString& strError)
{
    // Shared by single-row statements that take a PSN as parameter 1 and, optionally, a text as
    // parameter 2.
    CSqlStatement stmt(m_file.Db(), pszSql);
    if (!stmt.IsValid()) {
        strError = m_file.Db() ? QString::fromUtf8(sqlite3_errmsg(m_file.Db())) : QStringLiteral("no database");
        return false;
    }
    stmt.Bind(1, strPsn);
    // A statement with one parameter gets no second bind, so the DELETE callers pass an empty
    // strText that is never used.
    if (stmt.ParameterCount() >= 2)
        stmt.Bind(2, strText);
    // Success means the statement ran to completion, not that a row matched, so an unknown PSN
    // still returns true.
    if (stmt.Step() != SQLITE_DONE) {
        strError = QString::fromUtf8(sqlite3_errmsg(m_file.Db()));
        return false;
    }
    return true;
}

bool CAccountStore::Put(const SDevAccountRecord& record, QString& strError)
{
    // REPLACE overwrites an existing account with the same PSN, unlike Insert.
    CSqlStatement stmt(m_file.Db(), "INSERT OR REPLACE INTO accounts (psn, scrambled, latitude, longitude) VALUES (?, ?, ?, ?)");
    if (!stmt.IsValid()) {
        strError = m_file.Db() ? QString::fromUtf8(sqlite3_errmsg(m_file.Db())) : QStringLiteral("no database");
        return false;
    }
    stmt.Bind(1, record.strPsn);
    stmt.Bind(2, record.strScrambled);
    stmt.BindDouble(3, record.fLatitude);
    stmt.BindDouble(4, record.fLongitude);
    if (stmt.Step() != SQLITE_DONE) {
        strError = QString::fromUtf8(sqlite3_errmsg(m_file.Db()));
        return false;
    }
    // Writing the account also ends any temporary password of that PSN.
    return Execute("DELETE FROM temporary_passwords WHERE psn = ?", record.strPsn, QString(), strError);
}

bool CAccountStore::Insert(const SDevAccountRecord& record, const SDevProfile& profile, QString& strError)
{
    if (!m_file.Db()) {
        strError = QStringLiteral("no database");
        return false;
    }
    // Account and profile appear together or not at all.
    if (sqlite3_exec(m_file.Db(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        strError = QString::fromUtf8(sqlite3_errmsg(m_file.Db()));
        return false;
    }
    bool bOk = false;
    {
        CSqlStatement account(m_file.Db(), "INSERT INTO accounts (psn, scrambled, latitude, longitude) VALUES (?, ?, ?, ?)");
        // Only the accounts insert fails on an existing PSN, through its primary key; the profile
        // insert replaces any earlier row.
        CSqlStatement details(m_file.Db(), "INSERT OR REPLACE INTO profiles (psn, email, first_name, last_name) VALUES (?, ?, ?, ?)");
        if (account.IsValid() && details.IsValid()) {
            account.Bind(1, record.strPsn);
            account.Bind(2, record.strScrambled);
            account.BindDouble(3, record.fLatitude);
            account.BindDouble(4, record.fLongitude);
            details.Bind(1, record.strPsn);
            details.Bind(2, profile.strEmail);
            details.Bind(3, profile.strFirstName);
            details.Bind(4, profile.strLastName);
            // The && keeps the profile from being written when the account insert fails.
            bOk = account.Step() == SQLITE_DONE && details.Step() == SQLITE_DONE;
        }
        // The message is read now, before ROLLBACK can replace it.
        if (!bOk)
            strError = QString::fromUtf8(sqlite3_errmsg(m_file.Db()));
    }
    // A failed COMMIT takes its own message and then rolls back like any other failure.
    if (bOk && sqlite3_exec(m_file.Db(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (bOk)
        strError = QString::fromUtf8(sqlite3_errmsg(m_file.Db()));
    sqlite3_exec(m_file.Db(), "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool CAccountStore::Find(const QString& strPsn, SDevAccountRecord& record) const
{
    CSqlStatement stmt(m_file.Db(), "SELECT psn, scrambled, latitude, longitude FROM accounts WHERE psn = ?");
    if (!stmt.IsValid())
        return false;
    stmt.Bind(1, strPsn);
    // No row and a failed step both give false, so callers cannot tell a missing PSN from an
    // error.
    if (stmt.Step() != SQLITE_ROW)
        return false;
    record.strPsn = stmt.Text(0);
    record.strScrambled = stmt.Text(1);
    record.fLatitude = static_cast<float>(stmt.Double(2));
    record.fLongitude = static_cast<float>(stmt.Double(3));
    return true;
}

bool CAccountStore::FindProfile(const QString& strPsn, SDevProfile& profile) const
{
    CSqlStatement stmt(m_file.Db(), "SELECT email, first_name, last_name FROM profiles WHERE psn = ?");
    if (!stmt.IsValid())
        return false;
    stmt.Bind(1, strPsn);
    if (stmt.Step() != SQLITE_ROW)
        return false;
    profile.strEmail = stmt.Text(0);
    profile.strFirstName = stmt.Text(1);
    profile.strLastName = stmt.Text(2);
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
    // This runs only when the account's own password differs. expires must lie strictly after
    // nNowUtc, so with expires 1000 and now 1000 the temporary password no longer works.
    CSqlStatement stmt(m_file.Db(), "SELECT scrambled FROM temporary_passwords WHERE psn = ? AND expires > ?");
    if (!stmt.IsValid())
        return false;
    stmt.Bind(1, strPsn);
    stmt.Bind(2, nNowUtc);
    return stmt.Step() == SQLITE_ROW && stmt.Text(0) == strScrambled;
}

bool CAccountStore::ChangePassword(const QString& strPsn, const QString& strScrambled, QString& strError)
{
    // The placeholders are numbered, so Execute's Bind(1, psn) and Bind(2, text) land correctly
    // although the text comes first in the SQL. Deleting afterwards makes a mailed temporary
    // password stop working once the password changes.
    return Execute("UPDATE accounts SET scrambled = ?2 WHERE psn = ?1", strPsn, strScrambled, strError)
        && Execute("DELETE FROM temporary_passwords WHERE psn = ?", strPsn, QString(), strError);
}

bool CAccountStore::SetTemporaryPassword(const QString& strPsn, const QString& strScrambled, qint64 nExpiresUtc, QString& strError)
{
    // psn is the primary key, so a new temporary password replaces the previous one and only the
    // latest mail works.
    CSqlStatement stmt(m_file.Db(), "INSERT OR REPLACE INTO temporary_passwords (psn, scrambled, expires) VALUES (?, ?, ?)");
    if (!stmt.IsValid()) {
        strError = m_file.Db() ? QString::fromUtf8(sqlite3_errmsg(m_file.Db())) : QStringLiteral("no database");
        return false;
    }
    stmt.Bind(1, strPsn);
    stmt.Bind(2, strScrambled);
    stmt.Bind(3, nExpiresUtc);
    if (stmt.Step() != SQLITE_DONE) {
        strError = QString::fromUtf8(sqlite3_errmsg(m_file.Db()));
        return false;
    }
    return true;
}

bool CAccountStore::SavePush(const SDevStoredPush& push, QString& strError)
{
    // The caller supplies the id, and an id already stored makes the insert fail on the primary
    // key.
    CSqlStatement stmt(m_file.Db(), "INSERT INTO pushes (id, psn, title, content) VALUES (?, ?, ?, ?)");
    stmt.Bind(1, static_cast<qint64>(push.nId));
    stmt.Bind(2, push.strPsn);
    stmt.Bind(3, push.title);
    stmt.Bind(4, push.content, false);
    if (stmt.Step() != SQLITE_DONE) {
        strError = m_file.Db() ? QString::fromUtf8(sqlite3_errmsg(m_file.Db())) : QStringLiteral("no database");
        return false;
    }
    return true;
}

void CAccountStore::DeletePush(DWORD nId)
{
    CSqlStatement stmt(m_file.Db(), "DELETE FROM pushes WHERE id = ?");
    stmt.Bind(1, static_cast<qint64>(nId));
    stmt.Step();
}

std::vector<SDevStoredPush> CAccountStore::LoadPushes() const
{
    std::vector<SDevStoredPush> pushes;
    // Pushes come back in ascending id order.
    CSqlStatement stmt(m_file.Db(), "SELECT id, psn, title, content FROM pushes ORDER BY id");
    while (stmt.Step() == SQLITE_ROW)
        pushes.push_back({static_cast<DWORD>(stmt.Int(0)), stmt.Text(1), stmt.Blob(2), stmt.Blob(3)});
    return pushes;
}
