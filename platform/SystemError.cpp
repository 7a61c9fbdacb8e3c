#include "SystemError.h"

#include "MessageBox.h"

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

void ReportSystemError(DWORD nCode, const QString* pstrPrefix)
{
    if (nCode == 0)
        return;
    const QString strSystem = SystemErrorText(nCode);
    if (strSystem.isEmpty())
        return;
    QString strText;
    if (pstrPrefix)
        strText = *pstrPrefix + QLatin1Char('\n');
    strText += strSystem;
    strText += QStringLiteral(" (0x%1)").arg(QString::number(nCode, 16).toUpper());
    ShowMessageBox(strText, MB_OK | MB_ICONSTOP);
}
