// Running animation trees: beginning and advancing runs, the shared state of a started
// animation, its frame callback and its clean-up.
//
// Sections: registry · runs · shared state · Playing and Guard · Animation.
#include "qiv_core/motion/animation.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_reactive/runtime.hpp"
#include "springs.hpp"

namespace qiv_core::motion {

namespace detail {

// Finished and Stopped are final: end_with only ever moves an animation out of Playing.
enum class State : std::uint8_t { Finished = 0, Stopped = 1, Playing = 2 };

struct Run;
using RunPtr = std::unique_ptr<Run>;

// Mutable progress through a Node tree, one Run per node that has begun. Sequence and repeat runs
// hold raw pointers into the tree they were begun from, so Shared::root must stay unchanged for as
// long as the run exists.
struct Run {
  struct LeafR {
    std::unique_ptr<LeafRun> run;
  };
  struct WaitR {
    double remaining = 0;
  };
  struct SequenceR {
    const NodeList* nodes = nullptr;
    std::size_t index = 0;
    RunPtr child;
  };
  struct GroupR {
    std::vector<RunPtr> children;  // null once done
  };
  struct RepeatR {
    const Node* body = nullptr;
    std::optional<std::uint64_t> count;
    std::uint64_t completed = 0;
    RunPtr child;
  };
  struct DoneR {};
  std::variant<LeafR, WaitR, SequenceR, GroupR, RepeatR, DoneR> value;
};

// Everything one started animation owns. The registry refers to it weakly; what keeps it alive is
// the frame callback or runner entry that drives it, plus any Playing handles.
struct Shared {
  std::uint64_t id = 0;
  Node root;
  RunPtr run;
  frame::FrameHandle subscription;
  std::vector<std::function<void()>> restores;
  std::vector<std::function<void(Outcome)>> on_end;
  std::vector<qiv_async::Waker> wakers;
  State state = State::Playing;
  bool endless = false;
  // Set while begin or advance is on the stack. end_with then leaves the clean-up to the caller,
  // because cleaning up would destroy the run still being executed.
  bool advancing = false;
  bool in_frame = false;
  // Set at the start of the clean-up, so it also reads true inside the restores and end callbacks.
  bool cleaned = false;
  bool restore_pending = false;
  bool in_runner = false;  // a single leaf, advanced by its window's runner
  std::uint32_t runner_slot = 0;
  BeginCx cx;
};

}  // namespace detail

namespace {

using detail::Run;
using detail::RunPtr;
using detail::Shared;
using detail::State;

constexpr std::string_view kTarget = "qiv_core::motion";
// A repeat whose body takes no time restarts at most this often within one frame.
constexpr int kMaxRestartsPerFrame = 64;

// ---- registry

struct Registry {
  // Ids start at 1, which leaves 0 free for Playing::id() to mean that there is no animation.
  std::uint64_t next = 1;
  std::unordered_map<std::uint64_t, std::weak_ptr<Shared>> playing;
};
// A plain bool has no destructor, so it can still be read after the holder is destroyed at thread
// exit. From then on registry() returns null, and callers must check for it.
thread_local bool t_gone = false;
struct RegistryHolder {
  Registry registry;
  ~RegistryHolder() { t_gone = true; }
};
thread_local RegistryHolder t_registry;
Registry* registry() { return t_gone ? nullptr : &t_registry.registry; }

void cleanup(Shared& s);

// The animation the window runner is advancing now, and whether it was ended meanwhile.
thread_local const Shared* t_runner_current = nullptr;
thread_local bool t_runner_ended = false;

// Returns true only for the call that actually ended the animation. The state changes at once, but
// the clean-up may come later, so state and cleaned can disagree for a while.
bool end_with(const std::shared_ptr<Shared>& s, State state) {
  if (s->state != State::Playing) return false;
  s->state = state;
  // The run being advanced is released when the advance returns.
  if (s.get() == t_runner_current) {
    t_runner_ended = true;
  } else if (!s->advancing) {
    cleanup(*s);
  }
  return true;
}

// ---- window runners
// Animations that are a single leaf (most of them) are advanced by one subscription per
// window, which calls their runs straight from an array: no callback, state or tree walk of
// their own per frame.

struct RunnerEntry {
  LeafRun* run = nullptr;  // null once removed during a pass
  bool batched = false;    // advanced with its kind (lone springs), not through `run`
  std::shared_ptr<Shared> shared;
};

// While iterating is non-zero no entry may move or be erased: removals null the entry's run and
// count it in dead, and runner_compact drops those entries after the pass.
struct Runner {
  std::vector<RunnerEntry> entries;
  frame::FrameHandle subscription;
  int iterating = 0;
  std::size_t dead = 0;
};

thread_local std::unordered_map<RNode, Runner> t_runners;

// Outside a pass this is a swap-remove: removing slot 0 of three moves the entry from slot 2 into
// slot 0 and sets its runner_slot to 0. The order of entries is therefore not stable.
void runner_remove(Shared& s) {
  s.in_runner = false;
  auto it = t_runners.find(s.cx.window);
  if (it == t_runners.end()) return;
  Runner& r = it->second;
  const std::size_t slot = s.runner_slot;
  // The slot must still belong to this animation; otherwise a different one would be removed.
  if (slot >= r.entries.size() || r.entries[slot].shared.get() != &s) return;
  if (r.iterating) {
    r.entries[slot].run = nullptr;
    ++r.dead;
    return;
  }
  std::shared_ptr<Shared> keep = std::move(r.entries[slot].shared);  // alive until we return
  if (slot + 1 != r.entries.size()) {
    r.entries[slot] = std::move(r.entries.back());
    r.entries[slot].shared->runner_slot = static_cast<std::uint32_t>(slot);
  }
  r.entries.pop_back();
  if (r.entries.empty()) r.subscription.cancel();
}

// Closes the gaps left by removals during a pass and keeps the order. With A, a dead entry and C,
// C moves to slot 1 and its runner_slot becomes 1; without that update a later removal would miss
// it.
void runner_compact(Runner& r) {
  if (r.iterating || r.dead == 0) return;
  std::size_t out = 0;
  for (std::size_t i = 0; i < r.entries.size(); ++i) {
    if (!r.entries[i].run) continue;
    if (out != i) r.entries[out] = std::move(r.entries[i]);
    r.entries[out].shared->runner_slot = static_cast<std::uint32_t>(out);
    ++out;
  }
  r.entries.resize(out);
  r.dead = 0;
}

// The runner's subscription went away (window forgotten, remount): what it drove stops.
void runner_lost(RNode window) {
  auto it = t_runners.find(window);
  if (it == t_runners.end()) return;
  // The entries are taken out first because end_with runs user callbacks, which may start
  // animations in this same window and change the runner's array.
  std::vector<RunnerEntry> entries = std::move(it->second.entries);
  it->second.entries.clear();
  it->second.subscription.release();
  for (auto& e : entries) {
    if (!e.run) continue;
    // Cleared so that the clean-up does not look for an entry that has already been taken out.
    e.shared->in_runner = false;
    end_with(e.shared, State::Stopped);
  }
}

frame::FrameFlow runner_frame(RNode window, const frame::Frame& f);

void runner_add(const std::shared_ptr<Shared>& s, LeafRun* run) {
  Runner& r = t_runners[s->cx.window];
  s->in_runner = true;
  s->runner_slot = static_cast<std::uint32_t>(r.entries.size());
  // Appending during a pass is allowed: runner_frame fixed its count beforehand, so the new entry
  // is first advanced on the next frame.
  r.entries.push_back({run, run->batched(), s});
  if (r.subscription.is_active()) return;
  // Dropping the subscription's callback (its last copy) means the runner lost its frames.
  struct Link {
    RNode window;
    explicit Link(RNode w) : window(w) {}
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    // Destructors are noexcept by default, so an exception escaping from runner_lost would
    // terminate the process.
    ~Link() {
      try {
        runner_lost(window);
      } catch (...) {
      }
    }
  };
  auto link = std::make_shared<Link>(s->cx.window);
  RNode window = s->cx.window;
  r.subscription = frame::FrameClock(window).subscribe([window, link](const frame::Frame& f) { return runner_frame(window, f); });
}

// ---- runs

bool halted(const BeginCx& cx) {
  // Leaf code and callbacks can stop the animation in the middle of an advance, so advance asks
  // this before moving on to another node. A missing registry entry counts as halted, since
  // clean-up erases it.
  auto* r = registry();
  if (!r) return true;
  auto it = r->playing.find(cx.animation);
  if (it == r->playing.end()) return true;
  auto s = it->second.lock();
  return !s || s->state != State::Playing;
}

void release(Run& run);

// Builds the run for a node and begins the leaves that play first. Null means a leaf refused to
// begin and the whole animation fails; a node with nothing to do yields DoneR instead, which
// completes on its first advance.
RunPtr begin(const Node& node, const BeginCx& cx) {
  return std::visit(
      [&](const auto& n) -> RunPtr {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, std::shared_ptr<Leaf>>) {
          if (!n) return RunPtr(new Run{Run::DoneR{}});
          auto run = n->begin(cx);
          if (!run) return nullptr;
          return RunPtr(new Run{Run::LeafR{std::move(run)}});
        } else if constexpr (std::is_same_v<N, Node::Wait>) {
          // NaN <= 0 never holds: only a positive wait waits.
          return RunPtr(new Run{Run::WaitR{n.seconds > 0 ? n.seconds : 0}});
        } else if constexpr (std::is_same_v<N, Node::Sequence>) {
          if (n.nodes.empty()) return RunPtr(new Run{Run::DoneR{}});
          RunPtr first = begin(n.nodes.front(), cx);
          if (!first) return nullptr;
          // Only the first node begins here. Later ones begin in advance, when their predecessor
          // is done, so they start from the values it left behind.
          return RunPtr(new Run{Run::SequenceR{&n.nodes, 0, std::move(first)}});
        } else if constexpr (std::is_same_v<N, Node::Group>) {
          Run::GroupR g;
          for (const Node& child : n.nodes) {
            RunPtr r = begin(child, cx);
            if (!r) {
              // Siblings that already began must be released, because the caller gets null and has
              // no run to release them through.
              for (auto& done : g.children) release(*done);
              return nullptr;
            }
            g.children.push_back(std::move(r));
          }
          return RunPtr(new Run{std::move(g)});
        } else {
          if ((n.count && *n.count == 0) || !n.body) return RunPtr(new Run{Run::DoneR{}});
          RunPtr child = begin(*n.body, cx);
          if (!child) return nullptr;
          return RunPtr(new Run{Run::RepeatR{n.body.get(), n.count, 0, std::move(child)}});
        }
      },
      node.value);
}

// Moves a run forward by dt seconds. A done step carries the part of dt it did not use, which lets
// a repeat start its next round without losing time. Children are released and reset as soon as
// they are done.
Step advance(Run& run, double dt, const BeginCx& cx) {
  return std::visit(
      [&](auto& r) -> Step {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, Run::LeafR>) {
          return r.run->advance(dt);
        } else if constexpr (std::is_same_v<R, Run::WaitR>) {
          // A negative or NaN dt counts as zero. With 0.010 s remaining and a dt of 0.016,
          // remaining becomes -0.006 and the step is done with 0.006 left over.
          r.remaining -= dt > 0 ? dt : 0;
          return r.remaining <= 0 ? Step::done(-r.remaining) : Step::running();
        } else if constexpr (std::is_same_v<R, Run::SequenceR>) {
          Step s = advance(*r.child, dt, cx);
          while (s.status == Step::Status::Done) {
            release(*r.child);
            r.child.reset();
            // The last node's step is returned as it is, so its leftover reaches an enclosing
            // repeat.
            if (++r.index >= r.nodes->size()) return s;
            // The child is null at this point, so this run must not be advanced again. The callers
            // ensure that by checking the state after the advance and cleaning up instead.
            if (halted(cx)) return Step::running();
            // The next node begins in the same frame and runs from the next one.
            r.child = begin((*r.nodes)[r.index], cx);
            if (!r.child) return Step::failed();
            // This ends the loop, so at most one node completes per frame and its leftover time is
            // not passed to the next node.
            s = Step::running();
          }
          return s;
        } else if constexpr (std::is_same_v<R, Run::GroupR>) {
          bool all_done = true;
          // The group ends with its slowest child, so the smallest leftover counts: children
          // finishing with 0.010 and 0.004 to spare give 0.004. An empty group gives back the
          // whole dt.
          double leftover = dt;
          for (auto& child : r.children) {
            if (!child) continue;
            if (halted(cx)) return Step::running();
            Step s = advance(*child, dt, cx);
            // The other children stay in place; the clean-up releases them through the root run.
            if (s.status == Step::Status::Failed) return s;
            if (s.status == Step::Status::Done) {
              leftover = std::min(leftover, s.leftover);
              release(*child);
              child.reset();
            } else {
              all_done = false;
            }
          }
          return all_done ? Step::done(leftover) : Step::running();
        } else if constexpr (std::is_same_v<R, Run::RepeatR>) {
          // Several rounds can fit in one frame. With a 0.005 s wait as body and a dt of 0.016,
          // three rounds complete, leaving 0.011, 0.006 and 0.001, and the fourth is left with
          // 0.004 to wait.
          double left = dt;
          for (int restarts = 0;; ++restarts) {
            Step s = advance(*r.child, left, cx);
            if (s.status != Step::Status::Done) return s;
            // Saturates instead of wrapping, so a very long loop cannot start counting from zero
            // again.
            if (r.completed < UINT64_MAX) ++r.completed;
            release(*r.child);
            r.child.reset();
            if (r.count && r.completed >= *r.count) return s;
            if (halted(cx)) return Step::running();
            r.child = begin(*r.body, cx);
            if (!r.child) return Step::failed();
            // The fresh child is kept for the next frame and the leftover time is dropped. Without
            // this limit, an endless repeat of an instant body would never return.
            if (restarts + 1 >= kMaxRestartsPerFrame) return Step::running();
            left = s.leftover;
          }
        } else {
          return Step::done(dt > 0 ? dt : 0);
        }
      },
      run.value);
}

