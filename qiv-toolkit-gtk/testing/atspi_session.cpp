/*
 * Brings up a D-Bus session daemon with an accessibility bus, starts programs against them and
 * copies their accessible trees into plain nodes that tests can inspect. AtspiSession::start has
 * to succeed before launch, because it sets the bus addresses in this process's environment and
 * then binds the client library to them. Lookups start from the desktop's children and pick the
 * application by process id, so an app is invisible until it has registered. Events reach the
 * listener only while the main context is served, which pump does between polls. AT-SPI objects
 * are reference counted and released by hand here, while processes and directories are released by
 * destructors.
 */
#include "atspi_session.hpp"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <utility>

namespace qiv_toolkit_gtk::atspi_testing {
namespace {

constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

// Takes ownership of a GLib string and frees it. Null becomes "", so a failed query and an empty
// answer look the same to callers.
std::string take(gchar* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// The environment of this process, with `drop` removed and `add` (NAME=value) added.
std::vector<std::string> environment(const std::vector<std::string>& drop, const std::vector<std::string>& add) {
  // A name in `add` also removes the inherited entry, so the new value does not compete with an
  // old one: adding GTK_A11Y=atspi drops an inherited GTK_A11Y=none. Names are compared whole, up
  // to the first '='.
  std::vector<std::string> out;
  gchar** env = g_get_environ();
  for (gchar** e = env; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const auto& d : drop) dropped |= name == d;
    for (const auto& a : add) dropped |= name == a.substr(0, a.find('='));
    if (!dropped) out.push_back(entry);
  }
  g_strfreev(env);
  out.insert(out.end(), add.begin(), add.end());
  return out;
}

// Builds the null-terminated array that the spawn calls expect. The pointers lead into the strings
// of `v`, so `v` must outlive the result and stay unchanged while it is used.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Serves this process's main context (AT-SPI events arrive there), waking at least every
// 20 ms, for the given time.
void pump(std::chrono::milliseconds for_at_least) {
  // The iteration below blocks until some source is ready. Without this tick a quiet bus would
  // hold it past the deadline.
  guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  auto until = std::chrono::steady_clock::now() + for_at_least;
  do g_main_context_iteration(nullptr, TRUE);
  while (std::chrono::steady_clock::now() < until);
  // The tick goes first, then whatever is already pending is dispatched without blocking.
  g_source_remove(tick);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool has_state(AtspiStateSet* set, AtspiStateType t) { return set && atspi_state_set_contains(set, t); }

// Appends `a` and its descendants to `out`, parents before children, so a window, its box and a
// label in it come out with depths 0, 1 and 2. The limits stop runaway or cyclic trees: depth 80
// is the last one recorded, and since the size is tested before a node is added, the list ends at
// 5001 nodes at most.
void walk(AtspiAccessible* a, int depth, AtspiTree& out) {
  if (!a || depth > 80 || out.size() > 5000) return;
  AtspiNode n;
  n.depth = depth;
  // The error must be cleared after each query, since GLib wants an empty error location for the
  // next one. A failed query leaves the field empty and the walk goes on.
  GError* e = nullptr;
  n.name = take(atspi_accessible_get_name(a, &e));
  g_clear_error(&e);
  n.role = take(atspi_accessible_get_role_name(a, &e));
  g_clear_error(&e);
  n.description = take(atspi_accessible_get_description(a, &e));
  g_clear_error(&e);
  if (AtspiStateSet* s = atspi_accessible_get_state_set(a)) {
    n.sensitive = has_state(s, ATSPI_STATE_SENSITIVE);
    n.showing = has_state(s, ATSPI_STATE_SHOWING);
    n.focusable = has_state(s, ATSPI_STATE_FOCUSABLE);
    n.checked = has_state(s, ATSPI_STATE_CHECKED);
    n.expanded = has_state(s, ATSPI_STATE_EXPANDED);
    g_object_unref(s);
  }
  // Nodes without the Value interface keep `value`, `min` and `max` unset, which tells them apart
  // from a real 0.
  if (AtspiValue* v = atspi_accessible_get_value_iface(a)) {
    n.value = atspi_value_get_current_value(v, nullptr);
    n.min = atspi_value_get_minimum_value(v, nullptr);
    n.max = atspi_value_get_maximum_value(v, nullptr);
    g_object_unref(v);
  }
  // At most the first 4096 characters are copied, so a large document does not slow each walk.
  if (AtspiText* t = atspi_accessible_get_text_iface(a)) {
    gint count = atspi_text_get_character_count(t, nullptr);
    n.text = take(atspi_text_get_text(t, 0, std::min(count, 4096), nullptr));
    g_object_unref(t);
  }
  out.push_back(std::move(n));
  gint children = atspi_accessible_get_child_count(a, nullptr);
  for (gint i = 0; i < children; ++i) {
    if (AtspiAccessible* c = atspi_accessible_get_child_at_index(a, i, nullptr)) {
      walk(c, depth + 1, out);
      g_object_unref(c);
    }
  }
}

// Depth-first search for the first node whose role and name both match exactly. The result carries
// a reference of its own that the caller must release; null means no match.
AtspiAccessible* find_in(AtspiAccessible* a, const std::string& role, const std::string& name, int depth) {
  if (!a || depth > 80) return nullptr;
  std::string r = take(atspi_accessible_get_role_name(a, nullptr));
  std::string n = take(atspi_accessible_get_name(a, nullptr));
  if (r == role && n == name) return static_cast<AtspiAccessible*>(g_object_ref(a));
  gint children = atspi_accessible_get_child_count(a, nullptr);
  for (gint i = 0; i < children; ++i) {
    AtspiAccessible* c = atspi_accessible_get_child_at_index(a, i, nullptr);
    AtspiAccessible* hit = find_in(c, role, name, depth + 1);
    // Dropping the child's reference before returning is fine even when the child is the hit,
    // because the hit was given an extra reference.
    if (c) g_object_unref(c);
    if (hit) return hit;
  }
  return nullptr;
}

}  // namespace

// The prefix must be followed by a capital and then only letters or digits: "GtkLabel" matches,
// while "Gtk", "Gtklabel" and "GtkLabel 2" do not.
bool is_class_name(const std::string& name) {
  static const std::regex kClass("^(Gtk|Qiv)[A-Z][A-Za-z0-9]*$");
  return std::regex_match(name, kClass);
}

// Roles outside the list are left out even when named by a class, so a "panel" called "GtkBox" is
// not reported. The nodes are copies and do not depend on `tree`.
std::vector<AtspiNode> class_named_content(const AtspiTree& tree) {
  static const char* kContent[] = {"label",       "push button", "toggle button", "check box",  "radio button",
                                   "text",        "password text", "entry",       "page tab",   "link",
                                   "heading",     "switch",        "spin button", "combo box"};
  std::vector<AtspiNode> out;
  for (const auto& n : tree) {
    bool content = false;
    for (const char* r : kContent) content |= n.role == r;
    if (content && is_class_name(n.name)) out.push_back(n);
  }
  return out;
}

// The pointer leads into `tree` and is valid only while that vector lives unchanged. Null means no
// match.
const AtspiNode* find(const AtspiTree& tree, const std::string& role, const std::string& name) {
  for (const auto& n : tree)
    if (n.role == role && n.name == name) return &n;
  return nullptr;
}

// ---- session

std::unique_ptr<PrivateBuses> PrivateBuses::start(std::string& why_not) {
  if (!std::getenv("DISPLAY")) {
    why_not = "no X display";
    return nullptr;
  }
  std::string daemon_path = take(g_find_program_in_path("dbus-daemon"));
  if (daemon_path.empty() || !std::filesystem::exists(kBusLauncher)) {
    why_not = "dbus-daemon or at-spi2-core's bus launcher is missing";
    return nullptr;
  }
  auto b = std::make_unique<PrivateBuses>();
  // The X's are replaced in place by g_mkdtemp_full, so the template string ends up holding the
  // real path.
  std::string dir_template = (std::filesystem::temp_directory_path() / "qiv-atspi-XXXXXX").string();
  if (!g_mkdtemp_full(dir_template.data(), 0700)) {
    why_not = "no private runtime directory";
    return nullptr;
  }
  // Stored only once the directory exists, as the destructor removes whatever is named here. From
  // here on an early return cleans up through `b`.
  b->runtime_dir = dir_template;
  // Without a display in its environment the bus launcher leaves the X root window alone, so
  // programs of other tests on the same display never find this bus; with a runtime directory
  // of its own its socket never replaces the desktop's.
  std::vector<std::string> env =
      environment({"DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS"}, {"XDG_RUNTIME_DIR=" + b->runtime_dir});
  // With --nofork the spawned pid stays the daemon's own, so it can be signalled and waited for.
  // The address is printed on descriptor 1, which the spawn call connects to the pipe `out`.
  std::vector<std::string> argv = {daemon_path, "--session", "--nofork", "--print-address=1"};
  auto cargv = c_strings(argv);
  auto cenv = c_strings(env);
  gint out = -1;
  GError* error = nullptr;
  GPid pid = 0;
  if (!g_spawn_async_with_pipes(nullptr, cargv.data(), cenv.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                nullptr, &out, nullptr, &error)) {
    why_not = std::string("dbus-daemon: ") + (error ? error->message : "spawn failed");
    g_clear_error(&error);
    return nullptr;
  }
  // Recorded before the next step that can fail, so that every later early return also ends the
  // daemon.
  b->pid = pid;
  // Reading blocks until the daemon prints its address line. If it exits first, the pipe closes
  // and the line stays empty.
  std::string line;
  char c;
  while (read(out, &c, 1) == 1 && c != '\n') line.push_back(c);
  close(out);
  if (line.empty()) {
    why_not = "dbus-daemon printed no address";
    return nullptr;
  }
  b->session_address = line;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      line.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    why_not = std::string("session bus: ") + (error ? error->message : "no connection");
    g_clear_error(&error);
    return nullptr;
  }
  // Calling this name makes the session bus activate the launcher, which answers with the address
  // of the accessibility bus. The 10 second limit covers that startup.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                                &error);
  g_object_unref(bus);
  if (!reply) {
    why_not = std::string("accessibility bus: ") + (error ? error->message : "no address");
    g_clear_error(&error);
    return nullptr;
  }
  const gchar* address = nullptr;
  // "&s" borrows the text from `reply`, so it is copied into the struct before the reply is
  // released.
  g_variant_get(reply, "(&s)", &address);
  b->a11y_address = address ? address : "";
  g_variant_unref(reply);
  return b;
}

// Asks the session bus which process owns org.a11y.Bus and sends it SIGTERM. True means the signal
// was sent; the process may still be shutting down when this returns.
bool PrivateBuses::end_accessibility_bus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      session_address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", "org.a11y.Bus"), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  guint32 launcher = 0;
  g_variant_get(reply, "(u)", &launcher);
  g_variant_unref(reply);
  return launcher > 0 && kill(static_cast<pid_t>(launcher), SIGTERM) == 0;
}

