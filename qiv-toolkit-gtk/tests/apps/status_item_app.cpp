// A small application for the tray test: one status item with a menu ("Show", a "Mute"
// checkmark, a separator, "Quit_Now"). It prints "ready" once it runs, "action <id>" for each
// action and "control <name> <value>" for each status report; choosing Mute flips its
// checkmark, as an application's state would.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "qiv_toolkit_gtk/gtk.hpp"

namespace {

std::vector<qiv_spec::StatusItemSpec> items(bool muted) {
  qiv_spec::MenuEntry mute;
  mute.title = "Mute";
  mute.action = 8;
  mute.checked = muted;
  qiv_spec::StatusItemSpec item;
  item.id = "tray";
  item.title = "Qiv Tray";
  item.icon = qiv_spec::Icon::symbol(qiv_spec::Symbol::Star);
  item.menu = {qiv_spec::MenuItem::item("Show", 7), mute, qiv_spec::MenuItem::separator(),
               qiv_spec::MenuItem::item("Quit_Now", 9)};
  return {item};
}

}  // namespace

int main() {
  qiv_toolkit_gtk::Gtk gtk;
  bool muted = false;
  gtk.set_event_sink([&](qiv_spec::NodeId, qiv_spec::Event event) {
    if (const auto* a = event.get<qiv_spec::ev::Action>()) {
      std::printf("action %llu\n", static_cast<unsigned long long>(a->id));
      if (a->id == 8) gtk.set_status_items(items(muted = !muted));
    } else if (const auto* c = event.get<qiv_spec::ev::Control>()) {
      std::printf("control %s %s\n", c->name.c_str(), c->value.c_str());
    } else {
      return;
    }
    std::fflush(stdout);
  });
  gtk.set_status_items(items(muted));
  qiv_spec::WindowOptions options;
  options.title = "QivTray";
  options.size = {200, 120};
  options.start_hidden = true;
  gtk.run(
      [&gtk] {
        g_unix_signal_add(
            SIGTERM,
            [](gpointer data) -> gboolean {
              static_cast<qiv_toolkit_gtk::Gtk*>(data)->quit_app();
              return G_SOURCE_REMOVE;
            },
            &gtk);
        std::printf("ready\n");
        std::fflush(stdout);
      },
      options);
  return 0;
}
