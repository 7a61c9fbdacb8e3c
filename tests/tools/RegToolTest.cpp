/*
 * Runs the registry command-line tool as a child process and checks what its import, export, add,
 * query and delete commands leave behind, by reading the hives directly through CRegKey. RunTool
 * starts one run and gathers its exit code and decoded output into an SRun, WriteFile puts input
 * files into the test directory, and Raw reads back a value's exact bytes or a marker for a
 * missing key or value. Each test makes its own CTestEnvironment first, then seeds hives through
 * CRegKey, runs the tool and reads the result back. When data must cross from one environment to
 * another, it is carried out of the first scope as bytes. CRegKey objects are declared in inner
 * blocks or closed, so they are gone before the tool is started.
 */
#include "Hive.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Outcome of one tool run. nExit stays -1 when the process did not finish in time or crashed, so a
// crash never matches any of the codes 0, 1 or 2 that the tests expect.
struct SRun {
    int nExit = -1;
    QString strOut;
    QString strErr;
};

// Path of the built tool, resolved through BuildPath. RunTool starts it when no other program is
// given.
QString Tool()
{
    return BuildPath(QStringLiteral("tools/vedavadod-reg/vedavadod-reg"));
}

// Starts strProgram, or the tool when that is empty, with prefix followed by args. This lets
// setpriv come first with its own options and then the tool's path. The call waits up to 60
// seconds. Standard output and standard error are read only after the process has finished, and
// both are decoded as UTF-8.
SRun RunTool(const QStringList& args, const QString& strProgram = QString(), const QStringList& prefix = {})
{
    QProcess process;
    // With prefix {"--reuid=65534", "--regid=65534", "--clear-groups", Tool()} and args {"query",
    // key}, this starts setpriv with those options, then the tool path, then query and the key.
    process.start(strProgram.isEmpty() ? Tool() : strProgram, prefix + args);
    SRun run;
    // A timeout or a crash returns the default SRun, with nExit -1 and empty output, so the
    // caller's exit-code check fails.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.nExit = process.exitCode();
    run.strOut = QString::fromUtf8(process.readAllStandardOutput());
    run.strErr = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A failed write is recorded with EXPECT rather than ASSERT, because an ASSERT cannot return from
// a function that yields a value. The path is returned all the same, and the tool then fails on
// the bad file.
QString WriteFile(const CTestEnvironment& env, const QString& strName, const QByteArray& bytes)
{
    const QString strPath = env.Dir() + QLatin1Char('/') + strName;
    EXPECT_TRUE(WriteFileBytes(strPath, bytes));
    return strPath;
}

// Two-step query: the first call gets only the size, and the second fills a buffer of that size,
// so the bytes come back exactly, with any trailing NUL. The marker strings are plain byte arrays,
// so tests compare them just as they compare real data. pType is filled by both calls.
QByteArray Raw(EHiveRoot root, const QString& strKey, const QString& strName, DWORD* pType = nullptr)
{
    CRegKey key;
    if (key.Open(root, strKey) != ERROR_SUCCESS)
        return "<no key>";
    DWORD nSize = 0;
    if (key.QueryValue(strName, pType, nullptr, &nSize) != ERROR_SUCCESS)
        return "<no value>";
    QByteArray data(qsizetype(nSize), '\0');
    key.QueryValue(strName, pType, data.data(), &nSize);
    return data;
}

// Everything the provisioning format has to carry.
const char* const kSample =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; installer defaults\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Ondrix\\VedaVadod\\URL]\r\n"
    "\"Nic\"=\"http://reg.example.org/nic.asp\"\r\n"
    "@=\"quote \\\" and backslash \\\\ and Ünïcødé €\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Ondrix\\VedaVadod\\Settings]\r\n"
    "\"AMP Server\"=\"amp#.example.org:9400\"\r\n"
    "\"Count\"=dword:0000000a\r\n"
    "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
    "  17,18,19,1a,ff\r\n"
    "\"Expand\"=hex(2):25,00\r\n"
    "\"Empty\"=hex:\r\n"
    "\"Gone\"=-\r\n"
    "\r\n"
    "[-HKEY_LOCAL_MACHINE\\Software\\Ondrix\\Obsolete]\r\n"
    "\r\n"
    "[HKCU\\Software\\Ondrix\\VedaVadod\\PSN\\5551234]\r\n"
    "[HKEY_CURRENT_USER\\Software\\Ondrix\\VedaVadod\\Settings]\r\n"
    "\"Sound\"=dword:00000001\r\n";

// Path relative to a root. Tests use it under both the machine root and the user root.
const QString kApp = QStringLiteral("Software\\Ondrix\\VedaVadod");

// Gives UTF-16LE bytes without a byte order mark. Callers prepend the mark themselves where they
// want one, as the header at 415 does.
QByteArray EncodeUtf16(const char16_t* pszText)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    return encoder.encode(QString::fromUtf16(pszText));
}

} // namespace

