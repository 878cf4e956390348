// Menus: the application's actions, the main menu bar (the default one, or the engine's with
// its role items in the application menu, a default Window menu and Help last), and the menu
// models of context and button menus.
//
// Menu-bar items act through application actions, so they work from every window's menu bar
// and from a menu bar that the desktop shows itself: each engine id has its own action
// "app.qiv-item-<id>" (boolean-stateful when the item is checkable) whose activation sends
// `Action`, so enabled and checked changes are action state and never touch the menu model.
// A new menu replaces only the top-level menus whose model differs. Each item's shortcut is an
// application accelerator; a key two items share stays with the first enabled one in menu
// order, the backend's own items included. Context and button menus use the widget group "qiv".
//
// Edit commands keep their keys with the focused widget (an application accelerator would take
// Ctrl+C from text fields): each window's bubble-phase shortcuts reach the edit actions only
// when the focused widget did not take the key. Without a focused text widget the edit items
// follow the engine's edit and undo state.
#include <algorithm>
#include <map>
#include <set>

#include "internal.hpp"
#include "qiv_core/menu/messages.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_process/log.hpp"
#include "qiv_spec/registry.hpp"
#include "qiv_toolkit_gtk/res/str.hpp"

namespace qiv_toolkit_gtk {
namespace {

using qiv_spec::MenuBarRole;
using qiv_spec::MenuItem;
using qiv_spec::StandardAction;

std::string backend_text(std::string_view key, std::string_view app) {
  qiv_localization::FArgs args;
  args.emplace_back("app", qiv_localization::into_farg(std::string(app)));
  return qiv_localization::strip_isolates(
      qiv_localization::format_catalog(res::catalog(), qiv_localization::locale().get(), key, args));
}

std::string core_text(std::string_view key) { return qiv_localization::t(key); }

// The window menu commands act on: the application's most recently focused one.
GtkWindow* acting_window() {
  Gtk* gtk = current_backend();
  if (!gtk) return nullptr;
  if (GtkApplication* app = GtkAccess::state(*gtk).app)
    if (GtkWindow* w = gtk_application_get_active_window(app)) return w;
  return gtk->primary_window() ? GTK_WINDOW(gtk->primary_window()) : nullptr;
}

GtkWidget* focused_widget() {
  GtkWindow* window = acting_window();
  return window ? gtk_root_get_focus(GTK_ROOT(window)) : nullptr;
}

// Edit commands go to the focused text widget when it has them, else to the engine.
void edit_command(std::string_view native, std::optional<qiv_spec::EditCommandKind> command, std::optional<bool> redo) {
  // A focused text widget owns its edit commands, even one it cannot do now (nothing to undo
  // in the field is not the engine's undo).
  if (GtkWidget* focus = focused_widget(); focus && (GTK_IS_TEXT(focus) || GTK_IS_TEXT_VIEW(focus))) {
    gtk_widget_activate_action(focus, std::string(native).c_str(), nullptr);
    return;
  }
  if (command) emit_event(qiv_spec::NodeId::none(), qiv_spec::ev::EditCommand{*command});
  if (redo) emit_event(qiv_spec::NodeId::none(), qiv_spec::ev::UndoRedo{*redo});
}

void add_action(GActionMap* map, const char* name, std::function<void()> fn) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  auto* boxed = new std::function<void()>(std::move(fn));
  g_signal_connect_data(action, "activate",
                        G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                          qiv_process::guard([&] { (*static_cast<std::function<void()>*>(data))(); });
                        }),
                        boxed, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                        GConnectFlags(0));
  g_action_map_add_action(map, G_ACTION(action));
  g_object_unref(action);
}

// "action" (uint64: sends `Action` with the id) and the always disabled "disabled".
void add_item_actions(GActionMap* map, const char* action_name, const char* disabled_name) {
  GSimpleAction* action = g_simple_action_new(action_name, G_VARIANT_TYPE_UINT64);
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* param, gpointer) {
                     qiv_process::guard([&] {
                       emit_event(qiv_spec::NodeId::none(), qiv_spec::ev::Action{g_variant_get_uint64(param)});
                     });
                   }),
                   nullptr);
  g_action_map_add_action(map, G_ACTION(action));
  g_object_unref(action);
  GSimpleAction* disabled = g_simple_action_new(disabled_name, nullptr);
  g_simple_action_set_enabled(disabled, FALSE);
  g_action_map_add_action(map, G_ACTION(disabled));
  g_object_unref(disabled);
}

