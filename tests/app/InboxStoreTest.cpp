// The inbox of the current PSN on disk: what comes back after a restart, what
// goes when the inbox rules remove it, and a damaged file.
#include "AgentWndFixture.h"
#include "DevServer.h"
#include "InboxStore.h"
#include "ScrambledPassword.h"
#include "Settings.h"
#include "StoreFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
QByteArray ContentOf(int i)
{
    // NULs at the start, the middle and the end.
    return QByteArray("\0", 1) + QByteArray::number(i) + QByteArray("\0<wml>\0", 7);
}

unsigned ModeOf(const QString& strPath)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(strPath).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QString StorePath(const CTestEnvironment& env) { return env.StateHome() + QStringLiteral("/vedavadod/inbox.db"); }

// A store of the layout before entries were kept per PSN: one PSN's inbox.
void WriteOnePsnStore(const QString& strPath, int nEntries)
{
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(strPath).constData(), &pDb), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pDb,
                           "CREATE TABLE meta(id INTEGER PRIMARY KEY CHECK (id = 1), psn TEXT NOT NULL);"
                           "CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, arrived INTEGER NOT NULL,"
                           " title TEXT NOT NULL, content BLOB NOT NULL);"
                           "INSERT INTO meta VALUES (1, '4711');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (int i = 0; i < nEntries; ++i) {
        const QByteArray sql = "INSERT INTO items(arrived, title, content) VALUES (1700000000000, 'Old "
            + QByteArray::number(i) + "', zeroblob(3000));";
        ASSERT_EQ(sqlite3_exec(pDb, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(pDb);
}

// Runs literal SQL on a file of its own connection; what it gives back, if anything.
QString RunSql(const QString& strPath, const char* pszSql)
{
    sqlite3* pDb = nullptr;
    QString strResult;
    if (sqlite3_open(QFile::encodeName(strPath).constData(), &pDb) != SQLITE_OK)
        strResult = QStringLiteral("cannot open");
    auto Collect = [](void* pResult, int nColumns, char** ppszValues, char**) {
        for (int n = 0; n < nColumns; ++n)
            *static_cast<QString*>(pResult) += QString::fromUtf8(ppszValues[n] ? ppszValues[n] : "NULL");
        return 0;
    };
    char* pszError = nullptr;
    if (strResult.isEmpty() && sqlite3_exec(pDb, pszSql, Collect, &strResult, &pszError) != SQLITE_OK)
        strResult = QStringLiteral("error: ") + QString::fromUtf8(pszError);
    sqlite3_free(pszError);
    sqlite3_close(pDb);
    return strResult;
}

bool Exists(const QString& strPath)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(strPath).constData(), &st) == 0;
}
} // namespace

