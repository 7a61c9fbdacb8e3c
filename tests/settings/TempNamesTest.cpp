/*
 * Tests where the agent's private temporary directory goes and how files are named in it.
 * AgentTempDirName derives the directory from a base and the low sixteen bits of a process id.
 * GetAgentTempDir yields a 0700 directory below XDG_RUNTIME_DIR, or below the temp path without
 * it. MakeTempFileName returns names of files created inside it. If the directory is a symbolic
 * link or writable by others, only an uncreated fallback name comes back, and WriteNewPrivateFile
 * refuses to write there.
 */
#include "TempFiles.h"
#include "TempNames.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The agent's directory below strBase: the naming rule itself is checked
// against literal names (DirectoryNameUsesTheLowSixteenBitsOfThePid); the
// other tests check that this process's id and the right base are used.
QString OwnDirName(const QString& strBase)
{
    // This process's id, the one GetAgentTempDir is expected to use.
    return AgentTempDirName(strBase, qint64(::getpid()));
}

} // namespace

TEST(TempNames, DirectoryNameUsesTheLowSixteenBitsOfThePid)
{
    // For example, 0x1A2B4 keeps its low sixteen bits, a2b4, as four lowercase hex digits. 0x10000
    // gives 0000 and 1 is padded to 0001. The trailing slash of the base is not doubled.
    struct {
        qint64 nPid;
        const char* pszName;
    } const cases[] = {
        {0x1A2B4, "/run/user/1000/~wblqa2b4"},
        {0x0FA0, "/run/user/1000/~wblq0fa0"},
        {0xFFFF, "/run/user/1000/~wblqffff"},
        {0x10000, "/run/user/1000/~wblq0000"},
        {1, "/run/user/1000/~wblq0001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentTempDirName(QStringLiteral("/run/user/1000/"), c.nPid), QString::fromLatin1(c.pszName));
}

TEST(TempNames, AgentDirectoryIsPrivateAndHoldsUniqueFiles)
{
    CTestEnvironment env;
    const QString strDir = GetAgentTempDir();
    EXPECT_EQ(strDir, OwnDirName(env.RuntimeDir() + QLatin1Char('/')));
    // lstat, so a symbolic link in this place would not pass as a directory.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(strDir).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QString strFirst = MakeTempFileName(QStringLiteral("ini"));
    const QString strSecond = MakeTempFileName(QStringLiteral("ini"));
    EXPECT_NE(strFirst, strSecond);
    for (const QString& strPath : {strFirst, strSecond}) {
        EXPECT_EQ(QFileInfo(strPath).absolutePath(), strDir);
        // Each name is the given text, at least four hex digits and .tmp, and the file already
        // exists.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^ini[0-9a-f]{4,}\\.tmp$"))
                        .match(QFileInfo(strPath).fileName())
                        .hasMatch())
            << qPrintable(strPath);
        EXPECT_TRUE(QFileInfo(strPath).isFile());
    }

    // The exit step removes the directory with its files.
    RemoveDirectoryAndFiles(GetAgentTempDir());
    EXPECT_FALSE(QFileInfo::exists(strDir));
}

TEST(TempNames, WithoutRuntimeDirectoryTheTempPathIsTheBase)
{
    CTestEnvironment env;
    env.Unset("XDG_RUNTIME_DIR");
    // Once XDG_RUNTIME_DIR is gone, TMPDIR sets the temp path used as the base.
    env.Set("TMPDIR", QFile::encodeName(env.Dir()));
    const QString strDir = GetAgentTempDir();
    EXPECT_EQ(strDir, OwnDirName(env.Dir() + QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(strDir).isDir());
    RemoveDirectoryAndFiles(strDir);
}

TEST(TempNames, PlantedDirectoryIsRefusedAndNothingIsWrittenIntoIt)
{
    CTestEnvironment env;
    const QString strAgentDir = OwnDirName(env.RuntimeDir() + QLatin1Char('/'));
    const QString strTarget = env.Dir() + QStringLiteral("/attacker");
    ASSERT_TRUE(QDir().mkdir(strTarget));

    // A symbolic link in place of the directory.
    ASSERT_EQ(::symlink(QFile::encodeName(strTarget).constData(), QFile::encodeName(strAgentDir).constData()), 0);
    // The expected path is still reported even though it is a link.
    EXPECT_EQ(GetAgentTempDir(), strAgentDir);
    QString strName = MakeTempFileName(QStringLiteral("ini"));
    // Only the fallback name, which has the text as extension and is not created.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/[0-7][0-9a-f]{3}[0-9a-f]{4}\\.ini$")).match(strName).hasMatch())
        << qPrintable(strName);
    EXPECT_TRUE(strName.startsWith(strAgentDir + QLatin1Char('/')));
    // A nonzero result means the write was refused, and the link's target must stay empty.
    EXPECT_NE(WriteNewPrivateFile(strName, "[Section]"), 0u);
    EXPECT_TRUE(QDir(strTarget).isEmpty());
    // Removes the link itself, not its target.
    ASSERT_TRUE(QFile::remove(strAgentDir));

    // A directory others may write into.
    ASSERT_TRUE(QDir().mkdir(strAgentDir));
    // chmod after mkdir, because mkdir's mode is reduced by the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(strAgentDir).constData(), 0777), 0);
    strName = MakeTempFileName(QStringLiteral("ini"));
    EXPECT_TRUE(strName.endsWith(QStringLiteral(".ini"))) << qPrintable(strName);
    EXPECT_NE(WriteNewPrivateFile(strName, "[Section]"), 0u);
    // Nothing was created in the directory that others can write to.
    EXPECT_TRUE(QDir(strAgentDir).isEmpty());
}