// ---- building models

// Where an item's activation goes: an action of the menu's group, with an optional target.
struct Target {
  std::string action;
  GVariant* value = nullptr;  // floating
};

struct ItemActions {
  const char* action;    // takes the item's id (uint64)
  const char* disabled;  // an action that is never enabled
};
constexpr ItemActions kWidgetActions{"qiv.action", "qiv.disabled"};
constexpr ItemActions kAppActions{"app.qiv-action", "app.qiv-disabled"};
constexpr std::string_view kItemPrefix = "qiv-item-";

std::string item_action(std::uint64_t id) { return std::string(kItemPrefix) + std::to_string(id); }

// Actions whose keys stay with the focused widget (the window's bubble-phase shortcuts).
bool is_edit_action(std::string_view action) {
  static const std::set<std::string_view> edit = {"app.undo", "app.redo", "app.cut", "app.copy",
                                                  "app.paste", "app.select-all", "app.delete"};
  return edit.contains(action);
}

// Detailed action name → accelerators, for gtk_application_set_accels_for_action.
using Accels = std::map<std::string, std::vector<std::string>>;

// A title as GTK shows it: valid UTF-8, control characters as spaces, "_" written as "__"
// (menu labels take "_" as the mnemonic mark).
std::string menu_label(std::string_view title) {
  gchar* valid = g_utf8_make_valid(title.data(), static_cast<gssize>(title.size()));
  std::string out;
  bool controls = false;
  for (const char* c = valid; *c; ++c) {
    unsigned char u = static_cast<unsigned char>(*c);
    if (u < 0x20 || u == 0x7f) {
      out += ' ';
      controls = true;
    } else if (u == '_') {
      out += "__";
    } else {
      out += *c;
    }
  }
  g_free(valid);
  if (controls) {
    thread_local std::set<std::string> warned;
    if (warned.insert(std::string(title)).second)
      qiv_process::log::warn(qiv_core::menu::messages::kMenuTarget,
                             "qiv-toolkit-gtk: menu title {} has control characters; they show as spaces",
                             qiv_spec::quoted_kind(title));
  }
  return out;
}

std::string key_label(const std::string& accel) {
  guint key = 0;
  GdkModifierType mods{};
  if (!gtk_accelerator_parse(accel.c_str(), &key, &mods)) return accel;
  gchar* label = gtk_accelerator_get_label(key, mods);
  std::string out = label ? label : accel;
  g_free(label);
  return out;
}

void on_item_activate(GSimpleAction* action, GVariant*, gpointer);

// A widget menu's checkable entry: its own boolean-stateful action in the widget's group.
Target checkable_target(GActionMap* group, std::uint64_t id, bool enabled, bool checked) {
  std::string name = item_action(id);
  if (GAction* old = g_action_map_lookup_action(group, name.c_str()); old && !g_action_get_state_type(old))
    g_action_map_remove_action(group, name.c_str());
  GAction* action = g_action_map_lookup_action(group, name.c_str());
  if (!action) {
    GSimpleAction* made = g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(checked));
    g_signal_connect(made, "activate", G_CALLBACK(on_item_activate), nullptr);
    g_action_map_add_action(group, G_ACTION(made));
    g_object_unref(made);
    action = G_ACTION(made);
  }
  g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(checked));
  g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
  return {"qiv." + name};
}

class ModelBuilder {
 public:
  ModelBuilder(ItemActions names, Accels* accels, std::vector<MainMenu::ItemAction>* actions = nullptr,
               GActionMap* group = nullptr)
      : names_(names), accels_(accels), actions_(actions), group_(group) {}

  // Main-menu items have an action per id; widget menus pass the id to one action, except
  // for checkable entries, whose checkmark is their action's state.
  Target id_target(std::uint64_t id, bool enabled = true, std::optional<bool> checked = std::nullopt) {
    if (!actions_) {
      if (checked && group_) return checkable_target(group_, id, enabled, *checked);
      if (!enabled) return {names_.disabled};
      return {names_.action, g_variant_new_uint64(id)};
    }
    auto it = std::find_if(actions_->begin(), actions_->end(), [&](const auto& a) { return a.id == id; });
    if (it == actions_->end()) actions_->push_back({id, enabled, checked});
    else it->enabled = it->enabled || enabled;  // one id in two places acts while either does
    return {"app." + item_action(id)};
  }

