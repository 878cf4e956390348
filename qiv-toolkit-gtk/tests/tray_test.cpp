// Status items on a private session bus: a fake StatusNotifierWatcher sees the item register,
// reads it and its dbusmenu, clicks entries, sees a checkmark change arrive as a property
// update, and the item registers again when a watcher returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "internal.hpp"
#include "qiv_spec/symbol.hpp"
#include "qiv_toolkit_gtk/gtk.hpp"
#include "support/child.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

// Plays the desktop's side of a tray on a private bus and runs a real application against it. One
// connection exports the watcher object, owns its name and listens for menu signals; its callbacks
// fill a single Watcher that the test inspects. The callbacks run when the main context is
// iterated, so conditions on that state are waited for with pump_until. The application's own view
// of the same steps is read from its output lines. The watcher's name must be owned before the
// application starts, and the application ends before the bus objects are taken down.
constexpr const char* kWatcherXml = R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>)xml";

// The bus callbacks reach this through their user data pointer, so it must outlive the
// connection's use of it. Entries are added and not cleared, so a second registration shows as a
// size of 2.
struct Watcher {
  std::vector<std::string> items;    // the services that registered
  std::vector<std::string> updates;  // ItemsPropertiesUpdated, printed
  int layouts = 0;
};

// Runs the main context (woken at least every 10 ms) until `done` or 10 s have passed.
bool pump_until(const std::function<bool()>& done) {
  guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  auto until = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  // Asked once more after the loop, so a condition met in the last iteration still counts. `done`
  // may therefore run again after it has returned true, and must bear that.
  return done();
}

// Lines until `want` (others skipped); false when the output ends or 10 s pass first.
bool saw(Child& child, const std::string& want) {
  // Skipped lines are consumed, so lines have to be asked for in the order in which the
  // application prints them.
  while (auto line = child.line())
    if (*line == want) return true;
  return false;
}

GVariant* call(GDBusConnection* bus, const std::string& service, const char* path, const char* iface,
               const char* method, GVariant* params) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, service.c_str(), path, iface, method, params, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  // A failed call is recorded as a test failure and gives null, which callers check. Otherwise the
  // caller owns the reply and must unref it.
  EXPECT_EQ(error, nullptr) << method << ": " << (error ? error->message : "");
  g_clear_error(&error);
  return reply;
}

