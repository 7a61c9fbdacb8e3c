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

// A base directory: the variable when it holds an absolute path (a relative
// one is invalid by the rules and ignored), else the home folder's default.
QString XdgHome(const char* pszVariable, const char* pszDefault)
{
    const QString strPath = WithoutTrailingSlash(qEnvironmentVariable(pszVariable));
    if (QDir::isAbsolutePath(strPath))
        return strPath;
    return QDir::homePath() + QLatin1String(pszDefault);
}

} // namespace

QString XdgConfigHome()
{
    return XdgHome("XDG_CONFIG_HOME", "/.config");
}

QString XdgStateHome()
{
    return XdgHome("XDG_STATE_HOME", "/.local/state");
}

QString XdgCacheHome()
{
    return XdgHome("XDG_CACHE_HOME", "/.cache");
}

QString XdgRuntimeDir()
{
    const QString strRuntime = WithoutTrailingSlash(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (QDir::isAbsolutePath(strRuntime) && IsPrivateDirectory(strRuntime))
        return strRuntime;
    return WithoutTrailingSlash(QDir::tempPath());
}
