/*
 * Implements the vedavadod-reg commands. RunRegTool picks import, export, query, add or delete
 * from the first argument, ignoring case, and each command returns 0 when done, 1 on failure and 2
 * on bad usage. Query, add and delete share ParseKeyAndOptions and then work on a single key
 * through CRegKey. Import parses the whole file first, opens one CHiveTransaction for each hive it
 * touches and applies every operation through a shared current key, committing only after all of
 * them succeeded. Export builds text with CRegFileWriter and sends it to stdout or through
 * WriteWholeFile, which never leaves a partly written regular file.
 */
#include "RegCommands.h"

#include "HiveTransaction.h"
#include "RegFileParser.h"
#include "RegFileWriter.h"
#include "RegPath.h"
#include "SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QtEndian>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
// The largest .reg file import reads.
constexpr qint64 kMaxImportBytes = qint64(64) << 20;
// Returned by Usage for any argument error.
constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage: vedavadod-reg COMMAND ...\n"
    "\n"
    "  import FILE                      apply a .reg file (all or nothing per hive)\n"
    "  export FILE [KEY] [--utf16]      write KEY (default: both hives) as a .reg file;\n"
    "                                   FILE - is standard output; UTF-8 unless --utf16\n"
    "  query KEY [/v NAME | /ve]        show a key's values and subkeys, or one value\n"
    "  add KEY [/v NAME | /ve] [/t REG_SZ|REG_DWORD|REG_BINARY] [/d DATA] [/f]\n"
    "                                   create KEY and set a value (REG_DWORD: decimal or\n"
    "                                   0x hex; REG_BINARY: hex digits)\n"
    "  delete KEY [/v NAME | /ve] [/f]  delete a value, or without /v the whole key\n"
    "\n"
    "KEY starts with HKEY_CURRENT_USER (HKCU) or HKEY_LOCAL_MACHINE (HKLM).\n"
    "Options may also be written -v, -ve, -t, -d, -f.\n"
    "Hive files: VEDAVADOD_USER_HIVE (default $XDG_CONFIG_HOME/vedavadod/user.hive),\n"
    "VEDAVADOD_MACHINE_HIVE (default /etc/vedavadod/machine.hive).\n";

// Writes the text as UTF-8 without adding a newline.
void Out(const QString& str)
{
    std::fputs(str.toUtf8().constData(), stdout);
}

// Adds the tool's name as a prefix and ends the message with a newline.
void Err(const QString& str)
{
    std::fputs(("vedavadod-reg: " + str + QLatin1Char('\n')).toUtf8().constData(), stderr);
}

