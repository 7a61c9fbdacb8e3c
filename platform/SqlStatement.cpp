#include "SqlStatement.h"

CSqlStatement::CSqlStatement(sqlite3* pDb, const char* pszSql)
{
    if (pDb && sqlite3_prepare_v2(pDb, pszSql, -1, &m_pStmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
    }
}

CSqlStatement::~CSqlStatement()
{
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
