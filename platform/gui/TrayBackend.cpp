/*
 * Keeps the installed backend in a function-local static pointer and forwards both tray calls to
 * it, falling back to a CSystemTrayBackend built on first use.
 */
#include "TrayBackend.h"

#include "SystemTrayBackend.h"

namespace {
CTrayBackend*& CurrentBackend()
{
    static CTrayBackend* s_pBackend = nullptr;
    return s_pBackend;
}
} // namespace

QString CutTrayTip(const QString& strTip)
{
    if (strTip.size() <= TRAY_TIP_MAX)
        return strTip;
    int nLength = TRAY_TIP_MAX;
    // A high surrogate as the 63rd character is dropped too, so its pair is never split: such a
    // tip comes back 62 characters long.
    if (strTip.at(nLength - 1).isHighSurrogate())
        --nLength;
    return strTip.left(nLength);
}

CTrayBackend* SetTrayBackend(CTrayBackend* pBackend)
{
    CTrayBackend* pOld = CurrentBackend();
    CurrentBackend() = pBackend;
    return pOld;
}

CTrayBackend& GetTrayBackend()
{
    if (CurrentBackend())
        return *CurrentBackend();
    static CSystemTrayBackend s_system;
    return s_system;
}

BOOL Shell_NotifyIcon(DWORD nMessage, const SNotifyIconData& data)
{
    return GetTrayBackend().NotifyIcon(nMessage, data);
}

void TrayMenuChanged(const SNotifyIconData& data)
{
    GetTrayBackend().MenuChanged(data);
}