// Releases the leaves that are still held. Null children are normal here: they are done already,
// or the animation was halted between two nodes.
void release(Run& run) {
  std::visit(
      [](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, Run::LeafR>) {
          if (r.run) r.run->release();
        } else if constexpr (std::is_same_v<R, Run::SequenceR> || std::is_same_v<R, Run::RepeatR>) {
          if (r.child) release(*r.child);
        } else if constexpr (std::is_same_v<R, Run::GroupR>) {
          for (auto& child : r.children)
            if (child) release(*child);
        }
      },
      run.value);
}

// Visits leaves in tree order, a repeat's body once whatever its count, even zero.
template <class F>
void each_leaf(const Node& node, F&& f) {
  std::visit(
      [&](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, std::shared_ptr<Leaf>>) {
          if (n) f(*n);
        } else if constexpr (std::is_same_v<N, Node::Sequence> || std::is_same_v<N, Node::Group>) {
          for (const Node& child : n.nodes) each_leaf(child, f);
        } else if constexpr (std::is_same_v<N, Node::Repeat>) {
          if (n.body) each_leaf(*n.body, f);
        }
      },
      node.value);
}

// One endless part makes the whole tree endless, except under a repeat with count 0, which never
// plays its body.
bool endless(const Node& node) {
  return std::visit(
      [](const auto& n) -> bool {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, std::shared_ptr<Leaf>>) {
          return n && n->endless();
        } else if constexpr (std::is_same_v<N, Node::Sequence> || std::is_same_v<N, Node::Group>) {
          return std::any_of(n.nodes.begin(), n.nodes.end(), [](const Node& c) { return endless(c); });
        } else if constexpr (std::is_same_v<N, Node::Repeat>) {
          if (n.count && *n.count == 0) return false;
          return !n.count || (n.body && endless(*n.body));
        } else {
          return false;
        }
      },
      node.value);
}

