#pragma once
// A value that animations drive: four signals — the value, its velocity (units per second),
// an animating flag, and the owner slot naming the running animation that drives it.
//
//   Animated<double> x(0);
//   Animation::spring(x, Spring{}, 100).start();   // x.get() follows, frame by frame
//   x.set(20);                                     // stops that animation (Stopped)
//
// Numbers carry the physics (springs, decays); colours and inks (`Animated<Color>`,
// `Animated<Ink>`) hold a signal of their type and are driven by timed tweens. A handle is a
// small copyable value; its signals belong to the scope that created it. The clock is the
// window that was being built (or was current) when the value was made.

#include <cstdint>
#include <optional>

#include "qiv_core/motion/frame.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/signal.hpp"

namespace qiv_core::motion {

namespace detail {
// Stops the playing animation with this id (outcome Stopped); false when none plays.
bool stop_animation(std::uint64_t id);
// The velocity of a value driven by the animation with this id, when its run keeps it (a lone
// spring publishes only its value each frame).
std::optional<double> live_velocity(std::uint64_t id);
std::optional<frame::FrameClock> clock_of_new_value();
}  // namespace detail

template <class T>
class Animated {
 public:
  explicit Animated(T initial)
      : value_(std::move(initial)), velocity_(0.0), animating_(false), owner_(std::uint64_t{0}),
        clock_(detail::clock_of_new_value()) {}

  // Tracked reads. The velocity follows the value too: while a run keeps it, it changes with
  // every frame's value.
  T get() const { return value_.get(); }
  double velocity() const {
    value_.track();
    return live_or(velocity_.get());
  }
  bool animating() const { return animating_.get(); }
  // Untracked; none once the value's scope is gone.
  std::optional<T> try_now() const { return value_.try_get_untracked(); }
  std::optional<double> try_velocity() const {
    auto stored = velocity_.try_get_untracked();
    if (!stored) return std::nullopt;
    return live_or(*stored);
  }
  std::uint64_t owner() const { return owner_.try_get_untracked().value_or(0); }

  // Stops the animation that drives the value (Stopped), then writes x at rest.
  void set(T x) const {
    if (std::uint64_t id = owner()) detail::stop_animation(id);
    qiv_reactive::batch([&] {
      value_.set(std::move(x));
      velocity_.set(0.0);
      animating_.set_if_changed(false);
    });
  }
  void set_velocity(double v) const { velocity_.set(v); }
  std::optional<frame::FrameClock> clock() const { return clock_; }

  // The value's signal, for anything that reads it reactively (canvas colours, bindings).
  qiv_reactive::Signal<T> signal() const { return value_; }
  qiv_reactive::Signal<bool> animating_signal() const { return animating_; }

  // ---- for leaves
  // Takes the owner slot for an animation, stopping another animation that held it.
  void claim(std::uint64_t animation) const {
    std::uint64_t held = owner();
    if (held && held != animation) detail::stop_animation(held);
    owner_.set_if_changed(animation);
    animating_.set_if_changed(true);
  }
  // Gives the slot up, only while the animation still holds it.
  void release(std::uint64_t animation) const {
    if (owner() != animation) return;
    owner_.set(0);
    animating_.set_if_changed(false);
  }
  // Writes a frame's state without touching the slot.
  void write(const T& x, double v) const {
    value_.set(x);
    velocity_.set(v);
  }
  void write(const T& x) const { value_.set(x); }
  void settle_flag() const { animating_.set_if_changed(false); }

  friend bool operator==(const Animated& a, const Animated& b) { return a.value_ == b.value_; }

 private:
  double live_or(double stored) const {
    if (std::uint64_t id = owner())
      if (auto v = detail::live_velocity(id)) return *v;
    return stored;
  }

  qiv_reactive::Signal<T> value_;
  qiv_reactive::Signal<double> velocity_;
  qiv_reactive::Signal<bool> animating_;
  qiv_reactive::Signal<std::uint64_t> owner_;
  std::optional<frame::FrameClock> clock_;
};

}  // namespace qiv_core::motion
