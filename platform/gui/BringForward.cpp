/*
 * Restores a minimised window, then raises and activates it; null does nothing.
 */
#include "BringForward.h"

#include <QWidget>

bool BringWindowForward(QWidget* pWindow)
{
    if (!pWindow)
        return false;
    if (pWindow->isMinimized())
        pWindow->showNormal();
    pWindow->raise();
    pWindow->activateWindow();
    return true;
}
