/*
 * Exercises the private-file helpers against real directories under QTemporaryDir, with 0 meaning
 * success and errno values returned as DWORD otherwise. They must create directories and files
 * with owner-only modes, and refuse symlinks, non-directories, FIFOs and group- or world-writable
 * parents. Link targets must stay untouched. Small local helpers encode a QString for POSIX calls,
 * read permission bits without following links, and create files with given contents. Some cases
 * change process-wide state (umask, the file size limit, the SIGXFSZ handler) and put it back
 * right after the call under test.
 */
#include "TempFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Encodes a path the way Qt does for the local filesystem, so raw POSIX calls such as symlink,
// chmod and lstat name the same file that QFile and QDir see.
QByteArray N(const QString& strPath)
{
    return QFile::encodeName(strPath);
}

// Uses lstat so a link reports its own mode, not its target's. Masking with 07777 keeps the
// permission, setuid, setgid and sticky bits and drops the file type, e.g. a 0700 directory gives
// 0700u. A failed lstat gives 0xFFFFFFFFu, which no masked mode can equal, so a missing path fails
// every mode check.
unsigned Mode(const QString& strPath)
{
    struct stat st {};
    if (::lstat(N(strPath).constData(), &st) != 0)
        return 0xFFFFFFFFu;
    return st.st_mode & 07777;
}

// Creates or truncates the file and writes the given bytes. A failed ASSERT here ends only this
// helper, not the calling test.
void Touch(const QString& strPath, const QByteArray& bytes = QByteArray())
{
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A uid other than root's, used only when the test runs as root, since only then can chown hand a
// directory to another owner.
constexpr uid_t kOtherUid = 65534;

} // namespace

TEST(TempFiles, EnsurePrivateDirectoryCreatesOrChecks)
{
    QTemporaryDir tmp;
    const QString strNew = tmp.filePath(QStringLiteral("new"));
    // With the umask cleared, the 0700 checked below must come from the mode the function sets
    // itself, not from a mask stripping group and other bits. The trailing slash checks that such
    // a path is accepted.
    const mode_t nOldMask = ::umask(0);
    EXPECT_EQ(EnsurePrivateDirectory(strNew + QLatin1Char('/')), 0u);
    ::umask(nOldMask);
    EXPECT_EQ(Mode(strNew), 0700u);
    EXPECT_EQ(EnsurePrivateDirectory(strNew), 0u); // ours already

    const QString strElsewhere = tmp.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(strElsewhere));
    const QString strLink = tmp.filePath(QStringLiteral("link"));
    ASSERT_EQ(::symlink(N(strElsewhere).constData(), N(strLink).constData()), 0);
    // A symlink to a real directory is refused with ELOOP rather than followed, so the check
    // applies to the link itself.
    EXPECT_EQ(EnsurePrivateDirectory(strLink), DWORD(ELOOP));

    const QString strFile = tmp.filePath(QStringLiteral("file"));
    Touch(strFile);
    // An existing regular file in place of the directory gives ENOTDIR.
    EXPECT_EQ(EnsurePrivateDirectory(strFile), DWORD(ENOTDIR));

    const QString strOpen = tmp.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(strOpen));
    ASSERT_EQ(::chmod(N(strOpen).constData(), 0777), 0);
    // Both 0777 and 0720 give EPERM. A write bit for the group alone is already enough to refuse
    // the directory.
    EXPECT_EQ(EnsurePrivateDirectory(strOpen), DWORD(EPERM));
    ASSERT_EQ(::chmod(N(strOpen).constData(), 0720), 0);
    EXPECT_EQ(EnsurePrivateDirectory(strOpen), DWORD(EPERM));

    // Only root can chown to another uid, so this case runs only then. A 0700 directory owned by
    // that other uid still gives EPERM.
    if (::getuid() == 0) {
        const QString strForeign = tmp.filePath(QStringLiteral("foreign"));
        ASSERT_TRUE(QDir().mkdir(strForeign));
        ASSERT_EQ(::chmod(N(strForeign).constData(), 0700), 0);
        ASSERT_EQ(::chown(N(strForeign).constData(), kOtherUid, kOtherUid), 0);
        EXPECT_EQ(EnsurePrivateDirectory(strForeign), DWORD(EPERM));
    }
}

