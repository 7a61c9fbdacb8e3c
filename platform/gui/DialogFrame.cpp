/*
 * Sets a dialog's window flags to a titled frame with system menu and close button, and removes
 * the icons from a message box's buttons.
 */
#include "DialogFrame.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMessageBox>
#include <QWidget>

void UseDialogFrame(QWidget* pDialog)
{
    pDialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                            | Qt::WindowCloseButtonHint);
}

void UsePlainButtons(QMessageBox* pBox)
{
    for (QAbstractButton* pButton : pBox->buttons())
        pButton->setIcon(QIcon());
}
