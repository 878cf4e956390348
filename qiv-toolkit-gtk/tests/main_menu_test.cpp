// The main menu bar: the default menus and what the application registered, the engine's menu
// laid out around the application menu, and its items reaching the engine (row and key).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "qiv_core/windows/windows.hpp"
#include "qiv_localization/catalog.hpp"
#include "support/harness.hpp"
#include "support/xinput.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::MenuBarRole;
using qiv_spec::MenuEntry;
using qiv_spec::MenuItem;
using qiv_spec::NodeId;
using qiv_spec::Submenu;
namespace ev = qiv_spec::ev;
namespace w = qiv_core::windows;

// Ids whose actions the menu last built left disabled.
std::set<std::uint64_t>& disabled_ids() {
  // One set shared by the whole test program. `built` refills it before reading a menu back, while
  // a test that calls `describe` on the installed menu bar sees whatever the last `built` left
  // here, not the live enabled flags.
  static std::set<std::uint64_t> ids;
  return ids;
}

std::string target_text(GMenuModel* model, int index) {
  gchar* action = nullptr;
  // An item without an action attribute contributes its label alone; `describe` appends this empty
  // text to it.
  if (!g_menu_model_get_item_attribute(model, index, G_MENU_ATTRIBUTE_ACTION, "s", &action)) return "";
  std::string name = action;
  g_free(action);
  GVariant* target = g_menu_model_get_item_attribute_value(model, index, G_MENU_ATTRIBUTE_TARGET, nullptr);
  std::string out;
  // The prefix is 13 characters long, so `substr(13)` leaves the decimal id: "app.qiv-item-42"
  // gives "42", shown as "#42". The fixed ids from `w` get words instead, so expected texts need
  // not know their numbers.
  if (name.starts_with("app.qiv-item-")) {
    std::uint64_t id = std::stoull(name.substr(13));
    // Tested before the named ids, so a disabled About item would read "#off" and not "#about".
    if (disabled_ids().contains(id)) out = "#off";
    else if (id == w::about_action_id()) out = "#about";
    else if (id == w::preferences_action_id()) out = "#prefs";
    else if (id == w::new_window_action_id()) out = "#new-window";
    else if (id == w::check_for_updates_action_id()) out = "#updates";
    else out = "#" + std::to_string(id);
  } else if (name == "app.qiv-disabled") {
    out = "#off";
  } else {
    // The "app." prefix is dropped, so "app.quit" reads ":quit". An action from another group
    // keeps its full name and stands out in a comparison.
    out = ":" + (name.starts_with("app.") ? name.substr(4) : name);
  }
  if (target) g_variant_unref(target);
  return out;
}

// A menu read back: "Title[a b | c]" per submenu, sections apart by " | ", each item as its
// label and where it goes: "#id" for the engine's actions, ":name" for the application's own.
std::string describe(GMenuModel* model) {
  std::string out;
  // The gap goes in only between two non-empty parts, so an empty section leaves no stray " | " in
  // the text. That is why a separator left at the end of a menu, with nothing after it, doesn't
  // show.
  auto add = [&](const std::string& part, const char* gap) {
    if (!out.empty() && !part.empty()) out += gap;
    out += part;
  };
  for (int i = 0, n = g_menu_model_get_n_items(model); i < n; ++i) {
    // A section is a link and not an item with a label, so it is read by recursion and joined with
    // the bar. Link lookups return a new reference, which has to be released here and for submenus
    // below.
    if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
      add(describe(section), " | ");
      g_object_unref(section);
      continue;
    }
    gchar* label = nullptr;
    g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    std::string text = label ? label : "";
    g_free(label);
    // With a submenu the text is the title and the bracketed contents; no target is looked up for
    // the title itself.
    if (GMenuModel* sub = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
      add(text + "[" + describe(sub) + "]", " ");
      g_object_unref(sub);
    } else {
      add(text + target_text(model, i), " ");
    }
  }
  return out;
}

