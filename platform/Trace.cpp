#include "Trace.h"

#include <QDateTime>
#include <chrono>
#include <cstdio>

bool VvTraceEnabled()
{
    // Read each time: cheap, and tests switch it per process anyway.
    return qEnvironmentVariableIntValue("VEDAVADOD_TRACE") != 0;
}

void VvTrace(const QString& strLine)
{
    if (!VvTraceEnabled())
        return;
    // Microseconds: the latency bench reads them.
    const auto now = std::chrono::system_clock::now();
    const qint64 nMicros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(nMicros / 1000);
    const QByteArray line = QStringLiteral("vedavadod: %1%2 %3\n")
                                .arg(time.toString(QStringLiteral("HH:mm:ss.zzz")))
                                .arg(nMicros % 1000, 3, 10, QLatin1Char('0'))
                                .arg(strLine)
                                .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}
