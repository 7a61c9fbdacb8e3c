#include "SystemTrayBackend.h"

#include "StatusNotifierHost.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QWidget>

// One icon: the QSystemTrayIcon, the delivery of its mouse events and, when a
// menu provider is set, the context menu the tray host shows.
class CSystemTrayEntry : public QObject {
public:
    CSystemTrayEntry(QObject* pParent, bool bStatusNotifier)
        : QObject(pParent), m_pTray(new QSystemTrayIcon(this)), m_bStatusNotifier(bStatusNotifier)
    {
        if (!m_bStatusNotifier)
            QCoreApplication::instance()->installEventFilter(this);
        QObject::connect(m_pTray, &QSystemTrayIcon::activated, this,
                         [this](QSystemTrayIcon::ActivationReason nReason) { OnActivated(nReason); });
        // The menu is a window of its own: it must go while the application
        // still stands (an entry outlives the loop when the agent ends with
        // its menu open), not among the application's children at its end.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { DropMenu(); });
    }

    ~CSystemTrayEntry() override { DropMenu(); }

    // An XEmbed icon is a window of the application, and Qt drops the clicks
    // on every window a modal dialog blocks: a click on the icon would do
    // nothing while a dialog is open, and a minimised dialog could never be
    // brought back. A window that belongs to the dialog is not blocked by
    // it, so the icon follows the dialog on top whenever one opens or closes.
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if ((pEvent->type() == QEvent::Show || pEvent->type() == QEvent::Hide) && pObject->isWidgetType()
            && static_cast<QWidget*>(pObject)->isWindow() && static_cast<QWidget*>(pObject)->windowModality() != Qt::NonModal)
            QTimer::singleShot(0, this, [this] { FollowModalDialog(); });
        return false;
    }

    void Apply(const SNotifyIconData& data)
    {
        if (data.m_nFlags & NIF_ICON)
            m_pTray->setIcon(data.m_hIcon.m_icon);
        if (data.m_nFlags & NIF_TIP)
            m_pTray->setToolTip(CutTrayTip(data.m_strTip));
        if (data.m_nFlags & NIF_MESSAGE) {
            m_nId = data.m_nId;
            m_fnNotify = data.m_fnNotify;
            SetMenuProvider(data.m_fnContextMenu);
        }
        // Qt refuses to show an icon without an image.
        if (!m_pTray->icon().isNull() && !m_pTray->isVisible())
            m_pTray->show();
    }

    void Remove()
    {
        m_fnNotify = nullptr;
        m_fnMenu = nullptr;
        m_pTray->hide();
        // Deleted later: the removal may run inside one of our own signals
        // (a menu command that ends the agent).
        deleteLater();
    }

    // Brings the menu up to date. A menu open on the screen (an XEmbed tray's
    // popup) is not changed under the pointer: it is refilled once it closes.
    void RefreshMenu()
    {
        if (!m_pMenu || !m_fnMenu)
            return;
        if (m_pMenu->isVisible()) {
            m_bMenuStale = true;
            return;
        }
        FillMenu(false);
    }