// Seeds the machine hive with Obsolete\Deep and the value Gone first, so the sample's deletion
// lines have something to remove.
TEST(RegTool, ImportStoresEveryKindOfValue)
{
    CTestEnvironment env;
    {
        CRegKey obsolete;
        ASSERT_EQ(obsolete.Create(EHiveRoot::LocalMachine, QStringLiteral("Software\\Ondrix\\Obsolete\\Deep")), ERROR_SUCCESS);
        CRegKey settings;
        ASSERT_EQ(settings.Create(EHiveRoot::LocalMachine, kApp + QStringLiteral("\\Settings")), ERROR_SUCCESS);
        ASSERT_EQ(settings.SetStringValue(QStringLiteral("Gone"), QStringLiteral("x")), ERROR_SUCCESS);
    }
    const QString strFile = WriteFile(env, QStringLiteral("sample.reg"), kSample);
    const SRun run = RunTool({QStringLiteral("import"), strFile});
    ASSERT_EQ(run.nExit, 0) << qPrintable(run.strErr);

    DWORD nType = 0;
    // sizeof counts the literal's terminating NUL, so the expected REG_SZ is the UTF-8 text plus
    // one NUL byte, with the escaped quote and backslash resolved.
    EXPECT_EQ(Raw(EHiveRoot::LocalMachine, kApp + QStringLiteral("\\URL"), QString(), &nType),
              QByteArray("quote \" and backslash \\ and Ünïcødé €", int(sizeof("quote \" and backslash \\ and Ünïcødé €"))));
    EXPECT_EQ(nType, DWORD(REG_SZ));
    // The file writes "Count" and this asks for "count", so the lookup here must not depend on the
    // case of the value name.
    EXPECT_EQ(Raw(EHiveRoot::LocalMachine, kApp + QStringLiteral("\\Settings"), QStringLiteral("count"), &nType),
              QByteArray("\x0a\0\0\0", 4));
    EXPECT_EQ(nType, DWORD(REG_DWORD));
    const QByteArray blob = Raw(EHiveRoot::LocalMachine, kApp + QStringLiteral("\\Settings"), QStringLiteral("Blob"), &nType);
    EXPECT_EQ(nType, DWORD(REG_BINARY));
    // The first line holds bytes 00 to 16, which is 23 bytes, and the continuation line adds 17,
    // 18, 19, 1a and ff, which is 5 more. That makes 28, with 0x1a at index 26 and 0xff at index
    // 27.
    ASSERT_EQ(blob.size(), 28);
    EXPECT_EQ(uchar(blob[26]), 0x1a);
    EXPECT_EQ(uchar(blob[27]), 0xff);
    // hex(2) bytes are stored as given, two bytes with no NUL added, and only the type changes to
    // REG_EXPAND_SZ.
    EXPECT_EQ(Raw(EHiveRoot::LocalMachine, kApp + QStringLiteral("\\Settings"), QStringLiteral("Expand"), &nType),
              QByteArray("%", 2));
    EXPECT_EQ(nType, DWORD(REG_EXPAND_SZ));
    // "hex:" with no bytes gives an empty value. This is not the same as "<no value>".
    EXPECT_EQ(Raw(EHiveRoot::LocalMachine, kApp + QStringLiteral("\\Settings"), QStringLiteral("Empty")), QByteArray());
    EXPECT_EQ(Raw(EHiveRoot::LocalMachine, kApp + QStringLiteral("\\Settings"), QStringLiteral("Gone")), QByteArray("<no value>"));
    // The seeded subkey Deep did not stop the key deletion, so the key is removed together with
    // its subkeys.
    EXPECT_EQ(Raw(EHiveRoot::LocalMachine, QStringLiteral("Software\\Ondrix\\Obsolete"), QString()), QByteArray("<no key>"));
    // The sample's section for this value is written with the HKEY_CURRENT_USER name, while the
    // one before it uses HKCU. Both reach the same root.
    EXPECT_EQ(Raw(EHiveRoot::CurrentUser, kApp + QStringLiteral("\\Settings"), QStringLiteral("Sound")), QByteArray("\x01\0\0\0", 4));
    CRegKey psn;
    // The PSN section has no values, yet the key is still created.
    EXPECT_EQ(psn.Open(EHiveRoot::CurrentUser, kApp + QStringLiteral("\\PSN\\5551234")), ERROR_SUCCESS);
}

// The first environment imports the sample, adds values that need hex, and exports the result as
// UTF-8 and as UTF-16. Each export is then imported into a fresh environment and exported to
// standard output again. Both results must equal the first UTF-8 export byte for byte.
TEST(RegTool, ExportThenImportGivesTheSameHives)
{
    QByteArray firstExport;
    QByteArray utf16Export;
    {
        CTestEnvironment env;
        ASSERT_EQ(RunTool({QStringLiteral("import"), WriteFile(env, QStringLiteral("a.reg"), kSample)}).nExit, 0);
        // Values the text form cannot show directly go out as hex and come back exact.
        CRegKey odd;
        ASSERT_EQ(odd.Create(EHiveRoot::CurrentUser, QStringLiteral("Odd")), ERROR_SUCCESS);
        // Each of these breaks the plain text form in a different way. There is a string with no
        // NUL, a NUL inside a string, a quote in a value name, a DWORD of one byte, and a newline
        // inside a string.
        ASSERT_EQ(odd.SetValue(QStringLiteral("NoNul"), REG_SZ, "abc", 3), ERROR_SUCCESS);
        ASSERT_EQ(odd.SetValue(QStringLiteral("Inner\"Nul"), REG_SZ, "a\0b", 4), ERROR_SUCCESS);
        ASSERT_EQ(odd.SetValue(QStringLiteral("Short"), REG_DWORD, "\x01", 1), ERROR_SUCCESS);
        ASSERT_EQ(odd.SetValue(QStringLiteral("Line"), REG_SZ, "a\nb", 4), ERROR_SUCCESS);
        const QString strOut = env.Dir() + QStringLiteral("/out.reg");
        const SRun run = RunTool({QStringLiteral("export"), strOut});
        ASSERT_EQ(run.nExit, 0) << qPrintable(run.strErr);
        firstExport = ReadFileBytes(strOut);
        // The UTF-8 export ends its lines with LF only, even though the sample it came from used
        // CRLF.
        EXPECT_TRUE(firstExport.startsWith("Windows Registry Editor Version 5.00\n"));
        EXPECT_TRUE(firstExport.contains("\"Count\"=dword:0000000a\n"));
        EXPECT_TRUE(firstExport.contains("\"AMP Server\"=\"amp#.example.org:9400\"\n"));
        ASSERT_EQ(RunTool({QStringLiteral("export"), strOut, QStringLiteral("--utf16")}).nExit, 0);
        utf16Export = ReadFileBytes(strOut);
    }
    for (const QByteArray& input : {firstExport, utf16Export}) {
        CTestEnvironment env;
        ASSERT_EQ(RunTool({QStringLiteral("import"), WriteFile(env, QStringLiteral("in.reg"), input)}).nExit, 0);
        // "-" sends the export to standard output instead of a file.
        const SRun again = RunTool({QStringLiteral("export"), QStringLiteral("-")});
        ASSERT_EQ(again.nExit, 0) << qPrintable(again.strErr);
        // Standard output was decoded as UTF-8 and is encoded back here, so the comparison is made
        // on bytes against the file that was written.
        EXPECT_EQ(again.strOut.toUtf8(), firstExport);
    }
    // The UTF-16 form is what the platform's own editor writes: BOM and CRLF.
    EXPECT_TRUE(utf16Export.startsWith("\xFF\xFEW\0i\0"));
    // Each CR and LF in UTF-16LE takes two bytes.
    EXPECT_TRUE(utf16Export.contains(QByteArray("\r\0\n\0", 4)));
}

