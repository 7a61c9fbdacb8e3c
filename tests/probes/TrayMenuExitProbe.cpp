// A program for the process tests: it adds a tray icon whose context menu
// comes from a provider, shows that menu, ends its event loop while the menu
// is open (as a terminate signal does) and then ends as the agent does,
// tearing the icon down after the loop. It must exit with 0.
#include "TrayBackend.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPixmap>
#include <QTimer>

int main(int argc, char** argv)
{
    int nResult = 1;
    {
        QApplication app(argc, argv);
        QObject owner;
        QPixmap picture(16, 16);
        picture.fill(Qt::red);
        SNotifyIconData data;
        data.m_pOwner = &owner;
        data.m_nId = 1;
        data.m_nFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.m_hIcon.m_icon = QIcon(picture);
        data.m_strTip = QStringLiteral("probe");
        data.m_fnNotify = [](UINT, UINT) {};
        data.m_fnContextMenu = [](QMenu* pMenu, bool) { pMenu->addAction(QStringLiteral("E&xit")); };
        if (!Shell_NotifyIcon(NIM_ADD, data))
            return 3;
        QTimer::singleShot(0, [] {
            // The menu the tray host would show on a right click.
            for (QWidget* pWidget : QApplication::topLevelWidgets()) {
                if (auto* pMenu = qobject_cast<QMenu*>(pWidget))
                    pMenu->popup(QPoint(10, 10));
            }
            QTimer::singleShot(50, [] {
                bool bShown = false;
                for (QWidget* pWidget : QApplication::topLevelWidgets())
                    bShown = bShown || (qobject_cast<QMenu*>(pWidget) && pWidget->isVisible());
                QCoreApplication::exit(bShown ? 0 : 4);
            });
        });
        nResult = app.exec();
        // The agent's window goes after its loop: the icon with it.
        Shell_NotifyIcon(NIM_DELETE, data);
    }
    return nResult;
}