  // An item without an id does its standard action: the native command, or the engine's
  // action for the window registry's openers. An item with neither does nothing.
  Target target_of(const qiv_spec::MenuEntry& e) {
    if (e.action != 0) return id_target(e.action, e.enabled, e.checked);
    if (!e.enabled) return {names_.disabled};
    namespace w = qiv_core::windows;
    switch (e.standard) {
      case StandardAction::Cut: return {"app.cut"};
      case StandardAction::Copy: return {"app.copy"};
      case StandardAction::Paste: return {"app.paste"};
      case StandardAction::SelectAll: return {"app.select-all"};
      case StandardAction::Undo: return {"app.undo"};
      case StandardAction::Redo: return {"app.redo"};
      case StandardAction::Delete: return {"app.delete"};
      case StandardAction::Quit: return {"app.quit"};
      case StandardAction::Minimize: return {"app.minimize"};
      case StandardAction::CloseWindow: return {"app.close-window"};
      case StandardAction::EnterFullScreen: return {"app.fullscreen"};
      case StandardAction::About: return id_target(w::about_action_id());
      case StandardAction::Settings: return id_target(w::preferences_action_id());
      case StandardAction::NewWindow: return id_target(w::new_window_action_id());
      case StandardAction::CheckForUpdates: return id_target(w::check_for_updates_action_id());
      case StandardAction::None: break;
    }
    return {names_.disabled};
  }

  // `label` is already as GTK shows it.
  void item(GMenu* menu, const std::string& label, Target target, std::string accel, bool enabled = true) {
    GMenuItem* mi = g_menu_item_new(label.c_str(), nullptr);
    if (target.value) g_variant_ref_sink(target.value);
    g_menu_item_set_action_and_target_value(mi, target.action.c_str(), target.value);
    if (!accel.empty() && accels_) {
      // The first enabled item in menu order keeps a key; a disabled one claims nothing.
      enabled = enabled && target.action != names_.disabled;
      if (auto it = claimed_.find(accel); it != claimed_.end() && enabled) {
        thread_local std::set<std::string> warned;
        if (warned.insert(accel).second)
          qiv_process::log::warn(qiv_core::menu::messages::kMenuTarget,
                                 fmt::runtime(qiv_core::menu::messages::kShortcutTaken), key_label(accel),
                                 qiv_spec::quoted_kind(it->second), qiv_spec::quoted_kind(label));
        accel.clear();
      } else if (enabled) {
        claimed_.emplace(accel, label);
        if (!is_edit_action(target.action)) {
          gchar* detailed = g_action_print_detailed_name(target.action.c_str(), target.value);
          (*accels_)[detailed].push_back(accel);
          g_free(detailed);
        }
      }
    }
    if (!accel.empty()) g_menu_item_set_attribute(mi, "accel", "s", accel.c_str());
    if (target.value) g_variant_unref(target.value);
    g_menu_append_item(menu, mi);
    g_object_unref(mi);
  }

  void entry(GMenu* menu, const qiv_spec::MenuEntry& e) {
    std::string accel;
    if (e.shortcut && !e.shortcut->key.name.empty()) {
      accel = accel_of(*e.shortcut);
      if (accel.empty()) {
        thread_local std::set<std::string> warned;
        if (warned.insert(e.shortcut->key.name).second)
          qiv_process::log::warn(qiv_core::menu::messages::kMenuTarget,
                                 "qiv-toolkit-gtk: key {} of menu item {} has no GTK name; the item has no shortcut",
                                 qiv_spec::quoted_kind(e.shortcut->key.name), qiv_spec::quoted_kind(e.title));
      }
    }
    item(menu, menu_label(e.title), target_of(e), accel, e.enabled);
  }

  // Separators start a new section; empty sections vanish, so separators never pile up.
  void items(GMenu* menu, const std::vector<MenuItem>& list) {
    GMenu* section = g_menu_new();
    auto flush = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
        g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      section = g_menu_new();
    };
    for (const auto& it : list) {
      if (it.is_separator()) {
        flush();
      } else if (const auto* sub = it.sub()) {
        GMenu* child = g_menu_new();
        items(child, sub->items);
        g_menu_append_submenu(section, menu_label(sub->title).c_str(), G_MENU_MODEL(child));
        g_object_unref(child);
      } else if (const auto* e = it.entry()) {
        entry(section, *e);
      }
    }
    flush();
    g_object_unref(section);
  }

 private:
  ItemActions names_;
  Accels* accels_;
  std::vector<MainMenu::ItemAction>* actions_;
  GActionMap* group_;
  std::map<std::string, std::string> claimed_;  // accelerator → the label that keeps it
};

