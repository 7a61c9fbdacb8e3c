/*
 * Tests a registry-style key store whose keys (CRegKey) live in per-root hive files backed by
 * SQLite. The tests cover name case folding and spelling, typed value bytes and buffer sizing,
 * enumeration order, access rights, file modes, transactions, locking between connections, hive
 * paths taken from the environment, and use from several threads. Each test first builds a
 * CTestEnvironment, which gives the hives their own files, so a key made under an earlier
 * environment is not found under a later one. Two helpers read raw value bytes and subkey lists.
 * The lock test installs a SQLite VFS that reports sleeps, so a second thread can release the lock
 * only once the writer is seen waiting.
 */
#include "Hive.h"
#include "HiveTransaction.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Key path used by the typed-value and machine-hive tests; backslashes separate components here as
// in every key path below.
const QString kBase = QStringLiteral("Software\\Ondrix\\VedaVadod");

// Uses the two-call pattern: a null buffer asks only for the size in nSize, then exactly that many
// bytes are read. Any error on the first call yields the marker "<absent>". For example, REG_SZ
// "abc" reports nSize 4, since the stored NUL is counted. pType is optional and is filled by both
// calls.
QByteArray RawValue(const CRegKey& key, const QString& name, DWORD* pType = nullptr)
{
    DWORD nSize = 0;
    if (key.QueryValue(name, pType, nullptr, &nSize) != ERROR_SUCCESS)
        return "<absent>";
    QByteArray bytes(qsizetype(nSize), '\0');
    EXPECT_EQ(key.QueryValue(name, pType, bytes.data(), &nSize), ERROR_SUCCESS);
    return bytes;
}

// Walks indexes from 0 until EnumKey stops succeeding, so the list keeps the store's enumeration
// order and uses EnumKey's default name limit.
QStringList SubKeys(const CRegKey& key)
{
    QStringList names;
    QString strName;
    for (DWORD i = 0; key.EnumKey(i, &strName) == ERROR_SUCCESS; ++i)
        names << strName;
    return names;
}

} // namespace

