#pragma once
// A prepared SQLite statement that finalises itself, with the binds and
// column reads the hives and the inbox store are written with.
#include <QByteArray>
#include <QString>
#include <sqlite3.h>

class CSqlStatement {
public:
    // Invalid (every Step an error) when pDb is null or the SQL does not prepare.
    CSqlStatement(sqlite3* pDb, const char* pszSql);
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
};
