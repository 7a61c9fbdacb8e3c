#include "TempNames.h"

#include "TempFiles.h"

#include <QRandomGenerator>
#include <ctime>
#include <unistd.h>

namespace {

// Milliseconds of a monotonic clock, as the platform's tick count.
quint32 TickCount()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint32(quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u);
}

} // namespace

QString AgentTempDirName(const QString& strBase, qint64 nPid)
{
    return strBase + QStringLiteral("~wblq%1").arg(quint32(nPid) & 0xFFFFu, 4, 16, QLatin1Char('0'));
}

QString GetAgentTempDir()
{
    const QString strDir = AgentTempDirName(SystemTempPath(), qint64(::getpid()));
    // A refusal is not reported here: creating a file in the directory fails.
    EnsurePrivateDirectory(strDir);
    return strDir;
}

QString MakeTempFileName(const QString& strText)
{
    const QString strDir = GetAgentTempDir();
    QString strPath;
    if (EnsurePrivateDirectory(strDir) == 0 && CreateUniqueTempFile(strDir, strText, &strPath) == 0)
        return strPath;
    // A name that is likely free; the caller's own creation reports failure.
    static QRandomGenerator s_random(quint32(::getpid()) ^ TickCount());
    const quint32 nRandom = s_random.bounded(0x8000u);
    const quint32 nTick = TickCount() & 0xFFFFu;
    return strDir + QStringLiteral("/%1%2.%3")
                        .arg(nRandom, 4, 16, QLatin1Char('0'))
                        .arg(nTick, 4, 16, QLatin1Char('0'))
                        .arg(strText);
}