void append_section(GMenu* menu, GMenu* section) {
  if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
}

void append_submenu(GMenu* bar, const std::string& title, GMenu* sub) {
  g_menu_append_submenu(bar, title.c_str(), G_MENU_MODEL(sub));
  g_object_unref(sub);
}

// Whether an entry anywhere in `items` does `action` (it stands for the backend's default).
bool has_standard(const std::vector<MenuItem>& items, StandardAction action) {
  return std::any_of(items.begin(), items.end(), [&](const MenuItem& i) {
    if (const auto* e = i.entry()) return e->standard == action;
    if (const auto* s = i.sub()) return has_standard(s->items, action);
    return false;
  });
}

bool has_content(const std::vector<MenuItem>& items) {
  return std::any_of(items.begin(), items.end(), [](const MenuItem& i) { return !i.is_separator(); });
}

// The application-menu items of the engine's menu, wherever they sit.
struct RoleItems {
  std::vector<qiv_spec::MenuEntry> about, updates, settings, quit;
  // Items elsewhere that do the standard action, so no default one is added.
  bool about_elsewhere = false, updates_elsewhere = false, settings_elsewhere = false;
};

// `items` without its role items (at every depth); a submenu that only they filled goes too.
std::vector<MenuItem> take_roles(const std::vector<MenuItem>& items, RoleItems& roles) {
  std::vector<MenuItem> out;
  for (const auto& item : items) {
    if (const auto* e = item.entry(); e && e->role) {
      std::vector<qiv_spec::MenuEntry>* slot = nullptr;
      switch (*e->role) {
        case MenuBarRole::About: slot = &roles.about; break;
        case MenuBarRole::CheckForUpdates: slot = &roles.updates; break;
        case MenuBarRole::Settings: slot = &roles.settings; break;
        case MenuBarRole::Quit: slot = &roles.quit; break;
        default: break;
      }
      if (slot) {
        slot->push_back(*e);
        continue;
      }
    }
    if (const auto* s = item.sub()) {
      qiv_spec::Submenu kept = *s;
      kept.items = take_roles(s->items, roles);
      if (has_content(s->items) && !has_content(kept.items)) continue;
      out.emplace_back(std::move(kept));
      continue;
    }
    out.push_back(item);
  }
  return out;
}

GMenu* app_menu(ModelBuilder& b, const MainMenuInput& in, const RoleItems& roles) {
  namespace w = qiv_core::windows;
  GMenu* menu = g_menu_new();
  GMenu* info = g_menu_new();
  if (roles.about.empty() && !roles.about_elsewhere) b.item(info, backend_text("about_app", in.app_name), b.id_target(w::about_action_id()), "");
  for (const auto& e : roles.about) b.entry(info, e);
  if (roles.updates.empty() && !roles.updates_elsewhere && in.check_for_updates)
    b.item(info, core_text("qiv_check_for_updates"), b.id_target(w::check_for_updates_action_id()), "");
  for (const auto& e : roles.updates) b.entry(info, e);
  append_section(menu, info);
  GMenu* settings = g_menu_new();
  if (roles.settings.empty() && !roles.settings_elsewhere && in.preferences)
    b.item(settings, backend_text("settings", in.app_name), b.id_target(w::preferences_action_id()), "<Control>comma");
  for (const auto& e : roles.settings) b.entry(settings, e);
  append_section(menu, settings);
  GMenu* quit = g_menu_new();
  if (roles.quit.empty()) b.item(quit, backend_text("quit_app", in.app_name), {"app.quit"}, "<Control>q");
  for (const auto& e : roles.quit) b.entry(quit, e);
  append_section(menu, quit);
  return menu;
}

GMenu* file_menu(ModelBuilder& b) {
  GMenu* menu = g_menu_new();
  GMenu* open = g_menu_new();
  b.item(open, core_text("qiv_new_window"), b.id_target(qiv_core::windows::new_window_action_id()), "<Control>n");
  append_section(menu, open);
  GMenu* close = g_menu_new();
  b.item(close, core_text("qiv_close"), {"app.close-window"}, "<Control>w");
  append_section(menu, close);
  return menu;
}