TEST(TempFiles, UniqueFilesAreNewPrivateAndNamedLikeTheService)
{
    QTemporaryDir tmp;
    QString strFirst;
    QString strSecond;
    // The prefix is cut to three characters: "initial" and "ini" both give names ini<hex>.tmp. The
    // trailing slash on the directory is accepted. Each call creates a distinct, empty 0600 file
    // in that directory.
    ASSERT_EQ(CreateUniqueTempFile(tmp.path(), QStringLiteral("initial"), &strFirst), 0u);
    ASSERT_EQ(CreateUniqueTempFile(tmp.path() + QLatin1Char('/'), QStringLiteral("ini"), &strSecond), 0u);
    EXPECT_NE(strFirst, strSecond);
    const QRegularExpression name(QStringLiteral("^ini[0-9a-f]{4,}\\.tmp$"));
    for (const QString& strPath : {strFirst, strSecond}) {
        EXPECT_EQ(QFileInfo(strPath).absolutePath(), tmp.path());
        EXPECT_TRUE(name.match(QFileInfo(strPath).fileName()).hasMatch()) << qPrintable(strPath);
        EXPECT_EQ(Mode(strPath), 0600u);
        EXPECT_EQ(QFileInfo(strPath).size(), 0);
    }
    QString strShort;
    // A one-character prefix is kept as is and gets exactly four hex digits, e.g. "a" + "1c2f" +
    // ".tmp".
    ASSERT_EQ(CreateUniqueTempFile(tmp.path(), QStringLiteral("a"), &strShort), 0u);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^a[0-9a-f]{4}\\.tmp$")).match(QFileInfo(strShort).fileName()).hasMatch());
}

