// The application: construction on the main thread, posting, `run` with GtkApplication, and
// the application-wide services (URLs, monitors, appearance, system colours). The main menu
// is main_menu.cpp.
#include <fontconfig/fontconfig.h>
#include <gio/gdesktopappinfo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "internal.hpp"
#include "launcher.hpp"
#include "status_items.hpp"
#include "theme.hpp"
#include "x11.hpp"
#include "qiv_core/documents/documents.hpp"
#include "qiv_core/documents/urls.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_fonts/fonts.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_process/env.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_spec/locale_hints.hpp"
#include "qiv_toolkit_gtk/res/str.hpp"

namespace qiv_toolkit_gtk {
namespace {

constexpr std::string_view kTarget = "qiv_toolkit_gtk";
// The one live backend, reached by free functions and by native callbacks that carry no data
// pointer. It is null before construction and after destruction, so each use checks it.
Gtk* g_backend = nullptr;

// On Linux the first thread of a process has a kernel thread id equal to the process id, so this
// works before anything is set up and needs no remembered thread.
bool on_main_thread() { return syscall(SYS_gettid) == getpid(); }

}  // namespace

Gtk* current_backend() { return g_backend; }

// With no backend alive the event is dropped, which lets a late native callback call this without
// checking first.
void emit_event(qiv_spec::NodeId node, qiv_spec::Event event) {
  if (g_backend) g_backend->emit(node, std::move(event));
}

// A timer left in the main loop could fire after this state is gone, so it is removed first. The
// state owns one reference to each bitmap's pixbuf and one to the application, and gives them up
// here.
Gtk::State::~State() {
  if (activity_check) g_source_remove(activity_check);
  for (auto& [_, b] : bitmaps)
    if (b.pixbuf) g_object_unref(b.pixbuf);
  if (app) g_object_unref(app);
}

// ---- construction

Gtk::Gtk() {
  // The thread is checked before GTK is initialised, because GTK has to stay on the thread that
  // initialised it. Both failures panic, so a constructed backend has a display and sits on the
  // main thread.
  if (!on_main_thread()) qiv_process::panic(std::string(messages::kMustStartOnMain));
  if (!gtk_init_check()) qiv_process::panic(std::string(messages::kNoDisplay));
  state_ = std::make_unique<State>();
  state_->main_tid = getpid();
  state_->queue = PostQueue::create();
  // Published last, so nobody reaching the backend through current_backend() can find it without
  // its state.
  g_backend = this;
}

// Takes the object apart in order: listeners first, then windows, presentations and the queue, and
// the global pointer last, so callbacks raised on the way still find a backend but no sink.
Gtk::~Gtk() {
  // Tearing windows down raises native callbacks; nobody is listening any more.
  sink_.reset();
  close_handler_ = nullptr;
  qiv_process::guard([&] {
    for (auto& [_, rec] : windows_)
      if (rec.window) gtk_window_destroy(GTK_WINDOW(rec.window));
    windows_.clear();
    end_presentations(*this);
    // The queue is shared and can outlive this object, for example in the sleeping thread of
    // start_tree_dump, so it is closed explicitly instead of just being released.
    state_->queue->close();
  });
  // A backend constructed later may already have taken the global place; its pointer must survive
  // this destructor.
  if (g_backend == this) g_backend = nullptr;
}

// The first call decides for the whole process. Off the main thread the second half of the test is
// not evaluated, so GTK is never initialised there.
bool Gtk::display_available() {
  static const bool available = on_main_thread() && gtk_init_check();
  return available;
}

void Gtk::check_main() const {
  if (!on_main_thread()) qiv_process::panic(std::string(messages::kRunsOnMain));
}

// Dispatches without blocking until an iteration finds nothing ready, and returns how many
// iterations did some work. A source that is ready again each time would keep the loop going.
std::size_t Gtk::run_pending() {
  check_main();
  std::size_t n = 0;
  while (g_main_context_iteration(nullptr, FALSE)) ++n;
  return n;
}

void Gtk::emit(qiv_spec::NodeId node, qiv_spec::Event event) {
  // A second reference: the sink may replace itself or release the emitting view.
  std::shared_ptr<qiv_spec::EventSink> sink = sink_;
  // Both levels can be empty: the pointer when no sink is set or the destructor has begun, the
  // function inside it when it holds no target.
  if (!sink || !*sink) return;
  (*sink)(node, std::move(event));
}

void Gtk::set_event_sink(qiv_spec::EventSink sink) {
  check_main();
  // An empty function is stored as null. The sink lives behind a shared pointer so that emit can
  // keep the old one alive while it runs, even if the sink calls this method.
  sink_ = sink ? std::make_shared<qiv_spec::EventSink>(std::move(sink)) : nullptr;
}

// ---- Platform

void Gtk::post(qiv_spec::MainTask task) { state_->queue->push(std::move(task)); }

// Neither this nor post checks for the main thread, unlike most methods here: the task is only
// handed to the queue.
void Gtk::post_delayed(std::uint32_t ms, qiv_spec::MainTask task) { state_->queue->push_after(ms, std::move(task)); }

std::vector<std::string> Gtk::locale_hints() const { return qiv_spec::posix_locale_hints(); }

// Runs on the first start and again for each later launch. The first time it builds menu and
// window, calls the ready callback, then applies what had to wait for it, and shows the window
// last.
void GtkAccess::activate(Gtk& gtk) {
  Gtk::State& st = *gtk.state_;
  // A second launch activates again: the primary window already exists, so it only comes forward.
  if (auto it = gtk.windows_.find(qiv_spec::NodeId::none().raw()); it != gtk.windows_.end() && it->second.window) {
    if (!st.options.start_hidden) gtk_window_present(GTK_WINDOW(it->second.window));
    return;
  }
  // The ready callback may install a menu of its own or change the locale, so this default one is
  // only provisional; it is built again below if no application menu has replaced it.
  install_default_menu(gtk);
  // The primary window is filed under the none id, which is also how the check above finds it on a
  // second activation.
  WindowRecord& rec = gtk.create_window(qiv_spec::NodeId::none(), qiv_spec::NodeId::none(), st.options, false);
  // Overrides the appearance of the primary window only, after its options were applied: dark
  // gives 1, light gives 0, and other values are ignored. QIV_THEME, read in run, sets the whole
  // application instead.
  if (auto appearance = qiv_process::env("QIV_APPEARANCE")) {
    if (*appearance == "dark" || *appearance == "light")
      gtk.apply_window(qiv_spec::NodeId::none(), qiv_spec::window_prop::Appearance{static_cast<std::uint8_t>(*appearance == "dark")});
  }
  if (st.ready) {
    // Moved into a local first, so the callable is owned by this call for as long as it runs.
    auto ready = std::move(st.ready);
    ready();
  }
  if (!st.app_menu_installed) install_default_menu(gtk);  // now in the active locale
  // These were collected by command_line before this activation. They run after the ready
  // callback, and the exchange empties the list so that none runs twice.
  activate_shortcuts(std::exchange(st.pending_shortcuts, {}));
  send_launcher_entry(gtk);  // what was set before the bus was there
  sync_status_items(gtk);
  // The window is placed before it is presented, so it does not appear in one spot and then move.
  gtk.place_primary(rec);
  if (!st.options.start_hidden && rec.window) gtk_window_present(GTK_WINDOW(rec.window));
  // GApplication ends its run when the last window closes unless it is held. The flag keeps it to
  // one hold per application object; run clears it when that object is finished.
  if (gtk.keep_running_ && !st.held) {
    g_application_hold(G_APPLICATION(st.app));
    st.held = true;
  }
}

// File URIs open as documents, in one batch; every other URI goes to the link router as it stands.
void GtkAccess::open_files(Gtk&, GFile** files, int n) {
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) {
    // A GFile without a local path, such as an https address, gives null here and is passed on by
    // its URI instead.
    if (char* path = g_file_get_path(files[i])) {
      paths.emplace_back(path);
      g_free(path);
    } else {
      char* uri = g_file_get_uri(files[i]);
      if (uri) qiv_core::urls::request_open_url(uri);
      g_free(uri);
    }
  }
  // An activation with links alone must not ask for an empty batch of documents.
  if (!paths.empty()) qiv_core::documents::request_open_files(std::move(paths));
}

