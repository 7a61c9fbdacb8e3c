/*
 * Keeps a popup menu as a tree: each item is a command, a separator or a popup whose submenu it
 * owns. Lookups go through Find. By position it addresses only this menu's own items; by command
 * it searches depth-first into submenus and reports the holding menu and index, which InsertMenu
 * and RemoveMenu use to edit the right vector. The default flag is kept per menu, and
 * GetDefaultCommand follows default popups downward. FillQMenu copies the tree into a QMenu once,
 * so later changes to the model do not reach a menu already filled.
 */
#include "MenuModel.h"

#include <QAction>
#include <QMenu>

CMenuModel* CMenuModel::GetSubMenu(int nPos) const
{
    // An out-of-range position and a command item both give null.
    if (nPos < 0 || nPos >= GetMenuItemCount())
        return nullptr;
    return m_items[static_cast<size_t>(nPos)].m_pSubMenu.get();
}

CMenuModel::SItem* CMenuModel::Find(UINT nItem, UINT nFlags, CMenuModel** ppOwner, int* pPos)
{
    // nItem is unsigned, so a negative position cast to UINT fails the bound check.
    if (nFlags & MF_BYPOSITION) {
        if (nItem >= m_items.size())
            return nullptr;
        if (ppOwner)
            *ppOwner = this;
        if (pPos)
            *pPos = static_cast<int>(nItem);
        return &m_items[nItem];
    }
    for (size_t i = 0; i < m_items.size(); ++i) {
        SItem& item = m_items[i];
        // A popup item's own m_nId is never compared; only its submenu's items are. For duplicate
        // ids, the first match in depth-first item order wins.
        if (item.m_pSubMenu) {
            if (SItem* pFound = item.m_pSubMenu->Find(nItem, nFlags, ppOwner, pPos))
                return pFound;
        } else if (!(item.m_nState & MF_SEPARATOR) && item.m_nId == nItem) {
            if (ppOwner)
                *ppOwner = this;
            if (pPos)
                *pPos = static_cast<int>(i);
            return &item;
        }
    }
    return nullptr;
}

// The const overload reuses the mutable search, which changes nothing.
const CMenuModel::SItem* CMenuModel::Find(UINT nItem, UINT nFlags) const
{
    return const_cast<CMenuModel*>(this)->Find(nItem, nFlags);
}

UINT CMenuModel::GetMenuState(UINT nItem, UINT nFlags) const
{
    const SItem* pItem = Find(nItem, nFlags);
    if (!pItem)
        return NO_MENU_COMMAND;
    // MF_POPUP is derived from the submenu pointer, not stored in m_nState.
    return pItem->m_nState | (pItem->m_pSubMenu ? UINT(MF_POPUP) : 0u);
}

QString CMenuModel::GetMenuString(UINT nItem, UINT nFlags) const
{
    const SItem* pItem = Find(nItem, nFlags);
    return pItem ? pItem->m_strText : QString();
}

void CMenuModel::AppendMenu(UINT nFlags, UINT nId, const QString& strText)
{
    SItem item;
    // Only the grayed, disabled and separator bits are kept, so MF_DEFAULT can be set only through
    // SetDefaultItem.
    item.m_nState = nFlags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR);
    if (!(nFlags & MF_SEPARATOR)) {
        item.m_nId = nId;
        item.m_strText = strText;
    }
    m_items.push_back(std::move(item));
}

void CMenuModel::AppendPopup(const QString& strText, std::unique_ptr<CMenuModel> pSubMenu, UINT nFlags)
{
    SItem item;
    item.m_strText = strText;
    item.m_nState = nFlags & (MF_GRAYED | MF_DISABLED);
    item.m_pSubMenu = std::move(pSubMenu);
    m_items.push_back(std::move(item));
}

BOOL CMenuModel::InsertMenu(UINT nPosition, UINT nFlags, UINT nId, const QString& strText)
{
    CMenuModel* pOwner = this;
    // Appending is the default: a position past the end keeps this count.
    int nPos = GetMenuItemCount();
    if (nFlags & MF_BYPOSITION) {
        if (nPosition < m_items.size())
            nPos = static_cast<int>(nPosition);
    } else if (!Find(nPosition, MF_BYCOMMAND, &pOwner, &nPos)) {
        return FALSE;
    }
    SItem item;
    item.m_nState = nFlags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR);
    if (!(nFlags & MF_SEPARATOR)) {
        item.m_nId = nId;
        item.m_strText = strText;
    }
    // By command, the new item goes into the menu that holds the found item, just before it.
    pOwner->m_items.insert(pOwner->m_items.begin() + nPos, std::move(item));
    return TRUE;
}