// Finishes leaves in tree order, so when two leaves in a sequence drive the same value the later
// one has the last word. A repeat's body is finished once, as further rounds would end in the same
// place; a count of 0 skips it.
void finish_all(const Node& node) {
  std::visit(
      [](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, std::shared_ptr<Leaf>>) {
          if (n) n->finish();
        } else if constexpr (std::is_same_v<N, Node::Sequence> || std::is_same_v<N, Node::Group>) {
          for (const Node& c : n.nodes) finish_all(c);
        } else if constexpr (std::is_same_v<N, Node::Repeat>) {
          if (n.body && !(n.count && *n.count == 0)) finish_all(*n.body);
        }
      },
      node.value);
}

// ---- shared state

std::string cause_of(std::exception_ptr error) {
  auto message = qiv_process::panic_message(error);
  return message && !message->empty() ? *message : std::string("unknown panic");
}

// Keeps one throwing callback from preventing the remaining restores, end callbacks and wakers of
// a clean-up.
template <class F>
void contained(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (...) {
    qiv_process::log::warn(kTarget, "qiv-core: an animation callback failed: {}", cause_of(std::current_exception()));
    qiv_reactive::recover_from_panic();
  }
}

// Runs once, after the state has left Playing. The order matters: the animation leaves the
// registry and runner, its leaves are released, frames end, restores run, and only then do
// callbacks and wakers learn the outcome. Setting cleaned first makes a nested call from a
// callback return at once.
void cleanup(Shared& s) {
  if (s.cleaned) return;
  s.cleaned = true;
  if (auto* r = registry()) r->playing.erase(s.id);
  if (s.in_runner) runner_remove(s);
  const Outcome outcome = s.state == State::Finished ? Outcome::Finished : Outcome::Stopped;
  qiv_reactive::batch([&] {
    if (s.run) release(*s.run);
  });
  s.run.reset();
  // Inside its own frame callback the subscription ends by answering Stop.
  if (s.in_frame)
    s.subscription.release();
  else
    s.subscription.cancel();
  // Restores come after the release, so the run no longer drives the values being put back.
  if (s.restore_pending) {
    qiv_reactive::batch([&] {
      for (auto& restore : s.restores) contained(restore);
    });
  }
  auto callbacks = std::move(s.on_end);
  s.on_end.clear();
  for (auto& callback : callbacks) contained([&] { callback(outcome); });
  auto wakers = std::move(s.wakers);
  s.wakers.clear();
  for (auto& waker : wakers) waker.wake();
}