// The sample is imported in three encodings: plain UTF-8, UTF-16LE with a byte order mark, and
// UTF-8 with a byte order mark. The first export becomes the reference, and the other two must
// match it.
TEST(RegTool, ImportReadsUtf16AndUtf8WithByteOrderMarks)
{
    const QString strText = QString::fromUtf8(kSample);
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    // The byte order mark is prepended by hand before the encoded text.
    const QByteArray utf16 = QByteArray("\xFF\xFE") + QByteArray(encoder.encode(strText));
    const QByteArray utf8Bom = QByteArray("\xEF\xBB\xBF") + strText.toUtf8();
    QString strReference;
    for (const QByteArray& bytes : {QByteArray(kSample), utf16, utf8Bom}) {
        CTestEnvironment env;
        const SRun run = RunTool({QStringLiteral("import"), WriteFile(env, QStringLiteral("in.reg"), bytes)});
        ASSERT_EQ(run.nExit, 0) << qPrintable(run.strErr);
        const QString strExport = RunTool({QStringLiteral("export"), QStringLiteral("-")}).strOut;
        // The reference is set on the first pass, so that pass compares the export with itself.
        // Only the later passes can differ.
        if (strReference.isEmpty())
            strReference = strExport;
        EXPECT_EQ(strExport, strReference);
        EXPECT_TRUE(strExport.contains(QStringLiteral("Ünïcødé €")));
    }
    // REGEDIT4 header too.
    CTestEnvironment env;
    // The file has the REGEDIT4 header, and its string is stored as "1" plus a NUL, which makes
    // the 2 bytes checked below.
    EXPECT_EQ(RunTool({QStringLiteral("import"), WriteFile(env, QStringLiteral("old.reg"),
                                                          "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n")})
                  .nExit,
              0);
    EXPECT_EQ(Raw(EHiveRoot::CurrentUser, QStringLiteral("A"), QStringLiteral("x")), QByteArray("1", 2));
}

TEST(RegTool, MalformedFileIsRefusedWholeWithItsLine)
{
    struct {
        const char* pszBody; // after a valid first section
        int nLine;
        const char* pszWhat;
    } const cases[] = {
        {"\"x\"=\"unclosed\n", 5, "bad string"},
        {"\"x\"=dword:123456789\n", 5, "dword"},
        {"\"x\"=dword:xyz\n", 5, "dword"},
        {"\"x\"=hex:1,2,zz\n", 5, "hex data"},
        // Every byte has two digits, as the error text says.
        {"\"x\"=hex:01,02,0\n", 5, "two hexadecimal digits"},
        {"\"x\"=hex:1,2,3\n", 5, "two hexadecimal digits"},
        {"\"x\"=hex:001\n", 5, "two hexadecimal digits"},
        {"\"x\"=hex:01,,02\n", 5, "two hexadecimal digits"},
        {"\"x\"=hex:01,02,\n", 5, "two hexadecimal digits"},
        {"\"x\"=hex:0 1\n", 5, "two hexadecimal digits"},
        {"\"x\"=hex(2):01,\\\n  2\n", 5, "two hexadecimal digits"},
        {"\"x\"=hex:01,\\\n  02,0g\n", 5, "hex data"},
        {"\"x\"=hex(zz):01\n", 5, "bad type"},
        {"\"x\"=\"a\\q\"\n", 5, "bad string"},
        {"\"x\"=\"a\" trailing\n", 5, "after the closing quote"},
        {"\"x\" \"y\"\n", 5, "'='"},
        {"x=1\n", 5, "expected"},
        {"\"x\"=wat\n", 5, "unknown data"},
        {"[HKEY_USERS\\X]\n", 5, "unknown root"},
        {"[HKEY_CURRENT_USER\\X\n", 5, "']'"},
        {"[-HKEY_CURRENT_USER]\n", 5, "whole hive"},
        {"[-HKEY_CURRENT_USER\\Y]\n\"v\"=\"1\"\n", 6, "deleted key"},
    };
    // One environment serves all the cases, since each refused import must leave the hive as it
    // was.
    CTestEnvironment env;
    {
        CRegKey key;
        ASSERT_EQ(key.Create(EHiveRoot::CurrentUser, QStringLiteral("Keep")), ERROR_SUCCESS);
        ASSERT_EQ(key.SetStringValue(QStringLiteral("v"), QStringLiteral("old")), ERROR_SUCCESS);
    }
    for (const auto& c : cases) {
        const QByteArray text = QByteArray("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Keep]\n"
                                           "\"v\"=\"new\"\n")
                                + c.pszBody;
        const QString strFile = WriteFile(env, QStringLiteral("bad.reg"), text);
        const SRun run = RunTool({QStringLiteral("import"), strFile});
        EXPECT_NE(run.nExit, 0) << c.pszBody;
        EXPECT_TRUE(run.strErr.startsWith(QStringLiteral("%1:%2: ").arg(strFile).arg(c.nLine))) << qPrintable(run.strErr);
        EXPECT_TRUE(run.strErr.contains(QString::fromLatin1(c.pszWhat))) << qPrintable(run.strErr);
        // "old" is 4 bytes here: three characters and the NUL of the REG_SZ.
        EXPECT_EQ(Raw(EHiveRoot::CurrentUser, QStringLiteral("Keep"), QStringLiteral("v")), QByteArray("old", 4)) << c.pszBody;
    }
    for (const QByteArray& bytes : {QByteArray("[HKEY_CURRENT_USER\\Keep]\n"), QByteArray("Windows Registry Editor\n"),
                                    QByteArray("Windows Registry Editor\n")}) {
        const SRun run = RunTool({QStringLiteral("import"), WriteFile(env, QStringLiteral("bad.reg"), bytes)});
        EXPECT_NE(run.nExit, 0);
        EXPECT_TRUE(run.strErr.contains(QStringLiteral("bad.reg:1: "))) << qPrintable(run.strErr);
    }
    // X is named only in refused cases, so it must never have been created.
    CRegKey notCreated;
    EXPECT_EQ(notCreated.Open(EHiveRoot::CurrentUser, QStringLiteral("X")), ERROR_FILE_NOT_FOUND);
}

