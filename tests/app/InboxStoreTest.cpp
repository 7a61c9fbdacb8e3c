// The inbox of the current PSN on disk: what comes back after a restart, what
// goes when the inbox rules remove it, and a damaged file.
#include "AgentWndFixture.h"
#include "DevServer.h"
#include "InboxStore.h"
#include "ScrambledPassword.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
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

// A small file system of its own over a folder, in a mount namespace of
// this thread (root only), that can be filled to the last byte.
class CSmallFileSystem {
public:
    explicit CSmallFileSystem(const QString& strDir) : m_native(QFile::encodeName(strDir)) {}
    ~CSmallFileSystem()
    {
        if (m_bMounted)
            ::umount2(m_native.constData(), MNT_DETACH);
    }
    // An empty text when it worked, else why not.
    QString Mount()
    {
        if (::geteuid() != 0)
            return QStringLiteral("a file system of its own needs root");
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("vv-small", m_native.constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
            return QStringLiteral("no tmpfs in a mount namespace: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        m_bMounted = true;
        return QString();
    }
    // Fills what is left; false when that did not work.
    bool Fill()
    {
        QFile filler(QString::fromLocal8Bit(m_native) + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        return filler.error() != QFileDevice::NoError;
    }
    bool Free() { return QFile::remove(QString::fromLocal8Bit(m_native) + QStringLiteral("/filler")); }

private:
    QByteArray m_native;
    bool m_bMounted = false;
};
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

// A file written when the store held one PSN's inbox: its entries belong to
// the PSN it named and are not lost.
TEST(InboxStore, AStoreOfOnePsnKeepsItsEntriesForThatPsn)
{
    CTestEnvironment env;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(StorePath(env)).absolutePath()));
    {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(StorePath(env)).constData(), &pDb), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(pDb,
                               "CREATE TABLE meta(id INTEGER PRIMARY KEY CHECK (id = 1), psn TEXT NOT NULL);"
                               "CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, arrived INTEGER NOT NULL,"
                               " title TEXT NOT NULL, content BLOB NOT NULL);"
                               "INSERT INTO meta VALUES (1, '4711');"
                               "INSERT INTO items(arrived, title, content) VALUES (1700000000000, 'Old', x'003c776d6c3e');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(pDb);
    }
    CInboxStore store;
    ASSERT_TRUE(store.Open());
    CInboxItemArray inbox;
    ASSERT_TRUE(store.Load(QStringLiteral("4712"), inbox));
    EXPECT_TRUE(inbox.empty());
    ASSERT_TRUE(store.Load(QStringLiteral("4711"), inbox));
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0]->m_strTitle, QStringLiteral("Old"));
    QByteArray content;
    ASSERT_TRUE(store.ReadContent(inbox[0]->m_nStoreId, content));
    EXPECT_EQ(content, QByteArray("\0<wml>", 6));
}

TEST(InboxStore, ADamagedFileIsSetAsideAndAFreshOneMade)
{
    CTestEnvironment env;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(StorePath(env)).absolutePath()));
    const QByteArray garbage = QByteArray("SQLite format 3\0", 16) + QByteArray(4000, '\x5a');
    {
        QFile file(StorePath(env));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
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
    CSmallFileSystem fs(strDir);
    const QString strWhy = fs.Mount();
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
    {
        QFile file(StorePath(env));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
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
