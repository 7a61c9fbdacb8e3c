// The tray menu: template 107, its preparation for each agent state, the
// default command a double click runs, and the QMenu built from it.
#include "MenuTemplates.h"
#include "TrayMenu.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

// "text=id" per item ("-" for a separator, "text>" for a submenu, "!" marks
// grayed, "*" the default), so a whole menu compares as one string.
QString Describe(const CMenuModel& menu)
{
    // Builds one string per item and joins them with " | ", so a two-item menu reads like "Six=6 |
    // Sieben=7!".
    QStringList parts;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const CMenuModel::SItem& item = menu.GetItem(i);
        QString str;
        // The separator test comes first, so a separator's text and id never show, but its gray
        // and default marks still get appended.
        if (item.m_nState & MF_SEPARATOR)
            str = QStringLiteral("-");
        else if (item.m_pSubMenu)
            str = item.m_strText + QStringLiteral(">");
        else
            str = item.m_strText + QStringLiteral("=") + QString::number(item.m_nId);
        // The gray mark goes before the default mark, so a grayed default item ends in "!*", as in
        // the logging-in case below.
        if (item.m_nState & MF_GRAYED)
            str += QStringLiteral("!");
        if (item.m_nState & MF_DEFAULT)
            str += QStringLiteral("*");
        parts << str;
    }
    return parts.join(QStringLiteral(" | "));
}

TEST(TrayMenu, TemplateHoldsOnePopupWithTheAgentCommands)
{
    CMenuModel menu;
    ASSERT_TRUE(LoadMenuTemplate(IDR_TRAY_MENU, menu));
    ASSERT_EQ(menu.GetMenuItemCount(), 1);
    EXPECT_EQ(menu.GetItem(0).m_strText, QStringLiteral("IDR_POPUP"));
    const CMenuModel* pPopup = menu.GetSubMenu(0);
    ASSERT_NE(pPopup, nullptr);
    EXPECT_EQ(Describe(*pPopup), QStringLiteral("Open &Tavelo=32776 | &Inbox> | &Login...=40002 | Se&ttings...=32772 | - | E&xit=40003"));
    // The template's inbox holds only a grayed "Empty" placeholder, a separator and the clear
    // command; entries appear only after preparation.
    EXPECT_EQ(Describe(*pPopup->GetSubMenu(1)), QStringLiteral("Empty=65535! | - | &Clear Inbox=1051"));

    CMenuModel other;
    // An unknown template id fails and leaves the model with no items.
    EXPECT_FALSE(LoadMenuTemplate(999, other));
    EXPECT_EQ(other.GetMenuItemCount(), 0);
}

TEST(TrayMenu, PreparedForEachState)
{
    // The list is oldest first; prepared menus show it reversed, so "09:40 Second" gets 15001 and
    // is listed on top.
    const QStringList two{QStringLiteral("09:15 First"), QStringLiteral("09:40 Second")};
    struct SCase {
        const char* pszName;
        STrayMenuState state;
        QString strPopup;
        QString strInbox;
        // The command the popup's default resolves to. When the inbox submenu is the default, this
        // is the submenu's own default, its newest entry.
        UINT nDefaultCommand;
    } cases[] = {
        {"connected, inbox empty", {true, false, false, {}},
         "Open &Tavelo=32776* | &Inbox> | &Logout=40002 | Se&ttings...=32772 | - | E&xit=40003",
         "Empty=65535!", ID_OPEN_BROWSER},
        {"connected, two entries", {true, false, true, two},
         "Open &Tavelo=32776 | &Inbox>* | &Logout=40002 | Se&ttings...=32772 | - | E&xit=40003",
         "09:40 Second=15001* | 09:15 First=15000 | - | &Clear Inbox=1051", 15001},
        {"disconnected, no saved login", {false, false, false, {}},
         "Open &Tavelo=32776 | &Inbox> | &Login...=40002* | Se&ttings...=32772 | - | E&xit=40003",
         "Empty=65535!", ID_LOGIN},
        {"disconnected, saved login, entries", {false, false, true, two},
         "Open &Tavelo=32776 | &Inbox> | &Login=40002* | Se&ttings...=32772 | - | E&xit=40003",
         "09:40 Second=15001 | 09:15 First=15000 | - | &Clear Inbox=1051", ID_LOGIN},
        {"logging in", {false, true, true, {}},
         "Open &Tavelo=32776 | &Inbox> | &Login=40002!* | Se&ttings...=32772 | - | E&xit=40003",
         "Empty=65535!", NO_MENU_COMMAND},
    };
    // Cases run in order from a freshly loaded template, because preparation rewrites the model in
    // place (Login becomes Logout, entries are added).
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        CMenuModel menu;
        ASSERT_TRUE(LoadMenuTemplate(IDR_TRAY_MENU, menu));
        CMenuModel* pPopup = PrepareTrayMenu(menu, c.state);
        // The prepared popup is the template's first submenu itself, not a copy.
        ASSERT_EQ(pPopup, menu.GetSubMenu(0));
        EXPECT_EQ(Describe(*pPopup), c.strPopup);
        EXPECT_EQ(Describe(*pPopup->GetSubMenu(1)), c.strInbox);
        // With an empty inbox the Open command is the default; with entries it is the inbox's
        // newest entry. When disconnected, Login is the default. While logging in, Login is grayed
        // yet still marked default, and it yields NO_MENU_COMMAND.
        EXPECT_EQ(pPopup->GetDefaultCommand(), c.nDefaultCommand);
    }
}