TEST(InboxStore, EntriesComeBackInOrderWithEveryByteAndGoWhenRemoved)
{
    CTestEnvironment env;
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1700000000123);
    {
        CInboxStore store;
        ASSERT_TRUE(store.Open());
        EXPECT_EQ(store.Path(), StorePath(env));
        for (int i = 0; i < 2049; ++i) {
            CInboxItem item;
            item.m_strTitle = i == 7 ? QStringLiteral("Grüße \u20ac") : QStringLiteral("T%1").arg(i);
            item.m_timeArrived = base.addSecs(i);
            ASSERT_GE(store.Add(QStringLiteral("4711"), item, ContentOf(i)), 0) << i;
            // Another PSN's entries in between are kept apart.
            if (i % 1000 == 0)
                ASSERT_GE(store.Add(QStringLiteral("4712"), item, "other"), 0);
        }
        CInboxItem empty;
        empty.m_strTitle = QStringLiteral("empty");
        empty.m_timeArrived = base;
        ASSERT_GE(store.Add(QStringLiteral("4711"), empty, QByteArray()), 0);
    }
    EXPECT_EQ(ModeOf(StorePath(env)), 0600u);
    EXPECT_EQ(ModeOf(env.StateHome() + QStringLiteral("/vedavadod")), 0700u);

    CInboxStore store;
    ASSERT_TRUE(store.Open());
    CInboxItemArray inbox;
    ASSERT_TRUE(store.Load(QStringLiteral("4711"), inbox));
    ASSERT_EQ(inbox.size(), 2050u);
    for (int i : {0, 7, 1024, 2048}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(inbox[i]->m_strTitle, i == 7 ? QStringLiteral("Grüße \u20ac") : QStringLiteral("T%1").arg(i));
        EXPECT_EQ(inbox[i]->m_timeArrived, base.addSecs(i));
        EXPECT_TRUE(inbox[i]->m_strContent.isEmpty());
        QByteArray content;
        ASSERT_TRUE(store.ReadContent(inbox[i]->m_nStoreId, content));
        EXPECT_EQ(content, ContentOf(i));
    }
    {
        // Listed in local time: 2023-11-14 22:13:20 UTC is 01:13:20 three hours east.
        const QByteArray oldZone = qgetenv("TZ");
        qputenv("TZ", "UTC-3");
        tzset();
        EXPECT_EQ(inbox[0]->MenuText(QStringLiteral("%H:%M:%S")), QStringLiteral("01:13:20 T0"));
        if (oldZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldZone);
        tzset();
    }
    QByteArray content = "x";
    ASSERT_TRUE(store.ReadContent(inbox[2049]->m_nStoreId, content));
    EXPECT_TRUE(content.isEmpty());

    ASSERT_TRUE(store.Remove(inbox[0]->m_nStoreId));
    CInboxItemArray after;
    ASSERT_TRUE(store.Load(QStringLiteral("4711"), after));
    ASSERT_EQ(after.size(), 2049u);
    EXPECT_EQ(after[0]->m_strTitle, QStringLiteral("T1"));

    ASSERT_TRUE(store.RemoveAll(QStringLiteral("4711")));
    after.clear();
    ASSERT_TRUE(store.Load(QStringLiteral("4711"), after));
    EXPECT_TRUE(after.empty());
    ASSERT_TRUE(store.Load(QStringLiteral("4712"), after));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2]->m_strTitle, QStringLiteral("T2000"));
    ASSERT_TRUE(store.ReadContent(after[2]->m_nStoreId, content));
    EXPECT_EQ(content, QByteArray("other"));
}

// Files written before the layout had a version (user_version 0), made from
// literal SQL: of the layout that held one PSN's inbox (its entries belong to
// the PSN it named) and of the current columns. Both open with their entries,
// are marked with the version, and open again as they are.
TEST(InboxStore, FilesWrittenBeforeTheVersionOpenWithTheirEntries)
{
    const struct {
        const char* pszLayout;
        const char* pszSql;
    } aCases[] = {
        {"one PSN",
         "CREATE TABLE meta(id INTEGER PRIMARY KEY CHECK (id = 1), psn TEXT NOT NULL);"
         "CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, arrived INTEGER NOT NULL,"
         " title TEXT NOT NULL, content BLOB NOT NULL);"
         "INSERT INTO meta VALUES (1, '4711');"
         "INSERT INTO items(arrived, title, content) VALUES (1700000000000, 'Old', x'003c776d6c3e');"
         "INSERT INTO items(arrived, title, content) VALUES (1700000000001, 'Older', x'');"},
        {"current columns",
         "CREATE TABLE meta(id INTEGER PRIMARY KEY CHECK (id = 1), psn TEXT NOT NULL);"
         "CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, arrived INTEGER NOT NULL,"
         " title TEXT NOT NULL, content BLOB NOT NULL, psn TEXT NOT NULL DEFAULT '');"
         "INSERT INTO meta VALUES (1, '');"
         "CREATE INDEX items_psn ON items(psn, id);"
         "INSERT INTO items(arrived, title, content, psn) VALUES (1700000000000, 'Old', x'003c776d6c3e', '4711');"
         "INSERT INTO items(arrived, title, content, psn) VALUES (1700000000005, 'Theirs', x'78', '4712');"
         "INSERT INTO items(arrived, title, content, psn) VALUES (1700000000001, 'Older', x'', '4711');"},
    };
    for (const auto& test : aCases) {
        SCOPED_TRACE(test.pszLayout);
        CTestEnvironment env;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(StorePath(env)).absolutePath()));
        ASSERT_EQ(RunSql(StorePath(env), test.pszSql), QString());
        for (int nOpen = 0; nOpen < 2; ++nOpen) {
            CInboxStore store;
            ASSERT_TRUE(store.Open());
            CInboxItemArray none;
            ASSERT_TRUE(store.Load(QStringLiteral("4714"), none));
            EXPECT_TRUE(none.empty());
            CInboxItemArray inbox;
            ASSERT_TRUE(store.Load(QStringLiteral("4711"), inbox));
            ASSERT_EQ(inbox.size(), 2u);
            EXPECT_EQ(inbox[0]->m_strTitle, QStringLiteral("Old"));
            EXPECT_EQ(inbox[0]->m_timeArrived, QDateTime::fromMSecsSinceEpoch(1700000000000));
            EXPECT_EQ(inbox[1]->m_strTitle, QStringLiteral("Older"));
            QByteArray content;
            ASSERT_TRUE(store.ReadContent(inbox[0]->m_nStoreId, content));
            EXPECT_EQ(content, QByteArray("\0<wml>", 6));
            // New entries go in beside them.
            CInboxItem item;
            item.m_strTitle = QStringLiteral("New %1").arg(nOpen);
            item.m_timeArrived = QDateTime::fromMSecsSinceEpoch(1700000000009);
            EXPECT_GE(store.Add(QStringLiteral("4713"), item, "n"), 0);
        }
        EXPECT_EQ(RunSql(StorePath(env), "PRAGMA user_version"), QStringLiteral("1"));
        EXPECT_EQ(RunSql(StorePath(env), "SELECT group_concat(title, ',') FROM items WHERE psn = '4713'"),
                  QStringLiteral("New 0,New 1"));
        EXPECT_TRUE(QDir(QFileInfo(StorePath(env)).absolutePath()).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
    }
}

