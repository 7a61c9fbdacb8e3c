/*
 * Shows a system error code in an error box, with an optional prefix line above the system text
 * and the code in hex. For example, 1300 ends the text with (0x514).
 */
#include "ReportSystemError.h"

#include "MessageBox.h"
#include "SystemError.h"

void ReportSystemError(DWORD nCode, const QString* pstrPrefix)
{
    if (nCode == 0)
        return;
    const QString strSystem = SystemErrorText(nCode);
    // A code for which the system has no text shows nothing at all.
    if (strSystem.isEmpty())
        return;
    QString strText;
    if (pstrPrefix)
        strText = *pstrPrefix + QLatin1Char('\n');
    strText += strSystem;
    strText += QStringLiteral(" (0x%1)").arg(QString::number(nCode, 16).toUpper());
    ShowMessageBox(strText, MB_OK | MB_ICONSTOP);
}
