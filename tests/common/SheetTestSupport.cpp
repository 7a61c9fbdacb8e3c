/*
 * Test helpers for property sheets: one renders the button row as text, the other runs a sheet
 * modally with scripted input and a time limit.
 */
#include "SheetTestSupport.h"

#include "PropertySheet.h"
#include "TestSupport.h"

#include <QTimer>

#include <utility>

std::string SheetButtons(const CPropertySheet& sheet)
{
    // The output follows the order of this table, and buttons that are missing or hidden are
    // skipped.
    static const std::pair<int, const char*> s_buttons[] = {
        {ID_WIZBACK, "Back"}, {ID_WIZNEXT, "Next"}, {ID_WIZFINISH, "Finish"},
        {IDOK, "OK"},         {IDCANCEL, "Cancel"}, {ID_APPLY_NOW, "Apply"},
    };
    std::string str;
    for (const auto& [nId, pszName] : s_buttons) {
        QWidget* pButton = sheet.GetDlgItem(nId);
        if (!pButton || !pButton->isVisible())
            continue;
        if (!str.empty())
            str += ' ';
        str += pszName;
        if (!pButton->isEnabled())
            str += "(off)";
    }
    return str;
}

int RunSheetModal(CPropertySheet& sheet, const std::function<void()>& fnUser, bool* pbUserRan, int nLimitMs)
{
    *pbUserRan = false;
    // A zero-delay timer fires once DoModal's event loop runs, then waits up to 3000 ms for the
    // sheet to show. The captured references are used while DoModal is still running.
    QTimer::singleShot(0, &sheet, [&] {
        if (WaitUntil([&] { return sheet.isVisible(); }, 3000)) {
            *pbUserRan = true;
            fnUser();
        }
    });
    // A result of -2 tells the caller that the time limit ended the sheet.
    QTimer::singleShot(nLimitMs, &sheet, [&] { sheet.done(-2); });
    return sheet.DoModal();
}