// Waits for the daemon to exit before removing the runtime directory. Removal errors are ignored,
// since a destructor must not throw.
PrivateBuses::~PrivateBuses() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  std::error_code ignored;
  if (!runtime_dir.empty()) std::filesystem::remove_all(runtime_dir, ignored);
}

std::unique_ptr<AtspiSession> AtspiSession::start(std::string& why_not) {
  // One accessibility bus per process: the client library binds to it once.
  static bool started = false;
  if (started) {
    why_not = "one accessibility session per process";
    return nullptr;
  }
  std::unique_ptr<AtspiSession> s(new AtspiSession());
  s->buses_ = PrivateBuses::start(why_not);
  if (!s->buses_) return nullptr;
  // Set in this process too, before atspi_init, because the client library takes its bus from the
  // environment. Programs started later through run_to_end inherit both addresses.
  setenv("DBUS_SESSION_BUS_ADDRESS", s->buses_->session_address.c_str(), 1);
  setenv("AT_SPI_BUS_ADDRESS", s->buses_->a11y_address.c_str(), 1);
  if (atspi_init() < 0) {
    why_not = "the AT-SPI client library found no registry";
    return nullptr;
  }
  // Set only after success, so a start that failed for want of a tool or display does not block
  // another attempt.
  started = true;
  return s;
}

