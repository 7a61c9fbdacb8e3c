#pragma once
// What a property sheet's button row shows, as one comparable string.
#include <string>

class CPropertySheet;

// The visible buttons left to right, "(off)" after a disabled one, e.g.
// "Back Next(off) Cancel".
std::string SheetButtons(const CPropertySheet& sheet);