// `role` marks an entry as the application's own About, Settings, Quit and so on. Left empty, the
// entry is an ordinary item and stays in the menu it was written in.
MenuItem entry(std::string title, std::uint64_t id, std::optional<MenuBarRole> role = std::nullopt) {
  MenuEntry e;
  e.title = std::move(title);
  e.action = id;
  e.role = role;
  return e;
}
MenuItem standard(std::string title, qiv_spec::StandardAction action) {
  MenuEntry e;
  e.title = std::move(title);
  e.standard = action;
  return e;
}
MenuItem menu(std::string title, std::vector<MenuItem> items, std::optional<MenuBarRole> role = std::nullopt) {
  // The submenu keeps its role as a plain byte, with 255 written when there is none.
  return Submenu{std::move(title), std::move(items), role ? static_cast<std::uint8_t>(*role) : std::uint8_t{255}};
}
MenuItem separator() { return MenuItem::separator(); }

// Filled by position in the tests, so field order matters: `{false, false, true}` registers only
// the update check.
struct Registered {
  bool new_window = false, preferences = false, check_for_updates = false;
};

// Builds a menu bar without installing it and returns its text. An empty optional becomes a null
// `items` pointer, which asks for the default menus; a given list is only pointed to, so it has to
// live until `build_main_menu` returns.
std::string built(const std::optional<std::vector<MenuItem>>& items, Registered r = {}) {
  MainMenuInput in{"Qiv", items ? &*items : nullptr, r.new_window, r.preferences, r.check_for_updates};
  MainMenu m = build_main_menu(in);
  // Must happen before `describe`, which looks the ids up. Clearing first keeps a disabled id of
  // an earlier case from turning an enabled item of this one into "#off".
  disabled_ids().clear();
  for (const auto& a : m.actions)
    if (!a.enabled) disabled_ids().insert(a.id);
  std::string text = describe(G_MENU_MODEL(m.bar));
  g_object_unref(m.bar);
  return text;
}

// The English texts of the two default menus. Tests that compare against them depend on English
// being the current locale.
const std::string kEdit = "Edit[Undo:undo Redo:redo | Cut:cut Copy:copy Paste:paste Select All:select-all]";
const std::string kWindow = "Window[Minimize:minimize Zoom:zoom | Bring All to Front:bring-all-front]";

class GtkMainMenu : public GtkTest {};

TEST_F(GtkMainMenu, TheDefaultMenuOffersWhatTheApplicationRegistered) {
  struct Case {
    const char* name;
    Registered registered;
    std::string expected;
  };
  // The File menu appears only in the case that registers a new-window opener. Settings gets a
  // section of its own, while the update check joins About in the first one.
  const Case cases[] = {
      {"nothing registered", {}, "Qiv[About Qiv#about | Quit Qiv:quit] " + kEdit + " " + kWindow},
      {"every opener",
       {true, true, true},
       "Qiv[About Qiv#about Check for Updates…#updates | Settings…#prefs | Quit Qiv:quit] "
       "File[New Window#new-window | Close:close-window] " +
           kEdit + " " + kWindow},
      {"only updates", {false, false, true},
       "Qiv[About Qiv#about Check for Updates…#updates | Quit Qiv:quit] " + kEdit + " " + kWindow},
  };
  for (const auto& c : cases) EXPECT_EQ(built(std::nullopt, c.registered), c.expected) << c.name;
  // Their keys: what the menu offers, and Settings only with its item.
  MainMenuInput in{"Qiv", nullptr, true, false, false};
  MainMenu m = build_main_menu(in);
  // The bar can go at once, because the keys are read from `m.accels`, which holds its own
  // strings.
  g_object_unref(m.bar);
  // Turned into a map so the comparison doesn't depend on the order in which the keys were listed.
  std::map<std::string, std::vector<std::string>> accels(m.accels.begin(), m.accels.end());
  std::string new_window = "app.qiv-item-" + std::to_string(w::new_window_action_id());
  // The comparison is exact, so an extra key fails too. The Edit items are in this menu but have
  // no entry here, and neither has Settings, since its opener is not registered.
  EXPECT_EQ(accels, (std::map<std::string, std::vector<std::string>>{{"app.quit", {"<Control>q"}},
                                                                      {new_window, {"<Control>n"}},
                                                                      {"app.close-window", {"<Control>w"}},
                                                                      {"app.minimize", {"<Control>m"}}}));
}

