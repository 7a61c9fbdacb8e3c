/*
 * Turns autostart on by writing a desktop entry under the XDG config home and off by removing it;
 * IsAutostart only checks that the entry opens. The Exec value quotes the program path, doubles
 * percent signs and then gets the string escapes, while the name gets the string escapes alone.
 */
#include "Autostart.h"

#include "StringTable.h"
#include "XdgDirs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Escapes of the desktop-entry string type; applied after the Exec quoting.
QString EscapeDesktopString(const QString& strValue)
{
    QString strOut;
    for (QChar ch : strValue) {
        if (ch == QLatin1Char('\\'))
            strOut += QStringLiteral("\\\\");
        else if (ch == QLatin1Char('\n'))
            strOut += QStringLiteral("\\n");
        else if (ch == QLatin1Char('\t'))
            strOut += QStringLiteral("\\t");
        else if (ch == QLatin1Char('\r'))
            strOut += QStringLiteral("\\r");
        else
            strOut += ch;
    }
    return strOut;
}

} // namespace

QString AutostartEntryPath()
{
    return XdgConfigHome() + QStringLiteral("/autostart/vedavadod.desktop");
}

QString DesktopExecValue(const QString& strProgram)
{
    static const QString s_strReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool bQuote = false;
    // One reserved character anywhere quotes the whole path: "/opt/my app" is wrapped in double
    // quotes, "/usr/bin/x" stays bare.
    for (QChar ch : strProgram)
        bQuote = bQuote || s_strReserved.contains(ch);
    QString strArg;
    for (QChar ch : strProgram) {
        if (ch == QLatin1Char('%'))
            strArg += QStringLiteral("%%"); // a lone % would start a field code
        else if (bQuote && (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$')
                            || ch == QLatin1Char('\\')))
            strArg += QLatin1Char('\\') + ch;
        else
            strArg += ch;
    }
    if (bQuote)
        strArg = QLatin1Char('"') + strArg + QLatin1Char('"');
    return EscapeDesktopString(strArg);
}

BOOL SetAutostart(BOOL bOn)
{
    const QString strPath = AutostartEntryPath();
    if (!bOn)
        return QFile::remove(strPath) ? TRUE : FALSE;
    const QString strProgram = QCoreApplication::applicationFilePath();
    // mkpath creates the autostart folder when missing and succeeds when it already exists.
    if (strProgram.isEmpty() || !QDir().mkpath(QFileInfo(strPath).absolutePath()))
        return FALSE;
    QString strEntry = QStringLiteral("[Desktop Entry]\nType=Application\n");
    strEntry += QStringLiteral("Name=") + EscapeDesktopString(LoadResString(IDS_TITLE)) + QLatin1Char('\n');
    strEntry += QStringLiteral("Exec=") + DesktopExecValue(strProgram) + QLatin1Char('\n');
    // Readers see the old entry or the new one, never half of it.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return FALSE;
    const QByteArray bytes = strEntry.toUtf8();
    // A short write returns before commit, so the QSaveFile is discarded and the old entry stays.
    if (file.write(bytes) != bytes.size())
        return FALSE;
    return file.commit() ? TRUE : FALSE;
}

BOOL IsAutostart()
{
    QFile file(AutostartEntryPath());
    return file.open(QIODevice::ReadOnly) ? TRUE : FALSE;
}
