#pragma once
class QWidget;

// Where a dialog opens: Qt centres it over an owner that is on the screen; a
// dialog whose owner is hidden (the agent's main window never shows) opens in
// the middle of the screen that holds the pointer, or of the primary screen.
void PlaceDialog(QWidget* pDialog);
