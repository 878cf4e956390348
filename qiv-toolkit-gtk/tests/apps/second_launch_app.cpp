// A small application for the second-launch test. The first instance prints "ready" once its
// window is up, then "file <path>" for each file it is asked to open and "url <link>" for each
// link, and "shortcut <identifier>" for each launcher shortcut chosen; a second instance hands
// its arguments to the first one and ends. With --qiv-install-desktop-entry it writes its
// desktop entry (shortcut "new-trip" as an action) and ends.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "qiv_core/documents/documents.hpp"
#include "qiv_core/documents/urls.hpp"
#include "qiv_core/shortcuts/shortcuts.hpp"
#include "qiv_toolkit_gtk/gtk.hpp"

namespace {

void say(const char* what, const std::string& text) {
  std::printf("%s %s\n", what, text.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  qiv_toolkit_gtk::Gtk gtk;
  qiv_spec::WindowOptions options;
  options.title = "QivSecondLaunch";
  options.size = {200, 120};
  qiv_core::shortcuts::declare_static({{"new-trip", "New Trip", std::nullopt, std::nullopt}});
  qiv_core::shortcuts::set_shortcut_handler([](const std::string& id) { say("shortcut", id); });
  gtk.set_launcher_shortcuts(qiv_core::shortcuts::launcher_shortcuts());
  gtk.run(
      [&gtk] {
        qiv_core::documents::set_open_files_handler([](const std::vector<std::string>& paths) {
          for (const auto& p : paths) say("file", p);
        });
        qiv_core::urls::add_link_handler([](const std::string& link) {
          say("url", link);
          return true;
        });
        // Without the engine's posters nobody drains the queues for us.
        g_timeout_add(
            20,
            [](gpointer) -> gboolean {
              qiv_core::documents::drain_open_files();
              qiv_core::urls::drain();
              return G_SOURCE_CONTINUE;
            },
            nullptr);
        g_unix_signal_add(
            SIGTERM,
            [](gpointer data) -> gboolean {
              static_cast<qiv_toolkit_gtk::Gtk*>(data)->quit_app();
              return G_SOURCE_REMOVE;
            },
            &gtk);
        say("ready", "");
      },
      options);
  return 0;
}
