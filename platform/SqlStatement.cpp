/*
 * Wraps one prepared SQLite statement for binding, stepping and reading columns. A statement can
 * be borrowed from a CSqlStatementCache, which keeps statements prepared per connection and SQL
 * text and gets them back reset when the wrapper is destroyed. Binding to an unprepared wrapper
 * does nothing and stepping it gives SQLITE_ERROR.
 */
#include "SqlStatement.h"

CSqlStatement::CSqlStatement(sqlite3* pDb, const char* pszSql)
{
    if (pDb && sqlite3_prepare_v2(pDb, pszSql, -1, &m_pStmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
    }
}

CSqlStatement::CSqlStatement(CSqlStatementCache& cache, sqlite3* pDb, const char* pszSql)
{
    // Take gives null when the same statement is already borrowed, so nested use falls back to a
    // private statement prepared here and finalized by the destructor.
    m_pStmt = cache.Take(pDb, pszSql);
    if (m_pStmt)
        m_pCache = &cache;
    else if (pDb && sqlite3_prepare_v2(pDb, pszSql, -1, &m_pStmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
    }
}

CSqlStatement::~CSqlStatement()
{
    if (m_pCache)
        m_pCache->Give(m_pStmt);
    else
        sqlite3_finalize(m_pStmt);
}

void CSqlStatement::Bind(int n, qint64 nValue)
{
    if (m_pStmt)
        sqlite3_bind_int64(m_pStmt, n, nValue);
}

void CSqlStatement::Bind(int n, const QString& str)
{
    if (m_pStmt) {
        const QByteArray utf8 = str.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, since utf8 ends with this block.
        sqlite3_bind_text(m_pStmt, n, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
}

void CSqlStatement::Bind(int n, const QByteArray& bytes, bool bCopy)
{
    static const char s_empty = 0;
    if (m_pStmt)
        sqlite3_bind_blob(m_pStmt, n, bytes.isEmpty() ? &s_empty : bytes.constData(), int(bytes.size()),
                          bCopy ? SQLITE_TRANSIENT : SQLITE_STATIC);
}

int CSqlStatement::Step()
{
    return m_pStmt ? sqlite3_step(m_pStmt) : SQLITE_ERROR;
}

void CSqlStatement::Reset()
{
    if (m_pStmt) {
        sqlite3_reset(m_pStmt);
        sqlite3_clear_bindings(m_pStmt);
    }
}

qint64 CSqlStatement::Int(int n) const
{
    return sqlite3_column_int64(m_pStmt, n);
}

QString CSqlStatement::Text(int n) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_pStmt, n));
    // The text is fetched before the byte count, so the count is that of the UTF-8 form.
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_pStmt, n)) : QString();
}

QByteArray CSqlStatement::Blob(int n) const
{
    const void* p = sqlite3_column_blob(m_pStmt, n);
    const int nBytes = sqlite3_column_bytes(m_pStmt, n);
    return p ? QByteArray(static_cast<const char*>(p), nBytes) : QByteArray();
}

void CSqlStatement::BindDouble(int n, double f)
{
    if (m_pStmt)
        sqlite3_bind_double(m_pStmt, n, f);
}

int CSqlStatement::ParameterCount() const
{
    return m_pStmt ? sqlite3_bind_parameter_count(m_pStmt) : 0;
}

double CSqlStatement::Double(int n) const
{
    return sqlite3_column_double(m_pStmt, n);
}

sqlite3_stmt* CSqlStatementCache::Take(sqlite3* pDb, const char* pszSql)
{
    if (!pDb)
        return nullptr;
    for (SEntry& entry : m_entries) {
        if (entry.pDb == pDb && entry.strSql == pszSql) {
            if (entry.bInUse)
                return nullptr;
            entry.bInUse = true;
            return entry.pStmt;
        }
    }
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v3(pDb, pszSql, -1, SQLITE_PREPARE_PERSISTENT, &pStmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(pStmt);
        return nullptr;
    }
    m_entries.push_back({pszSql, pDb, pStmt, true});
    return pStmt;
}

void CSqlStatementCache::Give(sqlite3_stmt* pStmt)
{
    // Reset and cleared on return, so the next Take starts with no current row and no bindings.
    sqlite3_reset(pStmt);
    sqlite3_clear_bindings(pStmt);
    for (SEntry& entry : m_entries) {
        if (entry.pStmt == pStmt)
            entry.bInUse = false;
    }
}

void CSqlStatementCache::Clear()
{
    for (const SEntry& entry : m_entries)
        sqlite3_finalize(entry.pStmt);
    m_entries.clear();
}
