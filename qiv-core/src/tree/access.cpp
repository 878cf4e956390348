// with_tree's borrow, install and teardown, the event queue, the pump and dispatch.
#include "qiv_core/tree/access.hpp"

#include <algorithm>
#include <string>

#include "event_facts.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/conformance_records.hpp"
#include "qiv_core/containment.hpp"
#include "qiv_core/layout/frame_hooks.hpp"
#include "qiv_core/gesture/recognizer.hpp"
#include "qiv_core/motion/frame.hpp"
#include "messages.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_reactive/contain.hpp"
#include "qiv_reactive/runtime.hpp"
#include "tls_root.hpp"

namespace qiv_core {
namespace detail {
namespace {

// Owns the thread's tree and its event queue, and sees to it that handlers run only while nobody
// holds the tree. Tree operations borrow it one at a time; events that arrive meanwhile are
// queued, and after_borrow() pumps them once the borrow has been given back. The pump hands each
// event to a hook or to node handlers inside a boundary that contains exceptions, and goes on
// until the queue is empty. Installing, uninstalling and remounting share the same root state, so
// the order of their steps matters.
thread_local bool t_gone = false;  // trivially destructible: readable after TlsRoot is gone
thread_local TlsRoot t_root;

}  // namespace

TlsRoot::TlsRoot() = default;
TlsRoot::~TlsRoot() { t_gone = true; }

// Null once the thread's root has been destroyed. The noexcept functions go through this check so
// that they can still be called while the thread ends; root() panics instead.
TlsRoot* tls_root() noexcept { return t_gone ? nullptr : &t_root; }
TlsRoot& root() {
  TlsRoot* r = tls_root();
  if (!r) qiv_process::panic(std::string(messages::kNoTree));
  return *r;
}

}  // namespace detail

using detail::root;
namespace ev = qiv_spec::ev;

PumpHooks& pump_hooks() { return root().pump_hooks; }
RemountHooks& remount_hooks() { return root().remount_hooks; }
TreeHooks& tree_hooks() { return root().tree_hooks; }
void set_current_implicit_animation(std::optional<qiv_spec::AnimSpec> anim) {
  root().implicit_anim = std::move(anim);
}
const std::optional<qiv_spec::AnimSpec>& current_implicit_animation() { return root().implicit_anim; }

namespace tree_access {

// Panics when there is no tree or when it is already borrowed. Each successful borrow must be
// matched by one give_back().
TreeOps* borrow() {
  auto& r = root();
  if (!r.tree) qiv_process::panic(std::string(messages::kNoTree));
  if (r.borrowed) qiv_process::panic(std::string(messages::kReentrant));
  r.borrowed = true;
  return r.tree.get();
}

// The quiet form of borrow(): null means that nothing was taken, and the caller must not call
// give_back() then, as that would end somebody else's borrow.
TreeOps* try_borrow() noexcept {
  auto* r = detail::tls_root();
  if (!r || !r->tree || r->borrowed) return nullptr;
  r->borrowed = true;
  return r->tree.get();
}

void give_back() noexcept {
  if (auto* r = detail::tls_root()) r->borrowed = false;
}

// Runs what had to wait for the borrow, events first and deferred tasks second. It must follow
// give_back(), since the pump puts itself off again while the tree is borrowed.
void after_borrow() {
  auto& r = root();
  if (r.pump_pending) {
    // Cleared before pumping, because handlers may borrow the tree and set it again.
    r.pump_pending = false;
    pump_events();
  }
  run_deferred();
}

}  // namespace tree_access

bool has_tree() noexcept {
  auto* r = detail::tls_root();
  return r && r->tree != nullptr;
}
bool tree_absent() noexcept { return !has_tree(); }
bool tree_borrowed() noexcept {
  auto* r = detail::tls_root();
  return r && r->borrowed;
}

bool is_mounted(RNode node) {
  return try_with_tree([&](TreeOps& t) { return t.node_exists(node); }).value_or(false);
}

namespace {

void call(const std::function<void()>& hook) {
  if (hook) hook();
}

void drop_tree() {
  auto& r = root();
  if (r.borrowed) qiv_process::panic(std::string(messages::kUninstallBorrowed));
  // Destroying the tree releases views still waiting for release; keep it reachable as
  // absent meanwhile so nothing it calls can find a half-destroyed tree.
  std::unique_ptr<TreeOps> tree = std::move(r.tree);
  tree.reset();
}

void clear_queue() {
  auto& r = root();
  r.events.clear();
  r.pump_pending = false;
  r.observer.reset();
}

}  // namespace

void install_tree(std::unique_ptr<TreeOps> tree) {
  auto& r = root();
  call(r.remount_hooks.clear_navigation);
  call(r.remount_hooks.clear_lists);
  // The hooks above run while the old tree is still in place, and the old one is destroyed before
  // the new one can be reached.
  if (r.tree) drop_tree();
  r.tree = std::move(tree);
  // Lets code that remembered the number notice that its nodes belong to an earlier tree.
  ++r.tree_gen;
  gesture::install();
  // The appearance and palette are the backend's before anything is built, so the first
  // frame already resolves every ink, surface and symbol for it.
  if (r.remount_hooks.note_appearance)
    call(r.remount_hooks.note_appearance);
  else
    note_appearance_changed();
  (void)palette();
}

void uninstall_tree() {
  auto& r = root();
  // Tested before any hook runs, so that a refused uninstall leaves everything as it was.
  if (r.borrowed) qiv_process::panic(std::string(messages::kUninstallBorrowed));
  call(r.remount_hooks.reset_images);
  call(r.remount_hooks.clear_navigation);
  call(r.remount_hooks.reset_windows);
  call(r.remount_hooks.clear_status_items);
  drop_tree();
  call(r.remount_hooks.clear_lists);
  // Comes after the tree is destroyed, so events left over from its destruction go too.
  clear_queue();
  frame::reset();
  gesture::reset();
  layout::reset_frame_hooks();
}

// Clears the thread for a fresh mount, also after a failure. Unlike uninstall_tree() it ends a
// borrow by force and drops deferred tasks, lifecycle handlers and app menus as well.
void prepare_remount() {
  auto& r = root();
  qiv_reactive::recover_from_panic();
  call(r.remount_hooks.reset_images);
  call(r.remount_hooks.clear_navigation);
  call(r.remount_hooks.reset_windows);
  call(r.remount_hooks.clear_status_items);
  // Must come before drop_tree(), which panics on a borrowed tree.
  r.borrowed = false;  // a contained failure may have left a borrow behind
  drop_tree();
  call(r.remount_hooks.clear_lists);
  clear_queue();
  frame::reset();
  gesture::reset();
  layout::reset_frame_hooks();
  r.deferred.clear();
  // A pump flag left behind would make every later pump_events() return at once.
  r.pump_active = false;
  qiv_reactive::recover_from_panic();
  call(r.remount_hooks.clear_lifecycle_handlers);
  call(r.remount_hooks.clear_app_menus);
}

// Queues the event and pumps at once when the tree is free, so handlers may already have run when
// this returns. Under a borrow the event waits for after_borrow().
void enqueue_event(qiv_spec::NodeId node, qiv_spec::Event event) {
  auto& r = root();
  if (r.observer && *r.observer) {
    // The shared pointer is copied so that the observer lives through its own call even when it is
    // replaced or cleared there.
    std::shared_ptr<EventObserver> observer = r.observer;
    // The observer decides what is queued: its result stands in for the event, and an empty one
    // drops it.
    for (auto& pair : (*observer)(node, event)) r.events.push_back(std::move(pair));
  } else {
    r.events.emplace_back(node, std::move(event));
  }
  if (r.borrowed) {
    r.pump_pending = true;
  } else {
    pump_events();
  }
}

namespace {
thread_local NativeEventTranslator t_translator;
}

void set_native_event_translator(NativeEventTranslator translator) { t_translator = std::move(translator); }

void enqueue_native_event(qiv_spec::NodeId node, qiv_spec::Event event) {
  if (!t_translator) return enqueue_event(node, std::move(event));
  // Called through a copy, so that the translator may be replaced while it runs.
  NativeEventTranslator translate = t_translator;
  // An empty result drops the event.
  if (auto pair = translate(node, event)) enqueue_event(pair->first, std::move(pair->second));
}

std::function<void(qiv_spec::NodeId, qiv_spec::Event)> engine_event_sink() {
  // Events of list nodes carry display rows; the lists' translator turns them into data rows.
  return [](qiv_spec::NodeId node, qiv_spec::Event event) { enqueue_native_event(node, std::move(event)); };
}

void request_pump() noexcept {
  // Only leaves a note; the pump itself starts when the next borrow ends.
  if (auto* r = detail::tls_root()) r->pump_pending = true;
}
// Rises by one on each pass of the pump loop, not on each event. Zero when the thread's root is
// gone.
std::uint64_t pump_generation() noexcept {
  auto* r = detail::tls_root();
  return r ? r->pump_gen : 0;
}
std::uint64_t tree_generation() noexcept {
  auto* r = detail::tls_root();
  return r ? r->tree_gen : 0;
}
std::size_t queued_event_count() noexcept {
  auto* r = detail::tls_root();
  return r ? r->events.size() : 0;
}

void set_event_observer(std::shared_ptr<EventObserver> observer) { root().observer = std::move(observer); }

namespace {

// The node a gesture addressed to `node` goes to (its gesture target). The recogniser passes
// taps and drags on to ancestors itself; a fling follows the drags it ends, to the nearest
// ancestor that takes them.
std::optional<RNode> gesture_receiver(RNode node, qiv_spec::GestureKind kind, bool climb = false) {
  // The node's own target comes first; ancestors are asked only when `climb` is set, which
  // route_to_nodes() does for flings alone.
  return try_with_tree([&](TreeOps& t) -> std::optional<RNode> {
           if (auto target = t.gesture_target(node, kind)) return target;
           return climb ? t.gesture_ancestor(node, kind) : std::nullopt;
         })
      .value_or(std::nullopt);
}

}  // namespace

void dispatch_to_node(qiv_spec::NodeId node, const qiv_spec::Event& event) {
  std::optional<RNode> target;
  if (node.is_none()) {
    // An event without a node goes to the root of the tree.
    target = try_with_tree([](TreeOps& t) { return t.root_node(); }).value_or(std::nullopt);
  } else {
    target = to_rnode(node);
  }
  if (!target) return;
  if (auto kind = event_facts::gesture_kind(event))
    if (auto retarget = gesture_receiver(*target, *kind)) target = retarget;
  // The handlers are copied out and the borrow ends before any of them runs, since a handler may
  // itself need the tree. The target's own handlers come first, then those of its wrappers in the
  // order the tree lists them.
  auto handlers = try_with_tree([&](TreeOps& t) {
                    auto list = t.handlers_for(*target);
                    if (event_facts::reaches_wrappers(event)) {
                      for (RNode wrapper : t.wrappers_above(*target)) {
                        auto more = t.handlers_for(wrapper);
                        list.insert(list.end(), more.begin(), more.end());
                      }
                    }
                    return list;
                  }).value_or(std::vector<EventHandler>{});
  if (handlers.empty()) return;
  // One batch for all handlers, so that state they change together is propagated once.
  qiv_reactive::batch([&] {
    for (const auto& handler : handlers) (*handler)(event);
  });
}

void dispatch_routed(qiv_spec::NodeId node, const qiv_spec::Event& event) {
  dispatch_to_node(node, event);
  // Effects caused by the handlers have run by the time this returns.
  qiv_reactive::flush_sync();
}

namespace {

// Calls a hook through a copy, so a hook may replace itself (or others) while it runs.
template <class Hook, class... Args>
void call_hook(const Hook& hook, Args&&... args) {
  if (!hook) return;
  Hook copy = hook;
  copy(std::forward<Args>(args)...);
}

void route_to_nodes(qiv_spec::NodeId node, const qiv_spec::Event& event) {
  auto& hooks = root().pump_hooks;
  if (const auto* focus = event.get<ev::FocusChanged>()) {
    // Focus and native state are only recorded here; the event then goes on to the node's handlers
    // below.
    if (!node.is_none())
      try_with_tree([&](TreeOps& t) { t.set_probe_focused(to_rnode(node), focus->focused); });
  } else if (event_facts::shows_native_state(event)) {
    if (!node.is_none()) try_with_tree([&](TreeOps& t) { t.note_probe_event(to_rnode(node), event); });
  } else if (event.is<ev::PointerChanged>()) {
    call_hook(hooks.pointer_changed, event);
    return;
  } else if (const auto* fling = event.get<ev::Fling>()) {
    if (!node.is_none()) {
      // Flings are sent on their way here, before the disabled test and the recogniser, since
      // neither applies to them.
      if (auto target = gesture_receiver(to_rnode(node), fling->gesture, true)) node = to_node_id(*target);
    }
    dispatch_to_node(node, event);
    return;
  }
  if (!node.is_none() && event_facts::blocked_when_disabled(event)) {
    bool disabled =
        try_with_tree([&](TreeOps& t) { return t.subtree_disabled(to_rnode(node)); }).value_or(false);
    // Judged by the node the event was addressed to, before a gesture moves it to another target.
    if (disabled) return;
  }
  if (!node.is_none() && event_facts::is_pointer_gesture(event)) {
    if (auto target = gesture_receiver(to_rnode(node), *event_facts::gesture_kind(event))) node = to_node_id(*target);
    if (hooks.recognize) {
      auto recognize = hooks.recognize;  // the recogniser may replace the hook
      // One pointer event may come back as several or none, each with its own node. They go
      // straight to the handlers, not through the routing again.
      for (const auto& [n, e] : recognize(node, event)) dispatch_to_node(n, e);
      return;
    }
  }
  dispatch_to_node(node, event);
}

// The first matching branch takes the event, so order counts: a Dismiss without a node is the
// system's back action, while one with a node falls through to the node's handlers.
void handle_event(qiv_spec::NodeId node, const qiv_spec::Event& event) {
  auto& hooks = root().pump_hooks;
  if (event.is<ev::Presented>()) {
    call_hook(hooks.presented, event);
  } else if (event_facts::is_completion(event)) {
    call_hook(hooks.image_result, event);
  } else if (const auto* action = event.get<ev::Action>()) {
    // Stays false both when no hook is installed and when the hook does not know the id; either
    // way the action is logged.
    bool handled = false;
    if (hooks.menu_action) {
      auto run = hooks.menu_action;
      handled = qiv_reactive::batch([&] { return run(action->id); });
    }
    if (!handled)
      qiv_process::log::warn("qiv_core::menu", "{}{}{}", messages::kMenuActionPrefix, action->id,
                             messages::kMenuActionSuffix);
  } else if (event.is<ev::ToolbarInput>()) {
    call_hook(hooks.toolbar_input, node, event);
  } else if (event_facts::is_status_report(node, event)) {
    call_hook(hooks.status_report, event);
  } else if (event.is<ev::Dismiss>() && node.is_none()) {
    call_hook(hooks.system_back);
  } else if (event.is<ev::Lifecycle>()) {
    call_hook(hooks.lifecycle, event);
  } else {
    route_to_nodes(node, event);
  }
}

std::string cause_of(std::exception_ptr error) {
  auto message = qiv_process::panic_message(error);
  if (!message || message->empty()) return std::string(messages::kUnknownPanic);
  return *message;
}

void contain_handler_failure(std::exception_ptr error) {
  auto& r = root();
  qiv_process::log::warn("qiv_core::tree", "{}{}", messages::kHandlerContained, cause_of(error));
  // Events queued behind the failure may depend on state it left half-changed, so they go;
  // completion events stay, because pending work (presentations, image requests) would
  // otherwise wait for them forever.
  std::deque<EventPair> kept;
  for (auto& pair : r.events)
    if (event_facts::is_completion(pair.second)) kept.push_back(std::move(pair));
  r.events = std::move(kept);
  r.pump_pending = false;
  // The failure may have cut a borrow short; left set, the flag would make the next borrow()
  // panic.
  r.borrowed = false;
  containment::detail::count_event_handler_failure();
  conformance::note_contained_failure(error);
  qiv_reactive::recover_from_panic();
  qiv_reactive::notify_contained_panic();
}

template <class F>
void inside_boundary(F&& f) {
  // Each step and each event of the pump gets its own boundary, so a throwing handler ends its own
  // event and the loop carries on.
  try {
    std::forward<F>(f)();
  } catch (...) {
    contain_handler_failure(std::current_exception());
  }
}

}  // namespace

void pump_events() {
  auto& r = root();
  // A handler that queues an event gets here while the pump is running; the loop already under way
  // will take the event, so handlers do not nest.
  if (r.pump_active) return;
  // Dispatch needs the tree: a pump asked for inside a tree operation runs when it returns.
  if (r.borrowed) {
    r.pump_pending = true;
    return;
  }
  r.pump_active = true;
  struct Active {
    // Looks the root up again instead of using the outer reference, since it may be gone by the
    // time this runs.
    ~Active() {
      if (auto* r = detail::tls_root()) r->pump_active = false;
    }
  } active;
  // One pass runs the hooks, drains the queue and flushes effects; another follows while events
  // are left.
  while (true) {
    inside_boundary([&] {
      if (r.pump_hooks.release_deferred_images) r.pump_hooks.release_deferred_images();
    });
    ++r.pump_gen;
    inside_boundary([&] {
      if (r.pump_hooks.report_pending_route) r.pump_hooks.report_pending_route();
    });
    while (!r.events.empty()) {
      // Taken off the queue before it is handled, because a handler may add events and a contained
      // failure rebuilds the queue.
      EventPair pair = std::move(r.events.front());
      r.events.pop_front();
      inside_boundary([&] { handle_event(pair.first, pair.second); });
    }
    inside_boundary([&] {
      // Effects may queue further events, which is why the queue is tested again only after this.
      qiv_reactive::flush_sync();
      if (r.pump_hooks.report_route_changes) r.pump_hooks.report_route_changes();
      if (r.pump_hooks.sync_system_back) r.pump_hooks.sync_system_back();
    });
    if (r.events.empty()) break;
  }
}

void run_deferred() {
  auto* r = detail::tls_root();
  if (!r) return;
  while (!r->deferred.empty()) {
    // The list is moved out first, so a task may defer another without disturbing the loop; the
    // outer loop then picks up the new one.
    std::vector<DeferredTask> tasks = std::move(r->deferred);
    r->deferred.clear();
    for (auto& task : tasks) containment::contain_posted(std::move(task));
  }
}

void run_posted_or_defer(DeferredTask task) {
  auto* r = detail::tls_root();
  // With the thread's root gone there is no tree to wait for, so the task runs at once and its
  // exceptions reach the caller.
  if (!r) {
    task();
    return;
  }
  // A task posted during a borrow waits for after_borrow(), which runs it once the pending events
  // have been handled.
  if (r->borrowed) {
    r->deferred.push_back(std::move(task));
    return;
  }
  containment::contain_posted(std::move(task));
}

void invalidate_size(RNode node) {
  with_tree([&](TreeOps& t) {
    t.mark_needs_measure(node);
    t.mark_layout_dirty();
  });
}

}  // namespace qiv_core
