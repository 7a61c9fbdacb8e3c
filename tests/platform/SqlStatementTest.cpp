#include "SqlStatement.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

sqlite3* OpenFile(const QString& strPath)
{
    sqlite3* pDb = nullptr;
    EXPECT_EQ(sqlite3_open(strPath.toUtf8().constData(), &pDb), SQLITE_OK);
    return pDb;
}

int StatementsOn(sqlite3* pDb)
{
    int n = 0;
    for (sqlite3_stmt* p = sqlite3_next_stmt(pDb, nullptr); p; p = sqlite3_next_stmt(pDb, p))
        ++n;
    return n;
}

} // namespace

// A kept statement serves one use at a time, ends its read when given back,
// is prepared once however often it runs, and goes with Clear.
TEST(SqlStatementCache, KeptStatementServesOneUseAtATimeAndEndsItsReadWhenGivenBack)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("t.db"));
    sqlite3* pDb = OpenFile(strPath);
    ASSERT_EQ(sqlite3_exec(pDb, "CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const char* const pszSelect = "SELECT x FROM t ORDER BY x";
    CSqlStatementCache cache;
    {
        CSqlStatement outer(cache, pDb, pszSelect);
        ASSERT_EQ(outer.Step(), SQLITE_ROW);
        EXPECT_EQ(outer.Int(0), 1);
        {
            // The same SQL while the first use still reads: a statement of its own.
            CSqlStatement inner(cache, pDb, pszSelect);
            ASSERT_EQ(inner.Step(), SQLITE_ROW);
            EXPECT_EQ(inner.Int(0), 1);
        }
        ASSERT_EQ(outer.Step(), SQLITE_ROW);
        EXPECT_EQ(outer.Int(0), 2);
    } // given back in the middle of its rows

    // Another connection can write at once: no read is left open.
    sqlite3* pWriter = OpenFile(strPath);
    sqlite3_busy_timeout(pWriter, 0);
    EXPECT_EQ(sqlite3_exec(pWriter, "BEGIN IMMEDIATE; INSERT INTO t VALUES (4); COMMIT", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(pWriter);
    sqlite3_close(pWriter);

    for (int i = 0; i < 3; ++i) {
        CSqlStatement count(cache, pDb, "SELECT count(*) FROM t WHERE x > ?1");
        count.Bind(1, qint64(i));
        ASSERT_EQ(count.Step(), SQLITE_ROW);
        EXPECT_EQ(count.Int(0), 4 - i);
    }
    EXPECT_EQ(StatementsOn(pDb), 2); // the select and the count, each prepared once

    cache.Clear();
    EXPECT_EQ(StatementsOn(pDb), 0);
    EXPECT_EQ(sqlite3_close(pDb), SQLITE_OK);
}
