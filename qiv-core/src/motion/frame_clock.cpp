// The frame driver: subscriptions per window, one native request per window in flight, and
// the delivery of a frame (one batch, one flush, then the next request).
//
// Sections: state · native callbacks · requests · delivery · subscriptions · handles.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <exception>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../tree/tls_root.hpp"
#include "qiv_core/motion/frame.hpp"
#include "qiv_core/lifecycle/lifecycle.hpp"
#include "qiv_core/toolbar/page_context.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_reactive/poster.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"

namespace qiv_core::frame {
namespace {

constexpr std::string_view kTarget = "qiv_core::frame";
// A request the backend could not deliver is served by a timer of about one display frame.
constexpr std::uint32_t kFallbackMs = 16;

// ---- state

struct Sub {
  std::uint64_t id = 0;
  FrameFn fn;  // empty once removed, unless it is running (it is dropped when it returns)
  std::function<void()> on_cancel;
  bool active = true;
  bool live = true;
};

struct Win {
  std::deque<Sub> subs;  // in id order; a deque keeps a running callback in place while others subscribe
  std::size_t live = 0;    // subscriptions not removed
  std::size_t active = 0;  // of those, active
  std::uint64_t in_flight = 0;  // native id of the request
  std::optional<double> last_ms;  // the previous frame's stamp; none after idle
  bool timer_pending = false;
  int delivering = 0;
};

struct State {
  std::uint64_t next_sub = 1;
  std::uint64_t next_native = 1;
  std::unordered_map<RNode, Win> windows;
  std::unordered_map<std::uint64_t, RNode> owner;  // subscription -> window
  std::unordered_map<std::uint64_t, std::function<void(double)>> natives;
  bool suspended = false;
  std::optional<double> first_ms, latest_ms;
  Requester requester;
  std::uint64_t executing = 0;  // the subscription whose callback runs now
};

thread_local bool t_gone = false;  // trivially destructible: readable after the state is gone
struct Holder {
  State state;
  ~Holder() { t_gone = true; }
};
thread_local Holder t_holder;

State* state_if_alive() noexcept { return t_gone ? nullptr : &t_holder.state; }
State& state() { return t_holder.state; }

std::string cause_of(std::exception_ptr error) {
  auto message = qiv_process::panic_message(error);
  return message && !message->empty() ? *message : std::string("unknown panic");
}

// Runs a function that must not stop the driver; a failure is logged.
template <class F>
void contained(F&& f, std::string_view what) {
  try {
    std::forward<F>(f)();
  } catch (...) {
    qiv_process::log::warn(kTarget, "qiv-core: {} failed: {}", what, cause_of(std::current_exception()));
    qiv_reactive::recover_from_panic();
  }
}

void run_cancels(std::vector<std::function<void()>>& cancels) {
  for (auto& f : cancels)
    if (f) contained(f, "frame subscription clean-up");
  cancels.clear();
}

Sub* find_sub(Win& w, std::uint64_t id) {
  // Ids grow along the deque: binary search.
  auto it = std::lower_bound(w.subs.begin(), w.subs.end(), id, [](const Sub& s, std::uint64_t v) { return s.id < v; });
  return it != w.subs.end() && it->id == id && it->live ? &*it : nullptr;
}

void compact(Win& w) {
  if (w.delivering || w.subs.size() == w.live) return;
  std::erase_if(w.subs, [](const Sub& s) { return !s.live; });
}

// Without an active subscriber the window asks for nothing; its next frame starts afresh.
void drop_request_if_idle(State& s, Win& w) {
  if (w.active > 0) return;
  if (w.in_flight) s.natives.erase(std::exchange(w.in_flight, 0));
  w.last_ms.reset();
}

// Removes a subscription; answers its cancel function (or nothing).
std::function<void()> remove_sub(State& s, Win& w, Sub& sub, bool with_cancel) {
  std::function<void()> cancel = with_cancel ? std::move(sub.on_cancel) : nullptr;
  s.owner.erase(sub.id);
  if (sub.active) --w.active;
  --w.live;
  sub.live = false;
  if (s.executing != sub.id) sub.fn = nullptr;
  sub.on_cancel = nullptr;
  return cancel;
}

void deliver_window(RNode window, std::uint64_t native_id, double stamp_ms);

// ---- requests

void serve_by_timer(RNode window);

// The backend dropped a request's callback without calling it.
void undelivered(std::uint64_t native_id) noexcept {
  State* s = state_if_alive();
  if (!s) return;
  try {
    s->natives.erase(native_id);
    for (auto& [window, w] : s->windows) {
      if (w.in_flight != native_id) continue;
      w.in_flight = 0;
      serve_by_timer(window);
      break;
    }
  } catch (...) {
    // Called from destructors: nothing may escape.
  }
}

// The callback handed to the backend: notices when it is dropped unrun.
class DeliveryGuard {
 public:
  explicit DeliveryGuard(std::uint64_t id) : id_(id) {}
  DeliveryGuard(DeliveryGuard&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  DeliveryGuard& operator=(DeliveryGuard&&) = delete;
  ~DeliveryGuard() {
    if (id_) undelivered(id_);
  }
  void fire(double secs) {
    std::uint64_t id = std::exchange(id_, 0);
    if (!id) return;
    double ms = std::isfinite(secs) ? secs * 1000 : now_secs() * 1000;
    // Delivery reaches the tree through bindings: it waits while the tree is borrowed.
    run_posted_or_defer([id, ms] { native::deliver(id, ms); });
  }

 private:
  std::uint64_t id_;
};

void default_requester(RNode window, qiv_spec::FrameCallback callback) {
  auto* root = detail::tls_root();
  if (!root || !root->tree) return;  // dropped: served by the timer
  if (root->borrowed) {
    run_posted_or_defer([window, cb = std::move(callback)]() mutable {
      try_with_tree([&](TreeOps& t) { t.request_frame(window, std::move(cb)); });
    });
    return;
  }
  with_tree([&](TreeOps& t) { t.request_frame(window, std::move(callback)); });
}

void serve_by_timer(RNode window) {
  State& s = state();
  auto it = s.windows.find(window);
  if (it == s.windows.end() || it->second.timer_pending || !qiv_reactive::has_delayed_poster()) return;
  it->second.timer_pending = true;
  qiv_reactive::on_main_delayed(kFallbackMs, [window] {
    State* s = state_if_alive();
    if (!s) return;
    auto it = s->windows.find(window);
    if (it == s->windows.end()) return;
    Win& w = it->second;
    w.timer_pending = false;
    if (s->suspended || w.in_flight || w.active == 0) return;
    std::uint64_t id = s->next_native++;
    s->natives.emplace(id, [window, id](double ms) { deliver_window(window, id, ms); });
    w.in_flight = id;
    native::deliver(id, now_secs() * 1000);
  });
}

// ---- delivery

void deliver_window(RNode window, std::uint64_t native_id, double stamp_ms) {
  State& s = state();
  auto it = s.windows.find(window);
  if (it == s.windows.end() || it->second.in_flight != native_id) return;
  Win& w = it->second;
  w.in_flight = 0;
  if (!std::isfinite(stamp_ms)) stamp_ms = now_secs() * 1000;
  if (!s.first_ms) s.first_ms = stamp_ms;
  s.latest_ms = stamp_ms;
  Frame frame{stamp_ms / 1000, w.last_ms ? std::max(0.0, stamp_ms - *w.last_ms) / 1000 : 0.0};
  w.last_ms = stamp_ms;

  // Whatever happens below, the window asks for its next frame.
  struct Rearm {
    RNode window;
    ~Rearm() {
      if (!alive()) return;
      try {
        arm(window);
      } catch (...) {
      }
    }
  } rearm{window};

  std::vector<std::function<void()>> cancels;
  ++w.delivering;
  contained(
      [&] {
        qiv_reactive::batch([&] {
          // Subscriptions made during the delivery wait for the next frame.
          const std::size_t n = w.subs.size();
          for (std::size_t i = 0; i < n; ++i) {
            Sub& sub = w.subs[i];
            if (!sub.live || !sub.active) continue;
            FrameFlow flow;
            bool threw = false;
            const std::uint64_t outer = std::exchange(s.executing, sub.id);
            try {
              flow = sub.fn(frame);
            } catch (...) {
              qiv_process::log::warn(kTarget, "qiv-core: a frame subscriber failed and was removed: {}",
                                     cause_of(std::current_exception()));
              flow = FrameFlow::Stop;
              threw = true;
            }
            s.executing = outer;
            if (!sub.live) {
              sub.fn = nullptr;  // it removed itself while it ran
            } else if (flow == FrameFlow::Stop) {
              if (auto cancel = remove_sub(s, w, sub, threw)) cancels.push_back(std::move(cancel));
            }
          }
        });
        qiv_reactive::flush_sync();
      },
      "frame delivery");
  --w.delivering;
  run_cancels(cancels);
  if (auto again = s.windows.find(window); again != s.windows.end()) compact(again->second);
}

}  // namespace

// ---- native callbacks

namespace native {

std::uint64_t register_callback(std::function<void(double)> callback) {
  State& s = state();
  std::uint64_t id = s.next_native++;
  s.natives.emplace(id, std::move(callback));
  return id;
}

void deliver(std::uint64_t id, double stamp_ms) {
  State* s = state_if_alive();
  if (!s) return;
  auto it = s->natives.find(id);
  if (it == s->natives.end()) return;
  auto callback = std::move(it->second);
  s->natives.erase(it);
  if (callback) callback(stamp_ms);
}

void cancel(std::uint64_t id) {
  if (State* s = state_if_alive()) s->natives.erase(id);
}

}  // namespace native

// ---- driver

void arm(RNode window) {
  State& s = state();
  auto it = s.windows.find(window);
  if (it == s.windows.end() || s.suspended) return;
  Win& w = it->second;
  if (w.in_flight) return;
  if (w.active == 0) {
    drop_request_if_idle(s, w);
    return;
  }
  std::uint64_t id = s.next_native++;
  s.natives.emplace(id, [window, id](double ms) { deliver_window(window, id, ms); });
  w.in_flight = id;
  qiv_spec::FrameCallback callback = [guard = DeliveryGuard(id)](double secs) mutable { guard.fire(secs); };
  if (s.requester)
    s.requester(window, std::move(callback));
  else
    default_requester(window, std::move(callback));
}

void set_active(std::uint64_t handle, bool active) {
  State& s = state();
  auto owner = s.owner.find(handle);
  if (owner == s.owner.end()) return;
  RNode window = owner->second;
  Win& w = s.windows[window];
  Sub* sub = find_sub(w, handle);
  if (!sub || sub->active == active) return;
  sub->active = active;
  if (active)
    ++w.active;
  else
    --w.active;
  drop_request_if_idle(s, w);
  arm(window);
}

void cancel(std::uint64_t handle) {
  State* s = state_if_alive();
  if (!s) return;
  auto owner = s->owner.find(handle);
  if (owner == s->owner.end()) return;
  RNode window = owner->second;
  Win& w = s->windows[window];
  Sub* sub = find_sub(w, handle);
  if (!sub) return;
  std::vector<std::function<void()>> cancels;
  if (auto f = remove_sub(*s, w, *sub, true)) cancels.push_back(std::move(f));
  drop_request_if_idle(*s, w);
  compact(w);
  run_cancels(cancels);
  arm(window);
}

bool is_active(std::uint64_t handle) {
  State* s = state_if_alive();
  if (!s) return false;
  auto owner = s->owner.find(handle);
  if (owner == s->owner.end()) return false;
  Sub* sub = find_sub(s->windows[owner->second], handle);
  return sub && sub->active;
}

void suspend(bool suspended) {
  State& s = state();
  s.suspended = suspended;
  std::vector<RNode> windows;
  for (auto& [window, w] : s.windows) {
    if (w.in_flight) s.natives.erase(std::exchange(w.in_flight, 0));
    w.last_ms.reset();
    if (w.live) windows.push_back(window);
  }
  for (RNode window : windows) arm(window);
}

bool suspended() { return state().suspended; }

void lifecycle(qiv_spec::Lifecycle phase) {
  using qiv_spec::Lifecycle;
  if (phase == Lifecycle::DidEnterBackground) suspend(true);
  if (phase == Lifecycle::DidBecomeActive || phase == Lifecycle::WillEnterForeground) suspend(false);
}

double uptime_secs() {
  const State& s = state();
  return s.first_ms && s.latest_ms ? (*s.latest_ms - *s.first_ms) / 1000 : 0;
}

double now_secs() {
  // A read without side effects: fine on a borrowed tree, so recognisers and timers inside
  // tree operations read the same clock.
  if (auto* root = detail::tls_root(); root && root->tree) return root->tree->now_secs();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void forget_window(RNode window) {
  State* s = state_if_alive();
  if (!s) return;
  auto it = s->windows.find(window);
  if (it == s->windows.end()) return;
  Win& w = it->second;
  std::vector<std::function<void()>> cancels;
  for (Sub& sub : w.subs)
    if (sub.live)
      if (auto f = remove_sub(*s, w, sub, true)) cancels.push_back(std::move(f));
  if (w.in_flight) s->natives.erase(w.in_flight);
  if (w.delivering) {
    // The delivery in progress still walks these subscriptions: keep the emptied record.
    w.in_flight = 0;
    w.last_ms.reset();
  } else {
    s->windows.erase(it);
  }
  run_cancels(cancels);
}

std::size_t frame_consumer_count() {
  const State* s = state_if_alive();
  return s ? s->owner.size() : 0;
}

bool alive() { return state_if_alive() != nullptr; }

void install_frame_requester() {
  install_frame_requester(nullptr);
}

void install_frame_requester(Requester requester) {
  state().requester = std::move(requester);
  ::qiv_core::lifecycle::hooks().frame_clock = [](bool resume) { suspend(!resume); };
}

void reset() {
  State& s = state();
  // The old subscriptions are destroyed after the state is fresh: their callbacks own what
  // may cancel subscriptions as it goes.
  State old = std::move(s);
  s = State{};
  s.requester = std::move(old.requester);
}

// ---- subscriptions

FrameClock FrameClock::current() {
  if (auto window = toolbar::current_page_window()) return FrameClock(*window);
  auto root = try_with_tree([](TreeOps& t) { return t.root_node(); }).value_or(std::nullopt);
  return FrameClock(root.value_or(RNode{}));
}

FrameHandle FrameClock::subscribe(FrameFn callback) const { return subscribe(std::move(callback), nullptr); }

FrameHandle FrameClock::subscribe(FrameFn callback, std::function<void()> on_cancel) const {
  if (!callback) return FrameHandle();
  State& s = state();
  std::uint64_t id = s.next_sub++;
  Win& w = s.windows[window_];
  w.subs.push_back(Sub{id, std::move(callback), std::move(on_cancel), true});
  ++w.live;
  ++w.active;
  s.owner.emplace(id, window_);
  arm(window_);
  return FrameHandle(id);
}

FrameHandle FrameClock::request(std::function<void(const Frame&)> callback) const {
  if (!callback) return FrameHandle();
  return subscribe([callback = std::move(callback)](const Frame& f) {
    callback(f);
    return FrameFlow::Stop;
  });
}

// ---- handles

FrameHandle& FrameHandle::operator=(FrameHandle&& other) noexcept {
  if (this != &other) {
    if (id_) {
      try {
        frame::cancel(id_);
      } catch (...) {
      }
    }
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

FrameHandle::~FrameHandle() {
  if (!id_) return;
  try {
    frame::cancel(id_);
  } catch (...) {
    // A clean-up that fails has been logged; destructors stay silent.
  }
}

void FrameHandle::pause() const { set_active(id_, false); }
void FrameHandle::resume() const { set_active(id_, true); }
void FrameHandle::cancel() { frame::cancel(std::exchange(id_, 0)); }
bool FrameHandle::is_active() const { return id_ && frame::is_active(id_); }

FrameHandle& FrameHandle::in_scope() & {
  if (id_) qiv_reactive::Scope::on_cleanup([id = id_] { frame::cancel(id); });
  return *this;
}

void FrameHandle::in_scope() && {
  if (!id_) return;
  qiv_reactive::Scope::on_cleanup([id = id_] { frame::cancel(id); });
  release();
}

}  // namespace qiv_core::frame