TEST(TempFiles, UniqueFileSkipsEveryTakenName)
{
    // All names but one are taken (files and a planted link): the one free
    // name is found, and no existing entry is reused or followed.
    QTemporaryDir tmp;
    // The link target lives in a separate directory, so it is never one of the candidate names and
    // any write through the link would show only as changed contents.
    QTemporaryDir outside;
    const QString strTarget = outside.filePath(QStringLiteral("target"));
    Touch(strTarget, "keep");
    // Fills abc0001.tmp through abcffff.tmp, 65535 names. arg(n, 4, 16, '0') pads to four
    // lower-case hex digits, e.g. n = 0x1a gives abc001a.tmp. Only 0x1234 stays free, and 0x1233,
    // the name just before it, is a symlink.
    for (int n = 1; n <= 0xFFFF; ++n) {
        if (n == 0x1234)
            continue;
        const QByteArray path = N(tmp.filePath(QStringLiteral("abc%1.tmp").arg(n, 4, 16, QLatin1Char('0'))));
        if (n == 0x1233) {
            ASSERT_EQ(::symlink(N(strTarget).constData(), path.constData()), 0);
            continue;
        }
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    QString strPath;
    // With "abcdef" cut to "abc", the one free name abc1234.tmp must be found. The next call, with
    // that name taken too, gets EEXIST, so the never-created zero suffix abc0000.tmp is not tried
    // either.
    ASSERT_EQ(CreateUniqueTempFile(tmp.path(), QStringLiteral("abcdef"), &strPath), 0u);
    EXPECT_EQ(QFileInfo(strPath).fileName(), QStringLiteral("abc1234.tmp"));
    EXPECT_EQ(CreateUniqueTempFile(tmp.path(), QStringLiteral("abc"), &strPath), DWORD(EEXIST));
    // The planted link was skipped, not opened: its target keeps its contents.
    EXPECT_EQ(ReadFileBytes(strTarget), QByteArray("keep"));
}

TEST(TempFiles, NoFileIsCreatedInAnUnsafeDirectory)
{
    QTemporaryDir tmp;
    const QString strReal = tmp.filePath(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkdir(strReal));
    const QString strLink = tmp.filePath(QStringLiteral("link"));
    ASSERT_EQ(::symlink(N(strReal).constData(), N(strLink).constData()), 0);
    const QString strOpen = tmp.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(strOpen));
    ASSERT_EQ(::chmod(N(strOpen).constData(), 0777), 0);

    QString strPath;
    // A link to a directory gives ENOTDIR and a 0777 directory gives EPERM, for both the
    // unique-file creator and the direct writer. The isEmpty checks show neither call created
    // anything, not even through the link into real.
    EXPECT_EQ(CreateUniqueTempFile(strLink, QStringLiteral("ini"), &strPath), DWORD(ENOTDIR));
    EXPECT_EQ(WriteNewPrivateFile(strLink + QStringLiteral("/x.ini"), "data"), DWORD(ENOTDIR));
    EXPECT_EQ(CreateUniqueTempFile(strOpen, QStringLiteral("ini"), &strPath), DWORD(EPERM));
    EXPECT_EQ(WriteNewPrivateFile(strOpen + QStringLiteral("/x.ini"), "data"), DWORD(EPERM));
    EXPECT_TRUE(QDir(strReal).isEmpty());
    EXPECT_TRUE(QDir(strOpen).isEmpty());

    // Shared but sticky, like /tmp, is fine.
    ASSERT_EQ(::chmod(N(strOpen).constData(), 01777), 0);
    // Mode 01777 is still world-writable but sticky, so other users cannot remove or rename this
    // file, and the write is accepted.
    EXPECT_EQ(WriteNewPrivateFile(strOpen + QStringLiteral("/x.ini"), "data"), 0u);
}

TEST(TempFiles, WriteNewPrivateFileWritesAllOnceAndNeverThroughALink)
{
    QTemporaryDir tmp;
    // 3 MiB + 7 bytes with a changing pattern (i * 131 truncated to a char), so a short or
    // misplaced chunk would not compare equal. The odd size leaves a partial last block.
    QByteArray bytes(3 * 1024 * 1024 + 7, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 131);
    const QString strPath = tmp.filePath(QStringLiteral("page.wml"));
    ASSERT_EQ(WriteNewPrivateFile(strPath, bytes), 0u);
    EXPECT_EQ(ReadFileBytes(strPath), bytes);
    EXPECT_EQ(Mode(strPath), 0600u);
    // The function only creates files: an existing path gives EEXIST and the first contents stay.
    EXPECT_EQ(WriteNewPrivateFile(strPath, "other"), DWORD(EEXIST));
    EXPECT_EQ(ReadFileBytes(strPath), bytes);

    const QString strTarget = tmp.filePath(QStringLiteral("target"));
    Touch(strTarget, "keep");
    const QString strLink = tmp.filePath(QStringLiteral("link.wml"));
    ASSERT_EQ(::symlink(N(strTarget).constData(), N(strLink).constData()), 0);
    // A link to an existing file and a dangling link both fail. Creating through the dangling one
    // would have made "nowhere", which must still not exist.
    EXPECT_NE(WriteNewPrivateFile(strLink, "evil"), 0u);
    EXPECT_EQ(ReadFileBytes(strTarget), QByteArray("keep"));
    const QString strDangling = tmp.filePath(QStringLiteral("dangling.wml"));
    ASSERT_EQ(::symlink(N(tmp.filePath(QStringLiteral("nowhere"))).constData(), N(strDangling).constData()), 0);
    EXPECT_NE(WriteNewPrivateFile(strDangling, "evil"), 0u);
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("nowhere"))));
}

