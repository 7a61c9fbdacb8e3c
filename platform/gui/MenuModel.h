#pragma once
// A popup menu as data: items with text, command id, state and submenus, the
// operations the agent uses to adjust a menu loaded from a template, and the
// step that turns it into a QMenu.
#include "WinTypes.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QMenu;

enum : UINT {
    MF_BYCOMMAND = 0x0,
    MF_BYPOSITION = 0x400,
    MF_STRING = 0x0,
    MF_ENABLED = 0x0,
    MF_GRAYED = 0x1,
    MF_DISABLED = 0x2,
    MF_POPUP = 0x10,
    MF_DEFAULT = 0x1000,
    MF_SEPARATOR = 0x800,
};

// "No command": the answer of a default-command query that finds none.
constexpr UINT NO_MENU_COMMAND = 0xFFFFFFFFu;

class CMenuModel {
public:
    struct SItem {
        QString m_strText;
        UINT m_nId = 0;
        UINT m_nState = 0; // MF_GRAYED, MF_DISABLED, MF_SEPARATOR, MF_DEFAULT
        std::unique_ptr<CMenuModel> m_pSubMenu;
    };

    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    const SItem& GetItem(int nPos) const { return m_items.at(static_cast<size_t>(nPos)); }
    CMenuModel* GetSubMenu(int nPos) const;
    // State bits of an item, or NO_MENU_COMMAND when there is no such item.
    UINT GetMenuState(UINT nItem, UINT nFlags) const;
    QString GetMenuString(UINT nItem, UINT nFlags) const;

    // MF_STRING (with MF_GRAYED) or MF_SEPARATOR items.
    void AppendMenu(UINT nFlags, UINT nId = 0, const QString& strText = QString());
    void AppendPopup(const QString& strText, std::unique_ptr<CMenuModel> pSubMenu, UINT nFlags = 0);
    // Inserts before the item nPosition (by position or by command); a
    // position past the end appends.
    BOOL InsertMenu(UINT nPosition, UINT nFlags, UINT nId, const QString& strText);
    // Removes an item (a submenu with it). By command, submenus are searched too.
    BOOL RemoveMenu(UINT nPosition, UINT nFlags);
    BOOL SetMenuItemText(UINT nItem, UINT nFlags, const QString& strText);
    // nEnable: MF_ENABLED, MF_GRAYED or MF_DISABLED, with MF_BYCOMMAND or
    // MF_BYPOSITION. Returns the previous state, or NO_MENU_COMMAND.
    UINT EnableMenuItem(UINT nItem, UINT nEnable);
    // Makes one item the default (NO_MENU_COMMAND: none).
    BOOL SetDefaultItem(UINT nItem, BOOL bByPosition);
    // The command of the default item, following default submenu items
    // down; NO_MENU_COMMAND when there is no default, it is grayed or
    // disabled, or it opens a submenu without a default command.
    UINT GetDefaultCommand() const;

private:
    // The item nItem (by command: searched in submenus too) and the menu holding it.
    SItem* Find(UINT nItem, UINT nFlags, CMenuModel** ppOwner = nullptr, int* pPos = nullptr);
    const SItem* Find(UINT nItem, UINT nFlags) const;

    std::vector<SItem> m_items;
};

// Fills pMenu with the items of menu: the default item shown bold, grayed
// items disabled; choosing an item calls fnCommand with its command id.
void FillQMenu(QMenu* pMenu, const CMenuModel& menu, const std::function<void(UINT nId)>& fnCommand);
