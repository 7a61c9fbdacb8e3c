// What "cmake --install" puts where, and the Debian package made from it.
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// Outcome of one child process. nExit stays -1 when the process timed out, failed to start or
// crashed, so any ASSERT_EQ against 0 fails, and strErr then carries the reason.
struct SRun {
    int nExit = -1;
    QString strOut;
    QString strErr;
};

// Starts the program, blocks for up to 300000 ms (five minutes) and collects its exit code and
// both output streams. An empty strDir leaves the working directory as the test's own.
SRun RunProgram(const QString& strProgram, const QStringList& args, const QString& strDir = QString())
{
    QProcess process;
    if (!strDir.isEmpty())
        process.setWorkingDirectory(strDir);
    process.start(strProgram, args);
    SRun run;
    // waitForFinished returns false both on timeout and when the program could not be started. In
    // either case the outputs are not read and nExit keeps -1.
    if (!process.waitForFinished(300000)) {
        run.strErr = QStringLiteral("%1 did not finish: %2").arg(strProgram, process.errorString());
        return run;
    }
    // After a crash the exit code has no meaning, so -1 is stored, which no test accepts as
    // success.
    run.nExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.strOut = QString::fromUtf8(process.readAllStandardOutput());
    run.strErr = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Every file below strRoot, as paths relative to it.
QSet<QString> FilesBelow(const QString& strRoot)
{
    QSet<QString> files;
    // QDir::Files leaves directories out, so an empty directory never shows up. Hidden takes in
    // dotfiles, so a stray hidden file makes the exact set comparisons below fail.
    QDirIterator it(strRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(strRoot).relativeFilePath(it.next()));
    return files;
}

// Programs of the agent's package. Each one adds a bin entry and a gzipped man page in AgentFiles.
const QStringList c_agentPrograms{QStringLiteral("vedavadod"), QStringLiteral("vedavadod-reg"),
                                  QStringLiteral("vedavadod-wmlview")};
// All four installed executables. The install test checks each one's executable bit, and the
// package test runs ldd and readelf on each.
const QStringList c_programs = c_agentPrograms + QStringList{QStringLiteral("vedavadod-devserver")};
// Each size gives a PNG path such as "share/icons/hicolor/48x48/apps/...". The install test checks
// that the picture there is exactly that many pixels square.
const QList<int> c_iconSizes{16, 22, 24, 32, 48, 64, 128, 256};

// What the agent's package holds, relative to the prefix.
QSet<QString> AgentFiles()
{
    // The tests compare against this set exactly, so a file that is added to or dropped from the
    // install must be listed or removed here too. The ten fixed files, plus six from the three
    // programs and eight icons, make 24.
    QSet<QString> files{
        QStringLiteral("share/applications/vedavadod.desktop"),
        QStringLiteral("share/metainfo/vedavadod.metainfo.xml"),
        QStringLiteral("share/vedavadod/vedavadod.desktop"),
        QStringLiteral("share/icons/hicolor/scalable/apps/vedavadod.svg"),
        QStringLiteral("share/doc/vedavadod/README.md.gz"),
        QStringLiteral("share/doc/vedavadod/README.Debian"),
        QStringLiteral("share/doc/vedavadod/changelog.Debian.gz"),
        QStringLiteral("share/doc/vedavadod/copyright"),
        QStringLiteral("share/doc/vedavadod/machine-example.reg"),
        QStringLiteral("share/lintian/overrides/vedavadod"),
    };
    for (const QString& strProgram : c_agentPrograms) {
        files.insert(QStringLiteral("bin/") + strProgram);
        files.insert(QStringLiteral("share/man/man1/%1.1.gz").arg(strProgram));
    }
    for (int nSize : c_iconSizes)
        files.insert(QStringLiteral("share/icons/hicolor/%1x%1/apps/vedavadod.png").arg(nSize));
    return files;
}

// What the reference server's package holds.
QSet<QString> DevServerFiles()
{
    // Five files, none of them shared with the agent's set, so the union in the tests is a plain
    // sum of both.
    return {
        QStringLiteral("bin/vedavadod-devserver"),
        QStringLiteral("share/man/man1/vedavadod-devserver.1.gz"),
        QStringLiteral("share/doc/vedavadod-devserver/changelog.Debian.gz"),
        QStringLiteral("share/doc/vedavadod-devserver/copyright"),
        QStringLiteral("share/lintian/overrides/vedavadod-devserver"),
    };
}

// Turns install-relative paths into the paths a package unpacks to, e.g. "bin/prog" with prefix
// "usr/" becomes "usr/bin/prog".
QSet<QString> Prefixed(const QSet<QString>& files, const QString& strPrefix)
{
    QSet<QString> prefixed;
    for (const QString& strFile : files)
        prefixed.insert(strPrefix + strFile);
    return prefixed;
}

// Gives an empty string when the file cannot be opened, so the contains checks that follow fail
// instead of the test stopping.
QString ReadText(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(Install, TreeHoldsProgramsEntriesIconsAndDocs)
{
    // The prefix is a fresh directory that is removed when the test ends, so only what this
    // install wrote is found below it.
    QTemporaryDir dir;
    const SRun run = RunProgram(QStringLiteral(VV_CMAKE_COMMAND),
                         {QStringLiteral("--install"), BuildPath(QString()), QStringLiteral("--prefix"), dir.path()});
    // ASSERT, because every later check reads the installed files.
    ASSERT_EQ(run.nExit, 0) << run.strErr.toStdString();
    // The plain install has no component split, so it must yield exactly both packages' files
    // together: a missing or an extra file fails.
    EXPECT_EQ(FilesBelow(dir.path()), AgentFiles() | DevServerFiles());

    for (const QString& strProgram : c_programs)
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("bin/") + strProgram)).isExecutable()) << strProgram.toStdString();

    // Each key is matched together with its surrounding newlines, so it must fill a whole line.
    // "\nExec=...\n" matches neither a "TryExec=" line nor an Exec line that carries extra
    // arguments.
    const QString strEntry = ReadText(dir.filePath(QStringLiteral("share/applications/vedavadod.desktop")));
    for (const char* pszLine : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Tavelo Veda Vadod\n",
                                "\nExec=vedavadod\n", "\nIcon=vedavadod\n", "\nCategories=Network;\n",
                                "\nKeywords=push;WAP;WML;inbox;notification;\n"})
        EXPECT_TRUE(strEntry.contains(QLatin1String(pszLine))) << pszLine;

    // Each hicolor size holds a picture of exactly that size.
    for (int nSize : c_iconSizes) {
        // QImageReader determines the format from the content and reads the size from the header,
        // so a mislabelled or wrongly scaled file fails here.
        QImageReader reader(dir.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/vedavadod.png").arg(nSize)));
        EXPECT_EQ(reader.format(), QByteArray("png"));
        EXPECT_EQ(reader.size(), QSize(nSize, nSize)) << nSize;
    }
    QFile svg(dir.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/vedavadod.svg")));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    // The first start element must be the root element, named svg, with a square 64 by 64 viewBox.
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), QLatin1String("svg"));
    EXPECT_EQ(xml.attributes().value(QLatin1String("viewBox")), QLatin1String("0 0 64 64"));
    // Reads to the end, so malformed XML anywhere later in the file sets hasError.
    while (!xml.atEnd())
        xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();

    // The example provisioning file is one the hive tool takes.
    QTemporaryDir hives;
    QProcess reg;
    // Both hive variables name files in a fresh temporary directory, which is removed when the
    // test ends.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VEDAVADOD_MACHINE_HIVE"), hives.filePath(QStringLiteral("machine.hive")));
    env.insert(QStringLiteral("VEDAVADOD_USER_HIVE"), hives.filePath(QStringLiteral("user.hive")));
    reg.setProcessEnvironment(env);
    reg.start(dir.filePath(QStringLiteral("bin/vedavadod-reg")),
              {QStringLiteral("import"), dir.filePath(QStringLiteral("share/doc/vedavadod/machine-example.reg"))});
    // A 20 s limit. A hang fails here, before the exit code is read.
    ASSERT_TRUE(reg.waitForFinished(20000));
    EXPECT_EQ(reg.exitCode(), 0) << reg.readAllStandardError().toStdString();
}

