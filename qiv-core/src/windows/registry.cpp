// The window registry.
//
// Sections: state · registering and opening · openers · events and close requests ·
// tear-down and quitting · queries · remembered frames · handles.
#include "qiv_core/windows/windows.hpp"

#include <algorithm>
#include <memory>
#include <variant>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/containment.hpp"
#include "qiv_core/lifecycle/lifecycle.hpp"
#include "qiv_core/motion/frame.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_core/windows/frames.hpp"
#include "qiv_process/log.hpp"
#include "qiv_reactive/poster.hpp"
#include "qiv_reactive/runtime.hpp"

namespace qiv_core::windows {
namespace {

namespace ev = qiv_spec::ev;
using qiv_reactive::Signal;
constexpr std::string_view kTarget = "qiv_core::windows";

// Once closing is set, a second close request is not sent to the tree and current_window no longer
// picks the window for having focus.
struct NativeOrigin {
  bool closing = false;
};
// A window without a native one behind it: closing it tears it down at once, and its frame is
// never remembered.
struct HostedOrigin {
  std::string title;
  ContentFactory factory;
};
using OriginState = std::variant<NativeOrigin, HostedOrigin>;

// One entry per window, from register_window until teardown. Entries live in a vector, so pointers
// and references to them become invalid when a window is registered or torn down.
struct Record {
  std::optional<std::string> key;
  std::optional<std::string> frame_memory;
  OriginState origin;
  RNode root;
  Scope scope = Scope::root();
  // Set when kind is not 0. Secondary windows do not count when deciding whether the last primary
  // window has closed.
  bool secondary = false;
  bool focused = false;
  std::uint8_t kind = 0;
  // Belongs to the window's scope and can be disposed before the record goes, so readers test it
  // first and fall back to last_state.
  std::optional<Signal<qiv_spec::WindowState>> state;
  qiv_spec::WindowState last_state = qiv_spec::WindowState::Normal;
  std::shared_ptr<std::vector<std::function<void()>>> close_handlers =
      std::make_shared<std::vector<std::function<void()>>>();
  // Shared so that a queued call can hold it weakly: a handler replaced or removed before the
  // queue runs is not called.
  std::shared_ptr<const std::function<void()>> close_request;
};

// The registry of one thread. It is thread-local and has no lock, so windows opened on one thread
// are unknown to another.
struct State {
  std::optional<qiv_spec::WindowOptions> launch_options;
  std::vector<Record> windows;
  std::optional<Signal<std::uint64_t>> focus_revision;
  std::optional<RNode> initial;
  bool quitting = false;
  std::optional<RNode> building;
  ContentFactory new_window;
  // These entries own the callbacks; queued calls and cleanups hold only weak references to them.
  std::vector<std::pair<std::string, std::shared_ptr<std::function<void()>>>> tab_new;
  std::optional<std::pair<ContentFactory, qiv_spec::WindowOptions>> prefs;
  std::function<void()> about;
  std::function<void()> updates;
  WindowHooks hooks;
};

State& state() {
  thread_local State s;
  return s;
}

// Gives null for a window that was never registered or is already torn down. Do not keep the
// pointer across a call that may open or close windows.
Record* find(RNode root) {
  auto& w = state().windows;
  auto it = std::find_if(w.begin(), w.end(), [&](const Record& r) { return r.root == root; });
  return it == w.end() ? nullptr : &*it;
}

Signal<std::uint64_t> revision() {
  auto& s = state();
  // The signal is made on first use and again if the old one was disposed; the new one starts at
  // 0.
  if (!s.focus_revision || !s.focus_revision->try_get_untracked())
    s.focus_revision = Signal<std::uint64_t>::new_in(Scope::root(), 0);
  return *s.focus_revision;
}
void bump() {
  auto r = revision();
  // Reads untracked, so an effect that causes a bump does not subscribe to the counter it is
  // writing.
  r.set(r.get_untracked() + 1);
}

bool is_closing(const Record& r) {
  const auto* n = std::get_if<NativeOrigin>(&r.origin);
  return n && n->closing;
}

void layout() {
  try_with_tree([](TreeOps& t) { t.layout_if_needed(); });
}

// What a window's frame is for remembering: none while minimized or fullscreen.
std::optional<qiv_geometry::Rect> frame_to_remember(const Record& r, qiv_spec::WindowState st) {
  if (st == qiv_spec::WindowState::Minimized || st == qiv_spec::WindowState::Fullscreen) return std::nullopt;
  return try_with_tree([&](TreeOps& t) {
           // The native frame is preferred; the node's laid-out frame stands in when the backend
           // gives none.
           auto frame = t.native_window_frame(r.root);
           return frame ? frame : t.node_frame(r.root);
         }).value_or(std::nullopt);
}

void remember_now(const Record& r) {
  // Needs both a name to save under and a native window. Also runs from teardown on a record
  // already taken out of the list, so it works on the record and never looks it up.
  if (!r.frame_memory || !std::holds_alternative<NativeOrigin>(r.origin)) return;
  auto st = r.state ? r.state->try_get_untracked().value_or(r.last_state) : r.last_state;
  if (auto frame = frame_to_remember(r, st)) frames::save(*r.frame_memory, *frame, st == qiv_spec::WindowState::Maximized);
}

void build_into(RNode root, Scope scope, const ContentFactory& factory) {
  // Marks the window as being built until this function returns, so current_window called from the
  // factory finds this window rather than the focused one. The mark is also removed if the factory
  // throws.
  BuildingWindow building(root);
  scope.enter([&] {
    AnyPiece piece = factory ? factory() : AnyPiece();
    // Leaves only the lambda; the layout below still runs for a window without content.
    if (!piece) return;
    BuildCx cx(root);
    cx.build(std::move(piece));
  });
  layout();
}

std::optional<qiv_geometry::Rect> primary_frame() {
  auto& s = state();
  if (!s.initial) return std::nullopt;
  return try_with_tree([&](TreeOps& t) { return t.node_frame(*s.initial); }).value_or(std::nullopt);
}

// Options for one more primary window: titles come from the launch options and the size from the
// first window. With no key, open_window does not return an existing window, and with no frame
// name, two windows do not share one saved line.
qiv_spec::WindowOptions new_window_options() {
  qiv_spec::WindowOptions o;
  if (auto launch = launch_options()) {
    o.title = launch->title;
    o.app_name = launch->app_name;
    o.version_mark = launch->version_mark;
  }
  auto frame = primary_frame();
  // A first window that is gone or has no area yet gives the 800 by 600 default.
  o.size = frame && frame->width() > 0 && frame->height() > 0 ? frame->size : qiv_geometry::Size{800, 600};
  o.window_key.reset();
  o.frame_memory.reset();
  o.window_kind = 0;
  o.fit_to_content = false;
  return o;
}

// Runs after the closed window has left the list, so the search sees only the others. The quitting
// flag stops teardown_remaining from starting a second quit through here.
void quit_after_last_primary(const Record& closed) {
  auto& s = state();
  if (closed.secondary || s.quitting) return;
  if (std::any_of(s.windows.begin(), s.windows.end(), [](const Record& r) { return !r.secondary; })) return;
  // With no hook the policy is 0, which leaves the decision to the backend.
  std::uint8_t policy = s.hooks.keep_running_policy ? s.hooks.keep_running_policy() : 0;
  if (policy != 2) return;  // the backend acts on the keep-running flag
  quit();
}

}  // namespace

WindowHooks& hooks() { return state().hooks; }

// ---- registering and opening

void set_launch_options(qiv_spec::WindowOptions options) { state().launch_options = std::move(options); }
std::optional<qiv_spec::WindowOptions> launch_options() { return state().launch_options; }

void register_window(RNode root, std::optional<std::string> key, std::uint8_t kind, Scope scope, Origin origin) {
  auto& s = state();
  // The new window takes the focus mark at once, before any focus event arrives, and at most one
  // record holds it.
  for (auto& r : s.windows) r.focused = false;
  Record r;
  r.key = std::move(key);
  r.origin = origin == Origin::Hosted ? OriginState(HostedOrigin{}) : OriginState(NativeOrigin{});
  r.root = root;
  r.scope = scope;
  r.secondary = kind != 0;
  r.focused = true;
  r.kind = kind;
  r.state = Signal<qiv_spec::WindowState>::new_in(scope, qiv_spec::WindowState::Normal);
  s.windows.push_back(std::move(r));
  bump();
}

void adopt_initial_window(RNode root, Scope scope) {
  // The record must exist first, because remember_frame below ignores a root it cannot find.
  register_window(root, std::nullopt, 0, scope, Origin::Native);
  wire_window_events(root);
  state().initial = root;
  if (auto launch = launch_options(); launch && launch->frame_memory) remember_frame(root, *launch->frame_memory);
}

std::optional<WindowHandle> open_window(const ContentFactory& factory, const qiv_spec::WindowOptions& options) {
  // A key names at most one open window: a second open with the same key focuses the first and
  // ignores the new factory and options.
  if (options.window_key) {
    if (auto existing = window_by_key(*options.window_key)) {
      existing->focus();
      return existing;
    }
  }
  // The scope hangs under the root scope, not the caller's, so the window outlives the piece that
  // opened it.
  Scope scope = Scope::root().enter([] { return Scope::child(); });
  RNode root = with_tree([&](TreeOps& t) { return t.open_window_root(options, options.window_kind != 0); });
  register_window(root, options.window_key, options.window_kind, scope, Origin::Native);
  wire_window_events(root);
  // Delivers pending events and deferred work with the window's handler already wired and before
  // its content is built.
  pump_events();
  run_deferred();
  if (options.frame_memory) remember_frame(root, *options.frame_memory);
  build_into(root, scope, factory);
  if (options.fit_to_content) {
    auto bottom = try_with_tree([&](TreeOps& t) -> std::optional<double> {
                    auto first = t.first_child(root);
                    if (!first) return std::nullopt;
                    auto f = t.node_frame(*first);
                    if (!f) return std::nullopt;
                    // The lower edge of the first child is taken as the height of the content.
                    return f->max_y();
                  }).value_or(std::nullopt);
    // Only ever shrinks the window: with a height of 600, content ending at 420 gives 420, while
    // content ending at 700 leaves 600. The width stays as asked.
    if (bottom && *bottom > 0 && *bottom < options.size.height) {
      with_tree([&](TreeOps& t) {
        t.fit_window(root, {options.size.width, *bottom});
        t.set_root_size(root, options.size.width, *bottom);
        t.mark_layout_dirty();
      });
      layout();
    }
  }
  // register_window already bumped the counter; this second step tells watchers after the content
  // has been built.
  bump();
  return WindowHandle(root);
}

// ---- openers

void register_new_window(ContentFactory factory) { state().new_window = std::move(factory); }

std::optional<WindowHandle> open_new_window() {
  if (!state().new_window) return std::nullopt;
  // Copied, because building the window may register another factory and replace the stored one
  // while it runs.
  ContentFactory factory = state().new_window;
  return open_window(factory, new_window_options());
}

// Tries the group's own callback first, then a new window that prefers tabbing in the group, then
// a plain new window. An empty result can also mean that a callback was queued and will do the
// opening later.
std::optional<WindowHandle> open_new_window_for_group(std::string_view group) {
  auto& s = state();
  for (const auto& [name, callback] : s.tab_new) {
    if (name != group) continue;
    // Held weakly, so a callback whose scope is cleaned up before the queue runs is skipped.
    std::weak_ptr<std::function<void()>> weak = callback;
    qiv_reactive::on_main([weak] {
      if (auto cb = weak.lock()) (*cb)();
    });
    return std::nullopt;
  }
  if (s.new_window) {
    ContentFactory factory = s.new_window;
    auto options = new_window_options().tabbing(qiv_spec::Tabbing::preferred_in(std::string(group)));
    return open_window(factory, options);
  }
  return open_new_window();
}

void register_tab_new(std::string group, std::function<void()> callback) {
  auto shared = std::make_shared<std::function<void()>>(std::move(callback));
  state().tab_new.emplace_back(std::move(group), shared);
  std::weak_ptr<std::function<void()>> weak = shared;
  // Ties the entry to the scope that is current now. It is removed by pointer, not by name, so of
  // two registrations for one group each takes away only its own.
  Scope::on_cleanup([weak] {
    auto cb = weak.lock();
    if (!cb) return;
    std::erase_if(state().tab_new, [&](const auto& entry) { return entry.second == cb; });
  });
}

void register_preferences(ContentFactory factory, qiv_spec::WindowOptions options) {
  state().prefs.emplace(std::move(factory), std::move(options));
}

bool open_preferences() {
  auto& s = state();
  if (!s.prefs) {
    qiv_process::log::warn(kTarget, "open_preferences without register_preferences — ignored");
    return false;
  }
  // Binds to a copy, so the key and kind set below do not alter the registered options.
  auto [factory, options] = *s.prefs;
  // The fixed key makes a second call focus the open window, and kind 1 makes the window
  // secondary, so it alone does not count as a primary window left open.
  options.window_key = "qiv.preferences";
  options.window_kind = 1;
  open_window(factory, options);
  return true;
}

void register_about(std::function<void()> callback) { state().about = std::move(callback); }
bool open_about() {
  if (!state().about) {
    qiv_process::log::warn(kTarget, "open_about without register_about — ignored");
    return false;
  }
  // Called through a copy, so the callback may register a replacement for itself while it runs.
  auto about = state().about;
  about();
  return true;
}
void register_check_for_updates(std::function<void()> callback) { state().updates = std::move(callback); }
bool check_for_updates() {
  if (!state().updates) return false;
  auto updates = state().updates;
  updates();
  return true;
}
bool has_new_window() { return static_cast<bool>(state().new_window); }
bool has_preferences() { return state().prefs.has_value(); }
bool has_about() { return static_cast<bool>(state().about); }
bool has_check_for_updates() { return static_cast<bool>(state().updates); }

// ---- events and close requests

void wire_window_events(RNode root) {
  // Captures the root and looks the record up at each event, because a stored pointer would break
  // when the list changes.
  auto handler = std::make_shared<const std::function<void(const qiv_spec::Event&)>>([root](const qiv_spec::Event& e) {
    if (const auto* resized = e.get<ev::WindowResized>()) {
      with_tree([&](TreeOps& t) { t.set_root_size(root, resized->size.width, resized->size.height); });
      set_window_size_class(root, height_class_for(resized->size.height), width_class_for(resized->size.width));
    } else if (e.is<ev::WindowClosing>()) {
      // Queued rather than called here, since teardown removes the nodes and scope that this event
      // is being delivered to.
      qiv_reactive::on_main([root] { teardown(root); });
    } else if (const auto* key = e.get<ev::WindowKey>()) {
      for (auto& r : state().windows) {
        // Gaining focus clears every other window's mark, while losing it clears only this one.
        // Two windows may thus report in either order, and no window is marked once the whole
        // application loses focus.
        if (r.root == root) r.focused = key->key;
        else if (key->key) r.focused = false;
      }
      bump();
    } else if (const auto* changed = e.get<ev::WindowStateChanged>()) {
      if (Record* r = find(root)) {
        r->last_state = changed->state;
        if (r->state) r->state->set(changed->state);
      }
    }
  });
  with_tree([&](TreeOps& t) { t.on_event(root, handler); });
}

// Returns whether the native window may close now. With a handler set the answer is no and the
// handler is queued; the window then stays open until the handler or later code closes it.
bool native_close_requested(RNode root) {
  try {
    Record* r = find(root);
    if (!r || !r->close_request) return true;
    std::weak_ptr<const std::function<void()>> weak = r->close_request;
    qiv_reactive::on_main([weak] {
      if (auto handler = weak.lock()) (*handler)();
    });
    return false;
  } catch (...) {
    // A veto that cannot run must not trap the user in a window that never closes.
    qiv_process::contain_ffi_panic(std::current_exception());
    return true;
  }
}

bool native_close_requested_id(qiv_spec::NodeId root) {
  // An event with no node id refers to the initial window; if there is none, nothing holds the
  // close back.
  if (root.is_none()) {
    auto initial = state().initial;
    return initial ? native_close_requested(*initial) : true;
  }
  return native_close_requested(to_rnode(root));
}

// ---- tear-down and quitting

void teardown(RNode root) {
  auto& s = state();
  auto it = std::find_if(s.windows.begin(), s.windows.end(), [&](const Record& r) { return r.root == root; });
  // A second call for the same window ends here, so its handlers and cleanups run once.
  if (it == s.windows.end()) return;
  // Taken out of the list before anything else runs. The hooks, cleanups and handlers below may
  // open or close windows, which would invalidate a reference into the list, and queries already
  // treat this window as gone.
  Record record = std::move(*it);
  s.windows.erase(it);
  bump();
  // Must come before the scope is disposed and the nodes are removed, since it reads the state
  // signal and the frame from them.
  remember_now(record);
  if (s.hooks.forget_frames) s.hooks.forget_frames(root);
  frame::forget_window(root);
  if (s.hooks.forget_toolbar) s.hooks.forget_toolbar(root);
  // Cleanups run while the window's nodes still exist; the tree part follows.
  record.scope.dispose();
  qiv_core::forget_window(root);
  try_with_tree([&](TreeOps& t) {
    while (auto child = t.first_child(root)) t.remove_subtree(*child);
    t.remove_window_root(root);
    t.remove_subtree(root);
  });
  layout();
  if (s.initial == root) s.initial.reset();
  // Close handlers run last, when is_open is already false for this window.
  auto handlers = record.close_handlers;
  for (const auto& handler : *handlers)
    if (handler) handler();
  // Comes after the handlers, so a handler that opens another primary window keeps the application
  // running.
  quit_after_last_primary(record);
}

void teardown_remaining() {
  auto& s = state();
  std::vector<RNode> roots;
  // The roots are copied because each teardown erases from the list. A root that another teardown
  // has already removed is simply not found.
  for (const auto& r : s.windows) roots.push_back(r.root);
  for (RNode root : roots) {
    bool was = s.quitting;
    // Keeps the last primary teardown from calling quit again. The old value is put back on every
    // path, a throw included.
    s.quitting = true;
    try {
      teardown(root);
    } catch (...) {
      s.quitting = was;
      throw;
    }
    s.quitting = was;
  }
}

// The order matters: windows are torn down first, which also saves their frames, then listeners
// hear of the termination, and only then is the backend told to quit.
void quit() {
  teardown_remaining();
  lifecycle::dispatch_lifecycle(qiv_spec::Lifecycle::WillTerminate);
  try_with_tree([](TreeOps& t) { t.quit_app(); });
}

void reset_windows() {
  auto& s = state();
  // The launch options are not a registry slot: a remount keeps what launch stored.
  WindowHooks keep = std::move(s.hooks);
  auto options = std::move(s.launch_options);
  // Everything but the hooks and launch options goes, including openers and window records. The
  // records are dropped without teardown, so no close handler runs here.
  s = State{};
  s.hooks = std::move(keep);
  s.launch_options = std::move(options);
}

// ---- queries

std::optional<WindowHandle> current_window() {
  auto& s = state();
  // Looks in order at the window being built, the tree's current root, the focused window that is
  // not closing, and the initial window. A candidate that is not a registered window is passed
  // over.
  std::optional<RNode> candidate = s.building;
  if (!candidate) candidate = try_with_tree([](TreeOps& t) { return t.root_node(); }).value_or(std::nullopt);
  if (candidate && find(*candidate)) return WindowHandle(*candidate);
  for (const auto& r : s.windows)
    if (r.focused && !is_closing(r)) return WindowHandle(r.root);
  if (s.initial && find(*s.initial)) return WindowHandle(*s.initial);
  return std::nullopt;
}

std::optional<WindowHandle> focused_window() {
  if (auto root = focused_root()) return WindowHandle(*root);
  return std::nullopt;
}
std::optional<WindowHandle> initial_window() {
  auto& s = state();
  if (s.initial && find(*s.initial)) return WindowHandle(*s.initial);
  return std::nullopt;
}
std::optional<WindowHandle> window_by_key(std::string_view key) {
  if (auto root = window_root_by_key(key)) return WindowHandle(*root);
  return std::nullopt;
}
std::optional<RNode> focused_root() {
  for (const auto& r : state().windows)
    if (r.focused) return r.root;
  return std::nullopt;
}
std::optional<RNode> window_root_by_key(std::string_view key) {
  for (const auto& r : state().windows)
    if (r.key && *r.key == key) return r.root;
  return std::nullopt;
}
std::optional<Scope> focused_scope() {
  for (const auto& r : state().windows)
    if (r.focused) return r.scope;
  return std::nullopt;
}
std::vector<Scope> focused_scope_chain() {
  std::vector<Scope> chain;
  if (auto scope = focused_scope()) chain.push_back(*scope);
  // The root scope always ends the chain, so the result is never empty, even with no focused
  // window.
  chain.push_back(Scope::root());
  return chain;
}
qiv_reactive::Signal<std::uint64_t> focus_revision() { return revision(); }
std::optional<std::uint8_t> window_kind_of(RNode root) {
  if (const Record* r = find(root)) return r->kind;
  return std::nullopt;
}
std::size_t open_window_count() { return state().windows.size(); }
std::size_t primary_window_count() {
  const auto& w = state().windows;
  return static_cast<std::size_t>(std::count_if(w.begin(), w.end(), [](const Record& r) { return !r.secondary; }));
}
bool native_window_tabs() {
  auto& native = state().hooks.native_tabs;
  // A hook, when set, decides alone; otherwise only native tabbing support counts, and a missing
  // tree means no.
  if (native) return native();
  return try_with_tree([](TreeOps& t) { return t.capability(qiv_spec::Cap::WindowTabbing) == qiv_spec::Support::Native; })
      .value_or(false);
}
void group_windows(const std::vector<RNode>& roots) {
  try_with_tree([&](TreeOps& t) { t.group_windows(roots); });
}
std::vector<qiv_spec::Monitor> monitors() {
  auto list = try_with_tree([](TreeOps& t) { return t.monitors(); }).value_or(std::vector<qiv_spec::Monitor>{});
  if (!list.empty()) return list;
  auto frame = primary_frame();
  double w = frame ? frame->width() : 0, h = frame ? frame->height() : 0;
  // Callers always get at least one monitor. When the backend reports none, the first window's
  // frame stands in at scale 1, or an empty area if that frame is unknown.
  qiv_spec::Monitor synthetic;
  synthetic.frame = synthetic.work_area = qiv_geometry::Rect::from_xywh(0, 0, w, h);
  synthetic.scale = 1.0;
  synthetic.primary = true;
  return {synthetic};
}
std::optional<RNode> building_window() { return state().building; }

// Remembers the window that was being built before, so a window opened from another's factory
// hands the mark back when it is done.
BuildingWindow::BuildingWindow(RNode root) : saved_(state().building) {
  state().building = root;
  set_building_window(root);
}
BuildingWindow::~BuildingWindow() {
  state().building = saved_;
  set_building_window(saved_);
}

// ---- remembered frames

void remember_frame(RNode root, std::string name) {
  Record* r = find(root);
  if (!r) return;
  // Kept even when no frame was saved yet, so that the first save has a name to use.
  r->frame_memory = name;
  auto line = frames::load(name);
  if (!line) return;
  // The synthetic monitor stands for "nothing known", which does not veto a frame.
  auto list = try_with_tree([](TreeOps& t) { return t.monitors(); }).value_or(std::vector<qiv_spec::Monitor>{});
  // A frame saved on a monitor that is no longer there is ignored, and the window stays where it
  // opened.
  if (!frames::on_screen(line->rect, list)) return;
  WindowHandle handle(root);
  handle.set_frame(line->rect);
  if (line->maximized) handle.set_state(qiv_spec::WindowState::Maximized);
}

void save_remembered_frames() {
  for (const auto& r : state().windows) remember_now(r);
}

qiv_reactive::Signal<qiv_spec::WindowState> state_rail(RNode root) {
  Record* r = find(root);
  // An unknown window gets a fresh signal that no record holds, so the caller can read it but it
  // will not follow a window.
  if (!r) return Signal<qiv_spec::WindowState>(qiv_spec::WindowState::Normal);
  // Remade from last_state when the old signal was disposed, so the state is not lost.
  if (!r->state || !r->state->try_get_untracked()) r->state = Signal<qiv_spec::WindowState>::new_in(r->scope, r->last_state);
  return *r->state;
}

// These four ids must stay distinct, because each one names a different action.
std::uint64_t new_window_action_id() { return 0x7169'7600'0000'0001ULL; }
std::uint64_t preferences_action_id() { return 0x7169'7600'0000'0002ULL; }
std::uint64_t about_action_id() { return 0x7169'7600'0000'0003ULL; }
std::uint64_t check_for_updates_action_id() { return 0x7169'7600'0000'0004ULL; }

// ---- handles

bool WindowHandle::is_open() const { return find(root_) != nullptr; }
bool WindowHandle::is_native() const {
  const Record* r = find(root_);
  return r && std::holds_alternative<NativeOrigin>(r->origin);
}
std::optional<qiv_geometry::Rect> WindowHandle::frame() const {
  if (!is_open()) return std::nullopt;
  return try_with_tree([&](TreeOps& t) { return t.native_window_frame(root_); }).value_or(std::nullopt);
}
qiv_spec::WindowState WindowHandle::state() const {
  const Record* r = find(root_);
  if (!r) return qiv_spec::WindowState::Normal;
  // Reads tracked, unlike the registry's own reads, so an effect that asks for the state runs
  // again when it changes.
  return state_rail(root_).try_get().value_or(r->last_state);
}
std::vector<qiv_spec::NodeId> WindowHandle::tab_order() const {
  if (!is_open()) return {};
  auto roots = try_with_tree([&](TreeOps& t) { return t.window_tab_order(root_); }).value_or(std::vector<RNode>{});
  std::vector<qiv_spec::NodeId> out;
  for (RNode r : roots) out.push_back(to_node_id(r));
  return out;
}

void WindowHandle::focus() const {
  if (!find(root_)) return;
  // Marks the focus here without waiting for the backend's event, so queries made right after this
  // call already see it.
  for (auto& r : windows::state().windows) r.focused = r.root == root_;
  try_with_tree([&](TreeOps& t) { t.focus_native_window(root_); });
  bump();
}

void WindowHandle::close() const {
  Record* r = find(root_);
  if (!r) return;
  // A native window is only asked to close. Its record stays until the closing event queues
  // teardown, and the flag drops repeated requests in between.
  if (auto* native = std::get_if<NativeOrigin>(&r->origin)) {
    if (!native->closing) {
      native->closing = true;
      try_with_tree([&](TreeOps& t) { t.close_native_window(root_); });
    }
  } else {
    // Erases the record, so r must not be used after this.
    teardown(root_);
  }
  bump();
}

void WindowHandle::set_state(qiv_spec::WindowState st) const {
  Record* r = find(root_);
  if (!r) return;
  if (!r->state || !r->state->try_get_untracked()) r->state = Signal<qiv_spec::WindowState>(st);
  // Recorded before the backend is asked, so readers see the requested state at once; a later
  // state event overwrites it with what the window really did.
  r->last_state = st;
  r->state->set(st);
  apply(qiv_spec::window_prop::State{st});
}
void WindowHandle::set_title(std::string_view title) const {
  if (!find(root_)) return;
  try_with_tree([&](TreeOps& t) { t.set_native_window_title(root_, title); });
}
void WindowHandle::set_content_scope(Scope scope) const {
  // Teardown disposes the scope stored here, and focused_scope returns it.
  if (Record* r = find(root_)) r->scope = scope;
}
void WindowHandle::on_close(std::function<void()> handler) const {
  // Handlers add up and run in the order they were added.
  if (Record* r = find(root_)) r->close_handlers->push_back(std::move(handler));
}
void WindowHandle::set_close_request_handler(std::function<void()> handler) const {
  Record* r = find(root_);
  if (!r) return;
  // An empty handler clears the slot, after which native close requests are allowed again.
  r->close_request = handler ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
}

// The common path of the setters below: a closed window or a missing tree makes the call do
// nothing.
void WindowHandle::apply(const qiv_spec::WindowProp& prop) const {
  if (!find(root_)) return;
  try_with_tree([&](TreeOps& t) { t.apply_window(root_, prop); });
}
void WindowHandle::set_frame(qiv_geometry::Rect rect) const {
  // Size and position go in one property, so the backend gets both together.
  apply(qiv_spec::window_prop::Geometry{rect.size, rect.origin});
}
void WindowHandle::set_limits(std::optional<qiv_geometry::Size> min, std::optional<qiv_geometry::Size> max) const {
  apply(qiv_spec::window_prop::Limits{min, max});
}
void WindowHandle::set_level(bool floating) const { apply(qiv_spec::window_prop::Floating{floating}); }
void WindowHandle::set_visible(bool on) const { apply(qiv_spec::window_prop::Visible{on}); }
void WindowHandle::set_closable(bool on) const { apply(qiv_spec::window_prop::Closable{on}); }
void WindowHandle::set_resizable(bool on) const { apply(qiv_spec::window_prop::Resizable{on}); }
void WindowHandle::set_maximizable(bool on) const { apply(qiv_spec::window_prop::Maximizable{on}); }
void WindowHandle::set_minimizable(bool on) const { apply(qiv_spec::window_prop::Minimizable{on}); }
void WindowHandle::set_appearance(std::uint8_t mode) const { apply(qiv_spec::window_prop::Appearance{mode}); }
void WindowHandle::set_skip_taskbar(bool on) const { apply(qiv_spec::window_prop::SkipTaskbar{on}); }
void WindowHandle::set_content_protected(bool on) const { apply(qiv_spec::window_prop::ContentProtection{on}); }
void WindowHandle::set_on_all_workspaces(bool on) const { apply(qiv_spec::window_prop::OnAllWorkspaces{on}); }
void WindowHandle::request_attention(bool critical) const { apply(qiv_spec::window_prop::RequestAttention{critical}); }

}  // namespace qiv_core::windows