TEST_F(GtkMainMenu, ApplicationMenuRolesAQuitItemReplacesTheDefaultHelpIsLast) {
  using R = MenuBarRole;
  struct Case {
    const char* name;
    std::vector<MenuItem> items;
    Registered registered;
    std::string expected;
  };
  // In the first case "Quit Now" leaves File, and the separator before it then divides nothing,
  // giving `File[Open#11]`. In the second, Tools held only the About item and disappears, the
  // loose "Refresh" becomes a menu of the same name, and a menu titled "Help" goes last even
  // without the role.
  const Case cases[] = {
      {"a Quit item deep in a menu replaces the default; About stays; Help goes last after the default Window menu",
       {menu("Help", {entry("Qiv Help", 10)}, R::Help),
        menu("File", {entry("Open", 11), separator(), entry("Quit Now", 12, R::Quit)}),
        menu("View", {entry("Zoom In", 13)})},
       {},
       "Qiv[About Qiv#about | Quit Now#12] File[Open#11] View[Zoom In#13] " + kWindow + " Help[Qiv Help#10]"},
      {"every role item placed; a menu only they filled goes; a Window menu of its own; plain items wrapped",
       {entry("Refresh", 20), separator(), menu("Tools", {entry("About This App", 21, R::About)}),
        menu("Windows", {entry("Tile", 22)}, R::Window), menu("Help", {entry("Guide", 23)}),
        menu("Edit", {entry("Preferences", 24, R::Settings), entry("Updates", 25, R::CheckForUpdates),
                      standard("Cut", qiv_spec::StandardAction::Cut)})},
       {true, true, true},
       "Qiv[About This App#21 Updates#25 | Preferences#24 | Quit Qiv:quit] Refresh[Refresh#20] Windows[Tile#22] "
       "Edit[Cut:cut] Help[Guide#23]"},
      {"registered openers without items get the default ones; no File menu from the backend",
       {menu("Edit", {entry("Copy", 30), standard("Again", qiv_spec::StandardAction::NewWindow)})},
       {true, true, true},
       "Qiv[About Qiv#about Check for Updates…#updates | Settings…#prefs | Quit Qiv:quit] "
       "Edit[Copy#30 Again#new-window] " +
           kWindow},
      {"both Help menus last, in their order; a disabled item acts on nothing",
       {menu("Help", {entry("Guide", 40)}), menu("Go", {[] {
                                                          // `entry` has no parameter for the enabled flag, so
                                                          // a lambda called on the spot builds the item,
                                                          // switches it off and hands it to the list.
                                                          MenuItem off = entry("Back", 41);
                                                          std::get<MenuEntry>(off.value).enabled = false;
                                                          return off;
                                                        }()}),
        menu("Support", {entry("Contact", 42)}, R::Help)},
       {},
       "Qiv[About Qiv#about | Quit Qiv:quit] Go[Back#off] " + kWindow + " Help[Guide#40] Support[Contact#42]"},
  };
  for (const auto& c : cases) EXPECT_EQ(built(c.items, c.registered), c.expected) << c.name;
}

