/*
 * Parses the INI file anew on each call into a list of named sections with their key and value
 * lines. The two profile functions search that list and copy their result into the caller's buffer
 * through CopyCut, cut to its size. Nothing is kept between calls, so each call sees the file as
 * it is then.
 */
#include "IniProfile.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstring>

namespace {

struct SIniEntry {
    QByteArray m_strKey;
    QByteArray m_strValue;
};

struct SIniSection {
    QByteArray m_strName;
    QList<SIniEntry> m_entries;
};

// The named sections of the file; lines before the first section belong to
// none and are not seen.
QList<SIniSection> ReadSections(const QString& strFile)
{
    QList<SIniSection> sections;
    QFile file(strFile);
    if (!file.open(QIODevice::ReadOnly))
        return sections;
    const QByteArray text = file.readAll();
    // Splitting on '\n' alone still handles CRLF files, since trimmed() drops the '\r' left at the
    // end of each line.
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype nClose = line.lastIndexOf(']');
            // Text after the last ']' is dropped, and a '[' with no ']' takes the rest of the line
            // as the name; "[]" gives an empty name, which the section list skips.
            const QByteArray name = nClose > 0 ? line.mid(1, nClose - 1) : line.mid(1);
            sections.append({name.trimmed(), {}});
            continue;
        }
        if (sections.isEmpty())
            continue;
        const qsizetype nEqual = line.indexOf('=');
        // A line with no '=' becomes a key with an empty value.
        if (nEqual < 0)
            sections.last().m_entries.append({line, QByteArray()});
        else
            sections.last().m_entries.append({line.left(nEqual).trimmed(), line.mid(nEqual + 1).trimmed()});
    }
    return sections;
}

bool SameName(const QByteArray& a, const char* psz)
{
    return a.compare(QByteArray(psz), Qt::CaseInsensitive) == 0;
}

DWORD CopyCut(const QByteArray& value, char* pszBuffer, DWORD nSize)
{
    // Callers must pass nSize of at least 1; with value "hello" and nSize 4, "hel" and a NUL are
    // written and 3 is returned.
    const DWORD nCopy = qMin(DWORD(value.size()), nSize - 1);
    std::memcpy(pszBuffer, value.constData(), nCopy);
    pszBuffer[nCopy] = '\0';
    return nCopy;
}

} // namespace

DWORD GetPrivateProfileSectionNames(char* pszBuffer, DWORD nSize, const QString& strFile)
{
    if (!pszBuffer || nSize == 0)
        return 0;
    if (nSize == 1) {
        pszBuffer[0] = '\0';
        return 0;
    }
    DWORD nFree = nSize - 1; // one byte stays for the list's final NUL
    char* p = pszBuffer;
    for (const SIniSection& section : ReadSections(strFile)) {
        if (section.m_strName.isEmpty())
            continue;
        const DWORD nNeed = DWORD(section.m_strName.size()) + 1;
        // Worked: nSize 10 with sections "abc" and "defgh": "abc\0" leaves nFree 5, "defgh" needs
        // 6, so "defg\0" and a last NUL fill bytes 4 to 9, and 8 is returned.
        if (nNeed > nFree) {
            if (nFree > 0) {
                std::memcpy(p, section.m_strName.constData(), nFree - 1);
                p += nFree - 1;
                *p++ = '\0';
            }
            *p = '\0';
            return nSize - 2;
        }
        std::memcpy(p, section.m_strName.constData(), nNeed - 1);
        p[nNeed - 1] = '\0';
        p += nNeed;
        nFree -= nNeed;
    }
    *p = '\0';
    return DWORD(p - pszBuffer);
}

DWORD GetPrivateProfileString(const char* pszSection, const char* pszKey, const char* pszDefault,
                              char* pszBuffer, DWORD nSize, const QString& strFile)
{
    if (!pszBuffer || nSize == 0)
        return 0;
    if (pszSection && pszKey) {
        for (const SIniSection& section : ReadSections(strFile)) {
            if (!SameName(section.m_strName, pszSection))
                continue;
            for (const SIniEntry& entry : section.m_entries) {
                if (!SameName(entry.m_strKey, pszKey))
                    continue;
                QByteArray value = entry.m_strValue;
                // A value such as "ab" in double quotes, or 'ab' in single ones, loses the pair; a
                // lone quote or mismatched quotes stay as they are.
                if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                    value = value.mid(1, value.size() - 2);
                return CopyCut(value, pszBuffer, nSize);
            }
            // A key missing from the first section of that name gives the default even when a
            // later section of the same name has it.
            break; // only the first section of a name counts
        }
    }
    QByteArray strDefault(pszDefault ? pszDefault : "");
    while (!strDefault.isEmpty() && strDefault.back() == ' ')
        strDefault.chop(1);
    return CopyCut(strDefault, pszBuffer, nSize);
}
