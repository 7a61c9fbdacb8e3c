// Dialogs, sheets and message boxes on a real X display: a title and a
// close button, nothing to minimise or maximise them with, and no pictures on
// the buttons (the generic desktop theme would put some there).
#include "Dialog.h"
#include "MessageBox.h"
#include "PropertySheet.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {
void ExpectDialogFrame(const QWidget& window)
{
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
}
} // namespace

TEST(DialogFrame, DialogsAndSheetsHaveNoMinimiseOrMaximise)
{
    CDialog dialog(nullptr);
    ExpectDialogFrame(dialog);
    CPropertySheet sheet(QStringLiteral("Settings"));
    ExpectDialogFrame(sheet);
}

TEST(DialogFrame, MessageBoxesHavePlainButtons)
{
    for (UINT nType : {UINT(MB_OK | MB_ICONEXCLAMATION), UINT(MB_OKCANCEL), UINT(MB_YESNO | MB_ICONQUESTION)}) {
        SCOPED_TRACE(nType);
        const std::unique_ptr<QMessageBox> pBox = CreateMessageBox(QStringLiteral("Text"), nType);
        ExpectDialogFrame(*pBox);
        EXPECT_TRUE(pBox->windowFlags() & Qt::WindowStaysOnTopHint);
        ASSERT_FALSE(pBox->buttons().isEmpty());
        for (const QAbstractButton* pButton : pBox->buttons())
            EXPECT_TRUE(pButton->icon().isNull()) << pButton->text().toStdString();
    }
}