TEST_F(GtkMainMenu, ItemsAndTheirKeysSendTheirActionToTheEngine) {
  auto with_key = [](std::string title, std::uint64_t id, const char* key) {
    MenuItem item = entry(std::move(title), id);
    std::get<MenuEntry>(item.value).shortcut = qiv_spec::Shortcut::primary_of(qiv_spec::ShortcutKey(key));
    return item;
  };
  // Given before the application exists: installed when it starts.
  gtk->set_app_menu({menu("Go", {with_key("Next", 42, "k")})});
  // Filled while the application runs and compared after `run` returns, so these locals have to
  // outlive the callbacks that capture them by reference.
  std::string installed, after_change;
  std::vector<std::string> on_k, on_j;
  std::vector<NodeId> asked;
  qiv_spec::WindowOptions options;
  options.title = "Qiv";
  gtk->run(
      [&] {
        GtkApplication* app = GtkAccess::state(*gtk).app;
        installed = describe(gtk_application_get_menubar(app));
        // The path a menu bar's row takes: the action as seen from the window.
        gtk_widget_activate_action(gtk->primary_window(), "app.qiv-item-42", nullptr);
        // GTK returns a null-terminated array owned by the caller: the names are copied out and
        // the array is freed with `g_strfreev`.
        gchar** k = gtk_application_get_actions_for_accel(app, "<Control>k");
        for (gchar** a = k; a && *a; ++a) on_k.emplace_back(*a);
        g_strfreev(k);
        // A new menu takes the old one's keys back.
        gtk->set_app_menu({menu("Go", {with_key("Next", 42, "j")})});
        // `describe` doesn't show keys, so this text must equal the first one although the key
        // changed from K to J. Only the two lookups that follow can tell the menus apart.
        after_change = describe(gtk_application_get_menubar(app));
        k = gtk_application_get_actions_for_accel(app, "<Control>k");
        // Both a null result and an empty array mean that no action has the key.
        EXPECT_TRUE(!k || !*k);
        g_strfreev(k);
        gchar** j = gtk_application_get_actions_for_accel(app, "<Control>j");
        for (gchar** a = j; a && *a; ++a) on_j.emplace_back(*a);
        g_strfreev(j);
        // Once the window is up, Close asks the engine about it, as its close button does.
        gtk->set_close_request_handler([&](NodeId id) {
          asked.push_back(id);
          return false;
        });
        // `app` is captured by value because it is a local of the start-up callback, which has
        // returned by the time the posted function runs. The other captures belong to the test
        // body and are still alive.
        gtk->post([&, app] {
          // Inside the application's own action group names carry no "app." prefix, unlike in the
          // menu model and in the activation through the window above.
          g_action_group_activate_action(G_ACTION_GROUP(app), "close-window", nullptr);
          std::string about = "qiv-item-" + std::to_string(w::about_action_id());
          g_action_group_activate_action(G_ACTION_GROUP(app), about.c_str(), nullptr);
          gtk->quit_app();
        });
      },
      options);
  EXPECT_EQ(installed, "Qiv[About Qiv#about | Quit Qiv:quit] Go[Next#42] " + kWindow);
  EXPECT_EQ(after_change, installed);
  EXPECT_EQ(on_k, std::vector<std::string>{"app.qiv-item-42"});
  EXPECT_EQ(on_j, std::vector<std::string>{"app.qiv-item-42"});
  // The main window reports itself as `NodeId::none()`, and one press of Close asks exactly once.
  EXPECT_EQ(asked, std::vector<NodeId>{NodeId::none()});
  std::vector<std::uint64_t> actions;
  for (const auto& a : log->all<ev::Action>()) actions.push_back(a.id);
  // 42 comes from the activation through the window and About from the posted one. Closing goes to
  // the close handler and leaves no action event, so the list has two entries.
  EXPECT_EQ(actions, (std::vector<std::uint64_t>{42, w::about_action_id()}));
}

TEST_F(GtkMainMenu, TheDefaultMenuIsBuiltAgainAfterStartUpRegisteredOpeners) {
  std::string menu_bar;
  qiv_spec::WindowOptions options;
  options.title = "Qiv";
  gtk->run(
      [&] {
        // The opener is registered while the application is already starting, and no menu is set
        // by this test. The File menu can therefore appear only if the default menu is built
        // again. The empty piece is enough, as no window is opened from it.
        w::register_new_window([] { return qiv_core::AnyPiece(); });
        gtk->post([&] {
          // Read from a posted function, after the start-up callback has finished and the
          // registration is complete.
          menu_bar = describe(gtk_application_get_menubar(GtkAccess::state(*gtk).app));
          gtk->quit_app();
        });
      },
      options);
  // The registration is kept outside the fixture, so it is cleared here; otherwise a later test
  // would find a File menu it didn't ask for.
  w::reset_windows();
  EXPECT_EQ(menu_bar, "Qiv[About Qiv#about | Quit Qiv:quit] File[New Window#new-window | Close:close-window] " + kEdit +
                          " " + kWindow);
}

