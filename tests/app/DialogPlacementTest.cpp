// Windows whose owner is the hidden main window (at 0, 0) open in the middle
// of the screen, not in its corner.
#include "ChangePasswordDlg.h"
#include "FakeAgentMainWnd.h"
#include "ForgotPasswordDlg.h"
#include "GeneralPage.h"
#include "LoginDlg.h"
#include "SettingsSheet.h"
#include "TestSupport.h"
#include "Wizard.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

TEST(DialogPlacement, WindowsOfAHiddenOwnerOpenInTheMiddleOfTheScreen)
{
    CTestEnvironment env;
    CMessageBoxRecorder boxes;
    CFakeAgentMainWnd mainWnd;
    QWidget owner;
    owner.setAttribute(Qt::WA_DontShowOnScreen);
    // The owner stays off screen at the top-left corner, just as the hidden main window does, so a
    // dialog that simply followed its owner's position would open in the corner.
    owner.move(0, 0);
    // The change-password dialog is owned by a page that is never shown, rather than by the owner
    // widget.
    CGeneralPage hiddenPage(&mainWnd, {});
    const struct {
        const char* pszName;
        std::function<void()> fnRun;
    } rows[] = {
        {"login 141", [&] { CLoginDlg(&owner).DoModal(); }},
        {"settings sheet 144", [&] { CSettingsSheet(&owner, &mainWnd).DoModal(); }},
        {"change password 143", [&] { CChangePasswordDlg(&hiddenPage, &mainWnd).DoModal(); }},
        {"forgot password 145", [&] { CForgotPasswordDlg(&owner, &mainWnd).DoModal(); }},
        {"registration wizard 112-120", [&] {
             CWizard wizard(&owner, &mainWnd);
             wizard.AddPages();
             wizard.DoModal();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszName);
        QRect window;
        QRect screen;
        // A zero-delay timer fires only once an event loop runs, which here is inside the modal
        // DoModal below; this lets it measure the dialog while it is up and then reject it so that
        // DoModal returns.
        QTimer::singleShot(0, [&] {
            QWidget* pShown = nullptr;
            WaitUntil([&] {
                pShown = QApplication::activeModalWidget();
                return pShown && pShown->isVisible();
            });
            // If no visible modal widget appears, window stays null and the assertion after fnRun
            // fails this row.
            if (!pShown)
                return;
            window = pShown->geometry();
            screen = pShown->screen()->availableGeometry();
            if (auto* pDialog = qobject_cast<QDialog*>(pShown))
                pDialog->reject();
        });
        row.fnRun();
        ASSERT_FALSE(window.isNull());
        const QPoint centre = window.center();
        // The centre must lie in the middle third of the available area on each axis; for example,
        // with left at 0 and width 1920, x must be between 640 and 1280.
        EXPECT_GE(centre.x(), screen.left() + screen.width() / 3) << centre.x() << " in " << screen.width();
        EXPECT_LE(centre.x(), screen.left() + 2 * screen.width() / 3) << centre.x() << " in " << screen.width();
        EXPECT_GE(centre.y(), screen.top() + screen.height() / 3) << centre.y() << " in " << screen.height();
        EXPECT_LE(centre.y(), screen.top() + 2 * screen.height() / 3) << centre.y() << " in " << screen.height();
    }
}
