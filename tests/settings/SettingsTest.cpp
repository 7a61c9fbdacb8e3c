/*
 * Tests the settings accessors over the hive-backed key store. The areas covered are the saved
 * login and PSN list, the readers' buffer limits, DWORD settings read from raw values, and the AMP
 * server name and address stored on the machine side. The tests also cover a machine hive that is
 * missing or read-only. Accessors fail after CloseAppKeys and work again after OpenAppKeys, and
 * some tests reopen the keys after pointing VEDAVADOD_MACHINE_HIVE elsewhere. PutRaw and direct
 * CRegKey reads bypass the accessors to set or check stored types and sizes. The last test forks a
 * child that changes to another user and reports its first failed check as its exit code.
 */
#include "AmpServer.h"
#include "AppKeys.h"
#include "Hive.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Prefix shared by both hive roots; PutRaw and the direct reads append a backslash and a subkey.
const QString kBase = QStringLiteral("Software\\Ondrix\\VedaVadod");

QStringList AllPsns()
{
    QStringList psns;
    QString strPsn;
    // GetFirstPsn restarts the enumeration and GetNextPsn continues it. The loop stops at the
    // first FALSE, which includes a name too long for the buffer.
    for (BOOL bOk = GetFirstPsn(strPsn); bOk; bOk = GetNextPsn(strPsn))
        psns << strPsn;
    return psns;
}

// Writes a raw value below an application key, bypassing the accessors.
void PutRaw(EHiveRoot root, const QString& strSub, const QString& strName, DWORD nType, const QByteArray& bytes)
{
    CRegKey key;
    // An ASSERT failure inside this void helper returns only from the helper; the calling test
    // goes on.
    ASSERT_EQ(key.Create(root, kBase + QLatin1Char('\\') + strSub), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue(strName, nType, bytes.constData(), DWORD(bytes.size())), ERROR_SUCCESS);
}

} // namespace

TEST(Settings, FreshUserHasNothingSaved)
{
    CTestEnvironment env;
    CRegKey appKey;
    // A fresh user already has the application key and its PSN subkey, while reads of absent
    // values fail.
    EXPECT_EQ(appKey.Open(EHiveRoot::CurrentUser, kBase), ERROR_SUCCESS);
    // Outputs start non-empty to show that a reader that finds nothing clears them.
    QString strPsn = QStringLiteral("stale");
    EXPECT_FALSE(GetFirstPsn(strPsn));
    EXPECT_TRUE(strPsn.isEmpty());
    CRegKey psnKey;
    EXPECT_EQ(psnKey.Open(EHiveRoot::CurrentUser, kBase + QStringLiteral("\\PSN")), ERROR_SUCCESS);

    QString strPassword = QStringLiteral("stale");
    strPsn = QStringLiteral("stale");
    EXPECT_FALSE(GetSavedLogin(strPsn, strPassword));
    EXPECT_TRUE(strPsn.isEmpty());
    EXPECT_TRUE(strPassword.isEmpty());
    EXPECT_FALSE(GetLastPsn(strPsn));
    EXPECT_FALSE(DeleteSavedPassword());
    // An absent value yields the caller's default.
    EXPECT_EQ(GetSettingDword(QStringLiteral("Sound"), 0, TRUE), 0u);
    EXPECT_EQ(GetSettingDword(QStringLiteral("InstantMode"), 1, TRUE), 1u);
}

TEST(Settings, EveryAccessorFailsBeforeTheKeysAreOpen)
{
    CTestEnvironment env;
    ASSERT_TRUE(SaveLogin(QStringLiteral("111"), QStringLiteral("pw")));
    // With the keys closed, each accessor fails without touching its output, and GetSettingDword
    // returns its default. Reopening shows the login saved before still exists.
    CloseAppKeys();
    QString strPsn = QStringLiteral("unchanged");
    QString strPassword;
    EXPECT_FALSE(GetFirstPsn(strPsn));
    EXPECT_EQ(strPsn, QStringLiteral("unchanged"));
    EXPECT_FALSE(GetSavedLogin(strPsn, strPassword));
    EXPECT_FALSE(AddPsn(QStringLiteral("222")));
    EXPECT_FALSE(SaveLogin(QStringLiteral("222"), QStringLiteral("pw")));
    EXPECT_FALSE(SetSettingDword(QStringLiteral("Sound"), 1, TRUE));
    EXPECT_EQ(GetSettingDword(QStringLiteral("Sound"), 42, TRUE), 42u);
    EXPECT_FALSE(SetRegString(QStringLiteral("x"), QStringLiteral("y"), TRUE, QStringLiteral("Geo")));
    OpenAppKeys();
    EXPECT_TRUE(GetSavedLogin(strPsn, strPassword));
}