// A device or a runaway file is refused before it fills the memory: the
// tool stops reading at 64 MiB.
TEST(RegTool, InputLargerThan64MiBIsRefused)
{
    // /dev/zero never ends, so the tool must stop reading at its size limit. It exits with 1, not
    // with the usage code 2.
    CTestEnvironment env;
    const SRun run = RunTool({QStringLiteral("import"), QStringLiteral("/dev/zero")});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_TRUE(run.strErr.contains(QStringLiteral("/dev/zero: larger than 64 MiB"))) << qPrintable(run.strErr);
}

// Text the hive cannot hold as it stands is refused with its line, never
// replaced by something else.
TEST(RegTool, TextThatCannotBeStoredExactlyIsRefusedWithItsLine)
{
    const QByteArray header = QByteArray("\xFF\xFE") + QByteArray(EncodeUtf16(u"Windows Registry Editor Version 5.00\r\n"
                                                                                 u"[HKEY_CURRENT_USER\\T]\r\n\"S\"=\"a"));
    const struct {
        const char* pszWhat;
        QByteArray bytes;
        int nLine;
    } cases[] = {
        {"lone high surrogate", header + QByteArray("\x00\xD8", 2) + EncodeUtf16(u"b\"\r\n"), 3},
        {"lone low surrogate", header + QByteArray("\x00\xDC", 2) + EncodeUtf16(u"b\"\r\n"), 3},
        {"high surrogate at the end", header + EncodeUtf16(u"\"\r\n\"T\"=\"b\"\r\n") + QByteArray("\x3D\xD8", 2), 5},
        {"odd byte count", header + EncodeUtf16(u"\"\r\n") + QByteArray("x", 1), 4},
        {"bytes that are not UTF-8", QByteArray("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\T]\n"
                                                "\"S\"=\"ok\"\n\"S\"=\"a\xff\"\n"), 4},
        {"surrogate written in UTF-8", QByteArray("REGEDIT4\n\n[HKEY_CURRENT_USER\\T]\n\"S\"=\"a\xed\xa0\x80\"\n"), 4},
    };
    for (const auto& c : cases) {
        CTestEnvironment env;
        const QString strFile = WriteFile(env, QStringLiteral("text.reg"), c.bytes);
        const SRun run = RunTool({QStringLiteral("import"), strFile});
        EXPECT_EQ(run.nExit, 1) << c.pszWhat;
        EXPECT_TRUE(run.strErr.startsWith(QStringLiteral("%1:%2: text that cannot be stored exactly").arg(strFile).arg(c.nLine)))
            << c.pszWhat << ": " << qPrintable(run.strErr);
        // The T section comes before the bad line, yet its key must not exist, because a refused
        // file writes nothing.
        CRegKey key;
        EXPECT_EQ(key.Open(EHiveRoot::CurrentUser, QStringLiteral("T")), ERROR_FILE_NOT_FOUND) << c.pszWhat;
    }
    // A proper pair is a character like any other.
    CTestEnvironment env;
    // A high unit followed by a low unit forms one character. It is stored as 4 UTF-8 bytes, so
    // "a", the 4 bytes, "b" and the NUL make 7.
    const QByteArray pair = header + QByteArray("\x3D\xD8\x00\xDE", 4) + EncodeUtf16(u"b\"\r\n");
    const SRun run = RunTool({QStringLiteral("import"), WriteFile(env, QStringLiteral("pair.reg"), pair)});
    ASSERT_EQ(run.nExit, 0) << qPrintable(run.strErr);
    EXPECT_EQ(Raw(EHiveRoot::CurrentUser, QStringLiteral("T"), QStringLiteral("S")), QByteArray("a\xF0\x9F\x98\x80" "b", 7));
}

// The writer once read a value's UTF-8 with a decoder that drops a leading
// U+FEFF, so the export lost it (found by fuzz_reg).
TEST(RegTool, TextStartingWithAByteOrderMarkKeepsIt)
{
    // The 3 bytes of the mark, 4 letters and a NUL make 8 bytes, stored as a REG_SZ.
    const QByteArray text("\xEF\xBB\xBFtext", 8);
    QByteArray exported;
    {
        CTestEnvironment env;
        CRegKey key;
        ASSERT_EQ(key.Create(EHiveRoot::CurrentUser, QStringLiteral("Bom")), ERROR_SUCCESS);
        ASSERT_EQ(key.SetValue(QStringLiteral("v"), REG_SZ, text.constData(), DWORD(text.size())), ERROR_SUCCESS);
        // The third argument limits the export to HKCU\Bom and what lies below it.
        const SRun run = RunTool({QStringLiteral("export"), QStringLiteral("-"), QStringLiteral("HKCU\\Bom")});
        ASSERT_EQ(run.nExit, 0) << qPrintable(run.strErr);
        exported = run.strOut.toUtf8();
        // The mark must stay inside the quoted string in the export, so that the import below can
        // restore all 8 bytes.
        EXPECT_TRUE(exported.contains("\"v\"=\"\xEF\xBB\xBFtext\"\n")) << exported.constData();
    }
    CTestEnvironment env;
    const SRun run = RunTool({QStringLiteral("import"), WriteFile(env, QStringLiteral("bom.reg"), exported)});
    ASSERT_EQ(run.nExit, 0) << qPrintable(run.strErr);
    EXPECT_EQ(Raw(EHiveRoot::CurrentUser, QStringLiteral("Bom"), QStringLiteral("v")), text);
}

