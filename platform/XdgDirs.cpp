#include "XdgDirs.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString WithoutTrailingSlash(QString strPath)
{
    while (strPath.size() > 1 && strPath.endsWith(QLatin1Char('/')))
        strPath.chop(1);
    return strPath;
}

// The runtime directory holds the lock and the pushed documents: one that
// someone else could reach or swap would let them read or plant those.
bool IsPrivateDirectory(const QString& strPath)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(strPath).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace

QString XdgConfigHome()
{
    const QString strConfig = WithoutTrailingSlash(qEnvironmentVariable("XDG_CONFIG_HOME"));
    if (QDir::isAbsolutePath(strConfig))
        return strConfig;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString XdgStateHome()
{
    const QString strState = WithoutTrailingSlash(qEnvironmentVariable("XDG_STATE_HOME"));
    if (QDir::isAbsolutePath(strState))
        return strState;
    return QDir::homePath() + QStringLiteral("/.local/state");
}

QString XdgCacheHome()
{
    const QString strCache = WithoutTrailingSlash(qEnvironmentVariable("XDG_CACHE_HOME"));
    if (QDir::isAbsolutePath(strCache))
        return strCache;
    return QDir::homePath() + QStringLiteral("/.cache");
}

QString XdgRuntimeDir()
{
    const QString strRuntime = WithoutTrailingSlash(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (QDir::isAbsolutePath(strRuntime) && IsPrivateDirectory(strRuntime))
        return strRuntime;
    return WithoutTrailingSlash(QDir::tempPath());
}