// The labels of a menu read back by `describe`, in order (submenu titles included).
std::vector<std::string> labels_of(const std::string& menu) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    while (!current.empty() && current.back() == ' ') current.pop_back();
    while (!current.empty() && current.front() == ' ') current.erase(0, 1);
    if (!current.empty() && current != "|") out.push_back(current);
    current.clear();
  };
  // Splits the text at targets and brackets. `Edit[Undo:undo Redo:redo]` gives "Edit", "Undo" and
  // "Redo": the bracket ends the title, each colon ends a label, and the target after it is
  // skipped.
  for (std::size_t i = 0; i < menu.size(); ++i) {
    char c = menu[i];
    if (c == '#' || c == ':') {  // the target runs to the next space or bracket
      flush();
      while (i + 1 < menu.size() && menu[i + 1] != ' ' && menu[i + 1] != ']' && menu[i + 1] != '[') ++i;
    } else if (c == '[' || c == ']') {
      flush();
    } else {
      // Blanks are kept while a label is collected, so "Select All" stays one label; `flush` trims
      // only the outer ones.
      current += c;
    }
  }
  // Text that no target or bracket ended is still waiting in `current` and would be lost without
  // this call.
  flush();
  return out;
}

// Every language the framework ships speaks for itself in the default menus: no label is
// missing from its catalog, and none falls back to the English one.
TEST_F(GtkMainMenu, TheDefaultMenuIsTranslatedInEveryShippedLanguage) {
  const auto english = labels_of(built(std::nullopt, {true, true, true}));
  // With all openers registered there are 5 labels for the application menu, 3 for File, 7 for
  // Edit and 4 for Window, titles included: 19. A wrong count stops the test before anything is
  // compared by position.
  ASSERT_EQ(english.size(), 19u);
  // Words a language really shares with English.
  const std::map<std::string, std::set<std::string>> shared = {{"es", {"Zoom"}}};
  // The locale is shared with the other tests, which compare against English texts, so the current
  // one is put back after the loop.
  const std::string before = qiv_localization::locale().get_untracked();
  for (const char* tag : {"fr", "de", "ar", "ja", "ko", "zh", "es"}) {
    qiv_localization::set_locale(tag);
    const std::string menu = built(std::nullopt, {true, true, true});
    EXPECT_EQ(menu.find("⟨"), std::string::npos) << tag << ": " << menu;
    const auto labels = labels_of(menu);
    // The loop below pairs labels by index and relies on equal lengths. An empty translation would
    // also show here, since `labels_of` drops empty labels.
    ASSERT_EQ(labels.size(), english.size()) << tag << ": " << menu;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      // Only the bare name is excused. "About Qiv" and "Quit Qiv" contain it too, but still have
      // to differ from the English.
      if (english[i] == "Qiv") continue;  // the application menu's title is the application's name
      if (shared.contains(tag) && shared.at(tag).contains(labels[i])) continue;
      EXPECT_NE(labels[i], english[i]) << tag;
    }
  }
  qiv_localization::set_locale(before);
}


// The same kind of item as `with_key` above makes: a plain entry whose shortcut is the primary
// modifier, Control in the expected keys, with the given key.
MenuItem keyed(std::string title, std::uint64_t id, const char* key) {
  MenuItem item = entry(std::move(title), id);
  std::get<MenuEntry>(item.value).shortcut = qiv_spec::Shortcut::primary_of(qiv_spec::ShortcutKey(key));
  return item;
}

