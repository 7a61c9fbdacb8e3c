/*
 * Checks how XdgConfigHome and XdgRuntimeDir read their environment variables, set and unset
 * through a CTestEnvironment. A config home must be an absolute path, else $HOME/.config is used.
 * A runtime directory must also be a directory, not a link or file, with no group or other bits,
 * else QDir::tempPath() is returned. Both drop a trailing '/'.
 */
#include "XdgDirs.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Byte form of a path for chmod and symlink, in the encoding QFile uses.
QByteArray N(const QString& strPath)
{
    return QFile::encodeName(strPath);
}

} // namespace

TEST(XdgDirs, ConfigHomeIgnoresUnsetAndRelativeValues)
{
    CTestEnvironment env;
    env.Set("HOME", "/home/someone");
    const struct {
        const char* pszValue; // null: unset
        const char* pszExpected;
    } cases[] = {
        {"/srv/config", "/srv/config"},
        {"/srv/config/", "/srv/config"},
        {nullptr, "/home/someone/.config"},
        {"", "/home/someone/.config"},
        {"relative/ignored", "/home/someone/.config"},
    };
    // Each case sets or unsets the variable before the call, so no value carries over. An empty
    // value falls back just as an unset one does.
    for (const auto& c : cases) {
        if (c.pszValue)
            env.Set("XDG_CONFIG_HOME", c.pszValue);
        else
            env.Unset("XDG_CONFIG_HOME");
        EXPECT_EQ(XdgConfigHome(), QString::fromLatin1(c.pszExpected)) << (c.pszValue ? c.pszValue : "(unset)");
    }
}

// Only a private directory of this user is taken; anything another user could
// reach or swap gives way to the system temp path.
TEST(XdgDirs, RuntimeDirMustBeAPrivateDirectoryOfThisUser)
{
    CTestEnvironment env;
    const QString strTemp = QDir::tempPath();
    const QString strBase = env.Dir() + QStringLiteral("/cases");
    ASSERT_TRUE(QDir().mkpath(strBase));
    // Sets each mode with chmod after mkpath, since mkpath's mode is cut by the umask. For
    // example, 0777 needs the explicit chmod to stay world-writable.
    const auto makeDir = [&](const char* pszName, mode_t nMode) {
        const QString strPath = strBase + QLatin1Char('/') + QLatin1String(pszName);
        EXPECT_TRUE(QDir().mkpath(strPath));
        EXPECT_EQ(::chmod(N(strPath).constData(), nMode), 0);
        return strPath;
    };
    const QString strPrivate = makeDir("private", 0700);
    const QString strGroup = makeDir("group", 0750);
    const QString strOpen = makeDir("open", 0777);
    // The link points at the accepted private directory, so only the link itself can cause the
    // fallback.
    const QString strLink = strBase + QStringLiteral("/link");
    ASSERT_EQ(::symlink(N(strPrivate).constData(), N(strLink).constData()), 0);
    const QString strFile = strBase + QStringLiteral("/file");
    QFile file(strFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ::chmod(N(strFile).constData(), 0600);

    const struct {
        QString strValue; // empty: unset
        QString strExpected;
    } cases[] = {
        {strPrivate, strPrivate},
        {strPrivate + QLatin1Char('/'), strPrivate},
        {QString(), strTemp},
        {QStringLiteral("relative/run"), strTemp},
        {strBase + QStringLiteral("/missing"), strTemp},
        {strGroup, strTemp},
        {strOpen, strTemp},
        {strLink, strTemp},
        {strFile, strTemp},
    };
    // An empty strValue means unset. The relative, missing, group-readable, world-writable, linked
    // and file paths all give strTemp.
    for (const auto& c : cases) {
        if (c.strValue.isEmpty())
            env.Unset("XDG_RUNTIME_DIR");
        else
            env.Set("XDG_RUNTIME_DIR", N(c.strValue));
        EXPECT_EQ(XdgRuntimeDir(), c.strExpected) << c.strValue.toStdString();
    }
    ::chmod(N(strOpen).constData(), 0700);
}
