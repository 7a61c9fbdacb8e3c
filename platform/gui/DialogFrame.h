#pragma once
// The frame of the agent's dialogs, sheets and message boxes: a title and a
// close button, no minimise or maximise button. A dialog minimised under a
// desktop without a task bar could not be found again, and none of them
// can be resized to any use.
class QWidget;
class QMessageBox;

void UseDialogFrame(QWidget* pDialog);

// Desktops do not put icons on message-box buttons; some Qt styles do.
void UsePlainButtons(QMessageBox* pBox);
