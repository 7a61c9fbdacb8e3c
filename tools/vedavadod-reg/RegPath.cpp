/*
 * Converts between the typed text of key paths and SRegPath, and builds the key names and messages
 * shown for keys and hive errors.
 */
#include "RegPath.h"

#include <QStringList>

bool ParseRegPath(const QString& strText, SRegPath& path)
{
    // Empty parts are dropped, so "hkcu\Software\\X\" gives CurrentUser with "Software\X"; the
    // root is matched without regard to case, and an unknown root leaves path unchanged.
    QStringList parts = strText.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    const QString strRoot = parts.takeFirst().toUpper();
    if (strRoot == QLatin1String("HKEY_CURRENT_USER") || strRoot == QLatin1String("HKCU"))
        path.root = EHiveRoot::CurrentUser;
    else if (strRoot == QLatin1String("HKEY_LOCAL_MACHINE") || strRoot == QLatin1String("HKLM"))
        path.root = EHiveRoot::LocalMachine;
    else
        return false;
    // A bare root such as "HKLM" gives an empty strPath, meaning the root itself.
    path.strPath = parts.join(QLatin1Char('\\'));
    return true;
}

QString RootName(EHiveRoot root)
{
    return root == EHiveRoot::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER") : QStringLiteral("HKEY_LOCAL_MACHINE");
}

int KeyDepth(const SRegPath& path)
{
    // "A\B\C" holds two backslashes, so its depth is 3.
    return path.strPath.isEmpty() ? 0 : int(path.strPath.count(QLatin1Char('\\'))) + 1;
}

QString TooDeepText(const SRegPath& path)
{
    // Only the name is shortened, to 120 characters followed by "...", so a very deep key still
    // gives a message of bounded length.
    constexpr qsizetype kShown = 120;
    const QString strName = FullKeyName(path);
    return QStringLiteral("%1: the key is %2 levels deep, more than the %3 allowed")
        .arg(strName.size() > kShown ? strName.left(kShown) + QStringLiteral("...") : strName)
        .arg(KeyDepth(path))
        .arg(kMaxKeyDepth);
}

QString FullKeyName(const SRegPath& path)
{
    return path.strPath.isEmpty() ? RootName(path.root) : RootName(path.root) + QLatin1Char('\\') + path.strPath;
}

QString HiveErrorText(LONG nError)
{
    switch (nError) {
    case ERROR_FILE_NOT_FOUND:
        return QStringLiteral("not found");
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("access denied");
    case ERROR_INVALID_HANDLE:
        return QStringLiteral("key no longer valid");
    case ERROR_CANTWRITE:
        return QStringLiteral("the hive file could not be written");
    case ERROR_CANTREAD:
        return QStringLiteral("the hive file could not be read");
    default:
        // Any other code is shown as its decimal number.
        return QStringLiteral("error %1").arg(nError);
    }
}