// Keys nest at most 512 levels below the root: import and add refuse deeper
// ones, and export walks a deeper hive (written by other means) without
// recursion and refuses it with the key's name.
TEST(RegTool, KeysDeeperThan512LevelsAreRefused)
{
    // chain(n) gives n key names that cycle through k0 to k9, joined by backslashes. For example,
    // chain(3) is k0\k1\k2, and chain(12) ends in k0\k1.
    const auto chain = [](int nDepth) {
        QStringList parts;
        for (int i = 0; i < nDepth; ++i)
            parts << QStringLiteral("k%1").arg(i % 10);
        return parts.join(QLatin1Char('\\'));
    };
    CTestEnvironment env;
    const QString strDeepest = QStringLiteral("HKEY_CURRENT_USER\\") + chain(512);
    QString strFile = WriteFile(env, QStringLiteral("deep.reg"),
                                "REGEDIT4\n[" + strDeepest.toUtf8() + "]\n\"v\"=\"512\"\n");
    SRun run = RunTool({QStringLiteral("import"), strFile});
    ASSERT_EQ(run.nExit, 0) << qPrintable(run.strErr);
    // Exactly 512 levels is accepted by the import, and the export below prints the full path.
    EXPECT_EQ(Raw(EHiveRoot::CurrentUser, chain(512), QStringLiteral("v")), QByteArray("512", 4));
    run = RunTool({QStringLiteral("export"), QStringLiteral("-")});
    ASSERT_EQ(run.nExit, 0) << qPrintable(run.strErr);
    EXPECT_TRUE(run.strOut.contains(QLatin1Char('[') + strDeepest + QStringLiteral("]\n\"v\"=\"512\"\n")));

    strFile = WriteFile(env, QStringLiteral("deeper.reg"),
                        "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + chain(513).toUtf8() + "]\n\"v\"=\"513\"\n");
    run = RunTool({QStringLiteral("import"), strFile});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_TRUE(run.strErr.startsWith(strFile + QStringLiteral(":3: HKEY_CURRENT_USER\\k0\\k1"))) << qPrintable(run.strErr.left(300));
    EXPECT_TRUE(run.strErr.contains(QStringLiteral("513 levels deep, more than the 512 allowed")));
    // add refuses the same depth with exit code 1, not the usage code 2.
    run = RunTool({QStringLiteral("add"), QStringLiteral("HKCU\\") + chain(513), QStringLiteral("/v"), QStringLiteral("v"),
                   QStringLiteral("/d"), QStringLiteral("x")});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_TRUE(run.strErr.contains(QStringLiteral("more than the 512 allowed"))) << qPrintable(run.strErr.left(300));
    CRegKey key;
    // The first 512 levels already exist from the import above, so only the 513th level is checked
    // here.
    EXPECT_EQ(key.Open(EHiveRoot::CurrentUser, chain(513)), ERROR_FILE_NOT_FOUND);

    // Once made 20,000 levels deep the recursive walk overflowed its stack.
    ASSERT_EQ(key.Create(EHiveRoot::CurrentUser, QStringLiteral("Other\\") + chain(20000)), ERROR_SUCCESS);
    // The key made through CRegKey is closed before the tool opens the hive.
    key.Close();
    // Both a whole export and one limited to Other must stop at the 513th level. Each must print
    // the tool's name as prefix, then the key's path, and exit with 1.
    for (const QStringList& args : {QStringList {QStringLiteral("export"), QStringLiteral("-")},
                                    QStringList {QStringLiteral("export"), QStringLiteral("-"), QStringLiteral("HKCU\\Other")}}) {
        run = RunTool(args);
        EXPECT_EQ(run.nExit, 1) << qPrintable(args.join(QLatin1Char(' ')));
        EXPECT_TRUE(run.strErr.startsWith(QStringLiteral("vedavadod-reg: HKEY_CURRENT_USER\\Other\\k0\\k1\\")))
            << qPrintable(run.strErr.left(300));
        EXPECT_TRUE(run.strErr.contains(QStringLiteral("513 levels deep"))) << qPrintable(run.strErr.left(300));
    }
}

// The reading of continuation lines once copied the whole line for each one:
// a 1 MiB value took tens of seconds, 10 MiB did not finish. 4 MiB keeps
// the sanitizer build quick and would take the old reading an hour.
TEST(RegTool, LargeBinaryValueRoundTrips)
{
    // Fills 4 MiB with pseudo-random bytes taken from the top byte of a linear congruential state.
    // The fixed seed makes every run produce the same data.
    QByteArray value(4 * 1024 * 1024, '\0');
    quint32 nState = 12345;
    for (char& ch : value) {
        nState = nState * 1103515245u + 12345u;
        ch = char(nState >> 24);
    }
    QByteArray exported;
    {
        CTestEnvironment env;
        CRegKey key;
        ASSERT_EQ(key.Create(EHiveRoot::CurrentUser, QStringLiteral("Big")), ERROR_SUCCESS);
        ASSERT_EQ(key.SetValue(QStringLiteral("Blob"), REG_BINARY, value.constData(), DWORD(value.size())), ERROR_SUCCESS);
        const QString strOut = env.Dir() + QStringLiteral("/big.reg");
        // The UTF-16 export doubles the size of the hex text, so the import reads many
        // continuation lines, each two bytes per character.
        const SRun run = RunTool({QStringLiteral("export"), strOut, QStringLiteral("HKCU\\Big"), QStringLiteral("--utf16")});
        ASSERT_EQ(run.nExit, 0) << qPrintable(run.strErr);
        exported = ReadFileBytes(strOut);
    }
    CTestEnvironment env;
    const SRun run = RunTool({QStringLiteral("import"), WriteFile(env, QStringLiteral("big.reg"), exported)});
    ASSERT_EQ(run.nExit, 0) << qPrintable(run.strErr);
    DWORD nType = 0;
    const QByteArray back = Raw(EHiveRoot::CurrentUser, QStringLiteral("Big"), QStringLiteral("Blob"), &nType);
    EXPECT_EQ(nType, DWORD(REG_BINARY));
    EXPECT_EQ(back.size(), value.size());
    // EXPECT_EQ would print both 4 MiB arrays on a mismatch. EXPECT_TRUE reports only that the two
    // differ.
    EXPECT_TRUE(back == value);
}

