#pragma once
// Launcher shortcuts: quick actions the desktop offers outside the windows (the desktop
// entry's actions on Linux, a dock's menu elsewhere). Each maps to an action id that runs the
// shortcut handler with the shortcut's identifier.
//
//   qiv_core::shortcuts::declare_static({{"new-trip", "New Trip"}});   // before launch
//   qiv_core::shortcuts::set_shortcut_handler([](const std::string& id) { ... });
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_spec/launcher_shortcut.hpp"
#include "qiv_spec/menu.hpp"

namespace qiv_core::shortcuts {

using qiv_spec::LauncherShortcut;

// The program's own shortcuts, always offered (the desktop entry lists them from the start).
void declare_static(std::vector<LauncherShortcut> list);
// The application's current ones; sent to the backend with the static ones, and the dock
// menu is installed again.
void set_launcher_shortcuts(std::vector<LauncherShortcut> list);
// Static ones first, then the current ones.
std::vector<LauncherShortcut> launcher_shortcuts();
// One entry per shortcut, acting through `action_for`.
std::vector<qiv_spec::MenuItem> shortcut_menu_items();
// The action recorded for the identifier, registered on first use.
std::uint64_t action_for(std::string_view identifier);

// What choosing a shortcut does.
void set_shortcut_handler(std::function<void(const std::string& identifier)> handler);
// A shortcut chosen outside the application (a launcher's "--qiv-shortcut=<identifier>");
// false with a warning for an identifier no shortcut has.
bool activate(std::string_view identifier);

// Letters, digits and '-' only: what a desktop entry can carry as an action name.
bool valid_identifier(std::string_view identifier);
void reset_shortcuts();

}  // namespace qiv_core::shortcuts