// Shown with their keys, which stay with the focused widget (see the file comment).
GMenu* edit_menu() {
  auto shown = [](GMenu* m, const char* key, const char* action, const char* accel) {
    GMenuItem* item = g_menu_item_new(core_text(key).c_str(), action);
    g_menu_item_set_attribute(item, "accel", "s", accel);
    g_menu_append_item(m, item);
    g_object_unref(item);
  };
  GMenu* menu = g_menu_new();
  GMenu* history = g_menu_new();
  shown(history, "qiv_undo", "app.undo", "<Control>z");
  shown(history, "qiv_redo", "app.redo", "<Control><Shift>z");
  append_section(menu, history);
  GMenu* clip = g_menu_new();
  shown(clip, "qiv_cut", "app.cut", "<Control>x");
  shown(clip, "qiv_copy", "app.copy", "<Control>c");
  shown(clip, "qiv_paste", "app.paste", "<Control>v");
  shown(clip, "qiv_select_all", "app.select-all", "<Control>a");
  append_section(menu, clip);
  return menu;
}

GMenu* window_menu(ModelBuilder& b) {
  GMenu* menu = g_menu_new();
  GMenu* size = g_menu_new();
  b.item(size, core_text("qiv_minimize"), {"app.minimize"}, "<Control>m");
  b.item(size, core_text("qiv_zoom"), {"app.zoom"}, "");
  append_section(menu, size);
  GMenu* all = g_menu_new();
  b.item(all, core_text("qiv_bring_all_front"), {"app.bring-all-front"}, "");
  append_section(menu, all);
  return menu;
}

}  // namespace

std::string escaped_menu_label(std::string_view title) { return menu_label(title); }

std::string accel_of(const qiv_spec::Shortcut& s) {
  std::string accel;
  if (s.primary) accel += "<Control>";
  if (s.shift) accel += "<Shift>";
  if (s.alt) accel += "<Alt>";
  if (s.control) accel += "<Super>";
  const std::string& name = s.key.name;
  static const std::map<std::string, std::string, std::less<>> named = {
      {"Left", "Left"},       {"Right", "Right"},   {"Up", "Up"},         {"Down", "Down"},
      {"Return", "Return"},   {"Enter", "Return"},  {"Tab", "Tab"},       {"Escape", "Escape"},
      {"Backspace", "BackSpace"}, {"Delete", "Delete"}, {"Home", "Home"}, {"End", "End"},
      {"PageUp", "Page_Up"},  {"PageDown", "Page_Down"}, {"Space", "space"}, {" ", "space"},
  };
  if (auto it = named.find(name); it != named.end()) return accel + it->second;
  if (name.size() >= 2 && name[0] == 'F' && std::all_of(name.begin() + 1, name.end(), ::isdigit)) return accel + name;
  gunichar c = g_utf8_get_char_validated(name.c_str(), static_cast<gssize>(name.size()));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return {};
  guint keyval = gdk_unicode_to_keyval(g_unichar_tolower(c));
  const char* key = gdk_keyval_name(keyval);
  return key ? accel + key : std::string{};
}

MainMenu build_main_menu(const MainMenuInput& in) {
  MainMenu out;
  out.bar = g_menu_new();
  Accels accels;
  ModelBuilder b(kAppActions, &accels, &out.actions);
  if (!in.items) {
    append_submenu(out.bar, menu_label(in.app_name), app_menu(b, in, {}));
    if (in.new_window) append_submenu(out.bar, core_text("qiv_file"), file_menu(b));
    append_submenu(out.bar, core_text("qiv_edit"), edit_menu());
    append_submenu(out.bar, core_text("qiv_window"), window_menu(b));
  } else {
    RoleItems roles;
    std::vector<MenuItem> rest = take_roles(*in.items, roles);
    roles.about_elsewhere = has_standard(rest, StandardAction::About);
    roles.updates_elsewhere = has_standard(rest, StandardAction::CheckForUpdates);
    roles.settings_elsewhere = has_standard(rest, StandardAction::Settings);
    append_submenu(out.bar, menu_label(in.app_name), app_menu(b, in, roles));
    std::vector<const qiv_spec::Submenu*> help;
    std::vector<MenuItem> wrapped;  // plain top-level items, each in a menu of its own
    wrapped.reserve(rest.size());
    bool has_window = false;
    std::string help_title = core_text("qiv_help");
    for (const auto& item : rest) {
      const qiv_spec::Submenu* s = item.sub();
      if (const auto* e = item.entry()) {
        wrapped.push_back(MenuItem::submenu(e->title, {item}));
        s = wrapped.back().sub();
      }
      if (!s) continue;  // a top-level separator
      if (s->role == static_cast<std::uint8_t>(MenuBarRole::Help) || s->title == help_title) {
        help.push_back(s);
        continue;
      }
      has_window |= s->role == static_cast<std::uint8_t>(MenuBarRole::Window);
      GMenu* sub = g_menu_new();
      b.items(sub, s->items);
      append_submenu(out.bar, menu_label(s->title), sub);
    }
    if (!has_window) append_submenu(out.bar, core_text("qiv_window"), window_menu(b));
    for (const auto* s : help) {
      GMenu* sub = g_menu_new();
      b.items(sub, s->items);
      append_submenu(out.bar, menu_label(s->title), sub);
    }
  }
  out.accels.assign(accels.begin(), accels.end());
  return out;
}