TEST(RegTool, ImportThatCannotReachOneHiveWritesNeither)
{
    CTestEnvironment env;
    // The machine hive's directory cannot be made: its parent is a file.
    const QString strBlocker = WriteFile(env, QStringLiteral("blocker"), "x");
    // QProcess passes the test's environment on to the tool by default, so the tool picks up this
    // machine-hive path.
    qputenv("VEDAVADOD_MACHINE_HIVE", QFile::encodeName(strBlocker + QStringLiteral("/sub/machine.hive")));
    const QString strFile = WriteFile(env, QStringLiteral("two.reg"),
                                      "Windows Registry Editor Version 5.00\n"
                                      "[HKEY_CURRENT_USER\\Software\\First]\n\"a\"=\"1\"\n"
                                      "[HKEY_LOCAL_MACHINE\\Software\\Second]\n\"b\"=\"2\"\n");
    const SRun run = RunTool({QStringLiteral("import"), strFile});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_TRUE(run.strErr.contains(QStringLiteral("two.reg:4: HKEY_LOCAL_MACHINE"))) << qPrintable(run.strErr);
    CRegKey key;
    EXPECT_EQ(key.Open(EHiveRoot::CurrentUser, QStringLiteral("Software\\First")), ERROR_FILE_NOT_FOUND);
}