// A file of a later version than this agent knows is nobody's damaged file:
// it is left exactly as it is, and the inbox is kept in memory.
TEST(InboxStore, AFileOfALaterVersionIsLeftAlone)
{
    CTestEnvironment env;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(StorePath(env)).absolutePath()));
    ASSERT_EQ(RunSql(StorePath(env), "CREATE TABLE entries(id INTEGER PRIMARY KEY, body BLOB); PRAGMA user_version = 2;"),
              QString());
    const QByteArray before = ReadFileBytes(StorePath(env));
    CInboxStore store;
    EXPECT_FALSE(store.Open());
    EXPECT_EQ(ReadFileBytes(StorePath(env)), before);
    EXPECT_TRUE(QDir(QFileInfo(StorePath(env)).absolutePath()).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
}

TEST(InboxStore, ADamagedFileIsSetAsideAndAFreshOneMade)
{
    CTestEnvironment env;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(StorePath(env)).absolutePath()));
    const QByteArray garbage = QByteArray("SQLite format 3\0", 16) + QByteArray(4000, '\x5a');
    ASSERT_TRUE(WriteFileBytes(StorePath(env), garbage));
    CInboxStore store;
    ASSERT_TRUE(store.Open());
    CInboxItemArray inbox;
    ASSERT_TRUE(store.Load(QString(), inbox));
    EXPECT_TRUE(inbox.empty());
    const QStringList aside = QDir(QFileInfo(StorePath(env)).absolutePath()).entryList({QStringLiteral("inbox.db.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(StorePath(env)).absolutePath() + QLatin1Char('/') + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);
}

// Through the main window: pushes received from the server come back when the
// agent next logs in with the same PSN; a login with another one shows that
// PSN's (empty) inbox and deletes nothing. Only titles and times are held in
// memory.
TEST(InboxStore, RestartRestoresTheInboxAndAnotherPsnLeavesItStored)
{
    SAgentWorld world;
    CDevServer server;
    ASSERT_TRUE(server.Start({QStringLiteral("--account"), QStringLiteral("4711:secret"), QStringLiteral("--account"),
                              QStringLiteral("4712:other")}))
        << server.StartError().toStdString();
    server.ProvisionAmpServer();
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    ASSERT_TRUE(AddPsn(QStringLiteral("4711")));
    const QString strPassword = CScrambledPassword(QByteArray("secret")).Text();
    std::vector<std::pair<QString, QDateTime>> before;
    {
        world.pWnd = std::make_unique<CTestAgentWnd>();
        ASSERT_TRUE(world.pWnd->Create());
        world.pWnd->Login(QStringLiteral("4711"), strPassword);
        ASSERT_TRUE(WaitUntil([&] { return world.pWnd->IsConnected() == TRUE; }));
        ASSERT_EQ(server.Push(QStringLiteral("4711"), QStringLiteral("One"), ContentOf(1)), 200);
        ASSERT_EQ(server.Push(QStringLiteral("4711"), QStringLiteral("Two"), ContentOf(2)), 200);
        ASSERT_TRUE(WaitUntil([&] { return world.pWnd->Inbox().size() == 2; }));
        for (const auto& pItem : world.pWnd->Inbox()) {
            EXPECT_TRUE(pItem->m_strContent.isEmpty());
            before.emplace_back(pItem->m_strTitle, pItem->m_timeArrived);
        }
    }
    // The agent ends without a word (its window goes, nothing is saved then).
    world.pWnd.reset();

    world.pWnd = std::make_unique<CTestAgentWnd>();
    ASSERT_TRUE(world.pWnd->Create());
    world.pWnd->Login(QStringLiteral("4711"), strPassword);
    ASSERT_EQ(world.pWnd->Inbox().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(world.pWnd->Inbox()[i]->m_strTitle, before[i].first);
        EXPECT_EQ(world.pWnd->Inbox()[i]->m_timeArrived, before[i].second);
        QByteArray content;
        ASSERT_TRUE(world.pWnd->ReadInboxContent(*world.pWnd->Inbox()[i], content));
        EXPECT_EQ(content, ContentOf(static_cast<int>(i) + 1));
    }
    world.pWnd->ClearInbox();
    world.pWnd.reset();

    world.pWnd = std::make_unique<CTestAgentWnd>();
    ASSERT_TRUE(world.pWnd->Create());
    world.pWnd->Login(QStringLiteral("4711"), strPassword);
    EXPECT_TRUE(world.pWnd->Inbox().empty());
    ASSERT_TRUE(WaitUntil([&] { return world.pWnd->IsConnected() == TRUE; }));
    ASSERT_EQ(server.Push(QStringLiteral("4711"), QStringLiteral("Three"), ContentOf(3)), 200);
    ASSERT_TRUE(WaitUntil([&] { return world.pWnd->Inbox().size() == 1; }));
    world.pWnd.reset();

    world.pWnd = std::make_unique<CTestAgentWnd>();
    ASSERT_TRUE(world.pWnd->Create());
    world.pWnd->Login(QStringLiteral("4712"), CScrambledPassword(QByteArray("other")).Text());
    EXPECT_TRUE(world.pWnd->Inbox().empty());
    world.pWnd.reset();

    world.pWnd = std::make_unique<CTestAgentWnd>();
    ASSERT_TRUE(world.pWnd->Create());
    world.pWnd->Login(QStringLiteral("4711"), strPassword);
    ASSERT_EQ(world.pWnd->Inbox().size(), 1u);
    EXPECT_EQ(world.pWnd->Inbox()[0]->m_strTitle, QStringLiteral("Three"));
}

// A store of the older layout on a full disk: its change cannot be made, so
// it is left as it was (never set aside, never replaced by an empty one,
// however often it is opened) and changed once there is room again.
TEST(InboxStore, AnOlderStoreOnAFullDiskIsLeftAsItWas)
{
    CTestEnvironment env;
    const QString strDir = QFileInfo(StorePath(env)).absolutePath();
    ASSERT_TRUE(QDir().mkpath(strDir));
    CStoreFolder fs(strDir);
    const QString strWhy = fs.MakeSmall();
    if (!strWhy.isEmpty())
        GTEST_SKIP() << strWhy.toStdString();
    WriteOnePsnStore(StorePath(env), 5);
    const QByteArray before = ReadFileBytes(StorePath(env));
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(fs.Fill());
    for (int i = 0; i < 3; ++i) {
        CInboxStore store;
        EXPECT_FALSE(store.Open());
    }
    EXPECT_EQ(ReadFileBytes(StorePath(env)), before);
    EXPECT_TRUE(QDir(strDir).entryList({QStringLiteral("inbox.db.damaged-*")}).isEmpty());

    ASSERT_TRUE(fs.Free());
    CInboxStore store;
    ASSERT_TRUE(store.Open());
    CInboxItemArray inbox;
    ASSERT_TRUE(store.Load(QStringLiteral("4711"), inbox));
    EXPECT_EQ(inbox.size(), 5u);
}

// Setting a damaged file aside never overwrites a file set aside before,
// even in the same second.
TEST(InboxStore, ASetAsideNameNeverOverwritesAnything)
{
    CTestEnvironment env;
    const QString strDir = QFileInfo(StorePath(env)).absolutePath();
    ASSERT_TRUE(QDir().mkpath(strDir));
    // Earlier set-asides under every name this second and the next few could give.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList earlier;
    for (int nSecs = 0; nSecs < 10; ++nSecs) {
        earlier << StorePath(env) + QStringLiteral(".damaged-") + now.addSecs(nSecs).toString(QStringLiteral("yyyyMMddHHmmss"));
        QFile file(earlier.back());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier");
    }
    const QByteArray garbage = QByteArray("SQLite format 3\0", 16) + QByteArray(4000, '\x5a');
    ASSERT_TRUE(WriteFileBytes(StorePath(env), garbage));
    CInboxStore store;
    ASSERT_TRUE(store.Open());
    for (const QString& strPath : earlier)
        EXPECT_EQ(ReadFileBytes(strPath), QByteArray("earlier")) << strPath.toStdString();
    const QStringList aside = QDir(strDir).entryList({QStringLiteral("inbox.db.damaged-*")});
    ASSERT_EQ(aside.size(), earlier.size() + 1);
    int nGarbage = 0;
    for (const QString& strName : aside)
        nGarbage += ReadFileBytes(strDir + QLatin1Char('/') + strName) == garbage ? 1 : 0;
    EXPECT_EQ(nGarbage, 1);
}

// A damaged file found with a write-ahead log beside it (left by a crash):
// the log and its index go aside with it under the same name, and none of
// its pages reach the fresh store.
TEST(InboxStore, ADamagedFileGoesAsideWithItsLog)
{
    CTestEnvironment env;
    const QString strDir = QFileInfo(StorePath(env)).absolutePath();
    ASSERT_TRUE(QDir().mkpath(strDir));
    // A real log holding one entry, made on a sound store elsewhere that is
    // still open (so the log is not folded into its file). Only the pages
    // the entry changed are in it, so the file's own first page is read.
    const QString strOther = env.Dir() + QStringLiteral("/other.db");
    sqlite3* pOther = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(strOther).constData(), &pOther), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pOther,
                           "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                           "CREATE TABLE meta(id INTEGER PRIMARY KEY CHECK (id = 1), psn TEXT NOT NULL);"
                           "CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, arrived INTEGER NOT NULL,"
                           " title TEXT NOT NULL, content BLOB NOT NULL, psn TEXT NOT NULL DEFAULT '');"
                           "INSERT INTO items(arrived, title, content, psn) VALUES (1, 'Old', x'00', '4711');"
                           "PRAGMA wal_checkpoint(TRUNCATE);"
                           "INSERT INTO items(arrived, title, content, psn) VALUES (2, 'Stale', x'00', '4711');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const QByteArray log = ReadFileBytes(strOther + QStringLiteral("-wal"));
    ASSERT_FALSE(log.isEmpty());
    ASSERT_TRUE(QFile::copy(strOther + QStringLiteral("-wal"), StorePath(env) + QStringLiteral("-wal")));
    ASSERT_TRUE(QFile::copy(strOther + QStringLiteral("-shm"), StorePath(env) + QStringLiteral("-shm")));
    sqlite3_close(pOther);
    const QByteArray garbage = QByteArray("SQLite format 3\0", 16) + QByteArray(4000, '\x5a');
    ASSERT_TRUE(WriteFileBytes(StorePath(env), garbage));

    {
        CInboxStore store;
        ASSERT_TRUE(store.Open());
        CInboxItemArray inbox;
        ASSERT_TRUE(store.Load(QStringLiteral("4711"), inbox));
        EXPECT_TRUE(inbox.empty());
    }
    const QStringList aside = QDir(strDir).entryList({QStringLiteral("inbox.db.damaged-*")}, QDir::Files, QDir::Name);
    ASSERT_EQ(aside.size(), 3) << aside.join(QLatin1Char(' ')).toStdString();
    const QString strAside = strDir + QLatin1Char('/') + aside[0];
    EXPECT_EQ(ReadFileBytes(strAside), garbage);
    EXPECT_EQ(ReadFileBytes(strAside + QStringLiteral("-wal")), log);
    EXPECT_TRUE(Exists(strAside + QStringLiteral("-shm")));
    EXPECT_FALSE(Exists(StorePath(env) + QStringLiteral("-wal")));
    EXPECT_EQ(RunSql(StorePath(env), "SELECT count(*) FROM items"), QStringLiteral("0"));
}

// The file and the logs SQLite makes beside it while the store is open are
// owner-only whatever the umask, a file found with wider rights is narrowed,
// and the store leaves no log behind when it closes (so that it can still be
// read from a file system that has become read-only).
TEST(InboxStore, TheFileAndItsLogsAreOwnerOnly)
{
    CTestEnvironment env;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(StorePath(env)).absolutePath()));
    const mode_t nUmask = ::umask(0);
    WriteOnePsnStore(StorePath(env), 1);
    ::chmod(QFile::encodeName(StorePath(env)).constData(), 0644);
    {
        CInboxStore store;
        ASSERT_TRUE(store.Open());
        CInboxItem item;
        item.m_strTitle = QStringLiteral("New");
        item.m_timeArrived = QDateTime::fromMSecsSinceEpoch(1700000000000);
        ASSERT_GE(store.Add(QStringLiteral("4711"), item, "n"), 0);
        EXPECT_EQ(ModeOf(StorePath(env)), 0600u);
        ASSERT_TRUE(Exists(StorePath(env) + QStringLiteral("-wal")));
        EXPECT_EQ(ModeOf(StorePath(env) + QStringLiteral("-wal")), 0600u);
        EXPECT_EQ(ModeOf(StorePath(env) + QStringLiteral("-shm")), 0600u);
    }
    ::umask(nUmask);
    EXPECT_FALSE(Exists(StorePath(env) + QStringLiteral("-wal")));
    EXPECT_FALSE(Exists(StorePath(env) + QStringLiteral("-shm")));
    EXPECT_EQ(RunSql(StorePath(env), "SELECT group_concat(title, ',') FROM items"), QStringLiteral("Old 0,New"));
}

