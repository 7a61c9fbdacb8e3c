#include "FileStamp.h"

#include <QFile>
#include <sys/stat.h>
#include <time.h>

namespace {
// Far more than any file system's timestamp granularity.
constexpr qint64 c_nSettleNs = 1'000'000'000;

qint64 Ns(const timespec& t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
} // namespace

CFileStamp CFileStamp::Of(const QString& strPath)
{
    CFileStamp stamp;
    stamp.m_strPath = strPath;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct stat st {};
    if (::stat(QFile::encodeName(strPath).constData(), &st) != 0) {
        // Creating the file changes the stamp, whenever it happens.
        stamp.m_bSettled = true;
        return stamp;
    }
    stamp.m_bExists = true;
    stamp.m_nDevice = quint64(st.st_dev);
    stamp.m_nInode = quint64(st.st_ino);
    stamp.m_nSize = qint64(st.st_size);
    stamp.m_nModifiedNs = Ns(st.st_mtim);
    stamp.m_nChangedNs = Ns(st.st_ctim);
    // A clock set back makes a change look recent, which only costs a read.
    stamp.m_bSettled = Ns(now) - qMax(stamp.m_nModifiedNs, stamp.m_nChangedNs) > c_nSettleNs;
    return stamp;
}

bool CFileStamp::operator==(const CFileStamp& other) const
{
    return m_strPath == other.m_strPath && m_bExists == other.m_bExists && m_nDevice == other.m_nDevice
        && m_nInode == other.m_nInode && m_nSize == other.m_nSize && m_nModifiedNs == other.m_nModifiedNs
        && m_nChangedNs == other.m_nChangedNs;
}