// Makes relative file paths absolute against cwd and leaves flags and links as they are. With cwd
// "/tmp", "notes.txt" becomes "/tmp/notes.txt" while "-v" stays; with cwd "/" no second slash is
// added. An empty cwd returns the arguments unchanged.
std::vector<std::string> absolute_launch_args(std::span<const std::string> args, std::string_view cwd) {
  std::vector<std::string> out(args.begin(), args.end());
  if (cwd.empty()) return out;
  bool all_files = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::string& a = out[i];
    // A file operand is a path by position, whatever it looks like. After --qiv-open-files this
    // holds to the end of the list, so "-x.txt" there becomes "/tmp/-x.txt" instead of being
    // skipped as a flag.
    bool file_operand = all_files;
    if (!all_files) {
      if (a == "--qiv-open-files") {
        all_files = true;
        continue;
      }
      if (a == "--qiv-open-url") {
        ++i;  // a link, never a path
        continue;
      }
      if (a == "--qiv-open-file") {
        // Steps on to the flag's operand; a flag at the very end has none, and the loop stops.
        if (++i >= out.size()) break;
        file_operand = true;
      } else if (a.starts_with('-')) {
        continue;
      }
    }
    // Read again by index, because i may have moved past the flag that a still refers to.
    std::string& text = out[i];
    if (text.empty() || text.starts_with('/') || qiv_core::documents::has_url_scheme(text)) continue;
    // A bare argument containing "://" is taken for a link, but an operand of a file flag is not.
    if (!file_operand && text.find("://") != std::string::npos) continue;
    text = std::string(cwd) + (cwd.ends_with('/') ? "" : "/") + text;
  }
  return out;
}