// Sets values through the tool's add command, reads them back directly and through query, then
// deletes them. After that it checks that each bad command line gives exit code 2 and writes
// nothing.
TEST(RegTool, AddQueryDeleteAndTheirErrors)
{
    CTestEnvironment env;
    const QString strKey = QStringLiteral("HKCU\\Software\\Ondrix\\VedaVadod\\Settings");
    // "0x1f" is read as hexadecimal and stored little-endian as the four bytes 1f 00 00 00.
    EXPECT_EQ(RunTool({QStringLiteral("add"), strKey, QStringLiteral("/v"), QStringLiteral("Sound"), QStringLiteral("/t"),
                       QStringLiteral("REG_DWORD"), QStringLiteral("/d"), QStringLiteral("0x1f")})
                  .nExit,
              0);
    EXPECT_EQ(RunTool({QStringLiteral("add"), strKey, QStringLiteral("/ve"), QStringLiteral("/d"), QStringLiteral("def")}).nExit, 0);
    // Dash options, a lower-case type name and /f are accepted just like the slash forms. "00ff10"
    // becomes the three bytes 00 ff 10.
    EXPECT_EQ(RunTool({QStringLiteral("add"), strKey, QStringLiteral("-v"), QStringLiteral("Bin"), QStringLiteral("-t"),
                       QStringLiteral("reg_binary"), QStringLiteral("-d"), QStringLiteral("00ff10"), QStringLiteral("/f")})
                  .nExit,
              0);
    EXPECT_EQ(Raw(EHiveRoot::CurrentUser, kApp + QStringLiteral("\\Settings"), QStringLiteral("Sound")), QByteArray("\x1f\0\0\0", 4));
    EXPECT_EQ(Raw(EHiveRoot::CurrentUser, kApp + QStringLiteral("\\Settings"), QString()), QByteArray("def", 4));
    EXPECT_EQ(Raw(EHiveRoot::CurrentUser, kApp + QStringLiteral("\\Settings"), QStringLiteral("Bin")), QByteArray("\x00\xff\x10", 3));

    SRun run = RunTool({QStringLiteral("query"), strKey});
    EXPECT_EQ(run.nExit, 0);
    // The key's full name comes first, then one line per value, indented by four spaces with four
    // spaces between the fields. The values appear as (Default), Bin, Sound, which is not the
    // order in which they were added. A blank line ends the output.
    EXPECT_EQ(run.strOut, QStringLiteral("HKEY_CURRENT_USER\\Software\\Ondrix\\VedaVadod\\Settings\n"
                                         "    (Default)    REG_SZ    def\n"
                                         "    Bin    REG_BINARY    00FF10\n"
                                         "    Sound    REG_DWORD    0x1f\n\n"));
    // Querying a parent lists each subkey by its full path on a line of its own.
    run = RunTool({QStringLiteral("query"), QStringLiteral("HKEY_CURRENT_USER\\Software\\Ondrix")});
    EXPECT_TRUE(run.strOut.contains(QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Ondrix\\VedaVadod\n"))) << qPrintable(run.strOut);
    run = RunTool({QStringLiteral("query"), strKey, QStringLiteral("/v"), QStringLiteral("sound")});
    // The name is printed as the caller wrote it, "sound", and not as it is stored.
    EXPECT_TRUE(run.strOut.endsWith(QStringLiteral("    sound    REG_DWORD    0x1f\n")));

    EXPECT_EQ(RunTool({QStringLiteral("delete"), strKey, QStringLiteral("/v"), QStringLiteral("Sound")}).nExit, 0);
    // A second delete of the same value finds nothing and exits with 1, not with the usage code 2.
    EXPECT_EQ(RunTool({QStringLiteral("delete"), strKey, QStringLiteral("/v"), QStringLiteral("Sound")}).nExit, 1);
    EXPECT_EQ(RunTool({QStringLiteral("query"), strKey, QStringLiteral("/v"), QStringLiteral("Sound")}).nExit, 1);
    // Deleting Ondrix removes Settings below it, so the query after this fails with "not found".
    EXPECT_EQ(RunTool({QStringLiteral("delete"), QStringLiteral("HKCU\\Software\\Ondrix")}).nExit, 0);
    run = RunTool({QStringLiteral("query"), strKey});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_TRUE(run.strErr.contains(QStringLiteral("not found")));
    EXPECT_EQ(RunTool({QStringLiteral("delete"), QStringLiteral("HKCU\\Software\\Ondrix")}).nExit, 1);

    // Usage errors: exit 2 and a message, nothing written.
    const QStringList usageErrors[] = {
        {},
        {QStringLiteral("frobnicate")},
        {QStringLiteral("query")},
        {QStringLiteral("query"), QStringLiteral("HKEY_USERS\\X")},
        {QStringLiteral("add"), QStringLiteral("HKCU\\New"), QStringLiteral("/d"), QStringLiteral("x")},
        {QStringLiteral("add"), QStringLiteral("HKCU\\New"), QStringLiteral("/v"), QStringLiteral("n"), QStringLiteral("/t"),
         QStringLiteral("REG_DWORD"), QStringLiteral("/d"), QStringLiteral("4294967296")},
        {QStringLiteral("add"), QStringLiteral("HKCU\\New"), QStringLiteral("/v"), QStringLiteral("n"), QStringLiteral("/t"),
         QStringLiteral("REG_BINARY"), QStringLiteral("/d"), QStringLiteral("abc")},
        {QStringLiteral("add"), QStringLiteral("HKCU\\New"), QStringLiteral("/v"), QStringLiteral("n"), QStringLiteral("/t"),
         QStringLiteral("REG_QWORD")},
        {QStringLiteral("add"), QStringLiteral("HKCU\\New"), QStringLiteral("/v")},
        {QStringLiteral("delete"), QStringLiteral("HKCU")},
        {QStringLiteral("import")},
        {QStringLiteral("export")},
    };
    // Every usage error must exit with 2 and print a message that starts with the tool's name.
    for (const QStringList& args : usageErrors) {
        run = RunTool(args);
        EXPECT_EQ(run.nExit, 2) << qPrintable(args.join(QLatin1Char(' ')));
        EXPECT_TRUE(run.strErr.startsWith(QStringLiteral("vedavadod-reg: "))) << qPrintable(run.strErr);
    }
    CRegKey key;
    // Several usage cases name HKCU\New, and none of them may have created it.
    EXPECT_EQ(key.Open(EHiveRoot::CurrentUser, QStringLiteral("New")), ERROR_FILE_NOT_FOUND);
    // --help is not an error. It exits with 0 and writes to standard output.
    run = RunTool({QStringLiteral("--help")});
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(run.strOut.contains(QStringLiteral("import FILE")));
}

// Six writers are all started before any is awaited. i % 2 sends three of them to each of two
// keys, and every value must be there afterwards, so no writer's change is lost.
TEST(RegTool, ConcurrentProcessesAllGetTheirWritesIn)
{
    CTestEnvironment env;
    constexpr int kProcesses = 6;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < kProcesses; ++i) {
        auto process = std::make_unique<QProcess>();
        process->start(Tool(), {QStringLiteral("add"), QStringLiteral("HKCU\\Shared\\Sub%1").arg(i % 2), QStringLiteral("/v"),
                                QStringLiteral("v%1").arg(i), QStringLiteral("/d"), QString::number(i)});
        processes.push_back(std::move(process));
    }
    for (auto& process : processes) {
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().constData();
    }
    for (int i = 0; i < kProcesses; ++i)
        EXPECT_EQ(Raw(EHiveRoot::CurrentUser, QStringLiteral("Shared\\Sub%1").arg(i % 2), QStringLiteral("v%1").arg(i)),
                  QByteArray::number(i) + QByteArray(1, '\0'));
}

// Root creates the machine hive, then the tool runs as uid and gid 65534 with no supplementary
// groups. That user may read the hive but not write it, and the hive's bytes must stay the same. A
// hive path that does not exist must not be created either.
TEST(RegTool, MachineHiveWithoutWriteRightsIsReadOnly)
{
    const QString strSetpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::getuid() != 0 || strSetpriv.isEmpty())
        GTEST_SKIP() << "needs root and setpriv to act as another user";
    CTestEnvironment env;
    // A world-readable place the other user can reach.
    QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/vv-machine-XXXXXX"));
    // The mode is set to 0755 so that the other user can enter the directory and read the hive
    // inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
    const QString strHive = shared.filePath(QStringLiteral("machine.hive"));
    qputenv("VEDAVADOD_MACHINE_HIVE", QFile::encodeName(strHive));
    {
        CRegKey key;
        ASSERT_EQ(key.Create(EHiveRoot::LocalMachine, kApp + QStringLiteral("\\Settings")), ERROR_SUCCESS);
        ASSERT_EQ(key.SetStringValue(QStringLiteral("AMP Server"), QStringLiteral("amp#.example.org")), ERROR_SUCCESS);
    }
    // The file's bytes before the refused writes, to compare with its bytes afterwards.
    const QByteArray before = ReadFileBytes(strHive);
    const QStringList asNobody = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups"), Tool()};
    const QString strKey = QStringLiteral("HKLM\\Software\\Ondrix\\VedaVadod\\Settings");
    SRun run = RunTool({QStringLiteral("query"), strKey, QStringLiteral("/v"), QStringLiteral("AMP Server")}, strSetpriv, asNobody);
    EXPECT_EQ(run.nExit, 0) << qPrintable(run.strErr);
    EXPECT_TRUE(run.strOut.contains(QStringLiteral("amp#.example.org")));
    run = RunTool({QStringLiteral("add"), strKey, QStringLiteral("/v"), QStringLiteral("AMP Server"), QStringLiteral("/d"),
                   QStringLiteral("evil")},
                  strSetpriv, asNobody);
    EXPECT_EQ(run.nExit, 1);
    EXPECT_TRUE(run.strErr.contains(QStringLiteral("access denied"))) << qPrintable(run.strErr);
    const QString strImport = shared.filePath(QStringLiteral("m.reg"));
    {
        QFile file(strImport);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(strImport).constData(), 0644), 0);
    run = RunTool({QStringLiteral("import"), strImport}, strSetpriv, asNobody);
    EXPECT_EQ(run.nExit, 1);
    EXPECT_TRUE(run.strErr.contains(QStringLiteral("m.reg:2: HKEY_LOCAL_MACHINE: access denied"))) << qPrintable(run.strErr);
    EXPECT_EQ(ReadFileBytes(strHive), before);

    // A missing machine hive where the user may not create one: every open fails.
    qputenv("VEDAVADOD_MACHINE_HIVE", QFile::encodeName(shared.filePath(QStringLiteral("none/machine.hive"))));
    // add with only a key and no value still needs the hive. Because it cannot be opened, the
    // result is "not found", and the directory "none" must not appear.
    run = RunTool({QStringLiteral("add"), strKey}, strSetpriv, asNobody);
    EXPECT_EQ(run.nExit, 1);
    EXPECT_TRUE(run.strErr.contains(QStringLiteral("not found"))) << qPrintable(run.strErr);
    EXPECT_FALSE(QFileInfo::exists(shared.filePath(QStringLiteral("none"))));
}

