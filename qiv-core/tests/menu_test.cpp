// Menus on the mock backend: the action table, the main menu as installed (settings, rebinding,
// reinstalls), the standard menu bar, shortcut collisions, and the dock menu with launcher
// shortcuts.
#include <gtest/gtest.h>

#include "qiv_core/menu/messages.hpp"
#include "qiv_localization/catalog.hpp"
#include "support/command_fixture.hpp"

namespace {

using namespace qiv_core;
using qiv_spec::MenuBarRole;
using qiv_spec::MenuEntry;
using qiv_spec::MenuItem;
using qiv_spec::StandardAction;
using qiv_spec::Submenu;
namespace w = qiv_core::windows;

MenuItem entry(std::string title, std::uint64_t action = 0) { return MenuItem::item(std::move(title), action); }
// An entry with the platform's primary modifier plus the key; the warnings tested below print that
// modifier as Ctrl.
MenuItem keyed(std::string title, const char* key, bool enabled = true) {
  MenuEntry e;
  e.title = std::move(title);
  e.shortcut = qiv_spec::Shortcut::primary_of(qiv_spec::ShortcutKey(key));
  e.enabled = enabled;
  return e;
}
MenuItem sub(std::string title, std::vector<MenuItem> items, std::uint8_t role = 255) {
  return Submenu{std::move(title), std::move(items), role};
}

// "Title[a b]" per submenu, "-" for separators, "*" after an entry with a shortcut.
std::string describe(const std::vector<MenuItem>& items) {
  // Recurses into submenus, so nested menus appear as nested brackets. The separating space goes
  // in front of later items, which leaves none at the end.
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += " ";
    // An item without a title still has to show in the text, since the settings item that the menu
    // code adds arrives untitled.
    if (const auto* e = item.entry()) out += (e->title.empty() ? "<untitled>" : e->title) + (e->shortcut ? "*" : "");
    else if (const auto* s = item.sub()) out += s->title + "[" + describe(s->items) + "]";
    else out += "-";
  }
  return out;
}

// Searches depth first and returns the first entry with exactly this title, or null; submenu
// titles are not compared. The result points into the given list, so with a temporary list it must
// be read within the same expression.
const MenuEntry* find_entry(const std::vector<MenuItem>& items, std::string_view title) {
  for (const auto& item : items) {
    if (const auto* e = item.entry(); e && e->title == title) return e;
    if (const auto* s = item.sub())
      if (const auto* found = find_entry(s->items, title)) return found;
  }
  return nullptr;
}

class Menus : public testing_support::CommandFixture {};

TEST_F(Menus, ActionIdsAreFreshForgottenWithTheirScopeAndTheRegistryIdsDispatch) {
  std::vector<std::string> ran;
  auto scope = qiv_reactive::Scope::create_child(qiv_reactive::Scope::root());
  // Registering inside the scope ties the id to it: disposing of the scope below makes the same id
  // undispatchable.
  std::uint64_t scoped = scope.enter([&] { return menu::register_scoped_menu_action([&] { ran.push_back("scoped"); }); });
  std::uint64_t kept = menu::register_menu_action([&] { ran.push_back("kept"); });
  EXPECT_NE(scoped, 0u);
  EXPECT_NE(scoped, kept);
  EXPECT_TRUE(menu::dispatch_menu_action(scoped));
  scope.dispose();
  EXPECT_FALSE(menu::dispatch_menu_action(scoped));
  // Zero is what an entry without an action carries in these tests, and dispatching it runs
  // nothing.
  EXPECT_FALSE(menu::dispatch_menu_action(0));
  // Through the pump, as a backend sends it; an unknown id is reported, nothing runs.
  mock->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Action{kept});
  mock->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Action{987654});
  EXPECT_EQ(warnings("menu action 987654").size(), 1u);
  // The registry's fixed ids run what the application registered, and nothing otherwise.
  EXPECT_FALSE(menu::dispatch_menu_action(w::about_action_id()));
  w::register_about([&] { ran.push_back("about"); });
  w::register_check_for_updates([&] { ran.push_back("updates"); });
  mock->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Action{w::about_action_id()});
  mock->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Action{w::check_for_updates_action_id()});
  // One run per successful dispatch, in order; the attempts with the disposed, zero and unknown
  // ids left no trace here.
  EXPECT_EQ(ran, (std::vector<std::string>{"scoped", "kept", "about", "updates"}));
  // This action was registered outside the test's scope, so it is removed by hand.
  menu::forget_action(kept);
}