// Drives animations whose root is not a single leaf. Whatever ends the animation, it must be
// cleaned up before Stop is returned, because no later frame will do it.
frame::FrameFlow on_frame(const std::shared_ptr<Shared>& s, const frame::Frame& f) {
  if (s->state != State::Playing) {
    s->in_frame = true;
    cleanup(*s);
    s->in_frame = false;
    return frame::FrameFlow::Stop;
  }
  if (s->advancing) return frame::FrameFlow::Continue;
  // Resets the flag on a throw as well. While it is set, cleanup releases the subscription handle
  // instead of cancelling it.
  struct InFrame {
    Shared& s;
    explicit InFrame(Shared& s) : s(s) { s.in_frame = true; }
    ~InFrame() { s.in_frame = false; }
  } in_frame(*s);
  // In this test mode everything jumps to its end on the next frame. Endless animations are left
  // out because they have no finish to report.
  if (!s->endless && testing::fast_animations()) {
    qiv_reactive::batch([&] { finish_all(s->root); });
    end_with(s, State::Finished);
    return frame::FrameFlow::Stop;
  }
  Step step;
  s->advancing = true;
  try {
    step = advance(*s->run, f.elapsed, s->cx);
  } catch (...) {
    s->advancing = false;
    // If the animation was already stopped during the advance, end_with returns false and does
    // nothing, so the next line does the clean-up. In the other case cleaned makes that second
    // call harmless.
    end_with(s, State::Stopped);
    if (s->state != State::Playing) cleanup(*s);
    throw;  // the driver logs it and drops the subscription
  }
  s->advancing = false;
  if (s->state != State::Playing) {
    cleanup(*s);  // stopped while it was advanced
    return frame::FrameFlow::Stop;
  }
  switch (step.status) {
    case Step::Status::Running: return frame::FrameFlow::Continue;
    case Step::Status::Done: end_with(s, State::Finished); break;
    case Step::Status::Failed: end_with(s, State::Stopped); break;
  }
  return frame::FrameFlow::Stop;
}