TEST(Settings, SavedLoginPairAndPsnList)
{
    CTestEnvironment env;
    ASSERT_TRUE(AddPsn(QStringLiteral("5551234")));
    ASSERT_TRUE(SaveLogin(QStringLiteral("5551234"), QStringLiteral("scrambled-one")));
    ASSERT_TRUE(AddPsn(QStringLiteral("5550000")));
    ASSERT_TRUE(AddPsn(QStringLiteral("5551234"))); // existing: still TRUE
    ASSERT_TRUE(SaveLogin(QStringLiteral("5550000"), QStringLiteral("scrambled-two")));

    QString strPsn;
    QString strPassword;
    // The pair comes from the last SaveLogin, not the first.
    ASSERT_TRUE(GetSavedLogin(strPsn, strPassword));
    EXPECT_EQ(strPsn, QStringLiteral("5550000"));
    EXPECT_EQ(strPassword, QStringLiteral("scrambled-two"));
    // 5550000 comes first although 5551234 was added first. The repeated AddPsn left no duplicate.
    EXPECT_EQ(AllPsns(), QStringList({QStringLiteral("5550000"), QStringLiteral("5551234")}));

    // The password deletes once only. Afterwards GetSavedLogin fails and clears the PSN, while
    // GetLastPsn still finds the last saved PSN.
    ASSERT_TRUE(DeleteSavedPassword());
    EXPECT_FALSE(DeleteSavedPassword());
    EXPECT_FALSE(GetSavedLogin(strPsn, strPassword));
    EXPECT_TRUE(strPsn.isEmpty());
    ASSERT_TRUE(GetLastPsn(strPsn));
    EXPECT_EQ(strPsn, QStringLiteral("5550000"));
}

TEST(Settings, PsnEnumerationSkipsNamesTooLongAndEndsAfterTheLast)
{
    CTestEnvironment env;
    ASSERT_TRUE(AddPsn(QStringLiteral("1")));
    // 255 characters plus the NUL fit the enumeration buffer; 256 do not.
    ASSERT_TRUE(AddPsn(QString(255, QLatin1Char('b'))));
    ASSERT_TRUE(AddPsn(QString(256, QLatin1Char('c'))));
    QString strPsn;
    ASSERT_TRUE(GetFirstPsn(strPsn));
    EXPECT_EQ(strPsn, QStringLiteral("1"));
    ASSERT_TRUE(GetNextPsn(strPsn));
    EXPECT_EQ(strPsn.size(), 255);
    // 256 characters do not fit the buffer: the enumeration ends there.
    EXPECT_FALSE(GetNextPsn(strPsn));
    // The failed step clears the output, and later calls keep failing until GetFirstPsn restarts.
    EXPECT_TRUE(strPsn.isEmpty());
    EXPECT_FALSE(GetNextPsn(strPsn));
    // A new enumeration starts again at the first.
    ASSERT_TRUE(GetFirstPsn(strPsn));
    EXPECT_EQ(strPsn, QStringLiteral("1"));
}