GMenu* build_menu(const std::vector<qiv_spec::MenuItem>& items, GtkWidget* owner) {
  GMenu* menu = g_menu_new();
  GActionMap* group = nullptr;
  if (owner) {
    install_menu_actions(owner);
    group = G_ACTION_MAP(g_object_get_data(G_OBJECT(owner), "qiv-actions"));
  }
  ModelBuilder(kWidgetActions, nullptr, nullptr, group).items(menu, items);
  return menu;
}

// The "qiv" action group of a widget's own menus: "qiv.action" (uint64) sends `Action`.
void install_menu_actions(GtkWidget* widget) {
  if (g_object_get_data(G_OBJECT(widget), "qiv-actions")) return;
  GSimpleActionGroup* group = g_simple_action_group_new();
  add_item_actions(G_ACTION_MAP(group), "action", "disabled");
  gtk_widget_insert_action_group(widget, "qiv", G_ACTION_GROUP(group));
  g_object_set_data(G_OBJECT(widget), "qiv-actions", group);
  g_object_unref(group);
}

namespace {

// Everything a menu model item says (attributes and links, recursively), to tell whether an
// installed item can stay.
std::string model_text(GMenuModel* model) {
  std::string out;
  for (int i = 0, n = g_menu_model_get_n_items(model); i < n; ++i) {
    out += '{';
    GMenuAttributeIter* attrs = g_menu_model_iterate_item_attributes(model, i);
    const char* name = nullptr;
    GVariant* value = nullptr;
    while (g_menu_attribute_iter_get_next(attrs, &name, &value)) {
      gchar* printed = g_variant_print(value, TRUE);
      out += name;
      out += '=';
      out += printed;
      out += ';';
      g_free(printed);
      g_variant_unref(value);
    }
    g_object_unref(attrs);
    GMenuLinkIter* links = g_menu_model_iterate_item_links(model, i);
    GMenuModel* link = nullptr;
    while (g_menu_link_iter_get_next(links, &name, &link)) {
      out += name;
      out += '[' + model_text(link) + ']';
      g_object_unref(link);
    }
    g_object_unref(links);
    out += '}';
  }
  return out;
}

std::string item_text(GMenuModel* model, int index) {
  GMenu* one = g_menu_new();
  GMenuItem* item = g_menu_item_new_from_model(model, index);
  g_menu_append_item(one, item);
  g_object_unref(item);
  std::string out = model_text(G_MENU_MODEL(one));
  g_object_unref(one);
  return out;
}

// The installed menu bar takes `next`'s top-level items where they differ; the same menu
// again changes nothing.
void replace_changed(Gtk::State& st, GMenu* next) {
  GMenuModel* model = G_MENU_MODEL(next);
  int n = g_menu_model_get_n_items(model);
  if (!st.menubar || st.menubar_app != st.app) {
    if (st.menubar) g_object_unref(st.menubar);
    st.menubar = G_MENU(g_object_ref(next));
    st.menubar_app = st.app;
    st.menubar_items.clear();
    for (int i = 0; i < n; ++i) st.menubar_items.push_back(item_text(model, i));
    gtk_application_set_menubar(st.app, G_MENU_MODEL(st.menubar));
    return;
  }
  for (int i = 0; i < n; ++i) {
    std::string text = item_text(model, i);
    if (static_cast<std::size_t>(i) < st.menubar_items.size() && st.menubar_items[static_cast<std::size_t>(i)] == text)
      continue;
    GMenuItem* item = g_menu_item_new_from_model(model, i);
    if (static_cast<std::size_t>(i) < st.menubar_items.size()) {
      g_menu_remove(st.menubar, i);
      ++st.menu_mutations;
      st.menubar_items[static_cast<std::size_t>(i)] = text;
    } else {
      st.menubar_items.push_back(text);
    }
    g_menu_insert_item(st.menubar, i, item);
    ++st.menu_mutations;
    g_object_unref(item);
  }
  while (st.menubar_items.size() > static_cast<std::size_t>(n)) {
    g_menu_remove(st.menubar, static_cast<int>(st.menubar_items.size()) - 1);
    ++st.menu_mutations;
    st.menubar_items.pop_back();
  }
}

void on_item_activate(GSimpleAction* action, GVariant*, gpointer) {
  qiv_process::guard([&] {
    std::string_view name = g_action_get_name(G_ACTION(action));
    std::uint64_t id = g_ascii_strtoull(std::string(name.substr(kItemPrefix.size())).c_str(), nullptr, 10);
    // Only the engine changes a checkmark: the next menu it installs says so.
    emit_event(qiv_spec::NodeId::none(), qiv_spec::ev::Action{id});
  });
}

// One application action per engine id: enabled and checked are its state.
void sync_item_actions(Gtk::State& st, const std::vector<MainMenu::ItemAction>& actions) {
  GActionMap* map = G_ACTION_MAP(st.app);
  std::set<std::uint64_t> now;
  for (const auto& a : actions) {
    now.insert(a.id);
    std::string name = item_action(a.id);
    GAction* existing = g_action_map_lookup_action(map, name.c_str());
    bool stateful = existing && g_action_get_state_type(existing);
    if (existing && stateful != a.checked.has_value()) {
      g_action_map_remove_action(map, name.c_str());
      existing = nullptr;
    }
    if (!existing) {
      GSimpleAction* made = a.checked ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(*a.checked))
                                      : g_simple_action_new(name.c_str(), nullptr);
      g_signal_connect(made, "activate", G_CALLBACK(on_item_activate), nullptr);
      g_action_map_add_action(map, G_ACTION(made));
      existing = G_ACTION(made);
      g_object_unref(made);
    }
    GSimpleAction* simple = G_SIMPLE_ACTION(existing);
    if (static_cast<bool>(g_action_get_enabled(existing)) != a.enabled) g_simple_action_set_enabled(simple, a.enabled);
    if (a.checked) {
      GVariant* state = g_action_get_state(existing);
      if (static_cast<bool>(g_variant_get_boolean(state)) != *a.checked)
        g_simple_action_set_state(simple, g_variant_new_boolean(*a.checked));
      g_variant_unref(state);
    }
  }
  for (std::uint64_t id : st.item_actions)
    if (!now.contains(id)) g_action_map_remove_action(map, item_action(id).c_str());
  st.item_actions = std::move(now);
}