// The newest entry comes first. The menu has 2,049 entry commands: a longer
// inbox lists its newest 2,049, each with a command of its own.
TEST(TrayMenu, ALongInboxListsTheNewestFirst)
{
    struct SCase {
        int nEntries;
        int nListed;
        // Expected (position, entry text, command) of a few items.
        std::vector<std::tuple<int, int, UINT>> items;
    } cases[] = {
        {2049, 2049, {{0, 2048, 17048}, {1, 2047, 17047}, {1024, 1024, 16024}, {2048, 0, 15000}}},
        {2060, 2049, {{0, 2059, 17048}, {1, 2058, 17047}, {2048, 11, 15000}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.nEntries);
        CMenuModel menuModel;
        ASSERT_TRUE(LoadMenuTemplate(IDR_TRAY_MENU, menuModel));
        STrayMenuState state;
        state.m_bConnected = true;
        for (int i = 0; i < c.nEntries; ++i)
            state.m_inboxTexts << QStringLiteral("entry %1").arg(i);
        const CMenuModel* pPopup = PrepareTrayMenu(menuModel, state);
        ASSERT_NE(pPopup, nullptr);
        const CMenuModel& inbox = *pPopup->GetSubMenu(1);
        // The listed entries plus the separator and the clear command; the "Empty" placeholder is
        // gone once there are entries.
        ASSERT_EQ(inbox.GetMenuItemCount(), c.nListed + 2);
        // For 2060 entries the oldest listed is entry 2060 - 2049 = 11, which gets 15000, while
        // the newest, 2059, gets 17048 at position 0.
        for (const auto& [nPos, nEntry, nId] : c.items) {
            SCOPED_TRACE(nPos);
            EXPECT_EQ(inbox.GetItem(nPos).m_strText, QStringLiteral("entry %1").arg(nEntry));
            EXPECT_EQ(inbox.GetItem(nPos).m_nId, nId);
        }
        // The separator and the clear command always follow the last listed entry.
        EXPECT_TRUE(inbox.GetItem(c.nListed).m_nState & MF_SEPARATOR);
        EXPECT_EQ(inbox.GetItem(c.nListed + 1).m_nId, UINT(ID_CLEAR_INBOX));
        // The default command opens the newest entry.
        EXPECT_EQ(pPopup->GetDefaultCommand(), 17048u);
    }
}

// A command names the entry it was listed for; commands outside the listed
// range name none.
TEST(TrayMenu, InboxCommandsAndEntries)
{
    struct SCase {
        UINT nId;
        size_t nEntries;
        int nIndex;
    } cases[] = {
        {15000, 1, 0},      {15001, 1, -1},     {15002, 3, 2},       {17048, 2049, 2048},
        {15000, 2060, 11},  {17048, 2060, 2059}, {17049, 2060, -1},  {14999, 2060, -1},
        {40002, 5, -1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nId << " of " << c.nEntries);
        // Maps a command back to its entry index. With 2060 entries, 15000 is entry 11; ids below
        // 15000, above 17048, or past the entry count give -1.
        EXPECT_EQ(InboxEntryIndex(c.nId, c.nEntries), c.nIndex);
        // Every listed entry round-trips: its command maps back to the same index.
        if (c.nIndex >= 0)
            EXPECT_EQ(InboxEntryCommand(static_cast<size_t>(c.nIndex), c.nEntries), c.nId);
    }
    // With 2060 entries only indexes 11 to 2059 are listed, so entry 10 has no command.
    EXPECT_EQ(InboxEntryCommand(10, 2060), 0u); // too old to be listed
    // The index equals the entry count, one past the last.
    EXPECT_EQ(InboxEntryCommand(3, 3), 0u);     // no such entry
}

TEST(TrayMenu, MenuWithoutPopupGivesNone)
{
    CMenuModel menu;
    menu.AppendMenu(MF_STRING, 1, QStringLiteral("plain"));
    // Preparation needs a submenu at position 0; a plain item there yields nullptr.
    EXPECT_EQ(PrepareTrayMenu(menu, {}), nullptr);
}

TEST(MenuModel, ItemsAreFoundByCommandInSubmenus)
{
    auto pSub = std::make_unique<CMenuModel>();
    pSub->AppendMenu(MF_STRING, 7, QStringLiteral("Seven"));
    CMenuModel menu;
    menu.AppendMenu(MF_STRING, 1, QStringLiteral("One"));
    menu.AppendPopup(QStringLiteral("Sub"), std::move(pSub));

    // MF_BYCOMMAND lookups reach into submenus; command 7 lives only in "Sub".
    EXPECT_TRUE(menu.SetMenuItemText(7, MF_BYCOMMAND, QStringLiteral("Sieben")));
    EXPECT_EQ(menu.GetMenuString(7, MF_BYCOMMAND), QStringLiteral("Sieben"));
    // EnableMenuItem returns the state the item had before the change.
    EXPECT_EQ(menu.EnableMenuItem(7, MF_BYCOMMAND | MF_GRAYED), UINT(MF_ENABLED));
    EXPECT_EQ(menu.GetMenuState(7, MF_BYCOMMAND), UINT(MF_GRAYED));
    // Inserting by command places the new item before the one with that command, inside the same
    // submenu.
    EXPECT_TRUE(menu.InsertMenu(7, MF_BYCOMMAND | MF_STRING, 6, QStringLiteral("Six")));
    EXPECT_EQ(Describe(*menu.GetSubMenu(1)), QStringLiteral("Six=6 | Sieben=7!"));
    EXPECT_TRUE(menu.RemoveMenu(7, MF_BYCOMMAND));
    // The second removal fails because command 7 is already gone.
    EXPECT_FALSE(menu.RemoveMenu(7, MF_BYCOMMAND));
    // Position 5 is past the two top-level items.
    EXPECT_FALSE(menu.RemoveMenu(5, MF_BYPOSITION));
    EXPECT_EQ(menu.GetMenuState(42, MF_BYCOMMAND), NO_MENU_COMMAND);

    // A default submenu without a default of its own gives no command.
    EXPECT_TRUE(menu.SetDefaultItem(1, TRUE));
    EXPECT_EQ(menu.GetDefaultCommand(), NO_MENU_COMMAND);
    // FALSE selects by command; 6 is found inside the submenu, and the outer default then resolves
    // through it to 6.
    EXPECT_TRUE(menu.GetSubMenu(1)->SetDefaultItem(6, FALSE));
    EXPECT_EQ(menu.GetDefaultCommand(), 6u);
    // Only one default per menu.
    EXPECT_TRUE(menu.SetDefaultItem(1, FALSE));
    // Making command 1 the default clears the flag on position 1, the submenu.
    EXPECT_EQ(menu.GetMenuState(1, MF_BYPOSITION) & MF_DEFAULT, 0u);
    EXPECT_EQ(menu.GetDefaultCommand(), 1u);
}

TEST(MenuModel, QMenuShowsStatesAndRunsCommands)
{
    CMenuModel menu;
    ASSERT_TRUE(LoadMenuTemplate(IDR_TRAY_MENU, menu));
    STrayMenuState state;
    state.m_bConnected = true;
    state.m_inboxTexts = QStringList{QStringLiteral("10:00 News")};
    CMenuModel* pPopup = PrepareTrayMenu(menu, state);

    std::vector<UINT> commands;
    QMenu qmenu;
    FillQMenu(&qmenu, *pPopup, [&](UINT nId) { commands.push_back(nId); });
    const QList<QAction*> actions = qmenu.actions();
    // One action per popup item: four commands, the separator and Exit.
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Open &Tavelo"));
    EXPECT_TRUE(actions[4]->isSeparator());
    QMenu* pInbox = actions[1]->menu();
    ASSERT_NE(pInbox, nullptr);
    // The default item is shown in bold; here that is the inbox submenu, because the inbox has an
    // entry.
    EXPECT_TRUE(actions[1]->font().bold());
    EXPECT_FALSE(actions[0]->font().bold());
    const QList<QAction*> entries = pInbox->actions();
    // One entry, the separator and the clear command.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[0]->font().bold());
    // The inbox's default item also becomes the QMenu's default action.
    EXPECT_EQ(pInbox->defaultAction(), entries[0]);

    entries[0]->trigger();
    actions[5]->trigger();
    // Triggering an action passes its command id to the callback; the single entry has 15000.
    EXPECT_EQ(commands, (std::vector<UINT>{15000, ID_EXIT}));

    // A grayed item cannot be chosen.
    CMenuModel grayed;
    grayed.AppendMenu(MF_STRING | MF_GRAYED, 1, QStringLiteral("Gray"));
    QMenu qgrayed;
    FillQMenu(&qgrayed, grayed, [&](UINT nId) { commands.push_back(nId); });
    EXPECT_FALSE(qgrayed.actions().at(0)->isEnabled());
    qgrayed.actions().at(0)->trigger();
    // The disabled action's trigger did not reach the callback, so only the two earlier commands
    // are recorded.
    EXPECT_EQ(commands.size(), 2u);
}

} // namespace
