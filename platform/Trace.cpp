#include "Trace.h"

#include <chrono>
#include <cstdio>
#include <ctime>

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
    // localtime_r, unlike a QDateTime in local time, does not look at the
    // zone file again for every line: traced pushes stay cheap.
    const std::time_t nSeconds = static_cast<std::time_t>(nMicros / 1'000'000);
    std::tm local {};
    localtime_r(&nSeconds, &local);
    char szTime[32];
    std::snprintf(szTime, sizeof szTime, "%02d:%02d:%02d.%06lld", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long long>(nMicros % 1'000'000));
    const QByteArray line = "vedavadod: " + QByteArray(szTime) + ' ' + strLine.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}