// Titles show as written; a default item comes only where nothing does its job; a key stays
// with the first enabled item over the whole bar, the backend's own items included.
TEST_F(GtkMainMenu, TitlesDefaultsAndKeysAreDecidedOverTheComposedBar) {
  // "Quit Fast" has a telling title and key but no role, so it stays in File and the default Quit
  // is still added. The standard About and Settings items in Help do those jobs already, so the
  // application menu gets neither.
  const std::vector<MenuItem> items = {
      menu("File", {entry("Export_v2", 50), keyed("Quit Fast", 51, "q"), keyed("Mini", 52, "m"),
                    entry("Tab\there", 53)}),
      menu("Help", {standard("About This", qiv_spec::StandardAction::About),
                    standard("Prefs", qiv_spec::StandardAction::Settings)}),
  };
  // GTK reads a single underscore in a menu label as a mnemonic mark, so it is doubled to be
  // shown: "Export_v2" becomes "Export__v2". The tab in "Tab\there" becomes a space.
  EXPECT_EQ(built(items, {false, true, false}),
            "Qiv[Quit Qiv:quit] File[Export__v2#50 Quit Fast#51 Mini#52 Tab here#53] " + kWindow +
                " Help[About This#about Prefs#prefs]");
  MainMenuInput in{"Qiv", &items, false, true, false};
  MainMenu m = build_main_menu(in);
  g_object_unref(m.bar);
  std::map<std::string, std::vector<std::string>> accels(m.accels.begin(), m.accels.end());
  // Two conflicts are settled by position. The default Quit comes before "Quit Fast" and keeps
  // Control+Q, so item 51 has no key; "Mini" in File comes before the default Minimize in Window
  // and takes Control+M.
  EXPECT_EQ(accels, (std::map<std::string, std::vector<std::string>>{{"app.quit", {"<Control>q"}},
                                                                      {"app.qiv-item-52", {"<Control>m"}}}));
}

// Checkmarks and enabled flags are action state: the installed model is left alone. A changed
// title replaces its own top-level menu only.
TEST_F(GtkMainMenu, StateChangesReachActionsAndOnlyChangedMenusAreReplaced) {
  // Each argument changes one thing: `grid` the checkmark of item 60, `zoom` the enabled flag of
  // item 61, and `back` the title of item 62, which is the only change to the menu model itself.
  auto menus = [](bool grid, bool zoom, std::string back) {
    MenuItem g = entry("Grid", 60);
    std::get<MenuEntry>(g.value).checked = grid;
    MenuItem z = entry("Zoom", 61);
    std::get<MenuEntry>(z.value).enabled = zoom;
    return std::vector<MenuItem>{menu("View", {g, z}), menu("Go", {entry(std::move(back), 62)})};
  };
  gtk->set_app_menu(menus(false, true, "Back"));
  int changes = 0;
  std::string view_after, go_after;
  // `grid_state` and `zoom_enabled` start as the opposite of what is expected, so the checks fail
  // if the posted function never runs.
  bool grid_state = false, zoom_enabled = true, grid_after_click = true;
  qiv_spec::WindowOptions options;
  options.title = "Qiv";
  gtk->run(
      [&] {
        gtk->post([&] {
          GtkApplication* app = GtkAccess::state(*gtk).app;
          GMenuModel* bar = gtk_application_get_menubar(app);
          // Index 1 is View, after the application menu at 0. The reference is held until the
          // comparison below: if the old menu could be freed, a new one might get the same address
          // and pass for it.
          GMenuModel* view_menu = g_menu_model_get_item_link(bar, 1, G_MENU_LINK_SUBMENU);
          // The leading plus turns the lambda into a plain function pointer, which `G_CALLBACK`
          // can cast. It can't capture, so the counter travels as the signal's user data.
          g_signal_connect(bar, "items-changed", G_CALLBACK(+[](GMenuModel*, int, int, int, gpointer n) {
                             ++*static_cast<int*>(n);
                           }),
                           &changes);
          gtk->set_app_menu(menus(true, false, "Back"));
          // Setting an identical menu again must also leave the model untouched, so the count is
          // still 0 after both calls.
          gtk->set_app_menu(menus(true, false, "Back"));
          EXPECT_EQ(changes, 0);
          GVariant* state = g_action_group_get_action_state(G_ACTION_GROUP(app), "qiv-item-60");
          // An action without a state returns null, which counts as unchecked.
          grid_state = state && g_variant_get_boolean(state);
          if (state) g_variant_unref(state);
          zoom_enabled = g_action_group_get_action_enabled(G_ACTION_GROUP(app), "qiv-item-61");
          // Only the engine changes a checkmark.
          g_action_group_activate_action(G_ACTION_GROUP(app), "qiv-item-60", nullptr);
          state = g_action_group_get_action_state(G_ACTION_GROUP(app), "qiv-item-60");
          // The mark was on before the click. An action that toggled itself would now be off; this
          // one stays on and only reports the click, which is the single 60 in the log at the end.
          grid_after_click = state && g_variant_get_boolean(state);
          if (state) g_variant_unref(state);
          gtk->set_app_menu(menus(true, false, "Back_"));
          EXPECT_EQ(changes, 2);  // Go removed and inserted
          GMenuModel* view_now = g_menu_model_get_item_link(bar, 1, G_MENU_LINK_SUBMENU);
          // The same object as before, so changing the title in Go did not rebuild View.
          EXPECT_EQ(view_now, view_menu);
          g_object_unref(view_now);
          g_object_unref(view_menu);
          // The bar is changed in place and not swapped for another, which also keeps the handler
          // connected above counting on the right object.
          EXPECT_EQ(gtk_application_get_menubar(app), bar);
          go_after = describe(bar);
          gtk->quit_app();
        });
      },
      options);
  EXPECT_TRUE(grid_state);
  EXPECT_FALSE(zoom_enabled);
  EXPECT_TRUE(grid_after_click);
  // Zoom reads "#61" although its action is disabled, because `describe` takes "#off" from what
  // `built` recorded and not from the live actions.
  EXPECT_EQ(go_after, "Qiv[About Qiv#about | Quit Qiv:quit] View[Grid#60 Zoom#61] Go[Back__#62] " + kWindow);
  std::vector<std::uint64_t> actions;
  for (const auto& a : log->all<ev::Action>()) actions.push_back(a.id);
  EXPECT_EQ(actions, std::vector<std::uint64_t>{60});
}