private:
    void FollowModalDialog()
    {
        QWidget* pModal = QApplication::activeModalWidget();
        QWindow* pDialog = pModal ? pModal->windowHandle() : nullptr;
        // The toolkit's window of this icon: the one where the icon is.
        const QRect iconArea = m_pTray->geometry();
        for (QWidget* pWindow : QApplication::topLevelWidgets()) {
            if (!pWindow->inherits("QSystemTrayIconSys") || !pWindow->windowHandle()
                || QRect(pWindow->mapToGlobal(QPoint(0, 0)), pWindow->size()) != iconArea)
                continue;
            if (pWindow->windowHandle()->transientParent() != pDialog)
                pWindow->windowHandle()->setTransientParent(pDialog);
        }
    }

    void DropMenu()
    {
        m_fnMenu = nullptr;
        m_pTray->setContextMenu(nullptr);
        if (m_pMenu) {
            m_pMenu->hide();
            delete m_pMenu.data();
        }
    }

    void SetMenuProvider(const TrayMenuProvider& fnMenu)
    {
        m_fnMenu = fnMenu;
        if (m_fnMenu && !m_pMenu) {
            m_pMenu = new QMenu;
            QObject::connect(m_pMenu, &QMenu::aboutToShow, this, [this] { FillMenu(true); });
            // After the chosen item's command has been taken.
            QObject::connect(m_pMenu, &QMenu::aboutToHide, this, [this] {
                QTimer::singleShot(0, this, [this] {
                    if (m_bMenuStale)
                        RefreshMenu();
                });
            });
            // Filled before the host first sees it: a host may read the
            // menu without ever announcing that it will show it.
            FillMenu(false);
            m_pTray->setContextMenu(m_pMenu);
        } else if (!m_fnMenu && m_pMenu) {
            m_pTray->setContextMenu(nullptr);
            m_pMenu->deleteLater();
        }
    }

    void FillMenu(bool bShowing)
    {
        QMenu* pMenu = m_pMenu;
        m_bMenuStale = false;
        pMenu->clear();
        for (QMenu* pSub : pMenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
            pSub->deleteLater();
        if (m_fnMenu)
            m_fnMenu(pMenu, bShowing);
        if (bShowing && pMenu->isEmpty()) {
            // Nothing to offer now (a dialog of the agent is open): close at
            // once, and have the whole menu ready again for the next reader.
            QTimer::singleShot(0, pMenu, [pMenu] { pMenu->hide(); });
            m_bMenuStale = true;
        }
    }

    void OnActivated(QSystemTrayIcon::ActivationReason nReason)
    {
        if (nReason == QSystemTrayIcon::Context && m_fnMenu)
            return; // the host shows the provider's menu
        const UINT nMessage = CSystemTrayBackend::MouseMessageFor(nReason, m_bStatusNotifier);
        if (nMessage != 0 && m_fnNotify) {
            TrayNotifyHandler fn = m_fnNotify; // the handler may remove us
            fn(m_nId, nMessage);
        }
    }

    QSystemTrayIcon* m_pTray;
    const bool m_bStatusNotifier;
    QPointer<QMenu> m_pMenu;
    bool m_bMenuStale = false;
    UINT m_nId = 0;
    TrayNotifyHandler m_fnNotify;
    TrayMenuProvider m_fnMenu;
};

CSystemTrayBackend::~CSystemTrayBackend()
{
    // Entries belong to the application object; nothing to free when it is gone.
    if (!QCoreApplication::instance())
        return;
    for (auto& [key, pEntry] : m_entries)
        delete pEntry;
}

UINT CSystemTrayBackend::MouseMessageFor(int nReason, bool bStatusNotifier)
{
    switch (nReason) {
    // A StatusNotifierItem host has no double click: its Activate (a single
    // left click) is what a double click is on an XEmbed tray.
    case QSystemTrayIcon::Trigger: return bStatusNotifier ? WM_LBUTTONDBLCLK : WM_LBUTTONUP;
    case QSystemTrayIcon::DoubleClick: return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context: return WM_RBUTTONUP;
    case QSystemTrayIcon::MiddleClick: return WM_MBUTTONUP;
    default: return 0;
    }
}

void CSystemTrayBackend::MenuChanged(const SNotifyIconData& data)
{
    const auto it = m_entries.find(Key{data.m_pOwner, data.m_nId});
    if (it != m_entries.end())
        it->second->RefreshMenu();
}

BOOL CSystemTrayBackend::NotifyIcon(DWORD nMessage, const SNotifyIconData& data)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return FALSE;
    const Key key{data.m_pOwner, data.m_nId};
    auto it = m_entries.find(key);
    switch (nMessage) {
    case NIM_ADD: {
        if (it != m_entries.end())
            return FALSE;
        // Asked once, right before the toolkit makes its first icon and asks
        // the same question, which it too answers once for the process.
        static const bool s_bStatusNotifier = IsStatusNotifierHostRegistered(QDBusConnection::sessionBus());
        auto* pEntry = new CSystemTrayEntry(QCoreApplication::instance(), s_bStatusNotifier);
        m_entries.emplace(key, pEntry);
        pEntry->Apply(data);
        return TRUE;
    }
    case NIM_MODIFY:
        if (it == m_entries.end())
            return FALSE;
        it->second->Apply(data);
        return TRUE;
    case NIM_DELETE:
        if (it == m_entries.end())
            return FALSE;
        it->second->Remove();
        m_entries.erase(it);
        return TRUE;
    default:
        return FALSE;
    }
}