TEST(Package, TwoDebianPackagesUnpackRunAndNameTheirLibraries)
{
    QTemporaryDir dir;
    // cpack runs in the build directory and writes the packages into a fresh "out" directory, so a
    // package file found there was made by this run.
    const SRun pack = RunProgram(QStringLiteral(VV_CPACK_COMMAND), {QStringLiteral("-G"), QStringLiteral("DEB"),
                                                           QStringLiteral("-B"), dir.filePath(QStringLiteral("out"))},
                          BuildPath(QString()));
    // Both streams are printed because cpack may report a failure on either one.
    ASSERT_EQ(pack.nExit, 0) << pack.strOut.toStdString() << pack.strErr.toStdString();
    const QDir out(dir.filePath(QStringLiteral("out")));
    // The underscore after each package name separates the name from the version. The agent's
    // pattern therefore does not match the server's file, whose name goes on with "-devserver"
    // before its underscore.
    const QStringList agentDebs = out.entryList({QStringLiteral("vedavadod_*.deb")});
    const QStringList serverDebs = out.entryList({QStringLiteral("vedavadod-devserver_*.deb")});
    ASSERT_EQ(agentDebs.size(), 1) << pack.strOut.toStdString();
    ASSERT_EQ(serverDebs.size(), 1) << pack.strOut.toStdString();
    const QString strAgentDeb = out.filePath(agentDebs.first());
    const QString strServerDeb = out.filePath(serverDebs.first());
    // A Debian revision after the upstream version.
    EXPECT_TRUE(agentDebs.first().startsWith(QStringLiteral("vedavadod_1.2.1.0-1_"))) << agentDebs.first().toStdString();
    EXPECT_TRUE(serverDebs.first().startsWith(QStringLiteral("vedavadod-devserver_1.2.1.0-1_")))
        << serverDebs.first().toStdString();

    // dpkg-deb --field prints the value of a single control field, so strOut holds just that value
    // followed by a newline.
    const auto field = [](const QString& strDeb, const char* pszField) {
        return RunProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), strDeb, QLatin1String(pszField)});
    };
    const SRun maintainer = field(strAgentDeb, "Maintainer");
    // trimmed drops the newline that dpkg-deb prints after the value.
    EXPECT_EQ(maintainer.strOut.trimmed(), QStringLiteral("The Veda Vadod developers <packaging@vedavadod.org>"));

    // The dependencies came from the binaries: Qt's libraries, D-Bus among
    // them, and the event-sound library; nothing of the HTTP server's, and
    // no multimedia framework.
    const SRun agentDepends = field(strAgentDeb, "Depends");
    // ASSERT, because without the field every check in the loop below would fail with no useful
    // message.
    ASSERT_EQ(agentDepends.nExit, 0) << agentDepends.strErr.toStdString();
    // These are substring checks, so each name only has to appear somewhere in the field, with or
    // without version constraints.
    for (const char* pszPackage : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6", "libqt6dbus6",
                                   "libcanberra0", "libsqlite3-0", "libcurl4", "libwbxml2-1", "libc6"})
        EXPECT_TRUE(agentDepends.strOut.contains(QLatin1String(pszPackage)))
            << pszPackage << " in " << agentDepends.strOut.toStdString();
    // These must not appear anywhere in the field.
    for (const char* pszPackage : {"libqt6multimedia6", "libcpp-httplib"})
        EXPECT_FALSE(agentDepends.strOut.contains(QLatin1String(pszPackage)))
            << pszPackage << " in " << agentDepends.strOut.toStdString();
    // Picture plugins for the browser and the Wayland platform plugin are
    // recommended: apt brings them, a minimal install may leave them out.
    const SRun agentRecommends = field(strAgentDeb, "Recommends");
    // Not asserted on exit code: a missing field gives empty output, and the contains checks fail
    // by themselves.
    for (const char* pszPackage : {"qt6-image-formats-plugins", "qt6-wayland"})
        EXPECT_TRUE(agentRecommends.strOut.contains(QLatin1String(pszPackage)))
            << pszPackage << " in " << agentRecommends.strOut.toStdString();
    const SRun serverDepends = field(strServerDeb, "Depends");
    EXPECT_TRUE(serverDepends.strOut.contains(QLatin1String("libcpp-httplib"))) << serverDepends.strOut.toStdString();
    EXPECT_FALSE(serverDepends.strOut.contains(QLatin1String("libqt6widgets6"))) << serverDepends.strOut.toStdString();

    const QString strRoot = dir.filePath(QStringLiteral("root"));
    // dpkg-deb -x extracts only the data files, not the control files or maintainer scripts, and
    // both packages go into the same root.
    for (const QString& strDeb : {strAgentDeb, strServerDeb}) {
        const SRun unpack = RunProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), strDeb, strRoot});
        ASSERT_EQ(unpack.nExit, 0) << unpack.strErr.toStdString();
    }
    // Package contents must be exactly the install tree moved under "usr/". A file that is in the
    // install tree but not in a package, or the other way round, fails here.
    EXPECT_EQ(FilesBelow(strRoot), Prefixed(AgentFiles() | DevServerFiles(), QStringLiteral("usr/")));

    for (const QString& strProgram : c_programs) {
        const QString strPath = strRoot + QStringLiteral("/usr/bin/") + strProgram;
        // ldd resolves against the libraries installed on the test machine. "not found" means a
        // library needed by the binary is missing there.
        const SRun ldd = RunProgram(QStringLiteral("ldd"), {strPath});
        EXPECT_EQ(ldd.nExit, 0) << strProgram.toStdString() << ldd.strErr.toStdString();
        EXPECT_TRUE(ldd.strOut.contains(QLatin1String("libQt6Core.so.6"))) << ldd.strOut.toStdString();
        EXPECT_FALSE(ldd.strOut.contains(QLatin1String("not found"))) << strProgram.toStdString() << "\n"
                                                                      << ldd.strOut.toStdString();
        // Stripped of symbols and of the compiler's notes.
        const SRun sections = RunProgram(QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("-W"), strPath});
        // .comment holds compiler identification strings and .symtab the symbol table. Stripping
        // removes both.
        EXPECT_FALSE(sections.strOut.contains(QLatin1String(".comment"))) << strProgram.toStdString();
        EXPECT_FALSE(sections.strOut.contains(QLatin1String(".symtab"))) << strProgram.toStdString();
    }

    // The compressed pages and changelog are gzip streams of the sources.
    const SRun page = RunProgram(QStringLiteral("gzip"), {QStringLiteral("-dc"), strRoot + QStringLiteral("/usr/share/man/man1/vedavadod.1.gz")});
    // A man page source starts with its .TH title header, giving the name and section 1.
    EXPECT_TRUE(page.strOut.startsWith(QStringLiteral(".TH VEDAVADOD 1 "))) << page.strOut.left(80).toStdString();
    const SRun changelog = RunProgram(QStringLiteral("gzip"), {QStringLiteral("-dc"), strRoot + QStringLiteral("/usr/share/doc/vedavadod/changelog.Debian.gz")});
    // The first line has the Debian changelog format: package name, version in parentheses,
    // distribution and urgency.
    EXPECT_TRUE(changelog.strOut.startsWith(QStringLiteral("vedavadod (1.2.1.0-1) unstable; urgency=medium\n")))
        << changelog.strOut.left(80).toStdString();

    // Runs the program from the unpacked package tree rather than from the build, with --help.
    const SRun help = RunProgram(strRoot + QStringLiteral("/usr/bin/vedavadod-reg"), {QStringLiteral("--help")});
    EXPECT_EQ(help.nExit, 0) << help.strErr.toStdString();
    EXPECT_TRUE(help.strOut.startsWith(QStringLiteral("Usage: vedavadod-reg"))) << help.strOut.toStdString();
}