// Ctrl+Z in a field undoes its text; on a button it reaches the engine's undo, and only while
// the engine can undo.
TEST_F(GtkMainMenu, EditKeysReachTheFieldOrElseTheEngine) {
  if (!xinput::available()) GTEST_SKIP() << "no XTest on this display";
  // The plain input method, whatever an earlier test chose: a test one commits every key.
  g_object_set(gtk_settings_get_default(), "gtk-im-module", "gtk-im-context-simple", nullptr);
  std::string after_undo;
  // These counters, and `field_undo_sent` below, start with values the checks reject, so a run
  // that ends early can't pass.
  std::size_t undos_disabled = 1, undos_enabled = 0;
  bool field_undo_sent = true;
  qiv_spec::WindowOptions options;
  options.title = "Qiv";
  gtk->run(
      [&] {
        gtk->post([&] {
          Gtk::Handle root = gtk->open_window(NodeId(900), {}, false);
          Gtk::Handle field = make("qiv.text_field", {}, 5);
          Gtk::Handle button = make("qiv.button", {}, 6);
          gtk->insert(root, field, 0);
          gtk->insert(root, button, 1);
          gtk->set_frame(field, qiv_geometry::Rect::from_xywh(0, 0, 120, 30), nullptr);
          gtk->set_frame(button, qiv_geometry::Rect::from_xywh(0, 40, 120, 30), nullptr);
          // The keys are sent through the X server and go to the window that has the focus, so the
          // field must be on screen before its window is focused.
          pump_gtk_until([&] { return gtk_widget_get_mapped(field.get()); });
          xinput::focus_window(field.get());
          gtk->focus(field, "qiv.text_field", true);
          settle_gtk();
          xinput::type_key(GDK_KEY_a);
          xinput::type_key(GDK_KEY_b);
          // Both letters have to arrive before undo is pressed, or there would be less text to
          // take back than the test expects.
          pump_gtk_until([&] { return gtk->read_native(field).value == "ab"; });
          xinput::type_key(GDK_KEY_z, {GDK_KEY_Control_L});
          pump_gtk_until([&] { return gtk->read_native(field).value != "ab"; });
          // One undo takes back both letters, so the field is expected to be empty, not "a".
          after_undo = gtk->read_native(field).value;
          field_undo_sent = log->count<ev::UndoRedo>() != 0;
          gtk->focus(button, "qiv.button", true);
          settle_gtk();
          xinput::type_key(GDK_KEY_z, {GDK_KEY_Control_L});
          // Here nothing should happen, so there is no condition to wait for: pending events are
          // handled and the count is then expected to be 0.
          settle_gtk();
          undos_disabled = log->count<ev::UndoRedo>();
          // From here on undo is possible and redo is not. The same key press on the same button
          // now has to produce an event.
          gtk->set_undo_state("Undo", "Redo", true, false);
          xinput::type_key(GDK_KEY_z, {GDK_KEY_Control_L});
          pump_gtk_until([&] { return log->count<ev::UndoRedo>() > 0; });
          // The count must be exactly 1, which also shows that the press made while undo was off
          // was dropped and not kept for later.
          undos_enabled = log->count<ev::UndoRedo>();
          gtk->quit_app();
        });
      },
      options);
  // The input method is a setting of the whole process, so it is returned to its default for the
  // tests that follow.
  gtk_settings_reset_property(gtk_settings_get_default(), "gtk-im-module");
  EXPECT_EQ(after_undo, "");
  EXPECT_FALSE(field_undo_sent);
  EXPECT_EQ(undos_disabled, 0u);
  // A hard stop, because the next line reads the first event and needs it to exist.
  ASSERT_EQ(undos_enabled, 1u);
  EXPECT_FALSE(log->all<ev::UndoRedo>()[0].redo);
}