// Handles the arguments of both launch kinds and always ends by activating, since with this signal
// connected GApplication does not activate by itself. For a second launch that activation brings
// the existing window forward.
void GtkAccess::command_line(Gtk& gtk, GApplicationCommandLine* line) {
  // Our own launch's arguments are taken by the launch itself; only a second launch forwards,
  // its relative paths taken from its own working directory, not ours.
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> args;
  // Starts at 1 because the first entry is the program name.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  g_strfreev(argv);
  // A launcher's shortcut: at once in a running instance, after start-up in a first one.
  std::vector<std::string> shortcuts = take_shortcut_args(args);
  if (g_application_command_line_get_is_remote(line)) {
    const gchar* cwd = g_application_command_line_get_cwd(line);
    // A launch that reports no working directory passes an empty one, which leaves its paths as
    // they were typed.
    qiv_core::documents::forward_launch_args(absolute_launch_args(args, cwd ? cwd : ""));
    activate_shortcuts(shortcuts);
  } else {
    auto& pending = gtk.state_->pending_shortcuts;
    // Kept until GtkAccess::activate has built the window and called the ready callback; the
    // activation below leads there.
    pending.insert(pending.end(), shortcuts.begin(), shortcuts.end());
  }
  g_application_activate(G_APPLICATION(gtk.state_->app));
}

namespace {
// This process's arguments (a second launch sends them to the first instance).
std::vector<std::string> process_arguments() {
  std::vector<std::string> args;
  gchar* all = nullptr;
  gsize length = 0;
  // The kernel gives the arguments separated by NUL bytes, and GLib adds one more after the
  // buffer, so each string read below ends inside it. If the file can't be read the list is empty
  // and run passes no arguments.
  if (!g_file_get_contents("/proc/self/cmdline", &all, &length, nullptr)) return args;
  for (gsize start = 0; start < length;) {
    std::string arg(all + start);
    // Steps over the text and its NUL. For "app", NUL, "--x", NUL (8 bytes) the starts are 0 and
    // 4, and 8 ends the loop. Empty arguments are kept, as they advance by one.
    start += arg.size() + 1;
    args.push_back(std::move(arg));
  }
  g_free(all);
  return args;
}
}  // namespace

