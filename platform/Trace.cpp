#include "Trace.h"

#include <QDateTime>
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
    const QByteArray line = QStringLiteral("vedavadod: %1 %2\n")
                                .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")), strLine)
                                .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}
