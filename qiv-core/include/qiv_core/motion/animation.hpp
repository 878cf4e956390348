#pragma once
// Explicit animations (module qiv_core::motion): trees of leaves, waits, sequences, groups and
// repeats, advanced once per display frame of a window and written into signals.
//
//   auto playing = Animation::sequence({Animation::spring(x, Spring{}, 100), Animation::wait(0.2),
//                                       Animation::tween(color, red, AnimSpec::timed(Curve::linear(), 300))})
//                      .repeat(2)
//                      .start();
//   co_await playing;                 // Outcome::Finished or Outcome::Stopped
//
// An animation is playing from `start` until its run is done (Finished), it is stopped
// (`stop`, a Guard dropped, `Animated::set` or another animation on a value it drives, its
// frame subscription cancelled or its window forgotten, a leaf that cannot begin: Stopped), or
// fast mode (`testing::fast_animations()`) finishes it; endless animations always run. Clean-up
// runs once: leaf runs released, the frame subscription cancelled, end callbacks called in
// order, awaiting tasks woken. A stop asked for while the animation is being advanced (from a
// drive callback, an end callback, a signal effect) waits until the advance returns; a callback
// or await added after the end answers at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "qiv_async/future.hpp"
#include "qiv_core/motion/animated.hpp"
#include "qiv_core/motion/easing.hpp"
#include "qiv_core/motion/frame.hpp"
#include "qiv_core/motion/physics.hpp"
#include "qiv_core/motion/tween.hpp"
#include "qiv_spec/anim.hpp"

namespace qiv_core::motion {

using qiv_spec::AnimSpec;
using qiv_spec::Curve;

enum class Outcome : std::uint8_t { Finished, Stopped };
// "Finished", "Stopped".
std::string_view outcome_name(Outcome outcome);

// What beginning a leaf knows: the animation (its id takes the owner slots), its window, and
// whether the leaf is the whole animation (lone leaves of a kind may be advanced together).
struct BeginCx {
  std::uint64_t animation = 0;
  RNode window;
  bool lone = false;
};

// One advance: still running, done (with the seconds of dt it did not use), or unable to go on.
struct Step {
  enum class Status : std::uint8_t { Running = 0, Done = 1, Failed = 2 };
  Status status = Status::Running;
  double leftover = 0;
  static Step running() { return {}; }
  static Step done(double leftover = 0) { return {Status::Done, leftover}; }
  static Step failed() { return {Status::Failed, 0}; }
};

class LeafRun {
 public:
  virtual ~LeafRun() = default;
  virtual Step advance(double dt) = 0;
  // The run ends (finished or not): flags and owner slots it still holds are cleared.
  virtual void release() = 0;
  // Advanced with others of its kind by the window's runner rather than by `advance`.
  virtual bool batched() const { return false; }
  // The velocity of the value it drives, for a run that does not write it every frame.
  virtual std::optional<double> velocity() const { return std::nullopt; }
};

class Leaf {
 public:
  virtual ~Leaf() = default;
  // None when the leaf cannot start (its value's scope is gone).
  virtual std::unique_ptr<LeafRun> begin(const BeginCx& cx) = 0;
  virtual std::optional<frame::FrameClock> clock() const { return std::nullopt; }
  // Jumps to the end state.
  virtual void finish() = 0;
  // Restores the driven value as it is now; empty when there is nothing to restore.
  virtual std::function<void()> snapshot() const { return {}; }
  virtual bool endless() const { return false; }
};

// ---- the leaves

// Semi-implicit Euler in 1 ms sub-steps (smaller where the spring needs it), batched with the
// other springs of its window. Settles within 0.1 % of the amplitude in position and velocity.
class SpringLeaf final : public Leaf {
 public:
  SpringLeaf(Animated<double> value, Spring spring, double target) : value_(value), spring_(spring), target_(target) {}
  std::unique_ptr<LeafRun> begin(const BeginCx& cx) override;
  std::optional<frame::FrameClock> clock() const override { return value_.clock(); }
  void finish() override;
  std::function<void()> snapshot() const override;

 private:
  Animated<double> value_;
  Spring spring_;
  double target_;
};

// Slows by a rate per millisecond until the speed is below one unit per second.
class DecayLeaf final : public Leaf {
 public:
  DecayLeaf(Animated<double> value, Decay decay) : value_(value), decay_(decay) {}
  std::unique_ptr<LeafRun> begin(const BeginCx& cx) override;
  std::optional<frame::FrameClock> clock() const override { return value_.clock(); }
  // The value goes to where the motion comes to rest (`Decay::rest`).
  void finish() override;
  std::function<void()> snapshot() const override;

 private:
  Animated<double> value_;
  Decay decay_;
};

// Samples a spec each frame and hands the progress (and whether it is done) to a callback.
class DriveLeaf final : public Leaf {
 public:
  using Callback = std::function<void(double progress, bool done)>;
  DriveLeaf(AnimSpec spec, Callback callback) : spec_(spec), callback_(std::move(callback)) {}
  std::unique_ptr<LeafRun> begin(const BeginCx& cx) override;
  void finish() override;
  bool endless() const override { return spec_.repeat < 0; }

 private:
  AnimSpec spec_;
  Callback callback_;
};

// A timed change of an animated value from where it is at begin to a target, mixed by `lerp`
// (colours in OKLab, computed once per run).
template <class T>
class TweenLeaf final : public Leaf {
 public:
  TweenLeaf(Animated<T> value, T target, AnimSpec spec) : value_(value), target_(std::move(target)), spec_(spec) {}