// One frame for all single-leaf animations of a window. It first advances them and only collects
// those that ended, then ends them once the pass is over, so user end callbacks for them run when
// the array may change again.
frame::FrameFlow runner_frame(RNode window, const frame::Frame& f) {
  auto it = t_runners.find(window);
  if (it == t_runners.end()) return frame::FrameFlow::Stop;
  Runner& r = it->second;
  std::vector<std::pair<std::shared_ptr<Shared>, State>> ended;
  if (testing::fast_animations()) {
    // Collected before ending any, since end_with removes entries from the array being walked.
    for (auto& e : r.entries)
      if (e.run && !e.shared->endless) ended.emplace_back(e.shared, State::Finished);
    for (auto& [s, state] : ended) {
      qiv_reactive::batch([&] { finish_all(s->root); });
      end_with(s, state);
    }
    ended.clear();
  }
  ++r.iterating;
  std::vector<std::uint64_t> settled;
  detail::advance_lone_springs(window, f.elapsed, settled);
  // The count is fixed and entries are reached by index, because a callback may start an animation
  // and make the vector reallocate.
  const std::size_t n = r.entries.size();
  for (std::size_t i = 0; i < n; ++i) {
    LeafRun* run = r.entries[i].run;
    if (!run || r.entries[i].batched) continue;
    // Lets end_with recognise the animation whose run is executing and only raise the flag. Any
    // other animation stopped meanwhile is cleaned up at once and its slot is nulled.
    t_runner_current = r.entries[i].shared.get();
    t_runner_ended = false;
    Step step;
    // Caught per entry, so a failing animation stops alone while the others in the window go on.
    try {
      step = run->advance(f.elapsed);
    } catch (...) {
      qiv_process::log::warn(kTarget, "qiv-core: an animation failed and was stopped: {}",
                             cause_of(std::current_exception()));
      step = Step::failed();
    }
    t_runner_current = nullptr;
    // Ended meanwhile (a callback stopped it): its clean-up waited for this moment.
    if (t_runner_ended) ended.emplace_back(r.entries[i].shared, State::Stopped);
    else if (step.status == Step::Status::Done) ended.emplace_back(r.entries[i].shared, State::Finished);
    else if (step.status == Step::Status::Failed) ended.emplace_back(r.entries[i].shared, State::Stopped);
  }
  // Lowered before the ending loop, so the removals there take entries out directly.
  --r.iterating;
  if (auto* reg = registry())
    for (std::uint64_t id : settled)
      if (auto it = reg->playing.find(id); it != reg->playing.end())
        if (auto s = it->second.lock()) ended.emplace_back(std::move(s), State::Finished);
  for (auto& [s, state] : ended) {
    // An animation stopped during its own advance has its final state already and lacks only the
    // clean-up.
    if (s->state == State::Playing) end_with(s, state);
    else cleanup(*s);
  }
  runner_compact(r);
  // Checked after the callbacks have run, since they may have added entries that still need
  // frames.
  if (!r.entries.empty()) return frame::FrameFlow::Continue;
  r.subscription.release();  // answering Stop ends it
  return frame::FrameFlow::Stop;
}

}  // namespace