TEST_F(Menus, ARegisteredSettingsCommandReachesOneSettingsItem) {
  w::register_preferences([] { return AnyPiece(); }, {});
  struct Case {
    const char* name;
    std::vector<MenuItem> items;
    std::string expected;
  };
  // A settings item supplied by the application, with its own title but neither action nor
  // shortcut. The menu code fills in the action and keeps the title, and as no shortcut is added
  // the expected text has no star.
  MenuEntry given;
  given.title = "Preferences…";
  given.standard = StandardAction::Settings;
  const Case cases[] = {
      {"added at the end of the first submenu, after a separator",
       {sub("File", {entry("Open", 5)}), sub("View", {entry("Zoom", 6)})},
       "File[Open - <untitled>*] View[Zoom]"},
      {"an item that is one gets the command; no second item", {sub("App", {MenuItem(given)})}, "App[Preferences…]"},
      {"no submenu: at the top level", {entry("Open", 5)}, "Open - <untitled>*"},
  };
  for (const auto& c : cases) {
    menu::set_app_menu(c.items);
    auto model = menu::app_menu_model();
    EXPECT_EQ(describe(model), c.expected) << c.name;
    std::size_t settings = 0;
    // A std::function, because the lambda has to call itself for submenus.
    std::function<void(const std::vector<MenuItem>&)> count = [&](const std::vector<MenuItem>& items) {
      for (const auto& i : items) {
        if (const auto* e = i.entry(); e && e->standard == StandardAction::Settings) {
          ++settings;
          EXPECT_EQ(e->action, w::preferences_action_id()) << c.name;
          // An empty title marks the item added by the menu code; that one must also bring the
          // settings role and the primary shortcut with a comma.
          if (e->title.empty()) {
            EXPECT_EQ(e->role, MenuBarRole::Settings) << c.name;
            EXPECT_EQ(e->shortcut, qiv_spec::Shortcut::primary_of(qiv_spec::ShortcutKey(","))) << c.name;
          }
        }
        if (const auto* s = i.sub()) count(s->items);
      }
    };
    count(model);
    EXPECT_EQ(settings, 1u) << c.name;
  }
}

TEST_F(Menus, AnUnchangedMenuIsInstalledOnceAndOnlyRebinds) {
  std::vector<int> ran;
  // Each call registers a new action under a new id, and n records which of the handlers ran. Two
  // calls with the same flag thus give menus that differ in nothing but the id.
  auto build = [&](int n, bool enabled) {
    MenuEntry save;
    save.title = "Save";
    save.action = menu::register_menu_action([&ran, n] { ran.push_back(n); });
    save.enabled = enabled;
    return std::vector<MenuItem>{sub("File", {MenuItem(save)})};
  };
  menu::set_app_menu(build(1, true));
  // The id the native menu knows. It has to stay valid across rebinding, because the backend keeps
  // sending it.
  const std::uint64_t installed = find_entry(menu::app_menu_model(), "Save")->action;
  menu::set_app_menu(build(2, true));  // the same shape with a new id: only rebound
  EXPECT_EQ(mock->count("set_app_menu"), 1u);
  EXPECT_EQ(find_entry(menu::app_menu_model(), "Save")->action, installed);
  // The old id now runs the second handler: the rebinding moved the new action under the installed
  // id, so the first handler does not run.
  mock->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Action{installed});
  EXPECT_EQ(ran, std::vector<int>{2});
  // The shape decides rebinding only: a disabled item reaches the native menu, same id.
  menu::set_app_menu(build(3, false));
  // The enabled state is not part of the shape, but it does count as a change to show. The menu is
  // therefore installed a second time, with its ids kept.
  ASSERT_EQ(mock->count("set_app_menu"), 2u);
  const MenuEntry* shown = find_entry(mock->app_menu(), "Save");
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(shown->enabled);
  EXPECT_EQ(shown->action, installed);
  // Another shape installs the new menu and forgets the old ids.
  auto other = std::vector<MenuItem>{sub("File", {entry("Close", menu::register_menu_action([] {}))})};
  menu::set_app_menu(other);
  EXPECT_EQ(mock->count("set_app_menu"), 3u);
  // The old id must not dispatch any more once its menu has been replaced.
  EXPECT_FALSE(menu::has_action(installed));
  // A new language installs again (the backend titles the standard menus).
  const std::string before = qiv_localization::locale().get_untracked();
  qiv_localization::set_locale("fr");
  // Runs the pending reactions to the new locale now, so that the reinstall has happened when the
  // count is read.
  qiv_reactive::flush_sync();
  EXPECT_EQ(mock->count("set_app_menu"), 4u);
  // The locale is shared state, so it is put back for the tests that follow.
  qiv_localization::set_locale(before);
  qiv_reactive::flush_sync();
}

