/*
 * Backs the choice lists with a temporary INI copy of a LAYER resource. Load writes the resource
 * to a fresh file and records its name only on success. The two readers then query that file with
 * the profile functions into fixed buffers, treating a full buffer as an overflow.
 */
#include "LayerList.h"

#include "AnsiCodec.h"
#include "IniProfile.h"
#include "Resources.h"
#include "TempFiles.h"
#include "TempNames.h"

namespace {

// Buffer sizes of the profile reads; the resources are made to fit them.
constexpr DWORD kSectionNamesSize = 1024;
constexpr DWORD kTitleSize = 255;

} // namespace

void CLayerList::Release()
{
    m_strIniFile.clear();
}

BOOL CLayerList::Load(const QString& strModule, const QString& strName)
{
    QByteArray data;
    if (!FindLayerResource(strModule, strName, &data))
        return FALSE;
    const QString strFile = MakeTempFileName(QStringLiteral("ini"));
    if (WritePrivateFile(strFile, data) != 0)
        return FALSE;
    m_strIniFile = strFile;
    return TRUE;
}

BOOL CLayerList::Load(const QString& strModule, UINT nId)
{
    // Only the low 16 bits count: an id of 0x10005 loads the resource named "5".
    return Load(strModule, QString::number(nId & 0xFFFFu));
}

BOOL CLayerList::ReadSectionNames(QList<QByteArray>* pNames) const
{
    char szNames[kSectionNamesSize];
    const DWORD nLength = GetPrivateProfileSectionNames(szNames, kSectionNamesSize, m_strIniFile);
    // The profile call returns the buffer size minus 2 when the names did not fit, so a result of
    // 1022 is taken as a cut-off list.
    if (nLength == 0 || nLength == kSectionNamesSize - 2)
        return FALSE;
    // The names are packed one after another, each ended by a zero, with an empty name ending the
    // list.
    for (const char* psz = szNames; *psz; psz += qstrlen(psz) + 1)
        pNames->append(QByteArray(psz));
    return TRUE;
}

BOOL CLayerList::ReadTitle(const QByteArray& strSection, QString* pstrTitle) const
{
    char szTitle[kTitleSize];
    const DWORD nLength = GetPrivateProfileString(strSection.constData(), "Title", "", szTitle, kTitleSize, m_strIniFile);
    // A result of 254, the size minus 1, means the title was cut off; 0 means it is missing or
    // empty.
    if (nLength == 0 || nLength == kTitleSize - 1)
        return FALSE;
    *pstrTitle = FromAnsi(QByteArray(szTitle, qsizetype(nLength)));
    return TRUE;
}
