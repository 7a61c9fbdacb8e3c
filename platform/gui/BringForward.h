#pragma once
// Bringing one of the agent's own windows to the front.
class QWidget;

// Raises and activates pWindow, restoring it first when minimised; false
// (and nothing done) when pWindow is null.
bool BringWindowForward(QWidget* pWindow);