void set_enabled(GActionMap* map, const char* name, bool enabled) {
  if (auto* a = g_action_map_lookup_action(map, name))
    if (static_cast<bool>(g_action_get_enabled(a)) != enabled) g_simple_action_set_enabled(G_SIMPLE_ACTION(a), enabled);
}

}  // namespace

// A focused text widget takes every edit command; else the engine's state decides.
void update_edit_actions(Gtk& gtk) {
  Gtk::State& st = GtkAccess::state(gtk);
  if (!st.app) return;
  GtkWidget* focus = focused_widget();
  bool text = focus && (GTK_IS_TEXT(focus) || GTK_IS_TEXT_VIEW(focus));
  const qiv_spec::EditState& edit = GtkAccess::edit_state(gtk);
  GActionMap* map = G_ACTION_MAP(st.app);
  set_enabled(map, "undo", text || st.can_undo);
  set_enabled(map, "redo", text || st.can_redo);
  set_enabled(map, "cut", text || edit.cut);
  set_enabled(map, "copy", text || edit.copy);
  set_enabled(map, "paste", text || edit.paste);
  set_enabled(map, "select-all", text || edit.select_all);
  set_enabled(map, "delete", text || edit.cut);
}

// Ctrl+Z, Shift+Ctrl+Z, X, C, V and A reach the edit actions when the focused widget did not
// take the key; the edit state follows the window's focus.
void install_edit_shortcuts(Gtk& gtk, GtkWidget* window) {
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
  const std::pair<const char*, const char*> bindings[] = {
      {"<Control>z", "app.undo"}, {"<Control><Shift>z", "app.redo"}, {"<Control>x", "app.cut"},
      {"<Control>c", "app.copy"}, {"<Control>v", "app.paste"},        {"<Control>a", "app.select-all"},
  };
  for (const auto& [trigger, action] : bindings)
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                         gtk_shortcut_new(gtk_shortcut_trigger_parse_string(trigger), gtk_named_action_new(action)));
  gtk_widget_add_controller(window, keys);
  auto follow = +[](GObject*, GParamSpec*, gpointer data) {
    qiv_process::guard([&] { update_edit_actions(*static_cast<Gtk*>(data)); });
  };
  g_signal_connect(window, "notify::focus-widget", G_CALLBACK(follow), &gtk);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(follow), &gtk);
}