// Blocks until the application quits. It may be called again on the same backend: each run makes a
// new application object and resets what the last one left, except the GLib application name,
// which stays as first set.
void Gtk::run(std::move_only_function<void()> ready, const qiv_spec::WindowOptions& options) {
  check_main();
  app_name_ = options.app_name ? *options.app_name : options.title;
  static bool named = false;  // GLib takes the application name once per process
  if (!named) g_set_application_name(app_name_.c_str());
  named = true;
  // Widgets, menus and dialogs follow the engine's direction (the negotiated locale's).
  gtk_widget_set_default_direction(qiv_core::is_rtl() ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  // Set before any window exists, so the first one is already drawn in the chosen appearance.
  if (auto theme = qiv_process::env("QIV_THEME")) {
    if (*theme == "dark" || *theme == "light") set_appearance(*theme == "dark" ? 1 : 0);
  }
  bool added = false;
  for (const auto& path : qiv_fonts::bundled_fonts()) {
    // Registers the file for this process only; nothing is installed on the system. A font that
    // fails is logged and the start goes on.
    if (FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(path.c_str()))) {
      added = true;
    } else {
      qiv_process::log::warn(kTarget, "qiv-toolkit-gtk: could not register bundled font {}", path.string());
    }
  }
  // Pango caches what fontconfig told it, so it has to hear of the added fonts before text is laid
  // out. Only a fontconfig-based map has this call.
  if (added) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  }
  state_->options = options;
  state_->ready = std::move(ready);
  cascade_.reset();
  state_->quit_requested = false;
  // The object left by an earlier run is released before a new one takes its place.
  if (state_->app) g_object_unref(state_->app);
  // Unique per application name when a session bus exists; without one GLib runs us alone.
  state_->app = nullptr;
  state_->app_id = application_id(app_name_);
  const std::string& id = state_->app_id;
  std::vector<std::string> args = process_arguments();
  // When the flags have been dealt with here, the run ends before an application object is made,
  // so the ready callback is not called and no window opens.
  if (handle_desktop_entry_flags(*this, args)) return;
  state_->entry_marked = desktop_entry_marked(*this);
  // An empty id is passed as null, which GApplication accepts but which gives up the single
  // instance. With the command-line flag, even the first launch's arguments arrive through the
  // command-line signal, not through activate.
  state_->app = gtk_application_new(id.empty() ? nullptr : id.c_str(),
                                    GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_HANDLES_COMMAND_LINE));
  g_signal_connect(state_->app, "open", G_CALLBACK(+[](GApplication*, GFile** files, int n, const char*, gpointer data) {
                     qiv_process::guard([&] { GtkAccess::open_files(*static_cast<Gtk*>(data), files, n); });
                   }),
                   this);
  g_signal_connect(state_->app, "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* line, gpointer data) -> int {
                     // The launch reports 0 whatever becomes of the handler.
                     int status = 0;
                     qiv_process::guard([&] { GtkAccess::command_line(*static_cast<Gtk*>(data), line); });
                     return status;
                   }),
                   this);
  g_signal_connect(state_->app, "activate", G_CALLBACK(+[](GtkApplication*, gpointer data) {
                     qiv_process::guard([&] { GtkAccess::activate(*static_cast<Gtk*>(data)); });
                   }),
                   this);
  g_signal_connect(state_->app, "shutdown", G_CALLBACK(+[](GtkApplication*, gpointer data) {
                     qiv_process::guard([&] {
                       // Saved here because the windows are destroyed once g_application_run has
                       // returned. The two lifecycle events follow in this order, while the sink
                       // can still hear them.
                       static_cast<Gtk*>(data)->autosave_primary();
                       emit_event(qiv_spec::NodeId::none(), qiv_spec::ev::Lifecycle{qiv_spec::Lifecycle::WillTerminate});
                       emit_event(qiv_spec::NodeId::none(), qiv_spec::ev::Lifecycle{qiv_spec::Lifecycle::DidExit});
                     });
                   }),
                   this);
  if (qiv_process::env("QIV_DUMP")) start_tree_dump(*this, std::chrono::seconds(2));
  state_->running = true;
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not change or go away until
  // g_application_run returns. The closing null is not counted in the length passed.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  g_application_run(G_APPLICATION(state_->app), static_cast<int>(args.size()), args.empty() ? nullptr : argv.data());
  state_->running = false;
  close_status_items(*this);
  // The hold belonged to the application that has just ended; the next run has to take its own.
  state_->held = false;
  // Leaving is not resigning: the windows going away report nothing more.
  if (state_->activity_check) g_source_remove(std::exchange(state_->activity_check, 0));
  state_->app_active = false;
  for (auto& [_, rec] : windows_)
    if (rec.window) gtk_window_destroy(GTK_WINDOW(rec.window));
  windows_.clear();
  // Destroying windows can leave work in the main loop, and nothing iterates it after this, so it
  // is dispatched now.
  run_pending();
}

