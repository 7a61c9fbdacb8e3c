/*
 * Opens the path without blocking, checks with fstat that it is a regular file no larger than
 * nMaxBytes, then reads it whole, giving a reason text on any failure.
 */
#include "RegularFile.h"

#include "SystemError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool ReadRegularFile(const QString& strPath, qint64 nMaxBytes, QByteArray& data, QString& strWhy)
{
    data.clear();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(strPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        strWhy = SystemErrorText(DWORD(errno));
        return false;
    }
    struct stat st {};
    bool bOk = false;
    if (::fstat(fd, &st) != 0) {
        strWhy = SystemErrorText(DWORD(errno));
    } else if (!S_ISREG(st.st_mode)) {
        strWhy = QStringLiteral("not a regular file");
    } else if (st.st_size > nMaxBytes) {
        strWhy = QStringLiteral("larger than %1 bytes").arg(nMaxBytes);
    } else {
        // The size is checked again while reading: the file may grow meanwhile.
        data.resize(qsizetype(nMaxBytes) + 1);
        qsizetype nHave = 0;
        bOk = true;
        for (;;) {
            const ssize_t n = ::read(fd, data.data() + nHave, size_t(data.size() - nHave));
            // A read interrupted by a signal is retried.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                strWhy = SystemErrorText(DWORD(errno));
                bOk = false;
                break;
            }
            if (n == 0)
                break;
            nHave += n;
            if (nHave > nMaxBytes) {
                strWhy = QStringLiteral("larger than %1 bytes").arg(nMaxBytes);
                bOk = false;
                break;
            }
        }
        // On any failure data is left empty.
        data.resize(bOk ? nHave : 0);
    }
    ::close(fd);
    return bOk;
}
