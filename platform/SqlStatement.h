#pragma once
// A prepared SQLite statement that finalises itself, with the binds and
// column reads the hives and the inbox store are written with.
#include <QByteArray>
#include <QString>
#include <sqlite3.h>
#include <string>
#include <vector>

// The statements a connection runs again and again, each prepared at its
// first use and kept: parsing the SQL cost more than the read it runs. The
// connection's owner clears it before closing the connection.
class CSqlStatementCache {
public:
    CSqlStatementCache() = default;
    ~CSqlStatementCache() { Clear(); }
    CSqlStatementCache(const CSqlStatementCache&) = delete;
    CSqlStatementCache& operator=(const CSqlStatementCache&) = delete;
    // The kept statement for pszSql, marked in use; null when it is in use
    // already (a nested use prepares its own) or does not prepare.
    sqlite3_stmt* Take(sqlite3* pDb, const char* pszSql);
    // Back after use: reset (its read ends) and unbound.
    void Give(sqlite3_stmt* pStmt);
    // Finalises every kept statement.
    void Clear();

private:
    struct SEntry {
        std::string strSql;
        sqlite3* pDb = nullptr;
        sqlite3_stmt* pStmt = nullptr;
        bool bInUse = false;
    };
    std::vector<SEntry> m_entries;
};

class CSqlStatement {
public:
    // Invalid (every Step an error) when pDb is null or the SQL does not prepare.
    CSqlStatement(sqlite3* pDb, const char* pszSql);
    // Borrowed from cache when it is free there, else prepared for this use.
    CSqlStatement(CSqlStatementCache& cache, sqlite3* pDb, const char* pszSql);
    ~CSqlStatement();
    CSqlStatement(const CSqlStatement&) = delete;
    CSqlStatement& operator=(const CSqlStatement&) = delete;
    bool IsValid() const { return m_pStmt != nullptr; }
    void Bind(int n, qint64 nValue);
    void Bind(int n, const QString& str);
    // An empty value binds an empty blob, never NULL. bCopy false: the bytes
    // must stay alive until the statement has run (no copy of a large value).
    void Bind(int n, const QByteArray& bytes, bool bCopy = true);
    void BindDouble(int n, double f);
    int ParameterCount() const;
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // Ready to run again, every parameter unbound (a statement kept with its store).
    void Reset();
    qint64 Int(int n) const;
    QString Text(int n) const;
    QByteArray Blob(int n) const;
    double Double(int n) const;

private:
    sqlite3_stmt* m_pStmt = nullptr;
    CSqlStatementCache* m_pCache = nullptr; // the statement goes back there
};