namespace {
// Writes one line per widget and then its children, two spaces deeper for each level.
void describe_into(GtkWidget* widget, int depth, std::string& out) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += G_OBJECT_TYPE_NAME(widget);
  // The node id is printed only on the widget that the state names as its own, so a node appears
  // once.
  if (ViewState* vs = state_of(widget); vs && vs->widget == widget) {
    out += " node=" + std::to_string(vs->node.raw());
  }
  graphene_rect_t bounds;
  GtkWidget* root = GTK_WIDGET(gtk_widget_get_root(widget));
  // Bounds are relative to the root, and a widget outside a window has none to print. The casts
  // cut off fractions, so 10.8 shows as 10.
  if (root && gtk_widget_compute_bounds(widget, root, &bounds)) {
    out += " frame=(" + std::to_string(static_cast<int>(bounds.origin.x)) + "," +
           std::to_string(static_cast<int>(bounds.origin.y)) + "," + std::to_string(static_cast<int>(bounds.size.width)) +
           "x" + std::to_string(static_cast<int>(bounds.size.height)) + ")";
  }
  if (GTK_IS_PASSWORD_ENTRY(widget)) {
    // A secret never reaches the log, not even its length.
    out += " text=<hidden>";
    out += '\n';
    return;  // its inner text widget holds the same secret
  }
  if (GTK_IS_LABEL(widget)) {
    out += " text=\"" + std::string(gtk_label_get_text(GTK_LABEL(widget))) + "\"";
  } else if (GTK_IS_BUTTON(widget)) {
    const char* label = gtk_button_get_label(GTK_BUTTON(widget));
    if (label) out += " text=\"" + std::string(label) + "\"";
  }
  // The children of labels and buttons are walked too, so a text can show up both on a button and
  // on the label inside it.
  out += '\n';
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    describe_into(c, depth + 1, out);
}
}  // namespace

std::string describe_widget_tree(GtkWidget* root) {
  std::string out;
  if (root) describe_into(root, 0, out);
  return out;
}

void start_tree_dump(Gtk& gtk, std::chrono::milliseconds delay) {
  // The thread holds the queue, not the backend, so it may outlive either.
  std::shared_ptr<PostQueue> queue = GtkAccess::state(gtk).queue;
  try {
    std::thread([queue, delay] {
      std::this_thread::sleep_for(delay);
      // Widgets may only be read on the main thread, so the sleeping thread just queues this task.
      // The backend is looked up when the task runs, as it may have gone during the delay.
      queue->push([] {
        Gtk* backend = current_backend();
        if (!backend || !backend->primary_window()) return;
        qiv_process::log::warn(kTarget, "{}", describe_widget_tree(backend->primary_window()));
      });
    }).detach();
  } catch (const std::system_error&) {
    qiv_process::panic("failed to spawn thread");
  }
}

void Gtk::quit_app() {
  check_main();
  state_->quit_requested = true;
  // GLib is asked to quit only while run is inside its loop; at other times this call just sets
  // the flag.
  if (state_->app && state_->running) g_application_quit(G_APPLICATION(state_->app));
}

// ---- URLs and handlers through GIO, never a shell

void Gtk::open_url(std::string_view url) {
  check_main();
  GError* error = nullptr;
  // A string_view need not end in a NUL, so GIO gets a copy that does.
  if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) {
    qiv_process::log::warn(kTarget, "qiv-toolkit-gtk: could not open {}: {}", url, error ? error->message : "");
    g_clear_error(&error);
  }
}