TEST(Settings, BufferLimitsOfTheReaders)
{
    CTestEnvironment env;
    // 255 characters + NUL fit the 256-byte login buffers; 256 do not.
    ASSERT_TRUE(SaveLogin(QString(255, QLatin1Char('p')), QString(255, QLatin1Char('w'))));
    QString strPsn;
    QString strPassword;
    EXPECT_TRUE(GetSavedLogin(strPsn, strPassword));
    // Storing the oversized PSN succeeds; only reading it back fails, in GetSavedLogin and
    // GetLastPsn alike.
    ASSERT_TRUE(SaveLogin(QString(256, QLatin1Char('p')), QStringLiteral("w")));
    EXPECT_FALSE(GetSavedLogin(strPsn, strPassword));
    EXPECT_FALSE(GetLastPsn(strPsn));
    EXPECT_TRUE(strPsn.isEmpty());

    // 259 + NUL fit GetRegString's 260 bytes; 260 do not.
    ASSERT_TRUE(SetRegString(QStringLiteral("Long"), QString(259, QLatin1Char('x')), TRUE, QStringLiteral("Any\\Where")));
    QString strValue;
    EXPECT_TRUE(GetRegString(QStringLiteral("Long"), strValue, TRUE, QStringLiteral("Any\\Where")));
    EXPECT_EQ(strValue.size(), 259);
    ASSERT_TRUE(SetRegString(QStringLiteral("Long"), QString(260, QLatin1Char('x')), TRUE, QStringLiteral("Any\\Where")));
    EXPECT_FALSE(GetRegString(QStringLiteral("Long"), strValue, TRUE, QStringLiteral("Any\\Where")));
    // The failed read leaves the output empty rather than truncated.
    EXPECT_TRUE(strValue.isEmpty());
}

TEST(Settings, SettingDwordReadsUpToFourRawBytesOfAnyType)
{
    CTestEnvironment env;
    // The value round-trips, and the name lookup ignores case, so sound finds Sound.
    ASSERT_TRUE(SetSettingDword(QStringLiteral("Sound"), 0x12345678, TRUE));
    EXPECT_EQ(GetSettingDword(QStringLiteral("Sound"), 0, TRUE), 0x12345678u);
    EXPECT_EQ(GetSettingDword(QStringLiteral("sound"), 0, TRUE), 0x12345678u);

    // A value of any type is read as up to four raw bytes, little-endian. For example, "abc" with
    // its NUL is 61 62 63 00, giving 0x00636261. Five bytes give the default 99, and an empty
    // value gives 0 instead of the default.
    struct {
        DWORD nType;
        QByteArray bytes;
        DWORD nExpected;
    } const cases[] = {
        {REG_SZ, QByteArray("1", 2), 0x0031u},           // "1" and its NUL
        {REG_SZ, QByteArray("abc", 4), 0x00636261u},     // exactly four bytes
        {REG_SZ, QByteArray("abcd", 5), 99u},            // five bytes: default
        {REG_BINARY, QByteArray("\x01", 1), 1u},
        {REG_BINARY, QByteArray(), 0u},                  // empty value reads as 0
    };
    for (const auto& c : cases) {
        PutRaw(EHiveRoot::CurrentUser, QStringLiteral("Settings"), QStringLiteral("Raw"), c.nType, c.bytes);
        EXPECT_EQ(GetSettingDword(QStringLiteral("Raw"), 99, TRUE), c.nExpected) << c.bytes.toHex().constData();
    }
    // The machine side is a separate key.
    EXPECT_EQ(GetSettingDword(QStringLiteral("Sound"), 5, FALSE), 5u);
}

TEST(Settings, AmpServerNameReplacesEveryHash)
{
    CTestEnvironment env;
    // With neither the variable nor a stored value, the built-in pattern is used, with # becoming
    // the number.
    qunsetenv("VEDAVADOD_DEFAULT_AMP_SERVER");
    EXPECT_EQ(GetAmpServerName(1), QStringLiteral("amp1.vedavadod.invalid"));
    // The variable replaces the built-in pattern, and every # is replaced: local#-#.test with 12
    // gives local12-12.test.
    qputenv("VEDAVADOD_DEFAULT_AMP_SERVER", "local#-#.test");
    EXPECT_EQ(GetAmpServerName(12), QStringLiteral("local12-12.test"));
    qunsetenv("VEDAVADOD_DEFAULT_AMP_SERVER");

    // A stored machine-side AMP Server overrides the default. A name without # comes back
    // unchanged for any number.
    ASSERT_TRUE(SetRegString(QStringLiteral("AMP Server"), QStringLiteral("push#.example.org#"), FALSE, QStringLiteral("Settings")));
    EXPECT_EQ(GetAmpServerName(1), QStringLiteral("push1.example.org1"));
    EXPECT_EQ(GetAmpServerName(255), QStringLiteral("push255.example.org255"));
    ASSERT_TRUE(SetRegString(QStringLiteral("AMP Server"), QStringLiteral("fixed.example.org"), FALSE, QStringLiteral("Settings")));
    EXPECT_EQ(GetAmpServerName(1), QStringLiteral("fixed.example.org"));
}

