// The gesture recogniser: per-node state, taps (synthetic presses, double taps, suppression),
// presses and long-press timers, drags (press bookkeeping, touch reports, axis locks), passing
// on to ancestors, and cancelling under a disabled subtree.
//
// Sections: state · timers · taps · presses · drags · passing on · entry points.
#include "qiv_core/gesture/recognizer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include "qiv_async/executor.hpp"
#include "qiv_async/sleep.hpp"
#include "qiv_core/gesture/constants.hpp"
#include "qiv_core/motion/frame.hpp"
#include "qiv_core/tree/hooks.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/poster.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/signal.hpp"

namespace qiv_core::gesture {
namespace {

namespace ev = qiv_spec::ev;
using qiv_geometry::Point;
using qiv_spec::Event;
using qiv_spec::GestureKind;
using qiv_spec::GesturePhase;
using qiv_spec::NodeId;

// Makes the time since the last release infinite, so a first tap counts as having had no recent
// press.
constexpr double kNever = -std::numeric_limits<double>::infinity();

// ---- state

struct Recognizer {
  bool pressed = false;
  Point press_at;
  bool tap_pending = false;
  Point pending_at;
  double pending_time = 0;
  // A timer carries the token it was armed with and is ignored when this field has moved on. That
  // replaces cancelling timers.
  std::uint64_t pending_token = 0;
  // Point and time of the previous tap, used when double taps are emulated on a node that has no
  // tap handler.
  std::optional<std::pair<Point, double>> last_tap;
  double released_at = kNever;
  // Until this time one tap is swallowed; release_press sets it after a long press has fired.
  double suppress_until = 0;
  // Zero means no long press is waiting; next_token starts at 1, so zero matches no timer.
  std::uint64_t long_press_token = 0;
  // These say what has to be produced here from raw input; the registered flags below say what was
  // enabled on the node, emulated or not.
  bool press_enabled = false, long_press_enabled = false, double_tap_enabled = false, touches_enabled = false;
  bool tap_registered = false, double_tap_registered = false, drag_registered = false;
  bool moved = false;
  bool long_press_fired = false;
  Axis axis = Axis::Free;
  // Used for axis-locked drags alone. Pending waits for enough movement to judge the direction,
  // and Rejected lasts until the next Began or Ended.
  enum class DragState : std::uint8_t { Idle = 0, Pending = 1, Dragging = 2, Rejected = 3 } drag_state = DragState::Idle;
  ev::Drag held;  // the start held back while pending
};

struct NodeState {
  Recognizer r;
  std::unique_ptr<VelocityTracker> velocity;  // made by the first drag
  VelocityTracker& tracker() {
    if (!velocity) velocity = std::make_unique<VelocityTracker>();
    return *velocity;
  }
};

struct States {
  std::unordered_map<std::uint64_t, NodeState> nodes;
  std::uint64_t token_counter = 0;
  std::optional<qiv_reactive::Signal<qiv_spec::PointerKind>> pointer;
};
// One set per thread, which is why nothing here takes a lock.
thread_local States t_states;

// Creates the entry when missing, whereas find does not. References into an unordered_map survive
// later insertions, so pass_on may hold one while its recursion adds nodes; erasing the node ends
// them.
NodeState& state(NodeId node) { return t_states.nodes[node.raw()]; }
NodeState* find(NodeId node) {
  auto it = t_states.nodes.find(node.raw());
  return it == t_states.nodes.end() ? nullptr : &it->second;
}
std::uint64_t next_token() { return ++t_states.token_counter; }

double length(Point p) { return std::hypot(p.x, p.y); }
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// What one recognition step produces: events for its node and timers to arm.
struct Out {
  NodeId node;
  std::vector<EventPair>& pairs;
  void emit(Event e) { pairs.emplace_back(node, std::move(e)); }
};

// ---- timers

enum class Timer : std::uint8_t { Tap, LongPress };

void fire(NodeId node, Timer timer, std::uint64_t token);

// Sleeps, then fires: an executor task.
class TimerTask {
 public:
  using Output = void;
  TimerTask(NodeId node, Timer timer, std::uint64_t token, std::uint32_t ms)
      : sleep_(ms), node_(node), timer_(timer), token_(token) {}
  // The sleep is not stopped when the tap or press is over; the task still wakes, and fire uses
  // the token to decide whether it means anything.
  qiv_async::Poll<void> poll(qiv_async::Context& cx) {
    if (sleep_.poll(cx).is_pending()) return qiv_async::pending;
    fire(node_, timer_, token_);
    return qiv_async::Poll<void>::ready();
  }