void Gtk::open_url_with_application(std::string_view url, std::string_view application,
                                    const qiv_spec::OpenUrlOptions&) {
  check_main();
  std::string id(application);
  // Accepts an identifier with or without the suffix: "viewer" becomes "viewer.desktop".
  if (!id.ends_with(".desktop")) id += ".desktop";
  GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
  if (!info) {
    qiv_process::log::warn(kTarget, "qiv-toolkit-gtk: no application {}", application);
    return;
  }
  // The list holds a bare pointer to this copy, so it must live until the launch has returned;
  // g_list_free releases only the list cells.
  std::string u(url);
  GList* uris = g_list_append(nullptr, u.data());
  GError* error = nullptr;
  if (!g_app_info_launch_uris(G_APP_INFO(info), uris, nullptr, &error)) {
    qiv_process::log::warn(kTarget, "qiv-toolkit-gtk: could not open {}: {}", url, error ? error->message : "");
    g_clear_error(&error);
  }
  g_list_free(uris);
  g_object_unref(info);
}

std::vector<qiv_spec::Application> Gtk::application_handlers(std::string_view url_or_type) {
  check_main();
  std::string what(url_or_type);
  std::string type;
  if (auto colon = what.find("://"); colon != std::string::npos) {
    type = "x-scheme-handler/" + what.substr(0, colon);
  } else if (what.find('/') != std::string::npos) {
    type = what;
  } else {
    gchar* guessed = g_content_type_guess(("x." + what).c_str(), nullptr, 0, nullptr);
    type = guessed ? guessed : "";
    g_free(guessed);
  }
  std::vector<qiv_spec::Application> out;
  // Null when no default is set; then no entry is marked as the default.
  GAppInfo* def = g_app_info_get_default_for_type(type.c_str(), FALSE);
  GList* all = g_app_info_get_all_for_type(type.c_str());
  for (GList* l = all; l; l = l->next) {
    GAppInfo* info = G_APP_INFO(l->data);
    qiv_spec::Application app;
    app.identifier = g_app_info_get_id(info) ? g_app_info_get_id(info) : "";
    app.name = g_app_info_get_name(info) ? g_app_info_get_name(info) : "";
    if (const char* exe = g_app_info_get_executable(info)) app.path = exe;
    app.is_default = def && g_app_info_equal(def, info);
    out.push_back(std::move(app));
  }
  // GIO hands over the list and a reference to each entry, so both are released.
  g_list_free_full(all, g_object_unref);
  if (def) g_object_unref(def);
  std::sort(out.begin(), out.end());
  // unique compares neighbours only, so it relies on the sort just before it.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const auto& a, const auto& b) { return a.identifier == b.identifier; }),
            out.end());
  return out;
}

void Gtk::set_undo_state(std::string_view undo, std::string_view redo, bool can_undo, bool can_redo) {
  state_->undo_title = std::string(undo);
  state_->redo_title = std::string(redo);
  state_->can_undo = can_undo;
  state_->can_redo = can_redo;
  update_edit_actions(*this);
}

// ---- monitors, appearance, colours

std::vector<qiv_spec::Monitor> Gtk::monitors() {
  check_main();
  std::vector<qiv_spec::Monitor> out;
  GListModel* list = gdk_display_get_monitors(gdk_display_get_default());
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    // The list model returns a new reference, which is dropped at the end of each pass.
    auto* monitor = GDK_MONITOR(g_list_model_get_item(list, i));
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    qiv_spec::Monitor m;
    const char* name = gdk_monitor_get_connector(monitor);
    // Falls back from the connector name to the model, and to an empty name if neither is known.
    m.name = name ? name : (gdk_monitor_get_model(monitor) ? gdk_monitor_get_model(monitor) : "");
    m.frame = qiv_geometry::Rect::from_xywh(g.x, g.y, g.width, g.height);
    m.work_area = x11::work_area(monitor);
    m.scale = gdk_monitor_get_scale_factor(monitor);
    // GDK 4 has no notion of a primary monitor, so the first in its list is reported as such.
    m.primary = i == 0;
    out.push_back(std::move(m));
    g_object_unref(monitor);
  }
  return out;
}

