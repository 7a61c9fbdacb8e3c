/*
 * Checks that DesktopExecValue quotes and escapes a program path so that a desktop-entry reader
 * gets back exactly that path. Checks that SetAutostart, IsAutostart and AutostartEntryPath
 * create, detect, replace and delete the entry below the config home, or below HOME/.config when
 * there is none. ReadExec models the reader in two passes, string escapes and then argument
 * splitting. Every Exec value is checked by a round trip through it. Each test builds its paths
 * from a CTestEnvironment.
 */
#include "Autostart.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// What a desktop-entry reader does with an Exec value: undo the string
// escapes, then split into arguments honouring quotes and their escapes.
QStringList ReadExec(const QString& strValue)
{
    // First pass: \n, \t, \r and \s become their characters, and any other escaped character
    // stands for itself, so a doubled backslash gives one. A lone backslash at the end is kept as
    // is.
    QString strUnescaped;
    for (qsizetype i = 0; i < strValue.size(); ++i) {
        if (strValue[i] == QLatin1Char('\\') && i + 1 < strValue.size()) {
            const QChar next = strValue[++i];
            strUnescaped += next == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                            : next == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                            : next == QLatin1Char('r') ? QChar(QLatin1Char('\r'))
                            : next == QLatin1Char('s') ? QChar(QLatin1Char(' '))
                                                       : next;
        } else {
            strUnescaped += strValue[i];
        }
    }
    QStringList args;
    QString strArg;
    bool bQuoted = false;
    // bAny records a quote pair, so an empty quoted argument still yields an argument.
    bool bAny = false;
    // Second pass: split on unquoted spaces. Inside quotes a backslash takes the next character
    // literally, and a doubled % gives one % anywhere.
    for (qsizetype i = 0; i < strUnescaped.size(); ++i) {
        const QChar ch = strUnescaped[i];
        if (bQuoted && ch == QLatin1Char('\\') && i + 1 < strUnescaped.size()) {
            strArg += strUnescaped[++i];
        } else if (ch == QLatin1Char('"')) {
            bQuoted = !bQuoted;
            bAny = true;
        } else if (ch == QLatin1Char('%') && i + 1 < strUnescaped.size() && strUnescaped[i + 1] == QLatin1Char('%')) {
            strArg += ch;
            ++i;
        } else if (ch == QLatin1Char(' ') && !bQuoted) {
            // Runs of spaces outside quotes add no empty arguments.
            if (bAny || !strArg.isEmpty())
                args << strArg;
            strArg.clear();
            bAny = false;
        } else {
            strArg += ch;
        }
    }
    if (bAny || !strArg.isEmpty())
        args << strArg;
    return args;
}

} // namespace

TEST(Autostart, ExecValueQuotesAndEscapesAsDesktopEntriesRequire)
{
    // Reading the expected literals: in the $ case the Exec text holds two backslashes before $
    // inside quotes. ReadExec's first pass leaves one, and the quoted pass then yields $. In the
    // tab case the text holds backslash-t, which the first pass turns back into a tab. A plain
    // path needs no quotes, and a % only needs doubling.
    struct {
        const char* pszProgram;
        const char* pszExec;
    } const cases[] = {
        {"/usr/bin/vedavadod", "/usr/bin/vedavadod"},
        {"/opt/Veda Vadod/vedavadod", "\"/opt/Veda Vadod/vedavadod\""},
        {"/opt/100%/vedavadod", "/opt/100%%/vedavadod"},
        {"/opt/a$b/x", "\"/opt/a\\\\$b/x\""},
        {"/opt/q\"t/x", "\"/opt/q\\\\\"t/x\""},
        {"/opt/back\\slash/x", "\"/opt/back\\\\\\\\slash/x\""},
        {"/opt/tick`/x", "\"/opt/tick\\\\`/x\""},
        {"/opt/it's (new)/x", "\"/opt/it's (new)/x\""},
        {"/opt/tab\there/x", "\"/opt/tab\\there/x\""},
    };
    for (const auto& c : cases) {
        const QString strProgram = QString::fromUtf8(c.pszProgram);
        const QString strExec = DesktopExecValue(strProgram);
        EXPECT_EQ(strExec, QString::fromUtf8(c.pszExec)) << c.pszProgram;
        // Besides the exact spelling, the value must read back as one argument equal to the path.
        EXPECT_EQ(ReadExec(strExec), QStringList{strProgram}) << c.pszProgram;
    }
}

TEST(Autostart, EntryIsCreatedTestedAndDeleted)
{
    CTestEnvironment env;
    const QString strEntry = env.ConfigHome() + QStringLiteral("/autostart/vedavadod.desktop");
    EXPECT_EQ(AutostartEntryPath(), strEntry);
    EXPECT_FALSE(IsAutostart());
    // There is no entry yet, so disabling reports FALSE.
    EXPECT_FALSE(SetAutostart(FALSE)); // nothing to delete

    ASSERT_TRUE(SetAutostart(TRUE));
    EXPECT_TRUE(IsAutostart());
    QFile file(strEntry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Empty lines are skipped. Only the first line and the presence of each key are checked.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Tavelo Veda Vadod")));
    QString strExec;
    // If several Exec= lines existed, the last one would be the one tested.
    for (const QString& strLine : lines)
        if (strLine.startsWith(QStringLiteral("Exec=")))
            strExec = strLine.mid(5);
    // The entry must start this very test binary.
    EXPECT_EQ(ReadExec(strExec), QStringList{QCoreApplication::applicationFilePath()});

    ASSERT_TRUE(SetAutostart(TRUE)); // again: replaced, still one entry
    ASSERT_TRUE(SetAutostart(FALSE));
    EXPECT_FALSE(IsAutostart());
    // Disabling removes the file itself, not only its content.
    EXPECT_FALSE(QFile::exists(strEntry));
}

TEST(Autostart, WithoutConfigHomeTheEntryGoesBelowHome)
{
    CTestEnvironment env;
    // Without XDG_CONFIG_HOME the base is HOME/.config. HOME is pointed at the test directory, so
    // the entry is written inside it.
    env.Unset("XDG_CONFIG_HOME");
    env.Set("HOME", QFile::encodeName(env.Dir()));
    EXPECT_EQ(AutostartEntryPath(), env.Dir() + QStringLiteral("/.config/autostart/vedavadod.desktop"));
    EXPECT_TRUE(SetAutostart(TRUE));
    EXPECT_TRUE(QFile::exists(env.Dir() + QStringLiteral("/.config/autostart/vedavadod.desktop")));
}