TEST(Settings, AmpServerAddressSplitsHostAndPort)
{
    CTestEnvironment env;
    // An all-digit :N counts only for 1 to 65535; otherwise AMP_PORT is used, and the bad suffix
    // is still dropped from the host. A bracketed IPv6 address splits at its bracket. An
    // unbracketed address with several colons is kept whole, so 2001:db8::#:9 keeps :9 in the
    // host. Surrounding spaces are trimmed.
    struct {
        const char* pszStored;
        const char* pszHost;
        quint16 nPort;
    } const cases[] = {
        {"amp#.example.org", "amp1.example.org", AMP_PORT},
        {"amp#.example.org:9400", "amp1.example.org", 9400},
        {"127.0.0.1:1", "127.0.0.1", 1},
        {"127.0.0.1:65535", "127.0.0.1", 65535},
        {"127.0.0.1:65536", "127.0.0.1", AMP_PORT},
        {"127.0.0.1:0", "127.0.0.1", AMP_PORT},
        {"127.0.0.1:x1", "127.0.0.1", AMP_PORT},
        {"127.0.0.1:", "127.0.0.1", AMP_PORT},
        {"[::1]:9555", "::1", 9555},
        {"[::1]", "::1", AMP_PORT},
        {"fe80::1", "fe80::1", AMP_PORT},
        {"2001:db8::#:9", "2001:db8::1:9", AMP_PORT},
        {" host#.example.org:77 ", "host1.example.org", 77},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(SetRegString(QStringLiteral("AMP Server"), QString::fromLatin1(c.pszStored), FALSE, QStringLiteral("Settings")));
        QString strHost;
        quint16 nPort = 0;
        // The return value is ignored; only the outputs are compared.
        GetAmpServerAddress(1, strHost, nPort);
        EXPECT_EQ(strHost, QString::fromLatin1(c.pszHost)) << c.pszStored;
        EXPECT_EQ(nPort, c.nPort) << c.pszStored;
    }
}

TEST(Settings, GeoAndStringsLandInTheirKeys)
{
    CTestEnvironment env;
    ASSERT_TRUE(SaveGeo(QStringLiteral("50.087"), QStringLiteral("14.421")));
    QString strValue;
    ASSERT_TRUE(GetRegString(QStringLiteral("Latitude"), strValue, TRUE, QStringLiteral("Geo")));
    EXPECT_EQ(strValue, QStringLiteral("50.087"));
    ASSERT_TRUE(GetRegString(QStringLiteral("Longitude"), strValue, TRUE, QStringLiteral("Geo")));
    EXPECT_EQ(strValue, QStringLiteral("14.421"));
    // Per-user and machine keys are apart.
    EXPECT_FALSE(GetRegString(QStringLiteral("Latitude"), strValue, FALSE, QStringLiteral("Geo")));

    CRegKey raw;
    ASSERT_EQ(raw.Open(EHiveRoot::CurrentUser, kBase + QStringLiteral("\\Geo")), ERROR_SUCCESS);
    DWORD nType = 0;
    DWORD nSize = 0;
    // A null data pointer asks for type and size only; the size includes the NUL, so 50.087 takes
    // 7 bytes.
    ASSERT_EQ(raw.QueryValue(QStringLiteral("Latitude"), &nType, nullptr, &nSize), ERROR_SUCCESS);
    EXPECT_EQ(nType, DWORD(REG_SZ));
    EXPECT_EQ(nSize, 7u); // six characters and the NUL
}