BOOL CMenuModel::RemoveMenu(UINT nPosition, UINT nFlags)
{
    CMenuModel* pOwner = nullptr;
    int nPos = 0;
    if (!Find(nPosition, nFlags, &pOwner, &nPos))
        return FALSE;
    // Erasing an item destroys its submenu, so any pointer GetSubMenu returned for it stops being
    // valid.
    pOwner->m_items.erase(pOwner->m_items.begin() + nPos);
    return TRUE;
}

BOOL CMenuModel::SetMenuItemText(UINT nItem, UINT nFlags, const QString& strText)
{
    SItem* pItem = Find(nItem, nFlags);
    if (!pItem || (pItem->m_nState & MF_SEPARATOR))
        return FALSE;
    pItem->m_strText = strText;
    return TRUE;
}

UINT CMenuModel::EnableMenuItem(UINT nItem, UINT nEnable)
{
    SItem* pItem = Find(nItem, nEnable & MF_BYPOSITION);
    if (!pItem)
        return NO_MENU_COMMAND;
    const UINT nPrevious = pItem->m_nState & (MF_GRAYED | MF_DISABLED);
    // Example: with state MF_GRAYED|MF_DEFAULT and nEnable MF_ENABLED, the state becomes
    // MF_DEFAULT and 1 (MF_GRAYED) is returned.
    pItem->m_nState = (pItem->m_nState & ~UINT(MF_GRAYED | MF_DISABLED)) | (nEnable & (MF_GRAYED | MF_DISABLED));
    return nPrevious;
}

BOOL CMenuModel::SetDefaultItem(UINT nItem, BOOL bByPosition)
{
    SItem* pItem = nullptr;
    if (nItem != NO_MENU_COMMAND) {
        // Only items of this menu itself can be its default.
        for (size_t i = 0; i < m_items.size() && !pItem; ++i) {
            SItem& item = m_items[i];
            // By position, a separator or popup item can become the default; by command, neither
            // can.
            if (bByPosition ? i == nItem : (!item.m_pSubMenu && !(item.m_nState & MF_SEPARATOR) && item.m_nId == nItem))
                pItem = &item;
        }
        if (!pItem)
            return FALSE;
    }
    // Other defaults are cleared only after the target is found, so a failed call leaves the old
    // default in place.
    for (SItem& item : m_items)
        item.m_nState &= ~UINT(MF_DEFAULT);
    if (pItem)
        pItem->m_nState |= MF_DEFAULT;
    return TRUE;
}

UINT CMenuModel::GetDefaultCommand() const
{
    for (const SItem& item : m_items) {
        if (!(item.m_nState & MF_DEFAULT))
            continue;
        // The first default item decides the answer: if it is disabled, the result is none, with
        // no search further on.
        if (item.m_nState & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))
            return NO_MENU_COMMAND;
        if (item.m_pSubMenu)
            return item.m_pSubMenu->GetDefaultCommand();
        return item.m_nId;
    }
    return NO_MENU_COMMAND;
}

void FillQMenu(QMenu* pMenu, const CMenuModel& menu, const std::function<void(UINT nId)>& fnCommand)
{
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const CMenuModel::SItem& item = menu.GetItem(i);
        if (item.m_nState & MF_SEPARATOR) {
            pMenu->addSeparator();
            continue;
        }
        QAction* pAction = nullptr;
        if (item.m_pSubMenu) {
            QMenu* pSub = pMenu->addMenu(item.m_strText);
            FillQMenu(pSub, *item.m_pSubMenu, fnCommand);
            pAction = pSub->menuAction();
        } else {
            pAction = pMenu->addAction(item.m_strText);
            const UINT nId = item.m_nId;
            // The lambda copies fnCommand and the id, so the model may go away after filling. The
            // connection ends when pMenu is destroyed.
            QObject::connect(pAction, &QAction::triggered, pMenu, [fnCommand, nId] {
                if (fnCommand)
                    fnCommand(nId);
            });
        }
        // Disabling a popup's menuAction disables its whole submenu.
        pAction->setEnabled(!(item.m_nState & (MF_GRAYED | MF_DISABLED)));
        if (item.m_nState & MF_DEFAULT) {
            QFont font = pAction->font();
            font.setBold(true);
            pAction->setFont(font);
            // A default popup item is only shown bold; only a command item becomes the menu's
            // default action.
            if (!item.m_pSubMenu)
                pMenu->setDefaultAction(pAction);
        }
    }
}
