// The settings sheet: the General page alone; "&Get PSN..." on it
// runs the registration wizard with the sheet hidden, and the sheet runs on
// once the wizard has closed.
#include "DialogTemplates.h"
#include "FakeAgentMainWnd.h"
#include "SettingsSheet.h"
#include "SheetTestSupport.h"
#include "StringTable.h"
#include "TestSupport.h"
#include "Wizard.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// RunSheetModal runs the lambda while the sheet is modal. Clicking Get PSN blocks inside the
// wizard's own modal loop, so the wizard checks are queued beforehand on a zero-delay timer that
// fires inside that nested loop.
TEST(SettingsSheet, GetPsnRunsTheWizardWithTheSheetHiddenAndTheSheetRunsOn)
{
    CTestEnvironment env;
    CMessageBoxRecorder boxes;
    CFakeAgentMainWnd mainWnd;
    CSettingsSheet sheet(nullptr, &mainWnd);
    // The sheet has exactly one page, General, built from template 144, and it is a plain sheet,
    // not a wizard.
    ASSERT_EQ(sheet.GetPageCount(), 1);
    EXPECT_EQ(sheet.GetPage(0), &sheet.m_general);
    EXPECT_EQ(sheet.m_general.GetTemplateId(), 144u);
    EXPECT_FALSE(sheet.IsWizard());
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Settings"));

    bool bUserRan = false;
    bool bWizardSeen = false;
    bool bSheetHiddenMeanwhile = false;
    bool bSheetBackAfter = false;
    const int nResult = RunSheetModal(
        sheet,
        [&] {
            // Queued before the click because mouseClick returns only once the wizard has closed.
            QTimer::singleShot(0, [&] {
                CWizard* pWizard = nullptr;
                // Polls because the wizard may not yet be the active modal widget when the timer
                // fires; if it never shows, bWizardSeen stays false.
                bWizardSeen = WaitUntil([&] {
                    pWizard = dynamic_cast<CWizard*>(QApplication::activeModalWidget());
                    return pWizard && pWizard->isVisible();
                });
                if (!bWizardSeen)
                    return;
                EXPECT_TRUE(pWizard->IsWizard());
                EXPECT_EQ(pWizard->windowTitle(), QStringLiteral("Personal Subscriber Number Wizard"));
                EXPECT_EQ(pWizard->GetPageCount(), 6);
                // The Welcome page's buttons arrive through the queue.
                EXPECT_TRUE(WaitUntil([&] { return SheetButtons(*pWizard) == "Back(off) Next Cancel"; }))
                    << SheetButtons(*pWizard);
                // Read while the wizard is still open: the sheet must be hidden meanwhile.
                bSheetHiddenMeanwhile = !sheet.isVisible();
                // Cancelling closes the wizard and lets the blocked mouseClick return.
                pWizard->PressButton(PSBTN_CANCEL);
            });
            QTest::mouseClick(sheet.GetPage(0)->GetDlgItem(IDC_GET_PSN), Qt::LeftButton);
            // After the wizard closes, the sheet must be visible again.
            bSheetBackAfter = sheet.isVisible();
            // OK ends the sheet's modal run, so RunSheetModal returns IDOK.
            sheet.PressButton(PSBTN_OK);
        },
        &bUserRan);

    EXPECT_TRUE(bUserRan);
    EXPECT_TRUE(bWizardSeen);
    EXPECT_TRUE(bSheetHiddenMeanwhile);
    EXPECT_TRUE(bSheetBackAfter);
    EXPECT_EQ(nResult, IDOK);
    // Cancelling the wizard must not raise any message box.
    EXPECT_TRUE(boxes.m_calls.empty());
}

} // namespace