// A context or button menu shows checkmarks: a checkable entry's action in the widget's group
// holds the state, which only the engine's next menu changes.
TEST_F(GtkMainMenu, WidgetMenusShowCheckmarksAsActionState) {
  // A new widget has a floating reference and no parent here to take it. Sinking it makes the test
  // the owner until the last line releases it.
  GtkWidget* owner = g_object_ref_sink(gtk_button_new());
  auto menu_of = [&](bool grid_on) {
    MenuItem grid = entry("Grid", 70);
    std::get<MenuEntry>(grid.value).checked = grid_on;
    MenuItem hidden = entry("Hidden", 71);
    std::get<MenuEntry>(hidden.value).checked = false;
    std::get<MenuEntry>(hidden.value).enabled = false;
    // Besides returning a menu the caller must release, this call puts the entries' actions in a
    // group stored on `owner`, which is where their states are read below.
    return build_menu({grid, hidden, entry("Plain", 72)}, owner);
  };
  GMenu* m = menu_of(true);
  // The items sit inside a section, so item 0 of the menu is a link and the action name has to be
  // read from the section.
  GMenuModel* section = g_menu_model_get_item_link(G_MENU_MODEL(m), 0, G_MENU_LINK_SECTION);
  ASSERT_NE(section, nullptr);
  gchar* action = nullptr;
  ASSERT_TRUE(g_menu_model_get_item_attribute(section, 0, G_MENU_ATTRIBUTE_ACTION, "s", &action));
  // Widget menus use the "qiv." prefix of the group on the widget, where the menu bar uses "app.".
  EXPECT_STREQ(action, "qiv.qiv-item-70");
  g_free(action);
  g_object_unref(section);
  g_object_unref(m);
  // Borrowed from the widget and not released. It is read again after the menu is rebuilt, so the
  // rebuild has to keep the same group on the widget.
  GActionGroup* group = G_ACTION_GROUP(g_object_get_data(G_OBJECT(owner), "qiv-actions"));
  auto state = [&](const char* name) {
    GVariant* v = g_action_group_get_action_state(group, name);
    bool on = v && g_variant_get_boolean(v);
    if (v) g_variant_unref(v);
    return on;
  };
  EXPECT_TRUE(state("qiv-item-70"));
  EXPECT_FALSE(g_action_group_get_action_enabled(group, "qiv-item-71"));
  // The click is reported as one action event with id 70, and the mark stays on until a new menu
  // says otherwise.
  g_action_group_activate_action(group, "qiv-item-70", nullptr);
  EXPECT_TRUE(state("qiv-item-70"));
  ASSERT_EQ(log->count<ev::Action>(), 1u);
  EXPECT_EQ(log->all<ev::Action>()[0].id, 70u);
  // Only the effect on the action's state is wanted, so the returned menu is released at once.
  g_object_unref(menu_of(false));
  EXPECT_FALSE(state("qiv-item-70"));
  g_object_unref(owner);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
