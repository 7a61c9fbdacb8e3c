#include "TempFiles.h"

#include "XdgDirs.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Native(const QString& strPath)
{
    QString strClean = strPath;
    while (strClean.size() > 1 && strClean.endsWith(QLatin1Char('/')))
        strClean.chop(1);
    return QFile::encodeName(strClean);
}

// Opens a directory for creating files in it, refusing one whose last
// component is a symbolic link, that belongs to someone else (root's
// directories excepted), or that others may write without the sticky bit.
// Returns the descriptor or -errno.
int OpenSafeDirectory(const QString& strDir)
{
    const int fd = ::open(Native(strDir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOTDIR ? -ENOTDIR : -errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int nError = errno;
        ::close(fd);
        return -nError;
    }
    const bool bOwner = st.st_uid == ::getuid() || st.st_uid == 0;
    const bool bShared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!bOwner || (bShared && !(st.st_mode & S_ISVTX))) {
        ::close(fd);
        return -EPERM;
    }
    return fd;
}

DWORD WriteAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype nLeft = bytes.size();
    while (nLeft > 0) {
        const ssize_t nWritten = ::write(fd, p, size_t(nLeft));
        if (nWritten < 0) {
            if (errno == EINTR)
                continue;
            return DWORD(errno);
        }
        p += nWritten;
        nLeft -= nWritten;
    }
    return 0;
}

} // namespace

QString SystemTempPath()
{
    QString strBase = XdgRuntimeDir();
    if (!strBase.endsWith(QLatin1Char('/')))
        strBase += QLatin1Char('/');
    return strBase;
}