TEST(Settings, MissingMachineHiveFailsReadsAndLeavesTheUserSideWorking)
{
    CTestEnvironment env;
    // A regular file stands as a directory in the machine hive path, so no hive can exist below
    // it.
    QFile blocker(env.Dir() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("VEDAVADOD_MACHINE_HIVE", QFile::encodeName(blocker.fileName() + QStringLiteral("/machine.hive")));
    // Reopening makes the new VEDAVADOD_MACHINE_HIVE take effect.
    CloseAppKeys();
    OpenAppKeys();
    qunsetenv("VEDAVADOD_DEFAULT_AMP_SERVER");
    QString strValue = QStringLiteral("stale");
    EXPECT_FALSE(GetRegString(QStringLiteral("Nic"), strValue, FALSE, QStringLiteral("URL")));
    EXPECT_TRUE(strValue.isEmpty());
    // Machine reads fall back to defaults and machine writes fail, while per-user writes still
    // work.
    EXPECT_EQ(GetAmpServerName(1), QStringLiteral("amp1.vedavadod.invalid"));
    EXPECT_FALSE(SetRegString(QStringLiteral("Nic"), QStringLiteral("x"), FALSE, QStringLiteral("URL")));
    EXPECT_TRUE(SaveLogin(QStringLiteral("1"), QStringLiteral("pw")));
}

TEST(Settings, MachineHiveWithoutWriteRightsIsOpenedForReading)
{
    // Only root can change to another user below.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as a user without rights on the machine hive";
    CTestEnvironment env;
    constexpr uid_t kNobody = 65534;
    QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/vv-settings-XXXXXX"));
    // The child's user must be able to reach the shared hive and owns a directory for its own user
    // hive.
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
    const QString strMachine = shared.filePath(QStringLiteral("machine.hive"));
    const QString strUserDir = shared.filePath(QStringLiteral("user"));
    ASSERT_TRUE(QDir().mkdir(strUserDir));
    ASSERT_EQ(::chown(QFile::encodeName(strUserDir).constData(), kNobody, kNobody), 0);
    qputenv("VEDAVADOD_MACHINE_HIVE", QFile::encodeName(strMachine));
    CloseAppKeys();
    OpenAppKeys();
    // Written as root, then closed, so the file's bytes can be compared after the child has run.
    ASSERT_TRUE(SetRegString(QStringLiteral("AMP Server"), QStringLiteral("ro#.example.org"), FALSE, QStringLiteral("Settings")));
    ASSERT_TRUE(SetRegString(QStringLiteral("Nic"), QStringLiteral("http://nic.example.org/"), FALSE, QStringLiteral("URL")));
    CloseAppKeys();
    const QByteArray before = [&] {
        QFile file(strMachine);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // The child drops to another user and reports the first failed check
    // as its exit code.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Groups, then gid, then uid, because after setuid the other changes are no longer
        // permitted. Exit code 100 marks a failed drop, apart from the check codes 1 to 5.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(100);
        qputenv("VEDAVADOD_USER_HIVE", QFile::encodeName(strUserDir + QStringLiteral("/user.hive")));
        // Another spelling of the same file, so that the hive is opened
        // afresh with this user's rights rather than reusing the parent's.
        qputenv("VEDAVADOD_MACHINE_HIVE", QFile::encodeName(shared.path() + QStringLiteral("/./machine.hive")));
        OpenAppKeys();
        QString strValue;
        int nFailed = 0;
        // Checks in order: machine values are readable, machine string and DWORD writes are
        // refused, and per-user writes still work.
        if (GetAmpServerName(1) != QStringLiteral("ro1.example.org"))
            nFailed = 1;
        else if (!GetRegString(QStringLiteral("Nic"), strValue, FALSE, QStringLiteral("URL"))
                 || strValue != QStringLiteral("http://nic.example.org/"))
            nFailed = 2;
        else if (SetRegString(QStringLiteral("Nic"), QStringLiteral("evil"), FALSE, QStringLiteral("URL")))
            nFailed = 3;
        else if (SetSettingDword(QStringLiteral("Sound"), 1, FALSE))
            nFailed = 4;
        else if (!SaveLogin(QStringLiteral("1"), QStringLiteral("pw")))
            nFailed = 5;
        ::_exit(nFailed);
    }
    int nStatus = 0;
    // The parent requires a normal exit with code 0 and an unchanged machine hive file.
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "first failed check in the child";
    QFile file(strMachine);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}