TEST_F(Menus, TheStandardMenuBarTakesTheApplicationsMenusForItsSlots) {
  using R = MenuBarRole;
  // Submenus carry their role as a plain number, hence the cast.
  auto b = [](R r) { return static_cast<std::uint8_t>(r); };
  struct Case {
    const char* name;
    std::uint8_t style;
    std::vector<MenuItem> items;
    std::string expected;
  };
  // The stock Edit menu as describe() prints it. Delete has no shortcut and so no star.
  const std::string edit = "Edit[Undo* Redo* - Cut* Copy* Paste* Delete Select All*]";
  // In the second case "Files" leads through its role, and "edit" replaces the stock menu by
  // title, ignoring case and keeping its own spelling. "Go" has neither a role nor a matching
  // title, so it stands between View and Help. Window has no slot in that style, which puts
  // "Windows" behind Help.
  const Case cases[] = {
      {"stock Edit and View lead; Window and Help trail; an untitled style has About in Help", 0,
       {sub("Tools", {entry("Run")})},
       edit + " View[Enter Full Screen] Tools[Run] Help[About Qiv]"},
      {"a role submenu and a titled one take their slots; unplaced roles go last", 1,
       {sub("Go", {entry("Back")}), sub("edit", {entry("Mine")}), sub("Windows", {entry("Tile")}, b(R::Window)),
        sub("Files", {entry("Open")}, b(R::File))},
       "Files[Open] edit[Mine] View[Enter Full Screen] Go[Back] Help[About Qiv] Windows[Tile]"},
      {"a style with an application menu has an empty stock Help", 2, {sub("Help", {entry("Guide")})},
       edit + " View[Enter Full Screen] Help[Guide]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(menu::standard_menu_bar_for({c.style}, c.items)), c.expected) << c.name;
  // A submenu titled like the localized Edit title replaces the stock menu.
  const std::string before = qiv_localization::locale().get_untracked();
  qiv_localization::set_locale("de");
  auto bar = menu::standard_menu_bar_for({0}, {sub("Bearbeiten", {entry("Eigenes")})});
  // Restored before the assertion, because a failing ASSERT leaves the test at once and would
  // otherwise leave German set.
  qiv_localization::set_locale(before);
  ASSERT_FALSE(bar.empty());
  EXPECT_EQ(describe({bar.front()}), "Bearbeiten[Eigenes]");
  // Exactly one menu has this title, so the stock Edit menu was replaced rather than kept beside
  // the application's.
  EXPECT_EQ(std::count_if(bar.begin(), bar.end(), [](const MenuItem& i) { return i.sub() && i.sub()->title == "Bearbeiten"; }),
            1);
}

TEST_F(Menus, TheFirstEnabledItemKeepsAShortcutAndTheOthersShowNone) {
  // Order alone does not decide: "Off" comes first but is disabled, so "Next" inside the submenu
  // gets the key. "K" and "k" count as the same key, which is why "Skip" loses it.
  auto resolved = menu::resolve_shortcuts({keyed("Off", "k", false), sub("Go", {keyed("Next", "K"), keyed("Skip", "k")}),
                                           keyed("Quit", "q"), keyed("Also", "q")});
  EXPECT_EQ(describe(resolved), "Off Go[Next* Skip] Quit* Also");
  EXPECT_EQ(warnings("shortcut Ctrl+K is taken by \"Next\"").size(), 1u);  // once per key
  EXPECT_EQ(warnings("shortcut Ctrl+Q is taken by \"Quit\"; \"Also\" shows none").size(), 1u);
}

TEST_F(Menus, TheDockMenuHoldsItsItemsThenTheLauncherShortcuts) {
  std::vector<std::string> chosen;
  shortcuts::set_shortcut_handler([&](const std::string& id) { chosen.push_back(id); });
  menu::set_dock_menu({entry("Show", 4)});
  // The second id contains a space. That brings a warning, yet the shortcut is still handed to the
  // backend and listed in the dock menu.
  shortcuts::set_launcher_shortcuts({{"new-trip", "New Trip", std::nullopt, std::nullopt}, {"bad id", "Bad", {}, {}}});
  EXPECT_EQ(mock->launcher_shortcuts().size(), 2u);
  EXPECT_EQ(warnings("launcher shortcut \"bad id\" has characters").size(), 1u);
  EXPECT_EQ(describe(mock->dock_menu()), "Show - New Trip Bad");
  // Asking again for the same shortcut gives the same id, and the dock menu's item uses it too.
  const std::uint64_t id = shortcuts::action_for("new-trip");
  EXPECT_EQ(id, shortcuts::action_for("new-trip"));
  EXPECT_EQ(find_entry(mock->dock_menu(), "New Trip")->action, id);
  mock->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Action{id});
  // Activation by name ends in the same handler as the menu action, so "new-trip" is recorded
  // twice.
  EXPECT_TRUE(shortcuts::activate("new-trip"));
  // An unknown id reaches no handler. Its line break is escaped in the warning, so the message
  // stays on one log line.
  EXPECT_FALSE(shortcuts::activate("none\nforged"));  // quoted in the log
  EXPECT_EQ(warnings("no launcher shortcut \"none\\nforged\"").size(), 1u);
  EXPECT_EQ(chosen, (std::vector<std::string>{"new-trip", "new-trip"}));
  // Reinstalled only when something changed.
  std::size_t installs = mock->count("set_dock_menu");
  // Nothing has changed since the last install, so this call must not reach the backend.
  menu::install_dock_menu();
  EXPECT_EQ(mock->count("set_dock_menu"), installs);
}

}  // namespace