DWORD EnsurePrivateDirectory(const QString& strPath)
{
    const QByteArray native = Native(strPath);
    if (::mkdir(native.constData(), 0700) == 0) {
        ::chmod(native.constData(), 0700); // whatever the umask
        return 0;
    }
    if (errno != EEXIST)
        return DWORD(errno);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return DWORD(errno);
    if (S_ISLNK(st.st_mode))
        return DWORD(ELOOP);
    if (!S_ISDIR(st.st_mode))
        return DWORD(ENOTDIR);
    if (st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return DWORD(EPERM);
    return 0;
}

namespace {

// Reserves "<stem><hex>.tmp" in the open directory, created empty and
// exclusively; the name is returned without the directory.
DWORD ReserveUniqueName(int dirFd, const QString& strPrefix, QByteArray* pName)
{
    const QString strStem = strPrefix.left(3);
    // Start anywhere and walk on, as the platform's service does with its
    // clock-based unique number; every 16-bit number is tried once.
    quint32 nUnique = QRandomGenerator::global()->bounded(1u, 0x10000u);
    DWORD nError = EEXIST;
    for (quint32 nTry = 0; nTry < 0xFFFF; ++nTry, nUnique = nUnique % 0xFFFF + 1) {
        const QByteArray name = QFile::encodeName(strStem + QStringLiteral("%1.tmp").arg(nUnique, 4, 16, QLatin1Char('0')));
        const int fd = ::openat(dirFd, name.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            *pName = name;
            return 0;
        }
        nError = DWORD(errno);
        if (nError != EEXIST)
            break;
    }
    return nError;
}

QString JoinPath(const QString& strDir, const QByteArray& name)
{
    QString strPath = strDir;
    if (!strPath.endsWith(QLatin1Char('/')))
        strPath += QLatin1Char('/');
    return strPath + QFile::decodeName(name);
}

// Creates name in the open directory exclusively (0600) holding every byte.
// Where the file system can, the file is written unnamed and linked in when
// complete, so no reader ever sees a part of it; a failure leaves no name.
DWORD WriteNewFileAt(int dirFd, const QByteArray& name, const QByteArray& bytes)
{
    const int tmpFd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (tmpFd >= 0) {
        DWORD nError = WriteAll(tmpFd, bytes);
        if (nError == 0) {
            // Linking a descriptor by its name in /proc needs no privilege
            // (AT_EMPTY_PATH does); an existing name is never replaced.
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(tmpFd);
            if (::linkat(AT_FDCWD, self.constData(), dirFd, name.constData(), AT_SYMLINK_FOLLOW) != 0)
                nError = DWORD(errno);
        }
        ::close(tmpFd);
        // Without /proc the file is written in place below.
        if (nError != ENOENT)
            return nError;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return DWORD(errno);
    }
    const int fd = ::openat(dirFd, name.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return DWORD(errno);
    DWORD nError = WriteAll(fd, bytes);
    if (::close(fd) != 0 && nError == 0)
        nError = DWORD(errno);
    if (nError != 0)
        ::unlinkat(dirFd, name.constData(), 0);
    return nError;
}

} // namespace

DWORD CreateUniqueTempFile(const QString& strDir, const QString& strPrefix, QString* pstrPath)
{
    const int dirFd = OpenSafeDirectory(strDir);
    if (dirFd < 0)
        return DWORD(-dirFd);
    QByteArray name;
    const DWORD nError = ReserveUniqueName(dirFd, strPrefix, &name);
    ::close(dirFd);
    if (nError == 0 && pstrPath)
        *pstrPath = JoinPath(strDir, name);
    return nError;
}

DWORD WriteUniqueTempDocument(const QString& strDir, const QString& strPrefix, const QString& strSuffix,
                              const QByteArray& bytes, QString* pstrPath)
{
    const int dirFd = OpenSafeDirectory(strDir);
    if (dirFd < 0)
        return DWORD(-dirFd);
    QByteArray name;
    DWORD nError = ReserveUniqueName(dirFd, strPrefix, &name);
    if (nError == 0) {
        name += QFile::encodeName(strSuffix);
        nError = WriteNewFileAt(dirFd, name, bytes);
    }
    ::close(dirFd);
    if (nError == 0 && pstrPath)
        *pstrPath = JoinPath(strDir, name);
    return nError;
}

DWORD WriteNewPrivateFile(const QString& strPath, const QByteArray& bytes)
{
    const QFileInfo info(strPath);
    const int dirFd = OpenSafeDirectory(info.absolutePath());
    if (dirFd < 0)
        return DWORD(-dirFd);
    const DWORD nError = WriteNewFileAt(dirFd, QFile::encodeName(info.fileName()), bytes);
    ::close(dirFd);
    return nError;
}

DWORD WritePrivateFile(const QString& strPath, const QByteArray& bytes)
{
    const QFileInfo info(strPath);
    const int dirFd = OpenSafeDirectory(info.absolutePath());
    if (dirFd < 0)
        return DWORD(-dirFd);
    const QByteArray name = QFile::encodeName(info.fileName());
    const int fd = ::openat(dirFd, name.constData(), O_CREAT | O_NOFOLLOW | O_WRONLY | O_CLOEXEC | O_NONBLOCK, 0600);
    ::close(dirFd);
    if (fd < 0)
        return DWORD(errno);
    struct stat st {};
    DWORD nError = 0;
    if (::fstat(fd, &st) != 0)
        nError = DWORD(errno);
    else if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        nError = DWORD(EPERM);
    else if (::ftruncate(fd, 0) != 0)
        nError = DWORD(errno);
    if (nError == 0)
        nError = WriteAll(fd, bytes);
    if (::close(fd) != 0 && nError == 0)
        nError = DWORD(errno);
    return nError;
}

void RemoveDirectoryAndFiles(const QString& strPath)
{
    const QByteArray native = Native(strPath);
    // Never through a symbolic link: that would empty someone else's directory.
    const int dirFd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* pDir = ::fdopendir(dirFd);
    if (!pDir) {
        ::close(dirFd);
        return;
    }
    while (const dirent* pEntry = ::readdir(pDir)) {
        const char* pszName = pEntry->d_name;
        struct stat st {};
        if (::fstatat(dirFd, pszName, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (::unlinkat(dirFd, pszName, 0) != 0 && S_ISREG(st.st_mode)) {
            // A read-only file: make it writable and try once more.
            ::fchmodat(dirFd, pszName, 0600, 0);
            ::unlinkat(dirFd, pszName, 0);
        }
    }
    ::closedir(pDir); // closes dirFd too
    ::rmdir(native.constData());
}

int RemoveFilesOlderThan(const QString& strDir, qint64 nAgeSecs)
{
    const int dirFd = OpenSafeDirectory(strDir);
    if (dirFd < 0)
        return 0;
    DIR* pDir = ::fdopendir(dirFd);
    if (!pDir) {
        ::close(dirFd);
        return 0;
    }
    const qint64 nLimit = static_cast<qint64>(::time(nullptr)) - nAgeSecs;
    int nRemoved = 0;
    while (const dirent* pEntry = ::readdir(pDir)) {
        const char* pszName = pEntry->d_name;
        struct stat st {};
        if (::fstatat(dirFd, pszName, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (static_cast<qint64>(st.st_mtime) < nLimit && ::unlinkat(dirFd, pszName, 0) == 0)
            ++nRemoved;
    }
    ::closedir(pDir);
    return nRemoved;
}