// A writer killed at any moment loses nothing it had reported stored (the
// push was acknowledged on that report), and leaves a store that opens as it
// is, every entry whole. The writer is a child process; it reports each
// stored entry on a pipe and is killed once it has reported a random number.
TEST(InboxStore, EveryEntryReportedStoredSurvivesAKill)
{
    CTestEnvironment env;
    std::mt19937 random(20261213u);
    constexpr int kRounds = 12;
    int anReported[kRounds] = {};
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            CInboxStore store;
            if (!store.Open())
                ::_exit(2);
            for (qint32 i = 0;; ++i) {
                CInboxItem item;
                item.m_strTitle = QStringLiteral("r%1-%2").arg(nRound).arg(i);
                item.m_timeArrived = QDateTime::fromMSecsSinceEpoch(1700000000000 + i);
                if (store.Add(QStringLiteral("4711"), item, ContentOf(i)) < 0)
                    ::_exit(3);
                if (::write(fds[1], &i, sizeof i) != sizeof i)
                    ::_exit(4);
            }
        }
        ::close(fds[1]);
        const int nKillAfter = 1 + int(random() % 30);
        qint32 nLast = -1;
        while (nLast + 1 < nKillAfter) {
            pollfd readable {fds[0], POLLIN, 0};
            ASSERT_EQ(::poll(&readable, 1, 60000), 1) << "the writer reported nothing for a minute";
            ASSERT_EQ(::read(fds[0], &nLast, sizeof nLast), ssize_t(sizeof nLast)) << "the writer ended";
        }
        ::kill(pid, SIGKILL);
        int nStatus = 0;
        ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(nStatus)) << "round " << nRound << ": writer status " << nStatus;
        // Reports written before the kill count as well.
        for (qint32 n = 0; ::read(fds[0], &n, sizeof n) == ssize_t(sizeof n);)
            nLast = n;
        ::close(fds[0]);
        anReported[nRound] = nLast + 1;

        CInboxStore store;
        ASSERT_TRUE(store.Open());
        CInboxItemArray inbox;
        ASSERT_TRUE(store.Load(QStringLiteral("4711"), inbox));
        // Every round so far: its reported entries in order, whole, and at
        // most the one stored before its report could be written.
        size_t nAt = 0;
        for (int nEarlier = 0; nEarlier <= nRound; ++nEarlier) {
            for (int i = 0; i < anReported[nEarlier]; ++i, ++nAt) {
                ASSERT_LT(nAt, inbox.size()) << "round " << nEarlier << " lost entry " << i;
                ASSERT_EQ(inbox[nAt]->m_strTitle, QStringLiteral("r%1-%2").arg(nEarlier).arg(i));
                QByteArray content;
                ASSERT_TRUE(store.ReadContent(inbox[nAt]->m_nStoreId, content));
                EXPECT_EQ(content, ContentOf(i));
            }
            if (nAt < inbox.size() && inbox[nAt]->m_strTitle == QStringLiteral("r%1-%2").arg(nEarlier).arg(anReported[nEarlier]))
                ++nAt;
        }
        ASSERT_EQ(nAt, inbox.size()) << "an entry nobody stored: " << inbox[nAt]->m_strTitle.toStdString();
    }
    EXPECT_EQ(RunSql(StorePath(env), "PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_TRUE(QDir(QFileInfo(StorePath(env)).absolutePath()).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
}
