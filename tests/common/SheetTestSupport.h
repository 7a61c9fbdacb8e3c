#pragma once
// Property sheets under test: what the button row shows, and a modal run
// played by the test.
#include <functional>
#include <string>

class CPropertySheet;

// The visible buttons left to right, "(off)" after a disabled one, e.g.
// "Back Next(off) Cancel".
std::string SheetButtons(const CPropertySheet& sheet);

// Runs the sheet modally; fnUser plays the user once it is on screen (and
// *pbUserRan says whether it did). A sheet left open is ended with -2 after
// nLimitMs so that a failing test cannot hang. Returns DoModal's result.
int RunSheetModal(CPropertySheet& sheet, const std::function<void()>& fnUser, bool* pbUserRan, int nLimitMs = 20000);