  std::unique_ptr<LeafRun> begin(const BeginCx& cx) override {
    auto from = value_.try_now();
    if (!from) return nullptr;
    value_.claim(cx.animation);
    return std::make_unique<Run>(value_, Mix(*from, target_), spec_, cx.animation);
  }
  std::optional<frame::FrameClock> clock() const override { return value_.clock(); }
  void finish() override {
    auto now = value_.try_now();
    if (!now) return;
    AnimSample end = spec_.sample(end_time(spec_));
    value_.write(Mix(*now, target_).at(end.progress), 0);
  }
  std::function<void()> snapshot() const override {
    auto now = value_.try_now();
    if (!now) return {};
    return [value = value_, x = *now] { value.write(x, 0); };
  }
  bool endless() const override { return spec_.repeat < 0; }

 private:
  using AnimSample = qiv_spec::AnimSample;
  // A generic mix, and one for colours that converts the two ends once.
  struct Generic {
    T from, to;
    Generic(T a, T b) : from(std::move(a)), to(std::move(b)) {}
    T at(double p) const { return p == 1 ? to : (p == 0 ? from : T(tween::lerp(from, to, p))); }
  };
  using Mix = std::conditional_t<std::is_same_v<T, qiv_geometry::Color>, tween::OklabSpan, Generic>;

  static double end_time(const AnimSpec& s) {
    return s.delay_ms / 1000.0 + (static_cast<double>(std::max(s.repeat, 0)) + 1) * s.duration_secs();
  }

  class Run final : public LeafRun {
   public:
    Run(Animated<T> value, Mix mix, AnimSpec spec, std::uint64_t animation)
        : value_(value), mix_(std::move(mix)), spec_(spec), animation_(animation) {}
    Step advance(double dt) override {
      if (dt > 0) elapsed_ += dt;  // NaN and negative steps add nothing
      AnimSample s = spec_.sample(elapsed_);
      value_.write(mix_.at(s.progress));
      if (!s.done) return Step::running();
      value_.set_velocity(0);
      return Step::done(spec_.repeat < 0 ? 0 : std::max(0.0, elapsed_ - end_time(spec_)));
    }
    void release() override { value_.release(animation_); }

   private:
    Animated<T> value_;
    Mix mix_;
    AnimSpec spec_;
    std::uint64_t animation_;
    double elapsed_ = 0;
  };

  Animated<T> value_;
  T target_;
  AnimSpec spec_;
};

// ---- trees

struct Node;
using NodeList = std::vector<Node>;

struct Node {
  struct Wait {
    double seconds = 0;  // NaN and negative count as 0
  };
  struct Sequence {
    NodeList nodes;
  };
  struct Group {
    NodeList nodes;
  };
  struct Repeat {
    std::shared_ptr<const Node> body;
    std::optional<std::uint64_t> count;  // none: endless
  };
  std::variant<std::shared_ptr<Leaf>, Wait, Sequence, Group, Repeat> value;
};

namespace detail {
struct Shared;
}

// The handle of a started animation; copies share it. Dropping it does not stop the
// animation (a Guard does). Awaiting it gives the outcome.
class Playing {
 public:
  using Output = Outcome;

  Playing() = default;
  explicit Playing(std::shared_ptr<detail::Shared> shared) : shared_(std::move(shared)) {}

  std::uint64_t id() const;
  bool is_playing() const;
  // None while playing.
  std::optional<Outcome> outcome() const;
  // True when it was playing.
  bool stop() const;
  // Stops it, then puts every driven value back to where it was at start.
  void reset() const;
  // Called once with the outcome; at once when the animation has already ended.
  void on_end(std::function<void(Outcome)> callback) const;
  qiv_async::Poll<Outcome> poll(qiv_async::Context& cx);

 private:
  std::shared_ptr<detail::Shared> shared_;
};

// Stops the animation when dropped.
class Guard {
 public:
  Guard() = default;
  explicit Guard(Playing playing) : playing_(std::move(playing)) {}
  Guard(Guard&&) noexcept = default;
  Guard& operator=(Guard&& other) noexcept;
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard();
  const Playing& playing() const { return playing_; }

 private:
  Playing playing_;
};

class Animation {
 public:
  explicit Animation(Node node) : node_(std::move(node)) {}

  static Animation leaf(std::shared_ptr<Leaf> leaf) { return Animation(Node{std::move(leaf)}); }
  static Animation spring(Animated<double> value, Spring spring, double target) {
    return leaf(std::make_shared<SpringLeaf>(value, spring, target));
  }
  static Animation decay(Animated<double> value, Decay decay) { return leaf(std::make_shared<DecayLeaf>(value, decay)); }
  static Animation decay(Animated<double> value, double rate) { return decay(value, Decay{rate}); }
  static Animation drive(AnimSpec spec, DriveLeaf::Callback callback) {
    return leaf(std::make_shared<DriveLeaf>(spec, std::move(callback)));
  }
  template <class T>
  static Animation tween(Animated<T> value, T target, AnimSpec spec) {
    return leaf(std::make_shared<TweenLeaf<T>>(value, std::move(target), spec));
  }
  static Animation wait(double seconds) { return Animation(Node{Node::Wait{seconds}}); }
  static Animation sequence(std::vector<Animation> parts);
  static Animation group(std::vector<Animation> parts);

  // The body `count` times in all.
  Animation repeat(std::uint64_t count) const;
  Animation looped() const;

  Playing start() const;
  Playing start_on(frame::FrameClock clock) const;
  bool is_endless() const;
  // Every leaf's end state, in one batch (a repeat of 0 is skipped).
  void jump_to_end() const;

  const Node& node() const { return node_; }

 private:
  Node node_;
};

// Playing animations on this thread.
std::size_t playing_count();
// No animation that would end is playing (endless ones never settle and are not counted):
// what automation waits for.
bool settled();

}  // namespace qiv_core::motion