std::string property(GDBusConnection* bus, const std::string& service, const char* name) {
  GVariant* reply = call(bus, service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (!reply) return "";
  GVariant* value = nullptr;
  // Get wraps its answer in a variant; "(v)" hands out a new reference to the value inside, hence
  // the two unrefs below.
  g_variant_get(reply, "(v)", &value);
  // Printed as GVariant text without type annotations, so strings keep their quotes: a Status of
  // Active comes out as 'Active' with the quotes, a boolean as plain true.
  gchar* text = g_variant_print(value, FALSE);
  std::string out = text;
  g_free(text);
  g_variant_unref(value);
  g_variant_unref(reply);
  return out;
}

TEST(GtkTray, AWatcherSeesTheItemItsMenuClicksAndCheckmarkUpdates) {
  if (!Gtk::display_available()) GTEST_SKIP() << "no display";
  PrivateBus bus_daemon;
  if (auto why = bus_daemon.start(); !why.empty()) GTEST_SKIP() << why;
  gchar**& env = bus_daemon.env;
  const std::string* address = &bus_daemon.address;
  auto dir = std::filesystem::temp_directory_path() / ("qiv-tray-" + std::to_string(getpid()));
  // g_environ_setenv may reallocate the list, so its result has to replace the old pointer; `env`
  // is a reference, which puts it back into bus_daemon. The process id in the path keeps parallel
  // runs apart.
  env = g_environ_setenv(env, "QIV_DATA_DIR", dir.c_str(), TRUE);

  GError* error = nullptr;
  // The message bus flag makes the connection say hello to the daemon and get a unique name,
  // without which it could not own a well-known one.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address->c_str(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(bus, nullptr) << error->message;
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  Watcher w;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      +[](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
          GDBusMethodInvocation* invocation, gpointer data) {
        if (std::string_view(method) == "RegisterStatusNotifierItem") {
          const gchar* service = nullptr;
          // "&s" borrows the string from `params`, so it is copied before it is kept.
          g_variant_get(params, "(&s)", &service);
          // A path names an object of the sender; a name stands alone.
          static_cast<Watcher*>(data)->items.push_back(service[0] == '/' ? std::string(sender) : std::string(service));
        }
        // Both methods get an empty reply; without one the caller would wait until its call timed
        // out.
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer) -> GVariant* {
        std::string_view p = name;
        // The item is told that a host is present. The list of registered items stays empty
        // whatever has registered; the test looks at Watcher::items instead.
        if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (p == "ProtocolVersion") return g_variant_new_int32(0);
        return g_variant_new_strv(nullptr, 0);
      },
      nullptr,
      {}};
  // The object is exported before the name is requested, so whoever sees the name finds the object
  // behind it.
  guint object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, &w,
                                                   nullptr, nullptr);
  // Called twice: at the start, and when the watcher comes back.
  auto own = [&] {
    return g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                        nullptr, nullptr, nullptr);
  };
  guint owner = own();
  // Matches any sender, since the application's bus name is not known yet; interface and path do
  // the narrowing. LayoutUpdated is counted, and other signals are kept as printed text.
  g_dbus_connection_signal_subscribe(
      bus, nullptr, "com.canonical.dbusmenu", nullptr, "/MenuBar", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* params, gpointer data) {
        auto* watcher = static_cast<Watcher*>(data);
        if (std::string_view(signal) == "LayoutUpdated") {
          ++watcher->layouts;
          return;
        }
        gchar* text = g_variant_print(params, FALSE);
        watcher->updates.emplace_back(text);
        g_free(text);
      },
      &w, nullptr);
  // The name is ours before the application looks for it.
  ASSERT_TRUE(pump_until([&] {
    // Owning a name is asynchronous, so the bus itself is asked, again after each main loop
    // iteration, until it confirms an owner.
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (r) {
      g_variant_get(r, "(b)", &owned);
      g_variant_unref(r);
    }
    return owned == TRUE;
  }));

  Child app({QIV_STATUS_ITEM_APP}, env, "/");
  ASSERT_TRUE(app) << app.error();
  EXPECT_TRUE(saw(app, "control statusitem:hosts 1"));
  ASSERT_TRUE(pump_until([&] { return !w.items.empty(); }));
  // Either form that was stored, a unique name or a well-known one, works as the destination of
  // the calls below.
  const std::string item = w.items[0];
  EXPECT_EQ(property(bus, item, "Title"), "'Qiv Tray'");
  EXPECT_EQ(property(bus, item, "Status"), "'Active'");
  // The expected icon comes from the symbol table, so the test follows a change made there.
  EXPECT_EQ(property(bus, item, "IconName"),
            "'" + std::string(qiv_spec::symbol_info(qiv_spec::Symbol::Star).gtk_icon) + "'");
  EXPECT_EQ(property(bus, item, "ItemIsMenu"), "true");
  EXPECT_EQ(property(bus, item, "Menu"), "'/MenuBar'");

  // Parent 0 is the root, depth -1 asks for the whole tree, and an empty list of names asks for
  // all properties.
  GVariant* layout = call(bus, item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(layout, nullptr);
  gchar* text = g_variant_print(layout, FALSE);
  // The text is compared whole, so the revision, the ids 1 to 4 and the order of the properties
  // all count. In dbusmenu labels a single underscore marks the access key, so a literal one is
  // doubled, as in Quit__Now.
  EXPECT_STREQ(text,
               "(1, (0, {'children-display': <'submenu'>}, "
               "[<(1, {'enabled': <true>, 'label': <'Show'>}, @av [])>, "
               "<(2, {'enabled': <true>, 'label': <'Mute'>, 'toggle-state': <0>, 'toggle-type': <'checkmark'>}, @av [])>, "
               "<(3, {'type': <'separator'>}, @av [])>, "
               "<(4, {'enabled': <true>, 'label': <'Quit__Now'>}, @av [])>]))");
  g_free(text);
  g_variant_unref(layout);

  // Opening the menu, choosing Mute: the action, then only the checkmark changes.
  auto event = [&](int id, const char* name) {
    GVariant* r = call(bus, item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, name, g_variant_new_int32(0), 0u));
    if (r) g_variant_unref(r);
  };
  // Id 0 stands for the menu as a whole; the entries have the ids seen in the layout, so 2 below
  // is Mute.
  event(0, "opened");
  EXPECT_TRUE(saw(app, "control statusitem:opened tray"));
  event(2, "clicked");
  EXPECT_TRUE(saw(app, "action 8"));
  ASSERT_TRUE(pump_until([&] { return !w.updates.empty(); }));
  // Exactly one update is expected: entry 2, its toggle-state going from 0 to 1, and no properties
  // removed.
  EXPECT_EQ(w.updates, std::vector<std::string>{"([(2, {'toggle-state': <1>})], [])"});
  // A checkmark change must not announce a new layout, which would make the host read the menu
  // again.
  EXPECT_EQ(w.layouts, 0);
  event(0, "closed");
  EXPECT_TRUE(saw(app, "control statusitem:closed tray"));

  // The watcher goes and comes back: the item registers again.
  g_bus_unown_name(owner);
  EXPECT_TRUE(saw(app, "control statusitem:hosts 0"));
  // The connection and its exported object stayed in place; just the name went away and is now
  // taken again.
  owner = own();
  EXPECT_TRUE(saw(app, "control statusitem:hosts 1"));
  // The first registration is still in the list, so the size reaches 2 once the item has
  // registered anew.
  ASSERT_TRUE(pump_until([&] { return w.items.size() == 2; }));

  app.terminate();
  // The application has to end with status 0 when told to terminate, and within 10 s.
  EXPECT_EQ(app.wait(10s), 0);
  g_bus_unown_name(owner);
  g_dbus_connection_unregister_object(bus, object);
  g_dbus_node_info_unref(info);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
