#pragma once
// The application's desktop entry: written by --qiv-install-desktop-entry (and removed by
// --qiv-uninstall-desktop-entry) as $XDG_DATA_HOME/applications/<application id>.desktop, with
// the launcher shortcuts as its actions. Only a file we wrote (X-Qiv-Generated=true) is ever
// replaced or removed.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_spec/launcher_shortcut.hpp"

namespace qiv_toolkit_gtk::desktop_entry {

struct Entry {
  std::string name;
  std::string exec;      // the program's absolute path
  std::string icon;
  std::string wm_class;  // the windows' WM_CLASS class
  std::vector<qiv_spec::LauncherShortcut> shortcuts;  // ones outside [A-Za-z0-9-] are left out
};

// A string value with the Desktop Entry escapes (\s leading, \n, \t, \r, \\).
std::string escape_value(std::string_view value);
// One Exec argument, quoted when it holds a reserved character; '%' doubled.
std::string exec_arg(std::string_view arg);
std::string text(const Entry& entry);

// $XDG_DATA_HOME/applications/<id>.desktop ($HOME/.local/share without XDG_DATA_HOME).
std::filesystem::path path_for(std::string_view application_id);
// Whether the file exists and we wrote it.
bool is_marked(const std::filesystem::path& file);

enum class Outcome { Written, Unchanged, Removed, Absent, NotOurs, Failed };
// Writes atomically; an existing file we did not write stays as it is.
Outcome write(const std::filesystem::path& file, const std::string& text);
// Removes the file when we wrote it.
Outcome remove(const std::filesystem::path& file);

}  // namespace qiv_toolkit_gtk::desktop_entry