AtspiSession::~AtspiSession() = default;

// The program must be given as a path, since the spawn flags do not ask for a PATH search. The
// exit is polled about every 50 ms, with the main context served in between, so a run can pass
// `limit` slightly before it is killed.
int run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& add, std::chrono::milliseconds limit) {
  std::vector<std::string> env = environment({}, add);
  std::vector<std::string> args = argv;
  auto cargv = c_strings(args);
  auto cenv = c_strings(env);
  GPid pid = 0;
  if (!g_spawn_async(nullptr, cargv.data(), cenv.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr))
    return -1;
  auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    pump(std::chrono::milliseconds(50));
  }
  // Death by a signal has no exit status and is reported as -1, like a failed spawn or a timeout.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- applications

struct AtspiApp::Listener {
  AtspiEventListener* listener = nullptr;
  int pid = 0;
  std::mutex lock;
  std::vector<std::string> descriptions;
  // Deregisters with the same event name that launch registered, before the reference goes, so no
  // callback is left holding a pointer to this object.
  ~Listener() {
    if (!listener) return;
    atspi_event_listener_deregister(listener, "object:property-change:accessible-description", nullptr);
    g_object_unref(listener);
  }
};

// `argv` must hold at least the program, as a path. Returns null when the spawn fails, and
// otherwise at once, without waiting for the program to appear on the bus; walk_until does that
// waiting.
std::unique_ptr<AtspiApp> AtspiSession::launch(const std::vector<std::string>& argv, const std::vector<std::string>& add) {
  std::vector<std::string> extra = add;
  extra.push_back("GTK_A11Y=atspi");
  extra.push_back("DBUS_SESSION_BUS_ADDRESS=" + buses_->session_address);
  extra.push_back("AT_SPI_BUS_ADDRESS=" + buses_->a11y_address);
  std::vector<std::string> env = environment({}, extra);
  std::vector<std::string> args = argv;
  auto cargv = c_strings(args);
  auto cenv = c_strings(env);
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, cargv.data(), cenv.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error)) {
    g_clear_error(&error);
    return nullptr;
  }
  std::unique_ptr<AtspiApp> app(new AtspiApp());
  app->pid_ = pid;
  app->name_ = std::filesystem::path(argv.front()).filename().string();
  // Kept on the heap because its address is handed to the event callback and must not change if
  // the app's owner moves.
  app->listener_ = std::make_unique<AtspiApp::Listener>();
  app->listener_->pid = pid;
  app->listener_->listener = atspi_event_listener_new(
      [](AtspiEvent* event, void* data) {
        auto* l = static_cast<AtspiApp::Listener*>(data);
        // The registration covers the whole bus, so events from other processes are filtered out
        // by pid.
        if (!event->source || atspi_accessible_get_process_id(event->source, nullptr) != static_cast<guint>(l->pid)) return;
        if (!G_VALUE_HOLDS_STRING(&event->any_data)) return;
        const gchar* text = g_value_get_string(&event->any_data);
        std::lock_guard guard(l->lock);
        l->descriptions.emplace_back(text ? text : "");
      },
      app->listener_.get(), nullptr);
  atspi_event_listener_register(app->listener_->listener, "object:property-change:accessible-description", nullptr);
  return app;
}