// Key paths and value names match case-insensitively, including non-ASCII letters, while each name
// keeps the spelling it was first stored with.
TEST(Hive, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling)
{
    CTestEnvironment env;
    CRegKey key;
    // Leading, trailing and doubled separators are dropped, which is why Path() shows three clean
    // components.
    ASSERT_EQ(key.Create(EHiveRoot::CurrentUser, QStringLiteral("\\Software\\\\Mixed\\ÄrgerÖl\\")), ERROR_SUCCESS);
    EXPECT_EQ(key.Path(), QStringLiteral("Software\\Mixed\\ÄrgerÖl"));
    ASSERT_EQ(key.SetStringValue(QStringLiteral("Größe Σ"), QStringLiteral("one")), ERROR_SUCCESS);
    // This name folds to the same key as "Größe Σ", so the call overwrites that value's data
    // instead of adding a second value; enumeration below finds exactly one.
    ASSERT_EQ(key.SetStringValue(QStringLiteral("GRÖßE σ"), QStringLiteral("two")), ERROR_SUCCESS);

    CRegKey again;
    ASSERT_EQ(again.Open(EHiveRoot::CurrentUser, QStringLiteral("SOFTWARE\\mixed\\ärgeröl")), ERROR_SUCCESS);
    QString strValue;
    // Final sigma ς folds like σ and Σ, so this name still finds the value and reads the second
    // write, "two".
    EXPECT_EQ(again.QueryStringValue(QStringLiteral("größe ς"), &strValue, 260), ERROR_SUCCESS);
    EXPECT_EQ(strValue, QStringLiteral("two"));
    QString strName;
    ASSERT_EQ(again.EnumValue(0, &strName, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(strName, QStringLiteral("Größe Σ"));
    EXPECT_EQ(again.EnumValue(1, &strName, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    CRegKey parent;
    ASSERT_EQ(parent.Open(EHiveRoot::CurrentUser, QStringLiteral("software")), ERROR_SUCCESS);
    // "software" opens the key spelled "Software"; the second subkey was not created in this test,
    // so the environment's hive already holds it.
    EXPECT_EQ(SubKeys(parent), QStringList({QStringLiteral("Mixed"), QStringLiteral("Ondrix")}));
}

// Checks the bytes stored for each value type, type mismatch on typed reads, and how short buffers
// are reported.
TEST(Hive, TypedValuesNulCountedAndShortBuffers)
{
    CTestEnvironment env;
    CRegKey key;
    ASSERT_EQ(key.Create(EHiveRoot::CurrentUser, kBase + QStringLiteral("\\Types")), ERROR_SUCCESS);
    ASSERT_EQ(key.SetStringValue(QStringLiteral("Text"), QStringLiteral("abc")), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDWORDValue(QStringLiteral("Number"), 0x01020304), ERROR_SUCCESS);
    const char binary[] = {'\0', '\x7f', '\xff'};
    ASSERT_EQ(key.SetValue(QStringLiteral("Bytes"), REG_BINARY, binary, 3), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue(QStringLiteral("Empty"), REG_BINARY, nullptr, 0), ERROR_SUCCESS);

    DWORD nType = 0;
    // Strings are stored with their terminating NUL: "abc" is 4 bytes.
    EXPECT_EQ(RawValue(key, QStringLiteral("Text"), &nType), QByteArray("abc", 4));
    EXPECT_EQ(nType, DWORD(REG_SZ));
    // DWORDs are stored little-endian: 0x01020304 becomes 04 03 02 01.
    EXPECT_EQ(RawValue(key, QStringLiteral("Number"), &nType), QByteArray("\x04\x03\x02\x01", 4));
    EXPECT_EQ(nType, DWORD(REG_DWORD));
    EXPECT_EQ(RawValue(key, QStringLiteral("Bytes"), &nType), QByteArray(binary, 3));
    EXPECT_EQ(nType, DWORD(REG_BINARY));
    // A zero-length binary value exists and reads back as an empty array, not as "<absent>".
    EXPECT_EQ(RawValue(key, QStringLiteral("Empty")), QByteArray());

    DWORD nNumber = 0;
    EXPECT_EQ(key.QueryDWORDValue(QStringLiteral("Number"), &nNumber), ERROR_SUCCESS);
    EXPECT_EQ(nNumber, 0x01020304u);
    // A typed read of a value of another type fails instead of converting it.
    EXPECT_NE(key.QueryDWORDValue(QStringLiteral("Text"), &nNumber), ERROR_SUCCESS);

    // Too small a buffer reports the size needed; exactly enough succeeds.
    char buffer[4] = {};
    // Three bytes are one short of "abc" plus NUL: the call fails with ERROR_MORE_DATA and
    // rewrites nSize to the 4 bytes needed.
    DWORD nSize = 3;
    EXPECT_EQ(key.QueryValue(QStringLiteral("Text"), nullptr, buffer, &nSize), ERROR_MORE_DATA);
    EXPECT_EQ(nSize, 4u);
    QString strText;
    // The limit counts characters including the NUL, so 3 is too few for "abc" and 4 is exactly
    // enough.
    EXPECT_EQ(key.QueryStringValue(QStringLiteral("Text"), &strText, 3), ERROR_MORE_DATA);
    EXPECT_EQ(key.QueryStringValue(QStringLiteral("Text"), &strText, 4), ERROR_SUCCESS);
    EXPECT_EQ(strText, QStringLiteral("abc"));
    // A missing value is ERROR_FILE_NOT_FOUND even when only its size is asked for.
    EXPECT_EQ(key.QueryValue(QStringLiteral("Missing"), nullptr, nullptr, &nSize), ERROR_FILE_NOT_FOUND);
}

// Subkeys and values enumerate in case-insensitive name order, not creation order; the default
// value comes first; a name that does not fit fails only its own index.
TEST(Hive, EnumerationOrderDefaultFirstAndLongNames)
{
    CTestEnvironment env;
    CRegKey key;
    ASSERT_EQ(key.Create(EHiveRoot::CurrentUser, QStringLiteral("Order")), ERROR_SUCCESS);
    for (const char* pszName : {"beta", "Alpha", "gamma", "ALPHA2"}) {
        CRegKey sub;
        ASSERT_EQ(sub.Create(key, QString::fromLatin1(pszName)), ERROR_SUCCESS);
    }
    // Sorted ignoring case: Alpha < ALPHA2 < beta < gamma, each keeping its own spelling, although
    // they were created as beta, Alpha, gamma, ALPHA2.
    EXPECT_EQ(SubKeys(key), QStringList({QStringLiteral("Alpha"), QStringLiteral("ALPHA2"), QStringLiteral("beta"),
                                         QStringLiteral("gamma")}));
    ASSERT_EQ(key.SetStringValue(QStringLiteral("b"), QStringLiteral("2")), ERROR_SUCCESS);
    ASSERT_EQ(key.SetStringValue(QStringLiteral("A"), QStringLiteral("1")), ERROR_SUCCESS);
    // An empty name denotes the default value, which enumerates before every named one.
    ASSERT_EQ(key.SetStringValue(QString(), QStringLiteral("default")), ERROR_SUCCESS);
    QStringList values;
    QString strName;
    for (DWORD i = 0; key.EnumValue(i, &strName, nullptr, nullptr) == ERROR_SUCCESS; ++i)
        values << strName;
    EXPECT_EQ(values, QStringList({QString(), QStringLiteral("A"), QStringLiteral("b")}));

    // A name of cchMax characters does not fit; the next index still works.
    CRegKey sub;
    // "aaaaa" sorts before "Alpha", so it becomes index 0 and shifts the others up by one.
    ASSERT_EQ(sub.Create(key, QStringLiteral("aaaaa")), ERROR_SUCCESS);
    // cchMax counts the NUL: a 5-character name needs 6.
    EXPECT_EQ(key.EnumKey(0, &strName, 5), ERROR_MORE_DATA);
    EXPECT_EQ(key.EnumKey(0, &strName, 6), ERROR_SUCCESS);
    EXPECT_EQ(strName, QStringLiteral("aaaaa"));
    // Index 3 is now "beta" (aaaaa, Alpha, ALPHA2, beta), which fits in 5 with its NUL, so the
    // earlier failure left enumeration usable.
    EXPECT_EQ(key.EnumKey(3, &strName, 5), ERROR_SUCCESS);
    EXPECT_EQ(strName, QStringLiteral("beta"));
    // Five subkeys occupy indexes 0 to 4.
    EXPECT_EQ(key.EnumKey(5, &strName), ERROR_NO_MORE_ITEMS);
}

// Rights requested at open are enforced on every later call; Create opens an existing key with the
// rights given but needs write rights on the parent to make a new one; deletion is recursive and
// invalidates open handles.
TEST(Hive, AccessRightsOpenVersusCreateAndDeletion)
{
    CTestEnvironment env;
    CRegKey missing;
    // A failed Open leaves the object closed.
    EXPECT_EQ(missing.Open(EHiveRoot::CurrentUser, QStringLiteral("No\\Such")), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.IsOpen());

    CRegKey writer;
    // Create makes the intermediate key "Tree" as well as "Leaf".
    ASSERT_EQ(writer.Create(EHiveRoot::CurrentUser, QStringLiteral("Tree\\Leaf")), ERROR_SUCCESS);
    ASSERT_EQ(writer.SetStringValue(QStringLiteral("v"), QStringLiteral("x")), ERROR_SUCCESS);
    CRegKey reader;
    ASSERT_EQ(reader.Open(EHiveRoot::CurrentUser, QStringLiteral("Tree"), KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(reader.SetStringValue(QStringLiteral("v"), QStringLiteral("y")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reader.DeleteSubKeyTree(QStringLiteral("Leaf")), ERROR_ACCESS_DENIED);
    CRegKey child;
    EXPECT_EQ(child.Create(reader, QStringLiteral("New")), ERROR_ACCESS_DENIED);
    // "leaf" matches "Leaf" case-insensitively, so nothing has to be made and read rights are
    // enough.
    EXPECT_EQ(child.Create(reader, QStringLiteral("leaf"), KEY_READ), ERROR_SUCCESS); // existing: opens

    CRegKey top;
    // An empty path opens the root itself.
    ASSERT_EQ(top.Open(EHiveRoot::CurrentUser, QString(), KEY_ALL_ACCESS), ERROR_SUCCESS);
    // Deletes Tree together with Leaf and its value; the repeat finds nothing.
    EXPECT_EQ(top.DeleteSubKeyTree(QStringLiteral("tree")), ERROR_SUCCESS);
    EXPECT_EQ(top.DeleteSubKeyTree(QStringLiteral("tree")), ERROR_FILE_NOT_FOUND);
    // Handles on deleted keys fail instead of writing into nowhere.
    EXPECT_EQ(writer.SetStringValue(QStringLiteral("v"), QStringLiteral("z")), ERROR_INVALID_HANDLE);
    // The same object is reused; the deleted path no longer exists to open.
    EXPECT_EQ(reader.Open(EHiveRoot::CurrentUser, QStringLiteral("Tree\\Leaf")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(writer.DeleteValue(QStringLiteral("v")), ERROR_INVALID_HANDLE);
}

// Hive files and the user hive's directory get fixed Unix modes, and a new environment invalidates
// handles opened under the previous one.
TEST(Hive, FilesArePrivateAndSwitchingFilesInvalidatesKeys)
{
    // Declared outside the block so that the handle outlives the environment it was opened in.
    CRegKey old;
    {
        CTestEnvironment env;
        ASSERT_EQ(old.Create(EHiveRoot::CurrentUser, QStringLiteral("A")), ERROR_SUCCESS);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(env.UserHive()).constData(), &st), 0);
        // User hive is owner read/write only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(env.UserHive()).absolutePath()).constData(), &st), 0);
        // The directory holding the user hive is owner-only.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(QFile::encodeName(env.MachineHive()).constData(), &st), 0);
        // The machine hive is readable by everyone and writable by its owner.
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
    CTestEnvironment other;
    // The old handle is rejected rather than writing into the new environment's hive.
    EXPECT_EQ(old.SetStringValue(QStringLiteral("x"), QStringLiteral("y")), ERROR_INVALID_HANDLE);
    CRegKey key;
    EXPECT_EQ(key.Open(EHiveRoot::CurrentUser, QStringLiteral("A")), ERROR_FILE_NOT_FOUND);
}

// A machine hive file that does not exist is not made by reads or read-only creates, only by a
// create that asks for write access.
TEST(Hive, MissingMachineHiveFailsEveryOpenUntilCreated)
{
    CTestEnvironment env;
    // Redirects the machine hive to a path inside the test directory that has no file yet.
    qputenv("VEDAVADOD_MACHINE_HIVE", QFile::encodeName(env.Dir() + QStringLiteral("/etc/nothing.hive")));
    CRegKey key;
    EXPECT_EQ(key.Open(EHiveRoot::LocalMachine, kBase), ERROR_FILE_NOT_FOUND);
    // Create with only KEY_READ behaves like Open here and fails without making the file, as the
    // next check confirms.
    EXPECT_EQ(key.Create(EHiveRoot::LocalMachine, kBase, KEY_READ), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(QFileInfo::exists(env.Dir() + QStringLiteral("/etc/nothing.hive")));
    // Creating with write access where permitted makes the file.
    EXPECT_EQ(key.Create(EHiveRoot::LocalMachine, kBase, KEY_ALL_ACCESS), ERROR_SUCCESS);
    EXPECT_TRUE(QFileInfo::exists(env.Dir() + QStringLiteral("/etc/nothing.hive")));
}

// Changes made while a CHiveTransaction on the root lives are rolled back at its destruction
// unless Commit was called.
TEST(Hive, TransactionIsAllOrNothing)
{
    CTestEnvironment env;
    CRegKey key;
    ASSERT_EQ(key.Create(EHiveRoot::CurrentUser, QStringLiteral("Txn")), ERROR_SUCCESS);
    {
        CHiveTransaction txn(EHiveRoot::CurrentUser);
        ASSERT_EQ(txn.Status(), ERROR_SUCCESS);
        // The key was opened before the transaction, yet its writes still join it: the transaction
        // is per root, not per handle.
        ASSERT_EQ(key.SetStringValue(QStringLiteral("a"), QStringLiteral("1")), ERROR_SUCCESS);
        CRegKey sub;
        ASSERT_EQ(sub.Create(key, QStringLiteral("Sub")), ERROR_SUCCESS);
        // No Commit: everything goes.
    }
    // Both the value and the subkey made inside the uncommitted transaction are gone.
    EXPECT_EQ(RawValue(key, QStringLiteral("a")), QByteArray("<absent>"));
    EXPECT_TRUE(SubKeys(key).isEmpty());
    {
        CHiveTransaction txn(EHiveRoot::CurrentUser);
        ASSERT_EQ(key.SetStringValue(QStringLiteral("a"), QStringLiteral("1")), ERROR_SUCCESS);
        ASSERT_EQ(txn.Commit(), ERROR_SUCCESS);
    }
    // Committed: "1" plus its stored NUL, 2 bytes.
    EXPECT_EQ(RawValue(key, QStringLiteral("a")), QByteArray("1", 2));
}

// The default VFS with one change: a connection that sleeps while waiting
// for a lock says so, so that a test can act on the wait instead of a guess.
// Default while an object lives; the VFS itself lives as long as the process,
// as the hive's connection made through it may.
class CSleepSignallingVfs {
public:
    // Copies the default VFS only on the first construction, then registers the copy as default;
    // every construction clears the sleep flag, so a wait sees only sleeps that come after it.
    CSleepSignallingVfs()
    {
        State& state = TheState();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.pBase) {
            state.pBase = sqlite3_vfs_find(nullptr);
            state.vfs = *state.pBase;
            state.vfs.zName = "vv-sleep-signalling";
            state.vfs.xSleep = &Sleep;
        }
        state.bSlept = false;
        sqlite3_vfs_register(&state.vfs, 1);
    }
    // Makes the original VFS the default again; the copy remains registered, and connections
    // opened through it keep using it.
    ~CSleepSignallingVfs() { sqlite3_vfs_register(TheState().pBase, 1); }
    // True once a connection slept, at most nTimeoutMs from now.
    bool WaitForSleep(int nTimeoutMs)
    {
        State& state = TheState();
        std::unique_lock<std::mutex> lock(state.mutex);
        return state.cv.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [&] { return state.bSlept; });
    }

private:
    // Shared by every instance and by the static Sleep callback, which reaches it through TheState
    // rather than through an object.
    struct State {
        sqlite3_vfs* pBase = nullptr;
        sqlite3_vfs vfs {};
        std::mutex mutex;
        std::condition_variable cv;
        bool bSlept = false;
    };
    static State& TheState()
    {
        // Allocated once and never freed, so it cannot be destroyed at exit while a connection may
        // still call Sleep.
        static State* s_pState = new State;
        return *s_pState;
    }
    // Sets the flag under the mutex, notifies after releasing it, then sleeps through the original
    // VFS, so waiting times are unchanged.
    static int Sleep(sqlite3_vfs*, int nMicroseconds)
    {
        State& state = TheState();
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.bSlept = true;
        }
        state.cv.notify_all();
        return state.pBase->xSleep(state.pBase, nMicroseconds);
    }
};

// Reads the hive with a raw SQLite connection, then holds its write lock and checks that a key
// write waits for the lock and then succeeds.
TEST(Hive, SecondConnectionSeesWritesAndWaitsForTheLock)
{
    // Before the environment, which may open the hive already.
    CSleepSignallingVfs vfs;
    CTestEnvironment env;
    CRegKey key;
    ASSERT_EQ(key.Create(EHiveRoot::CurrentUser, QStringLiteral("Shared")), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDWORDValue(QStringLiteral("n"), 7), ERROR_SUCCESS);

    // A second connection (as another process would hold) reads the value
    // and, while it holds the write lock, our write waits for it instead of
    // failing: the lock is released only once the write has begun to wait.
    sqlite3* pOther = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(env.UserHive()).constData(), &pOther), SQLITE_OK);
    sqlite3_stmt* pStmt = nullptr;
    // Reads the store's table directly: a value is found by its folded name, and its data is the
    // raw little-endian DWORD, so 7 shows as hex "07000000".
    ASSERT_EQ(sqlite3_prepare_v2(pOther, "SELECT hex(data) FROM vals WHERE fold = 'n'", -1, &pStmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(pStmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 0)), "07000000");
    sqlite3_finalize(pStmt);

    // BEGIN IMMEDIATE takes the write lock at once, so the next write through the key must wait.
    ASSERT_EQ(sqlite3_exec(pOther, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::atomic<bool> bWaited{false};
    // Commits whether or not a sleep was seen within 30 s, so the writer cannot be left blocked
    // forever.
    std::thread release([&] {
        bWaited = vfs.WaitForSleep(30000);
        sqlite3_exec(pOther, "COMMIT", nullptr, nullptr, nullptr);
    });
    // Blocks until the other connection commits, then succeeds instead of reporting a busy error.
    EXPECT_EQ(key.SetDWORDValue(QStringLiteral("n"), 8), ERROR_SUCCESS);
    release.join();
    // Proves the write really slept on the lock rather than finding it already free.
    EXPECT_TRUE(bWaited.load());
    sqlite3_close(pOther);
    DWORD nValue = 0;
    EXPECT_EQ(key.QueryDWORDValue(QStringLiteral("n"), &nValue), ERROR_SUCCESS);
    EXPECT_EQ(nValue, 8u);
}

// Without the two override variables, the user hive lies under the XDG config home (or
// HOME/.config) and the machine hive at a fixed path.
TEST(Hive, FilePathsFollowTheEnvironment)
{
    CTestEnvironment env;
    EXPECT_EQ(HiveFilePath(EHiveRoot::CurrentUser), env.UserHive());
    EXPECT_EQ(HiveFilePath(EHiveRoot::LocalMachine), env.MachineHive());
    env.Unset("VEDAVADOD_USER_HIVE");
    env.Unset("VEDAVADOD_MACHINE_HIVE");
    // With no override, the user hive is a fixed relative name under the configuration directory.
    EXPECT_EQ(HiveFilePath(EHiveRoot::CurrentUser), env.ConfigHome() + QStringLiteral("/vedavadod/user.hive"));
    EXPECT_EQ(HiveFilePath(EHiveRoot::LocalMachine), QStringLiteral("/etc/vedavadod/machine.hive"));
    env.Unset("XDG_CONFIG_HOME");
    env.Set("HOME", "/home/someone");
    EXPECT_EQ(HiveFilePath(EHiveRoot::CurrentUser), QStringLiteral("/home/someone/.config/vedavadod/user.hive"));
    // A relative XDG_CONFIG_HOME is not used; the path falls back to HOME/.config as before.
    env.Set("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(HiveFilePath(EHiveRoot::CurrentUser), QStringLiteral("/home/someone/.config/vedavadod/user.hive"));
}

// Four threads each write and read back 25 DWORDs through fresh keys; any failed call or
// mismatched read counts as a failure.
TEST(Hive, ThreadsShareTheStoreSafely)
{
    CTestEnvironment env;
    constexpr int kThreads = 4;
    constexpr int kWrites = 25;
    std::vector<std::thread> threads;
    std::atomic<int> nFailures{0};
    for (int t = 0; t < kThreads; ++t) {
        // Each thread uses its own subkey T0 to T3, so every read must return that thread's latest
        // write.
        threads.emplace_back([t, &nFailures] {
            for (int i = 0; i < kWrites; ++i) {
                CRegKey key;
                DWORD nValue = 0;
                if (key.Create(EHiveRoot::CurrentUser, QStringLiteral("Threads\\T%1").arg(t)) != ERROR_SUCCESS
                    || key.SetDWORDValue(QStringLiteral("n"), DWORD(i)) != ERROR_SUCCESS
                    || key.QueryDWORDValue(QStringLiteral("n"), &nValue) != ERROR_SUCCESS || nValue != DWORD(i))
                    ++nFailures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(nFailures.load(), 0);
    CRegKey key;
    ASSERT_EQ(key.Open(EHiveRoot::CurrentUser, QStringLiteral("Threads")), ERROR_SUCCESS);
    // One subkey per thread, and none duplicated.
    EXPECT_EQ(SubKeys(key).size(), kThreads);
}
