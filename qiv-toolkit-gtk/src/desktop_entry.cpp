// Desktop entries: the text, the escapes of the Desktop Entry format, and writing only files
// we own.
#include "desktop_entry.hpp"

#include <gio/gio.h>

#include "qiv_core/shortcuts/shortcuts.hpp"
#include "qiv_process/env.hpp"

namespace qiv_toolkit_gtk::desktop_entry {
namespace {

// Builds the text of a launcher file, works out its path, and writes or removes it only when an
// existing file carries our marker. text() quotes program arguments with exec_arg and then passes
// the whole Exec value through escape_value, in that order. It also adds the marker key to the
// text, and write() and remove() look for that key through is_marked() before they touch an
// existing file. What happened comes back as an Outcome.
constexpr const char* kGroup = "Desktop Entry";
constexpr const char* kMarker = "X-Qiv-Generated";

}  // namespace

std::string escape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // Only a leading space is escaped, because readers strip blanks after the equals sign: " a
      // b" becomes "\sa b".
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default:
        // Other control characters have no escape: a space keeps the line one line.
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
    }
  }
  return out;
}

std::string exec_arg(std::string_view arg) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  // An empty argument must be quoted too, or it would vanish from the command line.
  bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  if (quote) out += '"';
  for (char c : arg) {
    // A percent sign starts a field code in Exec, so "50%" is written as "50%%".
    if (c == '%') {
      out += "%%";
      continue;
    }
    // Inside double quotes just these four characters need a backslash; the other reserved ones
    // are covered by the quotes.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string text(const Entry& e) {
  // Identifiers go unescaped into the Actions list and the group headers, where a semicolon or
  // bracket would break the syntax, so invalid ones are left out. One filtered list feeds both
  // places, which keeps them in step.
  std::vector<const qiv_spec::LauncherShortcut*> actions;
  for (const auto& s : e.shortcuts)
    if (qiv_core::shortcuts::valid_identifier(s.identifier)) actions.push_back(&s);
  // Holds the quoted form; the general escapes follow when it is written. A path /opt/a$b becomes
  // "/opt/a\$b" here and "/opt/a\\$b" in the file.
  std::string exec = exec_arg(e.exec);
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.5\n";
  out += "Name=" + escape_value(e.name) + "\n";
  // Exec is a string value too: its quoting goes through the general escapes as well.
  out += "Exec=" + escape_value(exec) + "\n";
  if (!e.icon.empty()) out += "Icon=" + escape_value(e.icon) + "\n";
  if (!e.wm_class.empty()) out += "StartupWMClass=" + escape_value(e.wm_class) + "\n";
  out += "Terminal=false\n";
  if (!actions.empty()) {
    out += "Actions=";
    for (const auto* s : actions) out += s->identifier + ";";
    out += "\n";
  }
  out += std::string(kMarker) + "=true\n";
  for (const auto* s : actions) {
    out += "\n[Desktop Action " + s->identifier + "]\n";
    out += "Name=" + escape_value(s->title) + "\n";
    out += "Exec=" + escape_value(exec + " " + exec_arg("--qiv-shortcut=" + s->identifier)) + "\n";
  }
  return out;
}

std::filesystem::path path_for(std::string_view application_id) {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is treated as unset, and the lookup goes on to HOME.
  if (auto data = qiv_process::env("XDG_DATA_HOME"); data && !data->empty() && data->starts_with('/')) {
    base = *data;
  } else if (auto home = qiv_process::env("HOME"); home && !home->empty()) {
    base = std::filesystem::path(*home) / ".local" / "share";
  } else {
    base = g_get_user_data_dir();
  }
  return base / "applications" / (std::string(application_id) + ".desktop");
}

bool is_marked(const std::filesystem::path& file) {
  GKeyFile* kf = g_key_file_new();
  bool marked = false;
  if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    GError* error = nullptr;
    // A missing or malformed key gives false and sets the error, which is then cleared. Together
    // with a failed load, any doubt counts as not ours.
    marked = g_key_file_get_boolean(kf, kGroup, kMarker, &error);
    g_clear_error(&error);
  }
  g_key_file_free(kf);
  return marked;
}

Outcome write(const std::filesystem::path& file, const std::string& body) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    if (!is_marked(file)) return Outcome::NotOurs;
    gchar* old = nullptr;
    gsize length = 0;
    if (g_file_get_contents(file.c_str(), &old, &length, nullptr)) {
      // An identical file is not rewritten, so its modification time stays as it was.
      bool same = std::string_view(old, length) == body;
      g_free(old);
      if (same) return Outcome::Unchanged;
    }
  }
  std::filesystem::create_directories(file.parent_path(), ec);
  // g_file_set_contents writes a temporary file and renames it over the old one.
  if (!g_file_set_contents(file.c_str(), body.data(), static_cast<gssize>(body.size()), nullptr)) return Outcome::Failed;
  return Outcome::Written;
}

Outcome remove(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return Outcome::Absent;
  if (!is_marked(file)) return Outcome::NotOurs;
  return std::filesystem::remove(file, ec) ? Outcome::Removed : Outcome::Failed;
}

}  // namespace qiv_toolkit_gtk::desktop_entry
