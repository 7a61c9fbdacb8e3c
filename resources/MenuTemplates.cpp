#include "MenuTemplates.h"

#include <map>
#include <vector>

namespace {

// One line of a template: items at depth n+1 that follow a popup at depth n
// belong to that popup.
struct SMenuTemplateItem {
    int m_nDepth;
    UINT m_nFlags;
    UINT m_nId;
    const char* m_pszText;
};

const std::map<UINT, std::vector<SMenuTemplateItem>>& Templates()
{
    static const std::map<UINT, std::vector<SMenuTemplateItem>> s_templates{
        {IDR_TRAY_MENU,
         {
             {0, MF_POPUP, 0, "IDR_POPUP"},
             {1, MF_STRING, ID_OPEN_BROWSER, "Open &Tavelo"},
             {1, MF_POPUP, 0, "&Inbox"},
             {2, MF_STRING | MF_GRAYED, ID_INBOX_EMPTY, "Empty"},
             {2, MF_SEPARATOR, 0, nullptr},
             {2, MF_STRING, ID_CLEAR_INBOX, "&Clear Inbox"},
             {1, MF_STRING, ID_LOGIN, "&Login..."},
             {1, MF_STRING, ID_SETTINGS, "Se&ttings..."},
             {1, MF_SEPARATOR, 0, nullptr},
             {1, MF_STRING, ID_EXIT, "E&xit"},
         }},
    };
    return s_templates;
}

// Builds the items of depth nDepth starting at index i into menu; returns the
// index of the first item that does not belong to it.
size_t Build(const std::vector<SMenuTemplateItem>& items, size_t i, int nDepth, CMenuModel& menu)
{
    while (i < items.size() && items[i].m_nDepth == nDepth) {
        const SMenuTemplateItem& item = items[i];
        const QString strText = item.m_pszText ? QString::fromUtf8(item.m_pszText) : QString();
        if (item.m_nFlags & MF_POPUP) {
            auto pSub = std::make_unique<CMenuModel>();
            i = Build(items, i + 1, nDepth + 1, *pSub);
            menu.AppendPopup(strText, std::move(pSub), item.m_nFlags & ~UINT(MF_POPUP));
        } else {
            menu.AppendMenu(item.m_nFlags, item.m_nId, strText);
            ++i;
        }
    }
    return i;
}

} // namespace

BOOL LoadMenuTemplate(UINT nId, CMenuModel& menu)
{
    menu = CMenuModel();
    auto it = Templates().find(nId);
    if (it == Templates().end())
        return FALSE;
    Build(it->second, 0, 0, menu);
    return TRUE;
}
