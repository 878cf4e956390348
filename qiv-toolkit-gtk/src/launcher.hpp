#pragma once
// Desktop entry flags, launcher shortcuts from the command line, and the launcher entry's
// count and progress (launcher.cpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "qiv_spec/platform_records.hpp"

namespace qiv_toolkit_gtk {

class Gtk;

// "org.qiv.app.<letters, digits and _ of the name>"; empty when that is no valid id.
std::string application_id(std::string_view app_name);
// --qiv-install-desktop-entry / --qiv-uninstall-desktop-entry: done, and true (the
// application does not start).
bool handle_desktop_entry_flags(Gtk& gtk, const std::vector<std::string>& args);
// Takes the "--qiv-shortcut=<identifier>" arguments out of `args`; their identifiers.
std::vector<std::string> take_shortcut_args(std::vector<std::string>& args);
void activate_shortcuts(const std::vector<std::string>& ids);
// Whether our own desktop entry is installed (launcher shortcuts reach the launcher then).
bool desktop_entry_marked(Gtk& gtk);
// The "Update" signal's parameters: (app uri, {count, count-visible, progress, progress-visible}).
GVariant* launcher_entry_update(std::string_view app_id, const qiv_spec::AppBadge& badge, std::optional<double> progress);
void send_launcher_entry(Gtk& gtk);

}  // namespace qiv_toolkit_gtk