AtspiApp::~AtspiApp() {
  // The listener goes first, so no event can reach it while the process is being ended.
  listener_.reset();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// waitpid with WNOHANG gives 0 while the child runs. The first call after its exit collects the
// status, and later ones get -1, so both answer false.
bool AtspiApp::running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

// Returns a reference the caller must release, or null while the program has not registered.
// Matching is by the spawned pid, so a wrapper that starts the real program as a child process is
// not matched.
AtspiAccessible* AtspiApp::application() {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  AtspiAccessible* found = nullptr;
  gint n = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < n && !found; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    if (atspi_accessible_get_process_id(app, nullptr) == static_cast<guint>(pid_))
      found = app;
    else
      g_object_unref(app);
  }
  g_object_unref(desktop);
  return found;
}

// Walks at least once, even with a zero limit. The tree also comes back when time runs out or the
// program exits, so callers must check it rather than take a return as success.
AtspiTree AtspiApp::walk_until(const std::function<bool(const AtspiTree&)>& done, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  AtspiTree tree;
  while (true) {
    tree.clear();
    if (AtspiAccessible* app = application()) {
      walk(app, 0, tree);
      g_object_unref(app);
    }
    // `done` is not asked about an empty tree, so a predicate such as "no bad names" cannot pass
    // before the application shows up.
    if ((!tree.empty() && done(tree)) || std::chrono::steady_clock::now() >= until || !running()) return tree;
    pump(std::chrono::milliseconds(100));
  }
}