namespace detail {

bool stop_animation(std::uint64_t id) {
  auto* r = registry();
  if (!r) return false;
  auto it = r->playing.find(id);
  if (it == r->playing.end()) return false;
  auto s = it->second.lock();
  return s && end_with(s, State::Stopped);
}

// Answers only when the root is a single leaf. Sequences, groups and repeats give nullopt, as does
// an animation whose begin has not returned yet.
std::optional<double> live_velocity(std::uint64_t id) {
  auto* r = registry();
  if (!r) return std::nullopt;
  auto it = r->playing.find(id);
  if (it == r->playing.end()) return std::nullopt;
  auto s = it->second.lock();
  if (!s || !s->run) return std::nullopt;
  const auto* leaf = std::get_if<Run::LeafR>(&s->run->value);
  return leaf && leaf->run ? leaf->run->velocity() : std::nullopt;
}

std::optional<frame::FrameClock> clock_of_new_value() {
  auto clock = frame::FrameClock::current();
  if (clock.window() == RNode{}) return std::nullopt;
  return clock;
}

}  // namespace detail

std::string_view outcome_name(Outcome outcome) { return outcome == Outcome::Finished ? "Finished" : "Stopped"; }

std::size_t playing_count() {
  auto* r = registry();
  return r ? r->playing.size() : 0;
}