TEST(TempFiles, UniqueDocumentStandsBesideItsReservationAndAFailedOneLeavesNoName)
{
    QTemporaryDir tmp;
    QString strFirst;
    QString strSecond;
    ASSERT_EQ(WriteUniqueTempDocument(tmp.path(), QStringLiteral("~PAGE"), QStringLiteral(".wml"), "<wml/>", &strFirst), 0u);
    ASSERT_EQ(WriteUniqueTempDocument(tmp.path(), QStringLiteral("~PA"), QStringLiteral(".wml"), "second", &strSecond), 0u);
    EXPECT_NE(strFirst, strSecond);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^~PA[0-9a-f]{4}\\.tmp\\.wml$")).match(QFileInfo(strFirst).fileName()).hasMatch())
        << strFirst.toStdString();
    EXPECT_EQ(QFileInfo(strFirst).absolutePath(), QFileInfo(tmp.path()).absoluteFilePath());
    EXPECT_EQ(ReadFileBytes(strFirst), QByteArray("<wml/>"));
    EXPECT_EQ(Mode(strFirst), 0600u);
    // The document is the reserved .tmp name plus the suffix. Chopping the four characters of
    // ".wml" gives the reservation, which stays as an empty regular file beside it.
    const QString strReserved = strFirst.chopped(4);
    EXPECT_TRUE(QFileInfo(strReserved).isFile());
    EXPECT_EQ(QFileInfo(strReserved).size(), 0);

    // A write that fails half-way (here at the file size limit) leaves no document.
    QTemporaryDir failing;
    // With SIGXFSZ ignored, writing past the 4096-byte file size limit makes the write fail with
    // EFBIG instead of killing the process. The limit and the handler are both restored right
    // after the call, before any EXPECT runs.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString strFailed;
    // 64 KiB is sixteen times the limit, so the write stops part-way.
    const DWORD nError = WriteUniqueTempDocument(failing.path(), QStringLiteral("~PA"), QStringLiteral(".wml"),
                                                 QByteArray(64 * 1024, 'x'), &strFailed);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(nError, DWORD(EFBIG));
    // Only .wml names are checked, so the reservation file may remain. Hidden and System widen the
    // listing so no leftover document is missed.
    EXPECT_TRUE(QDir(failing.path()).entryList({QStringLiteral("*.wml")}, QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

TEST(TempFiles, WritePrivateFileCreatesOrEmptiesButNeverFollowsALink)
{
    QTemporaryDir tmp;
    const QString strPath = tmp.filePath(QStringLiteral("list.ini"));
    ASSERT_EQ(WritePrivateFile(strPath, "a longer first text"), 0u);
    EXPECT_EQ(Mode(strPath), 0600u);
    // The shorter second write leaves "short" alone, so the file is truncated first. Without
    // truncation it would read "shortger first text".
    ASSERT_EQ(WritePrivateFile(strPath, "short"), 0u);
    EXPECT_EQ(ReadFileBytes(strPath), QByteArray("short"));

    const QString strTarget = tmp.filePath(QStringLiteral("target"));
    Touch(strTarget, "keep");
    const QString strLink = tmp.filePath(QStringLiteral("link.ini"));
    ASSERT_EQ(::symlink(N(strTarget).constData(), N(strLink).constData()), 0);
    // A link at the path gives ELOOP, and its target keeps "keep".
    EXPECT_EQ(WritePrivateFile(strLink, "evil"), DWORD(ELOOP));
    EXPECT_EQ(ReadFileBytes(strTarget), QByteArray("keep"));

    const QString strFifo = tmp.filePath(QStringLiteral("fifo.ini"));
    ASSERT_EQ(::mkfifo(N(strFifo).constData(), 0600), 0);
    // A FIFO must be rejected. Opening one for writing with no reader would otherwise block and
    // hang the test.
    EXPECT_NE(WritePrivateFile(strFifo, "data"), 0u) << "refused, and without waiting for a reader";

    const QString strOpen = tmp.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(strOpen));
    ASSERT_EQ(::chmod(N(strOpen).constData(), 0777), 0);
    // A world-writable parent gives EPERM here as for the other writers, and nothing is left
    // inside it.
    EXPECT_EQ(WritePrivateFile(strOpen + QStringLiteral("/x.ini"), "data"), DWORD(EPERM));
    EXPECT_TRUE(QDir(strOpen).isEmpty());
}

TEST(TempFiles, RemoveDirectoryAndFilesKeepsSubdirectoriesAndLinkTargets)
{
    QTemporaryDir tmp;
    QTemporaryDir outside;
    const QString strTarget = outside.filePath(QStringLiteral("target"));
    Touch(strTarget, "keep");

    const QString strDir = tmp.filePath(QStringLiteral("agent"));
    ASSERT_TRUE(QDir().mkdir(strDir));
    Touch(strDir + QStringLiteral("/a.ini"), "x");
    Touch(strDir + QStringLiteral("/readonly.ini"), "y");
    ASSERT_EQ(::chmod(N(strDir + QStringLiteral("/readonly.ini")).constData(), 0400), 0);
    ASSERT_EQ(::symlink(N(strTarget).constData(), N(strDir + QStringLiteral("/link")).constData()), 0);
    // The directory holds a normal file, a 0400 file and a link out of tmp. All three go, and so
    // does the directory: removing an entry depends on the directory's permissions, not the
    // file's, and the link is removed itself rather than followed.
    RemoveDirectoryAndFiles(strDir);
    EXPECT_FALSE(QFileInfo::exists(strDir));
    EXPECT_EQ(ReadFileBytes(strTarget), QByteArray("keep"));

    // A subdirectory stays, so the directory stays too.
    ASSERT_TRUE(QDir().mkpath(strDir + QStringLiteral("/sub")));
    Touch(strDir + QStringLiteral("/sub/inner"), "z");
    Touch(strDir + QStringLiteral("/b.ini"), "x");
    // With a subdirectory present, the loose b.ini goes but sub and its file stay, and that keeps
    // the directory.
    RemoveDirectoryAndFiles(strDir);
    EXPECT_FALSE(QFileInfo::exists(strDir + QStringLiteral("/b.ini")));
    EXPECT_TRUE(QFileInfo::exists(strDir + QStringLiteral("/sub/inner")));

    // A link in place of the directory: its target is not emptied.
    const QString strLink = tmp.filePath(QStringLiteral("agent2"));
    ASSERT_EQ(::symlink(N(outside.path()).constData(), N(strLink).constData()), 0);
    // The link points at outside, which holds target. Target still reading "keep" shows the call
    // did not descend through the link.
    RemoveDirectoryAndFiles(strLink);
    EXPECT_EQ(ReadFileBytes(strTarget), QByteArray("keep"));
    RemoveDirectoryAndFiles(tmp.filePath(QStringLiteral("never-existed"))); // no crash, nothing to do
}

TEST(TempFiles, SystemTempPathPrefersTheRuntimeDirectory)
{
    CTestEnvironment env;
    QTemporaryDir tmp;
    env.Set("XDG_RUNTIME_DIR", N(tmp.path()));
    // An existing XDG_RUNTIME_DIR is used with '/' appended. A missing directory or an unset
    // variable falls back to QDir::tempPath(), also with '/'.
    EXPECT_EQ(SystemTempPath(), tmp.path() + QLatin1Char('/'));
    env.Set("XDG_RUNTIME_DIR", N(tmp.filePath(QStringLiteral("missing"))));
    EXPECT_EQ(SystemTempPath(), QDir::tempPath() + QLatin1Char('/'));
    env.Unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(SystemTempPath(), QDir::tempPath() + QLatin1Char('/'));
}