// Searches the live tree once, without waiting, so the widget should already have been seen
// through walk_until. The caller releases the result.
AtspiAccessible* AtspiApp::find_accessible(const std::string& role, const std::string& name) {
  AtspiAccessible* app = application();
  if (!app) return nullptr;
  AtspiAccessible* hit = find_in(app, role, name, 0);
  g_object_unref(app);
  return hit;
}

// False when the node is missing, has no Value interface or refuses the value.
bool AtspiApp::set_value(const std::string& role, const std::string& name, double value) {
  AtspiAccessible* a = find_accessible(role, name);
  if (!a) return false;
  AtspiValue* v = atspi_accessible_get_value_iface(a);
  bool ok = v && atspi_value_set_current_value(v, value, nullptr);
  if (v) g_object_unref(v);
  g_object_unref(a);
  return ok;
}

bool AtspiApp::do_action(const std::string& role, const std::string& name) {
  AtspiAccessible* a = find_accessible(role, name);
  if (!a) return false;
  AtspiAction* act = atspi_accessible_get_action_iface(a);
  // Index 0 is the first action; a node with no actions gives false instead of a call with a bad
  // index.
  bool ok = act && atspi_action_get_n_actions(act, nullptr) > 0 && atspi_action_do_action(act, 0, nullptr);
  if (act) g_object_unref(act);
  g_object_unref(a);
  return ok;
}

std::vector<std::string> AtspiApp::take_descriptions() {
  // Pumping must come before the lock: the callback runs inside pump on this same thread and takes
  // the same non-recursive mutex.
  pump(std::chrono::milliseconds(50));
  std::lock_guard guard(listener_->lock);
  return std::exchange(listener_->descriptions, {});
}

const std::string& test_data_dir(const std::string& prefix) {
  struct Dir {
    std::string path;
    explicit Dir(const std::string& prefix) {
      std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
      // "/nonexistent" makes later file access fail visibly, and the destructor skips it.
      path = g_mkdtemp(templ.data()) ? templ : std::string("/nonexistent");
    }
    ~Dir() {
      std::error_code ignored;
      if (path != "/nonexistent") std::filesystem::remove_all(path, ignored);
    }
  };
  static std::mutex lock;
  static std::map<std::string, Dir> dirs;
  std::lock_guard guard(lock);
  // try_emplace builds the directory in place and only for a new prefix, so no temporary Dir is
  // destroyed and takes the directory with it. Map entries do not move, so the returned reference
  // stays valid as other prefixes are added.
  return dirs.try_emplace(prefix, prefix).first->second.path;
}

}  // namespace qiv_toolkit_gtk::atspi_testing