// Endless animations are ignored; counting them would keep this false for as long as one loops.
bool settled() {
  auto* r = registry();
  if (!r) return true;
  for (const auto& [id, weak] : r->playing)
    if (auto s = weak.lock(); s && s->state == State::Playing && !s->endless) return false;
  return true;
}

// ---- Playing and Guard

std::uint64_t Playing::id() const { return shared_ ? shared_->id : 0; }
bool Playing::is_playing() const { return shared_ && shared_->state == State::Playing; }

// Has a value as soon as the state changes, which can be before the end callbacks have run.
std::optional<Outcome> Playing::outcome() const {
  if (!shared_ || shared_->state == State::Playing) return std::nullopt;
  return shared_->state == State::Finished ? Outcome::Finished : Outcome::Stopped;
}

bool Playing::stop() const { return shared_ && end_with(shared_, State::Stopped); }

void Playing::reset() const {
  if (!shared_) return;
  if (shared_->state == State::Playing) {
    // Must be set before end_with, which may run the clean-up that reads it.
    shared_->restore_pending = true;
    end_with(shared_, State::Stopped);
  } else if (!shared_->cleaned) {
    shared_->restore_pending = true;  // ending while it is advanced: restored at its clean-up
  } else {
    // Already cleaned up, so the restores run here. They stay stored, and reset can be called
    // again.
    qiv_reactive::batch([&] {
      for (auto& restore : shared_->restores) contained(restore);
    });
  }
}

void Playing::on_end(std::function<void(Outcome)> callback) const {
  if (!callback) return;
  if (!shared_) return callback(Outcome::Stopped);
  // After the clean-up has run, nothing would call it: answer now.
  if (shared_->cleaned) return callback(*outcome());
  shared_->on_end.push_back(std::move(callback));
}

qiv_async::Poll<Outcome> Playing::poll(qiv_async::Context& cx) {
  if (!shared_) return Outcome::Stopped;
  // Waits for the clean-up, not just for the state change. Until then each distinct waker is
  // stored once, so repeated polling by one task does not grow the list.
  if (shared_->cleaned) return *outcome();
  auto& wakers = shared_->wakers;
  if (std::none_of(wakers.begin(), wakers.end(), [&](const qiv_async::Waker& w) { return w.will_wake(cx.waker()); }))
    wakers.push_back(cx.waker());
  return qiv_async::pending;
}

Guard& Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // Takes over the current animation and stops it when this block ends, after the new one is in
    // place.
    Guard old(std::move(*this));
    playing_ = std::move(other.playing_);
  }
  return *this;
}

Guard::~Guard() {
  try {
    playing_.stop();
  } catch (...) {
    // Logged by the clean-up; destructors stay silent.
  }
}