// Loops because write may accept fewer bytes than asked. EINTR is retried. A write of zero bytes
// is reported as EIO so the loop cannot spin forever. Returns 0 or an errno value.
DWORD WriteAll(int fd, const QByteArray& bytes)
{
    for (qsizetype nDone = 0; nDone < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + nDone, size_t(bytes.size() - nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? DWORD(errno) : DWORD(EIO);
        nDone += n;
    }
    return 0;
}

// Every byte or an error code (errno's), never a truncated file: a regular
// file is written aside, flushed to the disk and then put in place; a device
// or a FIFO (/dev/stdout, /dev/full) is written directly.
DWORD WriteWholeFile(const QString& strPath, const QByteArray& bytes)
{
    // Through a symbolic link: the file it names is replaced, not the link.
    const QFileInfo info(strPath);
    // A dangling link has no canonical path, so its own path is used and the link itself is what
    // gets replaced.
    const QString strTarget = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : strPath;
    const QByteArray native = QFile::encodeName(strTarget);
    struct stat st {};
    const bool bExists = ::stat(native.constData(), &st) == 0;
    // A directory is refused with EISDIR. Any other non-regular file is opened without O_CREAT or
    // O_TRUNC and written in place, because it cannot be renamed over.
    if (bExists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            return DWORD(EISDIR);
        // O_NOCTTY keeps a terminal opened here from becoming the controlling terminal.
        const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return DWORD(errno);
        DWORD nError = WriteAll(fd, bytes);
        if (::close(fd) != 0 && nError == 0)
            nError = DWORD(errno);
        return nError;
    }
    // The temporary file sits next to the target, so rename stays within one file system. mkostemp
    // replaces the XXXXXX with a unique suffix.
    QByteArray temp = native + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return DWORD(errno);
    // The mode a new file would have had, or the one the file has.
    const mode_t nUmask = ::umask(0);
    ::umask(nUmask);
    // For an existing file, masking with 07777 keeps its permission bits along with the setuid,
    // setgid and sticky bits.
    DWORD nError = ::fchmod(fd, bExists ? (st.st_mode & 07777) : (0666 & ~nUmask)) == 0 ? 0 : DWORD(errno);
    if (nError == 0)
        nError = WriteAll(fd, bytes);
    // fsync runs before the rename, so the new contents are on disk before the old file is
    // replaced.
    if (nError == 0 && ::fsync(fd) != 0)
        nError = DWORD(errno);
    if (::close(fd) != 0 && nError == 0)
        nError = DWORD(errno);
    if (nError == 0 && ::rename(temp.constData(), native.constData()) != 0)
        nError = DWORD(errno);
    // On any failure the temporary file is removed and the target keeps its old contents.
    if (nError != 0)
        ::unlink(temp.constData());
    return nError;
}

// Prints the reason and a hint, then returns exit code 2.
int Usage(const QString& strWhat)
{
    Err(strWhat);
    std::fputs("Try 'vedavadod-reg --help'.\n", stderr);
    return kExitUsage;
}

// Options after KEY: /v NAME, /ve, /t TYPE, /d DATA, /f.
struct SValueOptions {
    bool bValue = false;
    QString strName;
    bool bType = false;
    QString strType;
    bool bData = false;
    QString strData;
};

// Matches both the / and - forms, ignoring case; "-VE" matches "ve", for example.
bool IsOption(const QString& strArg, const char* pszName)
{
    return strArg.compare(QLatin1Char('/') + QLatin1String(pszName), Qt::CaseInsensitive) == 0
           || strArg.compare(QLatin1Char('-') + QLatin1String(pszName), Qt::CaseInsensitive) == 0;
}

// Reads from nFirst to the end. /ve selects the default value through an empty name. /t and /d are
// recognised only when bAllowData is set and are otherwise unexpected arguments. A repeated /t or
// /d replaces the earlier one, but a second /v or /ve is an error. Each error returns false
// through a comma expression after setting strError.
bool ParseOptions(const QStringList& args, qsizetype nFirst, bool bAllowData, SValueOptions& opt, QString& strError)
{
    for (qsizetype i = nFirst; i < args.size(); ++i) {
        const QString& strArg = args[i];
        const bool bHasNext = i + 1 < args.size();
        if (IsOption(strArg, "ve")) {
            if (opt.bValue)
                return strError = QStringLiteral("more than one of /v and /ve"), false;
            opt.bValue = true;
            opt.strName.clear();
        } else if (IsOption(strArg, "v")) {
            if (opt.bValue || !bHasNext)
                return strError = opt.bValue ? QStringLiteral("more than one of /v and /ve")
                                              : QStringLiteral("/v needs a value name"),
                       false;
            opt.bValue = true;
            opt.strName = args[++i];
        } else if (bAllowData && IsOption(strArg, "t")) {
            if (!bHasNext)
                return strError = QStringLiteral("/t needs a type"), false;
            opt.bType = true;
            // Upper-cased, so "reg_dword" is accepted as well.
            opt.strType = args[++i].toUpper();
        } else if (bAllowData && IsOption(strArg, "d")) {
            if (!bHasNext)
                return strError = QStringLiteral("/d needs data"), false;
            opt.bData = true;
            opt.strData = args[++i];
        } else if (IsOption(strArg, "f")) {
            // Accepted for habit's sake: the tool never asks for confirmation.
        } else {
            return strError = QStringLiteral("unexpected argument \"%1\"").arg(strArg), false;
        }
    }
    return true;
}

// Types without a name are shown in hexadecimal, so 11 prints as "0xb".
QString TypeName(DWORD nType)
{
    switch (nType) {
    case REG_NONE: return QStringLiteral("REG_NONE");
    case REG_SZ: return QStringLiteral("REG_SZ");
    case REG_EXPAND_SZ: return QStringLiteral("REG_EXPAND_SZ");
    case REG_BINARY: return QStringLiteral("REG_BINARY");
    case REG_DWORD: return QStringLiteral("REG_DWORD");
    case REG_MULTI_SZ: return QStringLiteral("REG_MULTI_SZ");
    default: return QStringLiteral("0x%1").arg(nType, 0, 16);
    }
}

// String types stop at the first NUL. A DWORD is shown as a number only when it has exactly 4
// bytes. Anything else is shown as upper-case hex, so the bytes 01 ab show as "01AB".
QString ShowValue(DWORD nType, const QByteArray& data)
{
    if ((nType == REG_SZ || nType == REG_EXPAND_SZ)) {
        const qsizetype nNul = data.indexOf('\0');
        return QString::fromUtf8(nNul >= 0 ? data.left(nNul) : data);
    }
    if (nType == REG_DWORD && data.size() == 4) {
        const DWORD nValue = qFromLittleEndian<quint32>(data.constData());
        return QStringLiteral("0x%1").arg(nValue, 0, 16);
    }
    return QString::fromLatin1(data.toHex().toUpper());
}

// An empty name is the key's default value, shown as (Default).
QString ValueLine(const QString& strName, DWORD nType, const QByteArray& data)
{
    return QStringLiteral("    %1    %2    %3\n")
        .arg(strName.isEmpty() ? QStringLiteral("(Default)") : strName, TypeName(nType), ShowValue(nType, data));
}

// On failure, nExit receives the usage exit code, and the caller returns it.
bool ParseKeyArg(const QStringList& args, qsizetype nIndex, SRegPath& path, int& nExit)
{
    if (nIndex >= args.size()) {
        nExit = Usage(QStringLiteral("missing KEY"));
        return false;
    }
    if (!ParseRegPath(args[nIndex], path)) {
        nExit = Usage(QStringLiteral("\"%1\" does not start with HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE").arg(args[nIndex]));
        return false;
    }
    return true;
}

// The common start of query, add and delete: KEY, then the value options.
bool ParseKeyAndOptions(const QStringList& args, bool bAllowData, SRegPath& path, SValueOptions& opt, int& nExit)
{
    // Index 0 is the command, index 1 is KEY, and the options start at 2.
    if (!ParseKeyArg(args, 1, path, nExit))
        return false;
    QString strError;
    if (!ParseOptions(args, 2, bAllowData, opt, strError)) {
        nExit = Usage(strError);
        return false;
    }
    return true;
}

int Query(const QStringList& args)
{
    SRegPath path;
    SValueOptions opt;
    int nExit = kExitOk;
    if (!ParseKeyAndOptions(args, false, path, opt, nExit))
        return nExit;
    CRegKey key;
    LONG nResult = key.Open(path.root, path.strPath, KEY_READ);
    if (nResult != ERROR_SUCCESS) {
        Err(QStringLiteral("%1: %2").arg(FullKeyName(path), HiveErrorText(nResult)));
        return kExitFailed;
    }
    QString strOut = FullKeyName(path) + QLatin1Char('\n');
    DWORD nType = 0;
    QByteArray data;
    if (opt.bValue) {
        // The first call passes no buffer and only learns the size. The second call fills a buffer
        // of that size.
        DWORD nSize = 0;
        nResult = key.QueryValue(opt.strName, &nType, nullptr, &nSize);
        if (nResult == ERROR_SUCCESS) {
            data.resize(qsizetype(nSize));
            nResult = key.QueryValue(opt.strName, &nType, data.data(), &nSize);
        }
        if (nResult != ERROR_SUCCESS) {
            Err(QStringLiteral("%1: value \"%2\": %3").arg(FullKeyName(path), opt.strName, HiveErrorText(nResult)));
            return kExitFailed;
        }
        Out(strOut + ValueLine(opt.strName, nType, data));
        return kExitOk;
    }
    QString strName;
    // Enumeration stops at the first result other than success, whether that is the end of the
    // list or an error.
    for (DWORD i = 0; key.EnumValue(i, &strName, &nType, &data) == ERROR_SUCCESS; ++i)
        strOut += ValueLine(strName, nType, data);
    for (DWORD i = 0; key.EnumKey(i, &strName, 0xFFFFFFFFu) == ERROR_SUCCESS; ++i)
        strOut += QLatin1Char('\n') + FullKeyName(path) + (path.strPath.isEmpty() ? QString() : QStringLiteral("\\"))
                  + strName;
    Out(strOut + QLatin1Char('\n'));
    return kExitOk;
}

// Without /t the type is REG_SZ, stored as UTF-8 plus a terminating NUL, so "abc" becomes 4 bytes.
bool MakeData(const SValueOptions& opt, DWORD& nType, QByteArray& data, QString& strError)
{
    const QString strType = opt.bType ? opt.strType : QStringLiteral("REG_SZ");
    if (strType == QLatin1String("REG_SZ")) {
        nType = REG_SZ;
        data = opt.strData.toUtf8();
        data.append('\0');
        return true;
    }
    if (strType == QLatin1String("REG_DWORD")) {
        nType = REG_DWORD;
        bool bOk = true;
        const QString& strText = opt.strData;
        // Empty data gives 0. "0x" with no digits fails because toULongLong refuses an empty
        // string. Signs are refused explicitly. For example, "0x10" is stored as 10 00 00 00, and
        // "4294967296" exceeds 0xFFFFFFFF and is refused.
        quint64 nValue = 0;
        if (strText.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            nValue = strText.mid(2).toULongLong(&bOk, 16);
        else if (!strText.isEmpty())
            nValue = strText.toULongLong(&bOk, 10);
        if (!bOk || nValue > 0xFFFFFFFFull || strText.startsWith(QLatin1Char('+')) || strText.startsWith(QLatin1Char('-')))
            return strError = QStringLiteral("\"%1\" is not a 32-bit number").arg(strText), false;
        data = QByteArray(4, '\0');
        qToLittleEndian<quint32>(quint32(nValue), data.data());
        return true;
    }
    if (strType == QLatin1String("REG_BINARY")) {
        nType = REG_BINARY;
        // Every character must be a hex digit and their count must be even, so "0a1B" becomes the
        // bytes 0A 1B and empty data becomes zero bytes.
        const QByteArray hex = opt.strData.toLatin1();
        for (char ch : hex)
            if (!std::isxdigit(uchar(ch)))
                return strError = QStringLiteral("REG_BINARY data must be hexadecimal digits"), false;
        if (hex.size() % 2 != 0)
            return strError = QStringLiteral("REG_BINARY data needs an even number of digits"), false;
        data = QByteArray::fromHex(hex);
        return true;
    }
    return strError = QStringLiteral("unknown type \"%1\" (REG_SZ, REG_DWORD or REG_BINARY)").arg(opt.strType), false;
}

int Add(const QStringList& args)
{
    SRegPath path;
    SValueOptions opt;
    int nExit = kExitOk;
    if (!ParseKeyAndOptions(args, true, path, opt, nExit))
        return nExit;
    // A type or data needs a value to apply to.
    if ((opt.bType || opt.bData) && !opt.bValue)
        return Usage(QStringLiteral("/t and /d need /v NAME or /ve"));
    // The depth is checked before the hive is touched.
    if (KeyDepth(path) > kMaxKeyDepth) {
        Err(TooDeepText(path));
        return kExitFailed;
    }
    DWORD nType = REG_NONE;
    QByteArray data;
    QString strError;
    // Without /v no data is made, and only the key is created.
    if (opt.bValue && !MakeData(opt, nType, data, strError))
        return Usage(strError);
    CRegKey key;
    LONG nResult = key.Create(path.root, path.strPath, KEY_ALL_ACCESS);
    if (nResult == ERROR_SUCCESS && opt.bValue)
        nResult = key.SetValue(opt.strName, nType, data.constData(), DWORD(data.size()));
    if (nResult != ERROR_SUCCESS) {
        Err(QStringLiteral("%1: %2").arg(FullKeyName(path), HiveErrorText(nResult)));
        return kExitFailed;
    }
    return kExitOk;
}

// Deletes a key tree by its parent; the hive roots themselves stay.
LONG DeleteKeyTree(const SRegPath& path)
{
    const qsizetype nSlash = path.strPath.lastIndexOf(QLatin1Char('\\'));
    CRegKey parent;
    const LONG nResult = parent.Open(path.root, nSlash < 0 ? QString() : path.strPath.left(nSlash), KEY_ALL_ACCESS);
    if (nResult != ERROR_SUCCESS)
        return nResult;
    return parent.DeleteSubKeyTree(path.strPath.mid(nSlash + 1));
}

int Delete(const QStringList& args)
{
    SRegPath path;
    SValueOptions opt;
    int nExit = kExitOk;
    if (!ParseKeyAndOptions(args, false, path, opt, nExit))
        return nExit;
    LONG nResult = ERROR_SUCCESS;
    if (opt.bValue) {
        CRegKey key;
        nResult = key.Open(path.root, path.strPath, KEY_ALL_ACCESS);
        if (nResult == ERROR_SUCCESS)
            nResult = key.DeleteValue(opt.strName);
    } else {
        // An empty path is the hive root itself.
        if (path.strPath.isEmpty())
            return Usage(QStringLiteral("a whole hive cannot be deleted"));
        nResult = DeleteKeyTree(path);
    }
    if (nResult != ERROR_SUCCESS) {
        Err(QStringLiteral("%1%2: %3")
                .arg(FullKeyName(path), opt.bValue ? QStringLiteral(": value \"%1\"").arg(opt.strName) : QString(),
                     HiveErrorText(nResult)));
        return kExitFailed;
    }
    return kExitOk;
}

// CreateKey leaves current on the new key, and the following SetValue and DeleteValue operations
// act on it. The parser refuses values before any key line and under a deleted key. A missing key
// or value counts as success, so applying the same file twice succeeds.
LONG Apply(const SRegOperation& op, CRegKey& current)
{
    switch (op.kind) {
    case SRegOperation::CreateKey:
        return current.Create(op.key.root, op.key.strPath, KEY_ALL_ACCESS);
    case SRegOperation::DeleteKey: {
        // current is closed before the tree goes, so it no longer holds a key from that tree.
        current.Close();
        const LONG nResult = DeleteKeyTree(op.key);
        return nResult == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : nResult; // already gone
    }
    case SRegOperation::SetValue:
        return current.SetValue(op.strName, op.nType, op.data.constData(), DWORD(op.data.size()));
    case SRegOperation::DeleteValue: {
        const LONG nResult = current.DeleteValue(op.strName);
        return nResult == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : nResult;
    }
    }
    // Reached only for a kind the switch does not list.
    return ERROR_INVALID_PARAMETER;
}

int Import(const QStringList& args)
{
    if (args.size() != 2)
        return Usage(args.size() < 2 ? QStringLiteral("import needs FILE") : QStringLiteral("import takes one FILE"));
    const QString& strFile = args[1];
    QFile file(strFile);
    if (!file.open(QIODevice::ReadOnly)) {
        Err(QStringLiteral("%1: %2").arg(strFile, file.errorString()));
        return kExitFailed;
    }
    // A .reg file of provisioning values is small; a device or a runaway file
    // (read until it ends, if ever) is refused before it fills the memory.
    const QByteArray text = file.read(kMaxImportBytes + 1);
    if (text.size() > kMaxImportBytes) {
        Err(QStringLiteral("%1: larger than %2 MiB, not a .reg file to import").arg(strFile).arg(kMaxImportBytes >> 20));
        return kExitFailed;
    }
    CRegFileParser parser;
    if (!parser.Parse(strFile, text)) {
        // The parser's message already starts with file:line, so it is printed without the tool's
        // prefix.
        std::fputs((parser.Error() + QLatin1Char('\n')).toUtf8().constData(), stderr);
        return kExitFailed;
    }
    // One transaction per hive the file touches; nothing is committed until
    // every operation succeeded.
    std::unique_ptr<CHiveTransaction> transactions[2];
    for (const SRegOperation& op : parser.Operations()) {
        // Each hive's transaction is opened once, before any operation is applied, so a hive that
        // cannot be opened stops the import with nothing changed.
        auto& txn = transactions[op.key.root == EHiveRoot::CurrentUser ? 0 : 1];
        if (txn)
            continue;
        txn = std::make_unique<CHiveTransaction>(op.key.root);
        if (txn->Status() != ERROR_SUCCESS) {
            Err(QStringLiteral("%1:%2: %3: %4").arg(strFile).arg(op.nLine).arg(RootName(op.key.root), HiveErrorText(txn->Status())));
            return kExitFailed;
        }
    }
    // This key is shared by every operation through Apply.
    CRegKey current;
    for (const SRegOperation& op : parser.Operations()) {
        const LONG nResult = Apply(op, current);
        if (nResult != ERROR_SUCCESS) {
            Err(QStringLiteral("%1:%2: %3: %4").arg(strFile).arg(op.nLine).arg(FullKeyName(op.key), HiveErrorText(nResult)));
            return kExitFailed;
        }
    }
    // The last key is closed before the hives are committed.
    current.Close();
    for (auto& txn : transactions) {
        if (txn && txn->Commit() != ERROR_SUCCESS) {
            Err(QStringLiteral("%1: the hive could not be written").arg(strFile));
            return kExitFailed;
        }
    }
    return kExitOk;
}

int Export(const QStringList& args)
{
    QStringList rest = args.mid(1);
    // --utf16 is accepted anywhere after the command and removed, leaving FILE and an optional
    // KEY.
    const bool bUtf16 = rest.removeAll(QStringLiteral("--utf16")) > 0;
    if (rest.isEmpty() || rest.size() > 2)
        return Usage(rest.isEmpty() ? QStringLiteral("export needs FILE") : QStringLiteral("export takes FILE and at most one KEY"));
    CRegFileWriter writer;
    if (rest.size() == 2) {
        SRegPath path;
        int nExit = kExitOk;
        if (!ParseKeyArg(rest, 1, path, nExit))
            return nExit;
        const LONG nResult = writer.AddTree(path);
        if (nResult != ERROR_SUCCESS) {
            // TooDeepKey is set when AddTree failed on a key nested too deeply, and its message
            // replaces the general error.
            Err(writer.TooDeepKey() ? TooDeepText(*writer.TooDeepKey())
                                    : QStringLiteral("%1: %2").arg(FullKeyName(path), HiveErrorText(nResult)));
            return kExitFailed;
        }
    } else {
        for (EHiveRoot root : {EHiveRoot::CurrentUser, EHiveRoot::LocalMachine}) {
            SRegPath path;
            path.root = root;
            const LONG nResult = writer.AddTree(path, true);
            // A machine without a machine hive simply has nothing to export.
            if (nResult != ERROR_SUCCESS && nResult != ERROR_FILE_NOT_FOUND) {
                Err(writer.TooDeepKey() ? TooDeepText(*writer.TooDeepKey())
                                        : QStringLiteral("%1: %2").arg(RootName(root), HiveErrorText(nResult)));
                return kExitFailed;
            }
        }
    }
    QByteArray bytes;
    if (bUtf16) {
        // Built in one pass: QString::replace moves the tail for every line
        // and took seconds for a value of a few megabytes.
        const QString& strLf = writer.Text();
        QString strText;
        // Each LF gains one CR, so the size is reserved up front.
        strText.reserve(strLf.size() + strLf.count(QLatin1Char('\n')));
        for (QChar ch : strLf) {
            if (ch == QLatin1Char('\n'))
                strText += QLatin1Char('\r');
            strText += ch;
        }
        QStringEncoder encoder(QStringEncoder::Utf16LE);
        // The file starts with the FF FE byte order mark, followed by UTF-16LE text with CRLF line
        // ends.
        bytes = QByteArray("\xFF\xFE") + QByteArray(encoder.encode(strText));
    } else {
        bytes = writer.Text().toUtf8();
    }
    // "-" writes to standard output. fflush is checked too, because a buffered write can fail only
    // when it is flushed.
    if (rest[0] == QLatin1String("-")) {
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) || std::fflush(stdout) != 0) {
            Err(QStringLiteral("standard output: %1").arg(SystemErrorText(DWORD(errno))));
            return kExitFailed;
        }
        return kExitOk;
    }
    // A nonzero errno value means the file was not replaced.
    if (const DWORD nError = WriteWholeFile(rest[0], bytes)) {
        Err(QStringLiteral("%1: %2").arg(rest[0], SystemErrorText(nError)));
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

int RunRegTool(const QStringList& args)
{
    if (args.isEmpty())
        return Usage(QStringLiteral("missing command"));
    // The command is matched case-insensitively, but an unknown one is reported as it was typed.
    const QString strCommand = args[0].toLower();
    if (strCommand == QLatin1String("--help") || strCommand == QLatin1String("-h") || strCommand == QLatin1String("help")) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (strCommand == QLatin1String("import"))
        return Import(args);
    if (strCommand == QLatin1String("export"))
        return Export(args);
    if (strCommand == QLatin1String("query"))
        return Query(args);
    if (strCommand == QLatin1String("add"))
        return Add(args);
    if (strCommand == QLatin1String("delete"))
        return Delete(args);
    return Usage(QStringLiteral("unknown command \"%1\"").arg(args[0]));
}
