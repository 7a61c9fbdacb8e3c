// --help, --version and a bad flag, asked of every installed program.
#include "TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// nExit stays -1 when the program did not finish within 20 s or did not exit normally.
struct SRun {
    int nExit = -1;
    QString strOut;
    QString strErr;
};

// Both streams are read only after the program ends, so a run that times out comes back with empty
// text.
SRun RunProgram(const QString& strProgram, const QStringList& args)
{
    QProcess process;
    // No display: the flags must be answered before any window system is needed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without any display variable and with xcb forced, a program that reached for the window
    // system could not connect, so a clean answer shows the flags are handled before any window is
    // needed.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.start(BuildPath(strProgram), args);
    SRun run;
    if (!process.waitForFinished(20000))
        return run;
    run.nExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.strOut = QString::fromUtf8(process.readAllStandardOutput());
    run.strErr = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// pszName is also the text the usage and version lines must begin with.
struct SProgram {
    const char* pszPath;   // in the build tree
    const char* pszName;
    bool bHasBadFlag;      // the agent takes any other first word for a PSN
};

const SProgram c_programs[] = {
    {"app/vedavadod", "vedavadod", false},
    {"tools/vedavadod-reg/vedavadod-reg", "vedavadod-reg", true},
    {"tools/wml-viewer/vedavadod-wmlview", "vedavadod-wmlview", true},
    {"devserver/vedavadod-devserver", "vedavadod-devserver", true},
};

} // namespace

TEST(CommandLineFlags, HelpPrintsUsageAndExitsZero)
{
    for (const SProgram& program : c_programs) {
        // SCOPED_TRACE tags each failure with the program's name, since one test covers all four.
        SCOPED_TRACE(program.pszName);
        const SRun run = RunProgram(QString::fromLatin1(program.pszPath), {QStringLiteral("--help")});
        EXPECT_EQ(run.nExit, 0) << run.strErr.toStdString();
        EXPECT_TRUE(run.strOut.startsWith(QStringLiteral("Usage: %1").arg(QLatin1String(program.pszName))))
            << run.strOut.toStdString();
        EXPECT_TRUE(run.strErr.isEmpty()) << run.strErr.toStdString();
    }
}

TEST(CommandLineFlags, VersionPrintsNameAndVersionAndExitsZero)
{
    for (const SProgram& program : c_programs) {
        SCOPED_TRACE(program.pszName);
        const SRun run = RunProgram(QString::fromLatin1(program.pszPath), {QStringLiteral("--version")});
        EXPECT_EQ(run.nExit, 0) << run.strErr.toStdString();
        // An exact match including the trailing newline: a version change means updating this
        // expected text.
        EXPECT_EQ(run.strOut.toStdString(), std::string(program.pszName) + " 1.2.1.0\n");
    }
}

TEST(CommandLineFlags, BadFlagExitsTwoWithOneLineHint)
{
    for (const SProgram& program : c_programs) {
        // Only entries with bHasBadFlag set are tried; the agent's entry is skipped.
        if (!program.bHasBadFlag)
            continue;
        SCOPED_TRACE(program.pszName);
        const SRun run = RunProgram(QString::fromLatin1(program.pszPath), {QStringLiteral("--frobnicate")});
        EXPECT_EQ(run.nExit, 2);
        EXPECT_TRUE(run.strOut.isEmpty()) << run.strOut.toStdString();
        // Exactly one newline in standard error means a single-line hint, which must name the
        // unknown flag and point to --help.
        EXPECT_EQ(run.strErr.count(QLatin1Char('\n')), 1) << run.strErr.toStdString();
        EXPECT_TRUE(run.strErr.contains(QStringLiteral("--frobnicate"))) << run.strErr.toStdString();
        EXPECT_TRUE(run.strErr.contains(QStringLiteral("--help"))) << run.strErr.toStdString();
    }
}
