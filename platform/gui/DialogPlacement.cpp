/*
 * Centres a dialog on the screen under the pointer, or on the primary screen when none is found.
 * Dialogs already moved, or owned by a window that is visible on the screen, are left where Qt
 * puts them.
 */
#include "DialogPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void PlaceDialog(QWidget* pDialog)
{
    if (pDialog->testAttribute(Qt::WA_Moved))
        return; // placed before (a sheet shown again after a wizard)
    const QWidget* pOwner = pDialog->parentWidget() ? pDialog->parentWidget()->window() : nullptr;
    if (pOwner && pOwner->isVisible() && !pOwner->testAttribute(Qt::WA_DontShowOnScreen))
        return;
    QScreen* pScreen = QGuiApplication::screenAt(QCursor::pos());
    if (!pScreen)
        pScreen = QGuiApplication::primaryScreen();
    if (!pScreen)
        return;
    // Polishing first lets the style settle the size read next.
    pDialog->ensurePolished();
    const QRect available = pScreen->availableGeometry();
    const QSize size = pDialog->size();
    pDialog->move(available.center() - QPoint(size.width() / 2, size.height() / 2));
}
