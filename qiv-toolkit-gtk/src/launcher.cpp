// The launcher side of the application: the desktop entry (installed and removed on request,
// its actions rewritten when the launcher shortcuts change), shortcuts chosen in a launcher
// ("--qiv-shortcut=<identifier>", first launch or a later one), and the dock tile's count
// and progress as the com.canonical.Unity.LauncherEntry "Update" signal on the session bus.
// Text badges, dots, indeterminate progress, hiding from the dock and the dock menu have no
// counterpart there: their state is kept, reported Unsupported.
#include <cmath>

#include "desktop_entry.hpp"
#include "internal.hpp"
#include "launcher.hpp"
#include "qiv_core/shortcuts/shortcuts.hpp"
#include "qiv_process/log.hpp"
#include "qiv_spec/registry.hpp"

namespace qiv_toolkit_gtk {
namespace {

constexpr std::string_view kTarget = "qiv_toolkit_gtk::launcher";
constexpr std::string_view kShortcutFlag = "--qiv-shortcut=";
constexpr const char* kEntryPath = "/org/qiv/LauncherEntry";

std::string executable() {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  std::string out = exe ? exe : "";
  g_free(exe);
  return out;
}

// GDK names X11 windows' class after the program name with its first letter in capitals.
std::string wm_class() {
  const char* prg = g_get_prgname();
  std::string name = prg ? prg : "";
  if (name.empty()) {
    gchar* base = g_path_get_basename(executable().c_str());
    name = base;
    g_free(base);
  }
  if (!name.empty()) name[0] = static_cast<char>(g_ascii_toupper(name[0]));
  return name;
}

desktop_entry::Entry entry_of(Gtk& gtk) {
  desktop_entry::Entry e;
  e.name = GtkAccess::app_name(gtk);
  e.exec = executable();
  e.icon = GtkAccess::state(gtk).app_id;
  e.wm_class = wm_class();
  e.shortcuts = GtkAccess::launcher_shortcuts(gtk);
  return e;
}

}  // namespace

std::string application_id(std::string_view app_name) {
  std::string id = "org.qiv.app.";
  for (char c : app_name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') id += c;
  if (id.size() > 12 && !(id[12] >= '0' && id[12] <= '9') && g_application_id_is_valid(id.c_str())) return id;
  return {};
}

bool handle_desktop_entry_flags(Gtk& gtk, const std::vector<std::string>& args) {
  bool install = std::find(args.begin(), args.end(), "--qiv-install-desktop-entry") != args.end();
  bool uninstall = std::find(args.begin(), args.end(), "--qiv-uninstall-desktop-entry") != args.end();
  if (!install && !uninstall) return false;
  const std::string& id = GtkAccess::state(gtk).app_id;
  if (id.empty()) {
    qiv_process::log::warn(kTarget, "qiv-toolkit-gtk: the application name gives no application id; no desktop entry");
    return true;
  }
  auto file = desktop_entry::path_for(id);
  using O = desktop_entry::Outcome;
  O outcome = install ? desktop_entry::write(file, desktop_entry::text(entry_of(gtk))) : desktop_entry::remove(file);
  switch (outcome) {
    case O::Written: qiv_process::log::info(kTarget, "qiv-toolkit-gtk: wrote {}", file.string()); break;
    case O::Unchanged: qiv_process::log::info(kTarget, "qiv-toolkit-gtk: {} is up to date", file.string()); break;
    case O::Removed: qiv_process::log::info(kTarget, "qiv-toolkit-gtk: removed {}", file.string()); break;
    case O::Absent: qiv_process::log::info(kTarget, "qiv-toolkit-gtk: no desktop entry at {}", file.string()); break;
    case O::NotOurs:
      qiv_process::log::warn(kTarget, "qiv-toolkit-gtk: {} was not written by this application; left as it is",
                             file.string());
      break;
    case O::Failed: qiv_process::log::warn(kTarget, "qiv-toolkit-gtk: could not write {}", file.string()); break;
  }
  return true;
}

std::vector<std::string> take_shortcut_args(std::vector<std::string>& args) {
  std::vector<std::string> out;
  std::erase_if(args, [&](const std::string& a) {
    if (!a.starts_with(kShortcutFlag)) return false;
    out.push_back(a.substr(kShortcutFlag.size()));
    return true;
  });
  return out;
}

void activate_shortcuts(const std::vector<std::string>& ids) {
  for (const auto& id : ids) qiv_core::shortcuts::activate(id);
}

bool desktop_entry_marked(Gtk& gtk) {
  const std::string& id = GtkAccess::state(gtk).app_id;
  return !id.empty() && desktop_entry::is_marked(desktop_entry::path_for(id));
}

GVariant* launcher_entry_update(std::string_view app_id, const qiv_spec::AppBadge& badge,
                                std::optional<double> progress) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  bool counted = badge.kind == qiv_spec::AppBadge::Kind::Count && badge.count > 0;
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(counted ? badge.count : 0));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(counted));
  double fraction = progress && std::isfinite(*progress) ? std::clamp(*progress, 0.0, 1.0) : 0.0;
  g_variant_builder_add(&props, "{sv}", "progress", g_variant_new_double(fraction));
  g_variant_builder_add(&props, "{sv}", "progress-visible", g_variant_new_boolean(progress.has_value()));
  std::string uri = "application://" + std::string(app_id) + ".desktop";
  return g_variant_new("(sa{sv})", uri.c_str(), &props);
}

// The whole tile state each time: a launcher that starts later sees the next update whole.
void send_launcher_entry(Gtk& gtk) {
  Gtk::State& st = GtkAccess::state(gtk);
  if (!st.app || st.app_id.empty()) return;
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(st.app));
  if (!bus) return;
  GError* error = nullptr;
  if (!g_dbus_connection_emit_signal(bus, nullptr, kEntryPath, "com.canonical.Unity.LauncherEntry", "Update",
                                     launcher_entry_update(st.app_id, gtk.app_badge(), gtk.app_progress()), &error)) {
    qiv_process::log::warn(kTarget, "qiv-toolkit-gtk: the launcher entry update failed: {}", error->message);
    g_clear_error(&error);
  }
}

void Gtk::set_launcher_shortcuts(const std::vector<qiv_spec::LauncherShortcut>& shortcuts) {
  check_main();
  launcher_shortcuts_ = shortcuts;
  // Only a file we wrote follows; one the user or a package installed is theirs.
  if (!desktop_entry_marked(*this)) return;
  auto file = desktop_entry::path_for(state_->app_id);
  if (desktop_entry::write(file, desktop_entry::text(entry_of(*this))) == desktop_entry::Outcome::Failed)
    qiv_process::log::warn(kTarget, "qiv-toolkit-gtk: could not write {}", file.string());
}

void Gtk::set_app_badge(const qiv_spec::AppBadge& badge) {
  check_main();
  badge_ = badge;
  send_launcher_entry(*this);
}

void Gtk::set_app_progress(std::optional<double> fraction) {
  check_main();
  if (fraction && std::isnan(*fraction)) return;  // not a state: the last one stays
  app_progress_ = fraction ? std::optional<double>(std::clamp(*fraction, 0.0, 1.0)) : std::nullopt;
  send_launcher_entry(*this);
}

}  // namespace qiv_toolkit_gtk