 private:
  qiv_async::Sleep sleep_;
  NodeId node_;
  Timer timer_;
  std::uint64_t token_;
};

void arm(NodeId node, Timer timer, std::uint64_t token) {
  // Without a main loop (a bare test tree) there is nothing to wake the timer.
  if (!qiv_reactive::has_delayed_poster()) return;
  const double secs = timer == Timer::Tap ? kTapTimeout : kLongPressDelay;
  // Rounds to the nearest millisecond rather than truncating, so 0.3 s gives 300 even if the
  // product falls just below it.
  qiv_async::task(TimerTask(node, timer, token, static_cast<std::uint32_t>(std::lround(secs * 1000))));
}

// Flushing after each event lets the effects of one handler settle before the next event is
// dispatched. Handlers may run arbitrary code, forget included, so callers finish their state
// changes before calling this and do not touch a Recognizer afterwards.
void deliver(const std::vector<EventPair>& pairs) {
  for (const auto& [n, e] : pairs) {
    dispatch_to_node(n, e);
    qiv_reactive::flush_sync();
  }
}

void fire(NodeId node, Timer timer, std::uint64_t token) {
  // The node may have been forgotten while the timer slept.
  NodeState* s = find(node);
  if (!s) return;
  Recognizer& r = s->r;
  std::vector<EventPair> out;
  if (timer == Timer::Tap) {
    // Fails when the held tap became part of a double tap, or when a later tap was held in its
    // place with a new token.
    if (!r.tap_pending || r.pending_token != token) return;
    r.tap_pending = false;
    out.emplace_back(node, ev::Tap{r.pending_at});
    pass_on(out, node, GestureKind::Tap);
  } else {
    // The pointer has to be still down and not moved too far, and the press must be the one that
    // armed the timer. Setting long_press_fired makes the coming release suppress the tap that
    // follows it.
    if (token != r.long_press_token || r.moved || !r.pressed) return;
    r.long_press_token = 0;
    r.long_press_fired = true;
    out.emplace_back(node, ev::LongPress{r.press_at});
  }
  deliver(out);
}

// ---- taps

void tap(NodeId node, Recognizer& r, Point p, double t, std::vector<EventPair>& pairs) {
  Out out{node, pairs};
  if (t < r.suppress_until) {
    r.suppress_until = 0;  // the tap that ends a long press
    return;
  }
  // A tap that arrives with no press down and no recent release gets a press and release of its
  // own, so Press handlers see a pair for it too. Updating released_at keeps an immediately
  // following tap from getting another.
  if (r.press_enabled && !r.pressed && t - r.released_at > kTapTimeout) {
    out.emit(ev::Press{p, true});
    out.emit(ev::Press{p, false});
    r.released_at = t;
  }
  if (r.double_tap_enabled && r.double_tap_registered) {
    // With a Tap handler present, the tap is held until it is known not to begin a double tap. A
    // second tap soon and near enough gives DoubleTap alone; otherwise the old one is emitted at
    // its own point and the new one is held.
    if (r.tap_registered) {
      if (r.tap_pending) {
        r.tap_pending = false;
        if (t - r.pending_time <= kTapTimeout && distance(p, r.pending_at) <= kDoubleTapDistance) {
          out.emit(ev::DoubleTap{p});
          return;
        }
        out.emit(ev::Tap{r.pending_at});
      }
      r.tap_pending = true;
      r.pending_at = p;
      r.pending_time = t;
      r.pending_token = next_token();
      arm(node, Timer::Tap, r.pending_token);
      return;
    }
    // Without a Tap handler nothing is held back: the first tap gives Tap, the second gives
    // DoubleTap and then Tap. Clearing last_tap makes a third tap start a new pair instead of a
    // second double tap.
    if (r.last_tap && t - r.last_tap->second <= kTapTimeout && distance(p, r.last_tap->first) <= kDoubleTapDistance) {
      out.emit(ev::DoubleTap{p});
      r.last_tap.reset();
    } else {
      r.last_tap = std::pair{p, t};
    }
  }
  out.emit(ev::Tap{p});
}

// ---- presses

// The pointer went up (or a stale press is healed): one Press release when it was down.
void release_press(Recognizer& r, Point at, double t, bool report, Out& out) {
  // Makes the call harmless when nothing is down, so press and drag can use it both for real
  // releases and for clearing a stale press.
  if (!r.pressed) return;
  r.pressed = false;
  r.long_press_token = 0;
  r.released_at = t;
  // A tap reported for the same touch right after a long press would otherwise count as a separate
  // action.
  if (r.long_press_fired) r.suppress_until = t + kTapTimeout;
  if (report) out.emit(ev::Press{at, false});
}

void press(NodeId node, Recognizer& r, const ev::Press& e, double t, std::vector<EventPair>& pairs) {
  Out out{node, pairs};
  if (!e.pressed) {
    release_press(r, e.point, t, true, out);
    return;
  }
  // A press on a node still marked pressed: the old one was never released.
  release_press(r, r.press_at, t, true, out);
  r.pressed = true;
  r.press_at = e.point;
  r.moved = false;
  r.long_press_fired = false;
  if (r.long_press_enabled) {
    r.long_press_token = next_token();
    arm(node, Timer::LongPress, r.long_press_token);
  }
  out.emit(e);
}

// ---- drags

bool axis_accepts(Axis axis, Point d) {
  return axis == Axis::Horizontal ? std::abs(d.y) <= std::abs(d.x) : std::abs(d.y) >= std::abs(d.x);
}

qiv_spec::TouchPhase touch_phase(GesturePhase phase) {
  switch (phase) {
    case GesturePhase::Began: return qiv_spec::TouchPhase::Began;
    case GesturePhase::Changed: return qiv_spec::TouchPhase::Moved;
    case GesturePhase::Ended: return qiv_spec::TouchPhase::Ended;  // a lifted finger
  }
  return qiv_spec::TouchPhase::Ended;
}

// Handles one drag event in three steps: press and long-press bookkeeping, a touch report, then
// the drag itself, either passed straight through or filtered by axis. The first two do not depend
// on whether the axis accepts the drag.
void drag(NodeId node, Recognizer& r, const ev::Drag& e, double t, std::vector<EventPair>& pairs) {
  Out out{node, pairs};
  const double a = length(e.translation);
  if (r.press_enabled || r.long_press_enabled) {
    switch (e.phase) {
      case GesturePhase::Began:
        // Clears a press left over from earlier input before the new one starts.
        release_press(r, r.press_at, t, r.press_enabled, out);
        r.pressed = true;
        // Subtracting the translation recovers where the finger went down: location (110, 50) with
        // translation (10, 0) gives (100, 50).
        r.press_at = {e.location.x - e.translation.x, e.location.y - e.translation.y};
        // A drag reported only after some movement may already be too far along for a long press,
        // so no timer is armed then.
        r.moved = a > kLongPressStartSlop;
        r.long_press_fired = false;
        if (r.press_enabled) out.emit(ev::Press{r.press_at, true});
        if (!r.moved && r.long_press_enabled) {
          r.long_press_token = next_token();
          arm(node, Timer::LongPress, r.long_press_token);
        }
        break;
      case GesturePhase::Changed:
        // Clearing the token disarms the timer. Once set, moved stays set even if the finger
        // returns to its start.
        if (a > kLongPressCancelDistance && !r.moved) {
          r.moved = true;
          r.long_press_token = 0;
        }
        break;
      case GesturePhase::Ended:
        release_press(r, e.location, t, r.press_enabled, out);
        break;
    }
  }
  if (r.touches_enabled) {
    qiv_spec::Touch touch;
    touch.x = e.location.x;
    touch.y = e.location.y;
    touch.phase = touch_phase(e.phase);
    touch.pointer = qiv_spec::PointerKind::Touch;
    out.emit(ev::Touches{{touch}});
  }
  using DS = Recognizer::DragState;
  if (r.axis == Axis::Free) {
    out.emit(e);
    return;
  }
  const bool accepts = axis_accepts(r.axis, e.translation);
  switch (e.phase) {
    case GesturePhase::Began:
      // Too little movement to tell the direction, so the start is kept in held and nothing is
      // emitted yet.
      if (a < kDragSlop) {
        r.drag_state = DS::Pending;
        r.held = e;
      } else if (accepts) {
        r.drag_state = DS::Dragging;
        out.emit(e);
      } else {
        r.drag_state = DS::Rejected;
      }
      break;
    case GesturePhase::Changed:
      if (r.drag_state == DS::Dragging) {
        out.emit(e);
      } else if (r.drag_state == DS::Pending && !(a < kDragSlop)) {
        if (accepts) {
          r.drag_state = DS::Dragging;
          ev::Drag start = r.held;
          start.phase = GesturePhase::Began;
          out.emit(start);
          out.emit(e);
        } else {
          r.drag_state = DS::Rejected;
        }
      }
      break;
    // A quick flick can pass the slop only in its last event; an accepted one then yields Began
    // and Ended together. A drag that stayed within the slop or was rejected ends without any
    // event.
    case GesturePhase::Ended: {
      const DS was = r.drag_state;
      r.drag_state = DS::Idle;
      if (was == DS::Dragging) {
        out.emit(e);
      } else if (was == DS::Pending && a >= kDragSlop && accepts) {
        ev::Drag start = r.held;
        start.phase = GesturePhase::Began;
        out.emit(start);
        out.emit(e);
      }
      break;
    }
  }
}

// Samples the translation, which counts from the drag's start, so a Began has to clear the samples
// of the previous drag.
void feed_velocity(NodeState& s, const ev::Drag& e, double t) {
  VelocityTracker& v = s.tracker();
  if (e.phase == GesturePhase::Began) v.reset();
  v.push(t, e.translation);
}

Point shifted(Point p, Point by) { return {p.x + by.x, p.y + by.y}; }

bool enabled_itself(TreeOps& t, NodeId node, GestureKind kind) {
  auto kinds = t.gestures_of(to_rnode(node));
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

void on_pointer_changed(const Event& e) {
  const auto* changed = e.get<ev::PointerChanged>();
  if (!changed) return;
  // Guarantees that pointer holds a signal before it is dereferenced below.
  primary_pointer();  // makes the signal
  t_states.pointer->set_if_changed(changed->kind);
}

}  // namespace

// ---- passing on

void pass_on(std::vector<EventPair>& pairs, NodeId node, GestureKind kind) {
  struct Move {
    NodeId to;
    Point by;
  };
  // Without a tree, or without a fitting ancestor, there is no target and pairs stays unchanged.
  // The tree access ends here, before the recognition steps below open their own.
  auto target = try_with_tree([&](TreeOps& t) -> std::optional<Move> {
                  if (enabled_itself(t, node, kind)) return std::nullopt;
                  auto up = t.gesture_ancestor(to_rnode(node), kind);
                  if (!up) return std::nullopt;
                  auto offset = t.offset_in(to_rnode(node), *up).value_or(Point{});
                  return Move{to_node_id(*up), offset};
                }).value_or(std::nullopt);
  if (!target) return;
  const double now = frame::now_secs();
  std::vector<EventPair> out;
  for (auto& [n, e] : pairs) {
    if (n != node) {
      out.emplace_back(n, std::move(e));
      continue;
    }
    if (const auto* tap_event = e.get<ev::Tap>(); tap_event && kind == GestureKind::Tap) {
      std::vector<EventPair> up;
      Point at = shifted(tap_event->point, target->by);
      // An ancestor with state runs its own tap recognition, so its double taps and suppression
      // apply; one without state simply gets the tap in its coordinates.
      if (NodeState* s = find(target->to))
        tap(target->to, s->r, at, now, up);
      else
        up.emplace_back(target->to, ev::Tap{at});
      // Goes further up only if the target does not itself list this kind; otherwise the call
      // returns at once.
      pass_on(up, target->to, kind);
      for (auto& p : up) out.push_back(std::move(p));
    } else if (const auto* drag_event = e.get<ev::Drag>(); drag_event && kind == GestureKind::Drag) {
      ev::Drag moved = *drag_event;
      // Location depends on the coordinate system and is shifted; translation is a difference and
      // stays as it is.
      moved.location = shifted(moved.location, target->by);
      NodeState& s = state(target->to);
      feed_velocity(s, moved, now);
      std::vector<EventPair> up;
      drag(target->to, s.r, moved, now, up);
      pass_on(up, target->to, kind);
      for (auto& p : up) out.push_back(std::move(p));
    } else {
      out.emplace_back(n, std::move(e));
    }
  }
  pairs = std::move(out);
}

// ---- entry points

void install() {
  auto& hooks = pump_hooks();
  hooks.recognize = recognize;
  hooks.pointer_changed = on_pointer_changed;
}

// token_counter is left running, so a timer armed before the reset cannot match a token given out
// afterwards.
void reset() {
  t_states.nodes.clear();
  t_states.pointer.reset();
}

// emulate is false when the event need not be made here. The registered flags are set either way,
// because tap has to know which handlers exist.
void note_enabled(NodeId node, GestureKind kind, bool emulate) {
  Recognizer& r = state(node).r;
  switch (kind) {
    case GestureKind::Tap: r.tap_registered = true; break;
    case GestureKind::LongPress: r.long_press_enabled = emulate; break;
    case GestureKind::DoubleTap:
      r.double_tap_registered = true;
      r.double_tap_enabled = emulate;
      break;
    case GestureKind::Press: r.press_enabled = emulate; break;
    case GestureKind::Touches: r.touches_enabled = emulate; break;
    case GestureKind::Drag: r.drag_registered = true; break;
    default: break;
  }
}

// Values above 1 fall back to Free, so an unknown number lifts the lock instead of producing an
// invalid enum.
void set_axis(NodeId node, std::uint8_t axis) { state(node).r.axis = axis <= 1 ? static_cast<Axis>(axis) : Axis::Free; }

void forget(NodeId node) { t_states.nodes.erase(node.raw()); }

bool has_state(NodeId node) { return find(node) != nullptr; }

// Returns the events to deliver and dispatches nothing itself. Tap and Drag results may move to an
// ancestor, Press results stay on the node, and other events pass through unchanged.
std::vector<EventPair> recognize(NodeId node, const Event& event) {
  std::vector<EventPair> out;
  const double now = frame::now_secs();
  if (const auto* t = event.get<ev::Tap>()) {
    tap(node, state(node).r, t->point, now, out);
    pass_on(out, node, GestureKind::Tap);
  } else if (const auto* p = event.get<ev::Press>()) {
    press(node, state(node).r, *p, now, out);
  } else if (const auto* d = event.get<ev::Drag>()) {
    NodeState& s = state(node);
    // Sampled before the drag is processed, so handlers that later ask for the velocity see this
    // event included.
    feed_velocity(s, *d, now);
    drag(node, s.r, *d, now, out);
    pass_on(out, node, GestureKind::Drag);
  } else {
    out.emplace_back(node, event);
  }
  return out;
}

void cancel_disabled() {
  // Ids are copied and each state is looked up after the tree access, so entries added or erased
  // in between cannot break the iteration.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, s] : t_states.nodes) ids.push_back(id);
  const double now = frame::now_secs();
  std::vector<EventPair> out;
  for (std::uint64_t id : ids) {
    const NodeId node(id);
    const bool disabled =
        try_with_tree([&](TreeOps& t) { return t.node_exists(to_rnode(node)) && t.subtree_disabled(to_rnode(node)); })
            .value_or(false);
    NodeState* s = find(node);
    if (!disabled || !s) continue;
    Recognizer& r = s->r;
    Out o{node, out};
    // Ends the press for a node that can no longer expect its release. Dropping the pending tap
    // and the long-press token also turns timers still sleeping into no-ops.
    release_press(r, r.press_at, now, true, o);
    r.tap_pending = false;
    r.drag_state = Recognizer::DragState::Idle;
  }
  deliver(out);
}

void set_subtree_enabled(RNode node, bool enabled) {
  with_tree([&](TreeOps& t) { t.set_subtree_enabled(node, enabled); });
  // The tree changes first, then waiting events are pumped, and only then are open gestures
  // cancelled, since cancel_disabled asks the tree which nodes are disabled.
  pump_events();
  if (!enabled) cancel_disabled();
}

Point velocity(NodeId node) {
  NodeState* s = find(node);
  if (!s || !s->velocity) return {};
  // Measured against the current time, so a finger that rested before lifting reads as zero once
  // its samples leave the window.
  return s->velocity->velocity(frame::now_secs());
}

qiv_spec::Support gesture_support(GestureKind kind) {
  auto raw = try_with_tree([&](TreeOps& t) { return t.gesture_support(kind); }).value_or(qiv_spec::Support::Native);
  return effective_support(kind, raw);
}

// LongPress, DoubleTap, Press and Touches can be built from taps and drags, so Unsupported becomes
// Emulated for them. An unsupported Tap or Drag stays unsupported.
qiv_spec::Support effective_support(GestureKind kind, qiv_spec::Support raw) {
  const bool made_here = kind == GestureKind::LongPress || kind == GestureKind::DoubleTap ||
                         kind == GestureKind::Press || kind == GestureKind::Touches;
  return raw == qiv_spec::Support::Unsupported && made_here ? qiv_spec::Support::Emulated : raw;
}

qiv_spec::PointerKind primary_pointer() {
  auto& s = t_states;
  // Remade when absent or when its value can no longer be read. This check is untracked; the final
  // get() is the read that can subscribe the caller.
  if (!s.pointer || !s.pointer->try_get_untracked()) {
    auto kind = try_with_tree([](TreeOps& t) { return t.primary_pointer(); }).value_or(qiv_spec::PointerKind::Mouse);
    s.pointer = qiv_reactive::Signal<qiv_spec::PointerKind>::global(kind);
  }
  return s.pointer->get();
}

}  // namespace qiv_core::gesture
