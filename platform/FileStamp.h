#pragma once
// What a file's metadata says about its content, for caches of what was read
// from it: a stat instead of a read. Equal stamps mean the content is the
// one read, provided the first stamp was settled: a file changed within the
// last second may change again with the same size inside the same tick of
// the file system's clock, which no stamp can tell apart.
#include <QString>
#include <QtGlobal>

class CFileStamp {
public:
    // The stamp of strPath now; a missing file has a stamp too.
    static CFileStamp Of(const QString& strPath);

    bool operator==(const CFileStamp& other) const;
    bool operator!=(const CFileStamp& other) const { return !(*this == other); }
    // Last changed long enough ago that an equal stamp later proves no change.
    bool IsSettled() const { return m_bSettled; }
    bool Exists() const { return m_bExists; }

private:
    QString m_strPath;
    bool m_bExists = false;
    bool m_bSettled = false;
    quint64 m_nDevice = 0;
    quint64 m_nInode = 0;
    qint64 m_nSize = 0;
    qint64 m_nModifiedNs = 0;
    qint64 m_nChangedNs = 0;
};