// A device that takes nothing (the same error as a full disk) fails the
// export with the system's reason, to a file as to standard output, and
// stays the device it was.
TEST(RegTool, AnExportThatCannotBeWrittenFailsWithTheReason)
{
    CTestEnvironment env;
    // Imports the sample so that the export has content to write.
    ASSERT_EQ(RunTool({QStringLiteral("import"), WriteFile(env, QStringLiteral("a.reg"), kSample)}).nExit, 0);
    // Root gets a private node of the same device: a tool that replaced the
    // file it writes (as a save-aside-and-rename does) would otherwise
    // replace the machine's /dev/full.
    QString strFull = env.Dir() + QStringLiteral("/full");
    const QByteArray node = QFile::encodeName(strFull);
    // The node is made only when running as root. The open checks that the node can actually be
    // used, which is not so on a mount that forbids devices. The descriptor is a probe only and is
    // closed at once.
    const int fd = ::geteuid() == 0 && ::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 7)) == 0
        ? ::open(node.constData(), O_WRONLY | O_CLOEXEC)
        : -1;
    if (fd >= 0)
        ::close(fd);
    else
        strFull = QStringLiteral("/dev/full"); // not root, or a folder on a nodev mount
    const SRun run = RunTool({QStringLiteral("export"), strFull});
    EXPECT_EQ(run.nExit, 1);
    // The message is the path, a colon and the system's text for the error.
    EXPECT_TRUE(run.strErr.contains(strFull + QStringLiteral(": No space left on device"))) << qPrintable(run.strErr);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(strFull).constData(), &st), 0);
    // After the failed export the path is still a character device, not a regular file put in its
    // place.
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // Standard output itself goes to /dev/full, and the error must name "standard output" instead
    // of a path.
    QProcess process;
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(Tool(), {QStringLiteral("export"), QStringLiteral("-")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("standard output: No space left on device"));
}

// An export over an existing file replaces it whole; through a symbolic link
// it replaces the file the link names and leaves the link.
TEST(RegTool, AnExportReplacesTheFileALinkNames)
{
    CTestEnvironment env;
    ASSERT_EQ(RunTool({QStringLiteral("import"), WriteFile(env, QStringLiteral("a.reg"), kSample)}).nExit, 0);
    // The target starts larger than the export, so any old bytes left past the new end would show
    // up as x's in the check at 750.
    const QString strTarget = WriteFile(env, QStringLiteral("target.reg"), QByteArray(300000, 'x'));
    const QString strLink = env.Dir() + QStringLiteral("/link.reg");
    ASSERT_TRUE(QFile::link(strTarget, strLink));
    const SRun run = RunTool({QStringLiteral("export"), strLink});
    ASSERT_EQ(run.nExit, 0) << qPrintable(run.strErr);
    // The link itself must survive, and the new content must land in its target.
    EXPECT_TRUE(QFileInfo(strLink).isSymLink());
    const QByteArray exported = ReadFileBytes(strTarget);
    EXPECT_TRUE(exported.startsWith("Windows Registry Editor Version 5.00\n"));
    EXPECT_FALSE(exported.contains('x' + QByteArray(100, 'x')));
    // No leftover files named like *.reg.* may remain beside the target.
    EXPECT_EQ(QDir(env.Dir()).entryList({QStringLiteral("*.reg.*")}), QStringList());
}

// On a full file system the export fails with the system's reason and the
// file it would have replaced stays whole; nothing is left beside it. The
// small file system is a tmpfs in a mount namespace of this thread (root
// only), which the tool started from here shares.
TEST(RegTool, AnExportToAFullDiskLeavesTheOldFileWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file system of its own needs root";
    CTestEnvironment env;
    ASSERT_EQ(RunTool({QStringLiteral("import"), WriteFile(env, QStringLiteral("a.reg"), kSample)}).nExit, 0);
    const QString strDir = env.Dir() + QStringLiteral("/small");
    ASSERT_TRUE(QDir().mkdir(strDir));
    const QByteArray native = QFile::encodeName(strDir);
    // unshare gives this thread a mount namespace of its own. Making / private and recursive keeps
    // the 64 KiB tmpfs from showing in the host's namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("vv-small", native.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs in a mount namespace: " << strerror(errno);
    // Detaches the tmpfs when the scope ends, also when an ASSERT returns early.
    struct SUnmount {
        QByteArray path;
        ~SUnmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount {native};
    const QString strOut = strDir + QStringLiteral("/out.reg");
    {
        // The old file is written and flushed before the filler, so its 3 bytes already have their
        // place on disk.
        QFile old(strOut);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        ASSERT_EQ(old.write("old"), 3);
        ASSERT_TRUE(old.flush());
        QFile filler(strDir + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // Writes 4096-byte blocks until a write or flush falls short, which leaves the tmpfs full.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    // Larger than what a full disk can take even in its last blocks.
    CRegKey big;
    ASSERT_EQ(big.Create(EHiveRoot::CurrentUser, QStringLiteral("Big")), ERROR_SUCCESS);
    // 100,000 bytes take about 300,000 characters as hex with commas, several times the 64 KiB
    // tmpfs.
    const QByteArray data(100000, 'b');
    ASSERT_EQ(big.SetValue(QStringLiteral("Data"), REG_BINARY, data.constData(), DWORD(data.size())), ERROR_SUCCESS);
    const SRun run = RunTool({QStringLiteral("export"), strOut});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_TRUE(run.strErr.contains(strOut + QStringLiteral(": No space left on device"))) << qPrintable(run.strErr);
    // The old 3 bytes must still be there.
    EXPECT_EQ(ReadFileBytes(strOut), QByteArray("old"));
    // Only the filler and the old file remain, so the tool left no partial or temporary file
    // behind.
    EXPECT_EQ(QDir(strDir).entryList(QDir::Files), QStringList({QStringLiteral("filler"), QStringLiteral("out.reg")}));
}