// The application's actions (once per application), then the main menu: the engine's once
// it installed one, else the default. Accelerators of the menu before are taken back.
void GtkAccess::install_default_menu(Gtk& gtk) {
  Gtk::State& st = *gtk.state_;
  if (!st.app) return;
  GActionMap* map = G_ACTION_MAP(st.app);
  if (!g_action_map_lookup_action(map, "qiv-action")) {
    add_item_actions(map, "qiv-action", "qiv-disabled");
    add_action(map, "quit", [&gtk] { gtk.quit_app(); });
    add_action(map, "undo", [] { edit_command("text.undo", std::nullopt, false); });
    add_action(map, "redo", [] { edit_command("text.redo", std::nullopt, true); });
    add_action(map, "cut", [] { edit_command("clipboard.cut", qiv_spec::EditCommandKind::Cut, std::nullopt); });
    add_action(map, "copy", [] { edit_command("clipboard.copy", qiv_spec::EditCommandKind::Copy, std::nullopt); });
    add_action(map, "paste", [] { edit_command("clipboard.paste", qiv_spec::EditCommandKind::Paste, std::nullopt); });
    add_action(map, "select-all",
               [] { edit_command("selection.select-all", qiv_spec::EditCommandKind::SelectAll, std::nullopt); });
    add_action(map, "delete", [] { edit_command("selection.delete", std::nullopt, std::nullopt); });
    add_action(map, "minimize", [] {
      if (GtkWindow* w = acting_window()) gtk_window_minimize(w);
    });
    add_action(map, "zoom", [] {
      if (GtkWindow* w = acting_window()) {
        if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
        else gtk_window_maximize(w);
      }
    });
    add_action(map, "fullscreen", [] {
      if (GtkWindow* w = acting_window()) {
        if (gtk_window_is_fullscreen(w)) gtk_window_unfullscreen(w);
        else gtk_window_fullscreen(w);
      }
    });
    // Closing asks the engine first, as the title bar's close button does.
    add_action(map, "close-window", [] {
      if (GtkWindow* w = acting_window()) gtk_window_close(w);
    });
    add_action(map, "bring-all-front", [&gtk] {
      // Most recently focused first: presenting from the back keeps that one on top.
      GList* windows = g_list_copy(gtk_application_get_windows(gtk.state_->app));
      windows = g_list_reverse(windows);
      for (GList* l = windows; l; l = l->next)
        if (gtk_widget_get_visible(GTK_WIDGET(l->data))) gtk_window_present(GTK_WINDOW(l->data));
      g_list_free(windows);
    });
  }
  MainMenuInput in;
  in.app_name = gtk.app_name_;
  if (st.app_menu_installed) in.items = &gtk.app_menu_;
  in.new_window = qiv_core::windows::has_new_window();
  in.preferences = qiv_core::windows::has_preferences();
  in.check_for_updates = qiv_core::windows::has_check_for_updates();
  MainMenu menu = build_main_menu(in);
  sync_item_actions(st, menu.actions);
  const char* none[] = {nullptr};
  std::set<std::string> keep;
  for (const auto& [name, keys] : menu.accels) {
    std::vector<const char*> list;
    for (const auto& k : keys) list.push_back(k.c_str());
    list.push_back(nullptr);
    gtk_application_set_accels_for_action(st.app, name.c_str(), list.data());
    keep.insert(name);
  }
  for (const auto& name : st.menu_accels)
    if (!keep.contains(name)) gtk_application_set_accels_for_action(st.app, name.c_str(), none);
  st.menu_accels.assign(keep.begin(), keep.end());
  replace_changed(st, menu.bar);
  g_object_unref(menu.bar);
  update_edit_actions(gtk);
}

void Gtk::set_edit_state(const qiv_spec::EditState& state) {
  check_main();
  edit_state_ = state;
  update_edit_actions(*this);
}

void Gtk::set_app_menu(const std::vector<qiv_spec::MenuItem>& items) {
  check_main();
  app_menu_ = items;
  state_->app_menu_installed = true;
  GtkAccess::install_default_menu(*this);
}

}  // namespace qiv_toolkit_gtk
