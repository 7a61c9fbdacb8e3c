/*
 * Sends each beep to the installed interceptor if there is one; otherwise it sounds the desktop
 * beep, and only when a QApplication rather than a bare core application is running.
 */
#include "MessageBeep.h"

#include <QApplication>

namespace {
BeepInterceptor& Interceptor()
{
    static BeepInterceptor s_fn;
    return s_fn;
}
} // namespace

void MessageBeep(UINT nType)
{
    if (Interceptor()) {
        Interceptor()(nType);
        return;
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

// Moves the old interceptor out before the new one goes in, so the caller gets it back and can
// restore it later.
BeepInterceptor SetBeepInterceptor(BeepInterceptor fn)
{
    BeepInterceptor old = std::move(Interceptor());
    Interceptor() = std::move(fn);
    return old;
}
