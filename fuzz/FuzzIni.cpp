// The INI reader on any file: every answer fits the caller's buffer exactly
// as documented (heap buffers of the exact size, so a byte too many is an
// AddressSanitizer report), for the section names and for every key the
// file names, with buffer sizes the input chooses.
#include "FuzzCheck.h"
#include "IniProfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

QString FuzzFile()
{
    static const QString s_strFile = QDir::tempPath() + QStringLiteral("/vv-fuzz-ini-%1.ini").arg(::getpid());
    return s_strFile;
}

void CheckString(const char* pszSection, const char* pszKey, DWORD nSize)
{
    auto pBuffer = std::make_unique<char[]>(nSize);
    std::memset(pBuffer.get(), 'X', nSize);
    const DWORD nCopied = GetPrivateProfileString(pszSection, pszKey, "  dflt  ", pBuffer.get(), nSize, FuzzFile());
    FUZZ_CHECK(nCopied < nSize);
    FUZZ_CHECK(pBuffer[nCopied] == '\0');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    // The first byte picks the buffer sizes; the rest is the file.
    const DWORD nSmall = 1 + pData[0] % 16;
    const QByteArray file(reinterpret_cast<const char*>(pData) + 1, qsizetype(nSize - 1));
    {
        QFile out(FuzzFile());
        FUZZ_CHECK(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(out.write(file) == file.size());
    }

    for (DWORD nBuffer : {nSmall, DWORD(2), DWORD(4096)}) {
        auto pNames = std::make_unique<char[]>(nBuffer);
        const DWORD nWritten = GetPrivateProfileSectionNames(pNames.get(), nBuffer, FuzzFile());
        // Whole lists end in two NULs, cut ones too (then at nBuffer - 2).
        FUZZ_CHECK(nWritten < nBuffer);
        if (nBuffer >= 2) {
            FUZZ_CHECK(pNames[nWritten] == '\0');
            FUZZ_CHECK(nWritten == 0 || pNames[nWritten - 1] == '\0'
                       || (nWritten == nBuffer - 2 && pNames[nWritten + 1] == '\0'));
        }
    }

    // Every section the reader reports, asked for every name before a '='.
    auto pNames = std::make_unique<char[]>(65536);
    const DWORD nNames = GetPrivateProfileSectionNames(pNames.get(), 65536, FuzzFile());
    QList<QByteArray> sections;
    for (DWORD i = 0; i < nNames;) {
        const QByteArray name(pNames.get() + i);
        sections << name;
        i += DWORD(name.size()) + 1;
    }
    sections << QByteArray("nosuchsection");
    QList<QByteArray> keys;
    for (const QByteArray& line : file.split('\n')) {
        const qsizetype nEq = line.indexOf('=');
        if (nEq > 0 && keys.size() < 16)
            keys << line.left(nEq).trimmed();
    }
    keys << QByteArray("nosuchkey");
    for (const QByteArray& section : sections.mid(0, 16))
        for (const QByteArray& key : keys)
            for (DWORD nBuffer : {nSmall, DWORD(1), DWORD(256)})
                CheckString(section.constData(), key.constData(), nBuffer);
    return 0;
}
