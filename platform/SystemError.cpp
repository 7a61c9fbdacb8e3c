#include "SystemError.h"

#include <cerrno>
#include <cstring>

QString SystemErrorText(DWORD nCode)
{
    if (nCode == 0 || nCode > 4095)
        return {};
    char buf[256];
    // GNU strerror_r returns the text, possibly not in buf.
    const char* psz = strerror_r(static_cast<int>(nCode), buf, sizeof buf);
    const QString strText = QString::fromLocal8Bit(psz);
    if (strText.startsWith(QLatin1String("Unknown error")))
        return {};
    return strText;
}