void Gtk::set_appearance(std::uint8_t appearance) {
  check_main();
  GtkSettings* settings = gtk_settings_get_default();
  // 2 removes the override and gives the setting back to the desktop, 1 forces dark, and any other
  // value forces light. dark_mode reads the remembered choice.
  if (appearance == 2) {
    forced_appearance_.reset();
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  } else {
    forced_appearance_ = appearance;
    g_object_set(settings, "gtk-application-prefer-dark-theme", appearance == 1 ? TRUE : FALSE, nullptr);
  }
}

bool Gtk::dark_mode() {
  check_main();
  return theme::dark_in_force(forced_appearance_);
}

qiv_geometry::Color Gtk::system_color(qiv_spec::SystemColorRole role) {
  check_main();
  using R = qiv_spec::SystemColorRole;
  bool dark = dark_mode();
  // Turns bytes into the 0 to 1 range: 0x35 is 53, and 53 / 255 is about 0.208. Opacity is already
  // a fraction and defaults to opaque.
  auto rgb = [](int r, int g, int b, double a = 1) { return qiv_geometry::Color{r / 255.0, g / 255.0, b / 255.0, a}; };
  // The Adwaita palette, which GTK 4.8's default theme draws with.
  switch (role) {
    case R::Accent: return dark ? rgb(0x78, 0xae, 0xed) : rgb(0x1c, 0x71, 0xd8);
    case R::Label: return dark ? rgb(0xff, 0xff, 0xff) : rgb(0x24, 0x1f, 0x31);
    // As dimmed as a secondary label and still 4.5:1 on the window.
    case R::SecondaryLabel: return dark ? rgb(0xff, 0xff, 0xff, 0.7) : rgb(0x24, 0x1f, 0x31, 0.7);
    case R::TertiaryLabel: return dark ? rgb(0xff, 0xff, 0xff, 0.3) : rgb(0x24, 0x1f, 0x31, 0.3);
    case R::Background: return dark ? rgb(0x24, 0x24, 0x24) : rgb(0xfa, 0xfa, 0xfa);
    case R::SecondaryBackground: return dark ? rgb(0x30, 0x30, 0x30) : rgb(0xeb, 0xeb, 0xeb);
    case R::Separator: return dark ? rgb(0xff, 0xff, 0xff, 0.15) : rgb(0, 0, 0, 0.15);
    case R::Selection: return dark ? rgb(0x35, 0x84, 0xe4, 0.5) : rgb(0x35, 0x84, 0xe4, 0.3);
    case R::Link: return dark ? rgb(0x78, 0xae, 0xed) : rgb(0x1b, 0x6a, 0xcb);
    case R::ControlBackground: return dark ? rgb(0x1e, 0x1e, 0x1e) : rgb(0xff, 0xff, 0xff);
    case R::WindowBackground:
      // What the window really shows, for themes other than Adwaita too.
      if (auto bg = theme::window_background()) return *bg;
      return dark ? rgb(0x24, 0x24, 0x24) : rgb(0xfa, 0xfa, 0xfa);
    case R::Placeholder: return dark ? rgb(0xff, 0xff, 0xff, 0.5) : rgb(0, 0, 0, 0.5);
    // The named hues from here on are the same in light and dark.
    case R::Red: return rgb(0xe0, 0x1b, 0x24);
    case R::Orange: return rgb(0xff, 0x78, 0x00);
    case R::Yellow: return rgb(0xf6, 0xd3, 0x2d);
    case R::Green: return rgb(0x2e, 0xc2, 0x7e);
    case R::Blue: return rgb(0x35, 0x84, 0xe4);
    case R::Purple: return rgb(0x91, 0x41, 0xac);
    case R::Pink: return rgb(0xdc, 0x8a, 0xdd);
    case R::Gray: return rgb(0x9a, 0x99, 0x96);
  }
  // Reached only by a value outside the roles above, and gives a default Color.
  return {};
}

bool Gtk::reduce_motion() {
  check_main();
  // Starts as TRUE so that, if the setting can't be read, motion is not reported as reduced.
  gboolean animations = TRUE;
  g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &animations, nullptr);
  return !animations;
}

}  // namespace qiv_toolkit_gtk