// ---- Animation

Animation Animation::sequence(std::vector<Animation> parts) {
  Node::Sequence s;
  for (auto& p : parts) s.nodes.push_back(std::move(p.node_));
  return Animation(Node{std::move(s)});
}

Animation Animation::group(std::vector<Animation> parts) {
  Node::Group g;
  for (auto& p : parts) g.nodes.push_back(std::move(p.node_));
  return Animation(Node{std::move(g)});
}

// The body is copied into a shared const node, so copies of the result share it. A count of 0
// gives an animation that completes without playing.
Animation Animation::repeat(std::uint64_t count) const {
  return Animation(Node{Node::Repeat{std::make_shared<const Node>(node_), count}});
}

Animation Animation::looped() const {
  return Animation(Node{Node::Repeat{std::make_shared<const Node>(node_), std::nullopt}});
}

bool Animation::is_endless() const { return endless(node_); }

void Animation::jump_to_end() const {
  qiv_reactive::batch([&] { finish_all(node_); });
}

// The first leaf that names a clock decides for the whole tree; if none does, the current clock is
// used.
Playing Animation::start() const {
  std::optional<frame::FrameClock> clock;
  each_leaf(node_, [&](const Leaf& leaf) {
    if (!clock) clock = leaf.clock();
  });
  return start_on(clock.value_or(frame::FrameClock::current()));
}

Playing Animation::start_on(frame::FrameClock clock) const {
  auto s = std::make_shared<Shared>();
  auto* r = registry();
  // At thread exit the empty Playing is returned, which reports Stopped to on_end and poll.
  if (!r) return Playing();
  s->id = r->next++;
  s->root = node_;
  s->endless = endless(node_);
  s->cx = BeginCx{s->id, clock.window(), std::holds_alternative<std::shared_ptr<Leaf>>(s->root.value)};
  // Snapshots of all leaves are taken before any begins, so reset returns to the values from
  // before the start, even for leaves late in a sequence.
  each_leaf(s->root, [&](const Leaf& leaf) {
    if (auto restore = leaf.snapshot()) s->restores.push_back(std::move(restore));
  });
  // Registered before begin, because halted() and stop_animation find the animation by its id.
  r->playing.emplace(s->id, s);
  if (!s->endless && testing::fast_animations()) {
    qiv_reactive::batch([&] { finish_all(s->root); });
    end_with(s, State::Finished);
    return Playing(s);
  }
  s->advancing = true;  // a stop during begin is carried out once the run exists
  RunPtr run;
  try {
    qiv_reactive::batch([&] { run = begin(s->root, s->cx); });
  } catch (...) {
    s->advancing = false;
    end_with(s, State::Stopped);
    if (s->state != State::Playing) cleanup(*s);
    throw;
  }
  s->advancing = false;
  s->run = std::move(run);
  if (!s->run) {
    // If begin was stopped as well as failing, end_with does nothing and the next line cleans up.
    end_with(s, State::Stopped);
    if (!s->cleaned) cleanup(*s);
    return Playing(s);
  }
  if (s->state != State::Playing) {
    cleanup(*s);
    return Playing(s);
  }
  // The runner keeps a raw pointer to the leaf's run. It stays valid because the entry also shares
  // ownership of the animation, and cleanup takes the entry out of use before destroying the run.
  if (auto* leaf = std::get_if<Run::LeafR>(&s->run->value)) {
    runner_add(s, leaf->run.get());
    return Playing(s);
  }
  std::weak_ptr<Shared> weak = s;
  // The callback holds the animation strongly, so it plays on after its Playing handles are
  // dropped. The handler for a lost subscription holds it weakly and only stops it if it still
  // exists.
  s->subscription = clock.subscribe([s](const frame::Frame& f) { return on_frame(s, f); },
                                    [weak] {
                                      if (auto alive = weak.lock()) end_with(alive, State::Stopped);
                                    });
  return Playing(s);
}

}  // namespace qiv_core::motion
