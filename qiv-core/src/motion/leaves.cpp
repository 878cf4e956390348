// The built-in leaves: springs (integrated together per window before the window's frame
// callbacks run), decays and drives.
//
// Sections: spring batch · SpringLeaf · DecayLeaf · DriveLeaf.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "qiv_core/motion/animation.hpp"
#include "qiv_process/log.hpp"

namespace qiv_core::motion {
namespace {

constexpr std::string_view kTarget = "qiv_core::motion";
constexpr double kEps = std::numeric_limits<double>::epsilon();

double clamp_dt(double dt) { return dt >= Spring::kMaxDt ? Spring::kMaxDt : (dt > 0 ? dt : 0); }

// Puts a value and its velocity back as they are now.
std::function<void()> restore_of(const Animated<double>& value) {
  auto x = value.try_now();
  auto v = value.try_velocity();
  if (!x || !v) return {};
  return [value, x = *x, v = *v] { value.write(x, v); };
}

// ---- spring batch
// Springs that integrate in whole 1 ms sub-steps live in per-window arrays and are stepped
// together, sub-step by sub-step across all of them, once per frame; the others (stiff or
// light springs with shorter sub-steps) step one by one.

struct Batch {
  std::vector<double> x, v, target, k, c, inv_m;
  std::vector<std::uint32_t> slot_of;  // dense index -> slot
  std::uint64_t serial = 0;            // the frame last integrated
  double dt = -1;
};

struct Slot {
  RNode window;
  bool batched = false;
  std::uint32_t dense = 0;         // batched: index in the window's arrays
  std::uint64_t opened_serial = 0;  // frames up to this one did not integrate it
  Spring spring;                    // one by one: the spring, the target and the state
  double target = 0;
  MotionState state;
};

struct Springs {
  std::unordered_map<RNode, Batch> batches;
  std::vector<Slot> slots;
  std::vector<std::uint32_t> free;
  bool hooked = false;
};
thread_local Springs t_springs;

void integrate_batch(RNode window, const frame::Frame& frame, std::uint64_t serial) {
  auto it = t_springs.batches.find(window);
  if (it == t_springs.batches.end() || it->second.x.empty()) return;
  Batch& b = it->second;
  const double dt = clamp_dt(frame.elapsed);
  const double h = Spring::kMaxSubstep;
  const double steps = std::floor(dt / h);
  const double rest = dt - steps * h;
  integrate_springs(b.x.size(), b.x.data(), b.v.data(), b.target.data(), b.k.data(), b.c.data(), b.inv_m.data(), h,
                    static_cast<std::size_t>(steps), rest > h * 1e-9 ? rest : 0);
  b.serial = serial;
  b.dt = dt;
}

std::uint32_t open_slot(RNode window, MotionState s, double target, const Spring& spring) {
  auto& sp = t_springs;
  if (!sp.hooked) {
    sp.hooked = true;
    frame::set_before_frame(integrate_batch);
  }
  std::uint32_t id;
  if (!sp.free.empty()) {
    id = sp.free.back();
    sp.free.pop_back();
  } else {
    id = static_cast<std::uint32_t>(sp.slots.size());
    sp.slots.emplace_back();
  }
  Slot& slot = sp.slots[id];
  slot = Slot{window, spring.substep() >= Spring::kMaxSubstep, 0, frame::frame_serial(), spring, target, s};
  if (slot.batched) {
    Batch& b = sp.batches[window];
    slot.dense = static_cast<std::uint32_t>(b.x.size());
    b.x.push_back(s.x);
    b.v.push_back(s.v);
    b.target.push_back(target);
    b.k.push_back(spring.stiffness);
    b.c.push_back(std::max(spring.damping, 0.0));
    b.inv_m.push_back(1 / std::max(spring.mass, 1e-6));
    b.slot_of.push_back(id);
  }
  return id;
}

void close_slot(std::uint32_t id) {
  auto& sp = t_springs;
  Slot& slot = sp.slots[id];
  if (slot.batched) {
    Batch& b = sp.batches[slot.window];
    const std::size_t last = b.x.size() - 1, at = slot.dense;
    if (at != last) {
      b.x[at] = b.x[last];
      b.v[at] = b.v[last];
      b.target[at] = b.target[last];
      b.k[at] = b.k[last];
      b.c[at] = b.c[last];
      b.inv_m[at] = b.inv_m[last];
      b.slot_of[at] = b.slot_of[last];
      sp.slots[b.slot_of[at]].dense = static_cast<std::uint32_t>(at);
    }
    for (auto* v : {&b.x, &b.v, &b.target, &b.k, &b.c, &b.inv_m}) v->pop_back();
    b.slot_of.pop_back();
  }
  sp.free.push_back(id);
}

// The slot's state after dt; at its target (v 0) when the state stopped being finite.
MotionState advance_slot(std::uint32_t id, double dt) {
  Slot& slot = t_springs.slots[id];
  if (!slot.batched) {
    slot.state = slot.spring.step(slot.state, slot.target, dt);
    return slot.state;
  }
  Batch& b = t_springs.batches[slot.window];
  const std::size_t i = slot.dense;
  dt = clamp_dt(dt);
  const bool integrated = b.serial == frame::frame_serial() && slot.opened_serial < b.serial && b.dt == dt;
  if (!integrated) {
    MotionState s = slot.spring.step({b.x[i], b.v[i]}, b.target[i], dt);
    b.x[i] = s.x;
    b.v[i] = s.v;
  }
  if (!std::isfinite(b.x[i]) || !std::isfinite(b.v[i])) {
    b.x[i] = b.target[i];
    b.v[i] = 0;
  }
  return {b.x[i], b.v[i]};
}

// ---- SpringLeaf

class SpringRun final : public LeafRun {
 public:
  SpringRun(Animated<double> value, double target, std::uint32_t slot, double eps_x, double eps_v,
            std::uint64_t animation)
      : value_(value), target_(target), slot_(slot), eps_x_(eps_x), eps_v_(eps_v), animation_(animation) {}
  ~SpringRun() override {
    if (open_) close_slot(slot_);
  }
  Step advance(double dt) override {
    if (!open_) return Step::done(dt);
    MotionState s = advance_slot(slot_, dt);
    if (std::abs(s.x - target_) < eps_x_ && std::abs(s.v) < eps_v_) {
      value_.write(target_, 0);
      value_.settle_flag();
      close();
      return Step::done();
    }
    value_.write(s.x, s.v);
    return Step::running();
  }
  void release() override {
    close();
    value_.release(animation_);
  }

 private:
  void close() {
    if (open_) close_slot(slot_);
    open_ = false;
  }
  Animated<double> value_;
  double target_;
  std::uint32_t slot_;
  double eps_x_, eps_v_;
  std::uint64_t animation_;
  bool open_ = true;
};

// A run that is already over (a spring that cannot move has been put at its target).
class DoneRun final : public LeafRun {
 public:
  DoneRun(Animated<double> value, std::uint64_t animation) : value_(value), animation_(animation) {}
  Step advance(double dt) override { return Step::done(dt > 0 ? dt : 0); }
  void release() override { value_.release(animation_); }

 private:
  Animated<double> value_;
  std::uint64_t animation_;
};

}  // namespace

std::unique_ptr<LeafRun> SpringLeaf::begin(const BeginCx& cx) {
  auto x0 = value_.try_now();
  auto v0 = value_.try_velocity();
  if (!x0 || !v0) return nullptr;
  value_.claim(cx.animation);
  if (spring_.degenerate() || !std::isfinite(target_) || !std::isfinite(*x0) || !std::isfinite(*v0)) {
    qiv_process::log::warn(kTarget,
                           "qiv-core: a spring with stiffness {}, damping {} and mass {} towards {} cannot move; it "
                           "finishes at its target",
                           spring_.stiffness, spring_.damping, spring_.mass, target_);
    const double at = std::isfinite(target_) ? target_ : (std::isfinite(*x0) ? *x0 : 0.0);
    value_.write(at, 0);
    value_.settle_flag();
    return std::make_unique<DoneRun>(value_, cx.animation);
  }
  const double omega = spring_.omega();
  const double amplitude = std::max(std::abs(target_ - *x0), std::abs(*v0) / omega);
  const double eps_x = std::max(0.001 * amplitude, kEps), eps_v = std::max(0.001 * omega * amplitude, kEps);
  std::uint32_t slot = open_slot(cx.window, {*x0, *v0}, target_, spring_);
  return std::make_unique<SpringRun>(value_, target_, slot, eps_x, eps_v, cx.animation);
}

void SpringLeaf::finish() {
  if (value_.try_now() && std::isfinite(target_)) value_.write(target_, 0);
}

std::function<void()> SpringLeaf::snapshot() const { return restore_of(value_); }

// ---- DecayLeaf

namespace {

class DecayRun final : public LeafRun {
 public:
  DecayRun(Animated<double> value, Decay decay, MotionState s, std::uint64_t animation)
      : value_(value), decay_(decay), state_(s), animation_(animation) {}
  Step advance(double dt) override {
    state_ = decay_.step(state_, dt);
    if (!std::isfinite(state_.x) || !std::isfinite(state_.v)) state_ = {value_.try_now().value_or(0), 0};
    if (std::abs(state_.v) < 1) {
      value_.write(state_.x, 0);
      value_.settle_flag();
      return Step::done();
    }
    value_.write(state_.x, state_.v);
    return Step::running();
  }
  void release() override { value_.release(animation_); }

 private:
  Animated<double> value_;
  Decay decay_;
  MotionState state_;
  std::uint64_t animation_;
};

}  // namespace

std::unique_ptr<LeafRun> DecayLeaf::begin(const BeginCx& cx) {
  auto x0 = value_.try_now();
  auto v0 = value_.try_velocity();
  if (!x0 || !v0) return nullptr;
  value_.claim(cx.animation);
  MotionState s{std::isfinite(*x0) ? *x0 : 0, std::isfinite(*v0) ? *v0 : 0};
  return std::make_unique<DecayRun>(value_, decay_, s, cx.animation);
}

void DecayLeaf::finish() {
  auto x = value_.try_now();
  auto v = value_.try_velocity();
  if (!x || !v) return;
  const double rest = decay_.rest(*x, *v);
  value_.write(std::isfinite(rest) ? rest : *x, 0);
}

std::function<void()> DecayLeaf::snapshot() const { return restore_of(value_); }

// ---- DriveLeaf

namespace {

double end_time(const AnimSpec& s) {
  return s.delay_ms / 1000.0 + (static_cast<double>(std::max(s.repeat, 0)) + 1) * s.duration_secs();
}

class DriveRun final : public LeafRun {
 public:
  DriveRun(AnimSpec spec, const DriveLeaf::Callback* callback) : spec_(spec), callback_(callback) {}
  Step advance(double dt) override {
    if (dt > 0) elapsed_ += dt;
    qiv_spec::AnimSample s = spec_.sample(elapsed_);
    if (*callback_) (*callback_)(s.progress, s.done);
    if (!s.done) return Step::running();
    return Step::done(std::max(0.0, elapsed_ - end_time(spec_)));
  }
  void release() override {}

 private:
  AnimSpec spec_;
  const DriveLeaf::Callback* callback_;  // the leaf outlives its runs (the animation holds it)
  double elapsed_ = 0;
};

}  // namespace

std::unique_ptr<LeafRun> DriveLeaf::begin(const BeginCx&) { return std::make_unique<DriveRun>(spec_, &callback_); }

void DriveLeaf::finish() {
  if (!callback_) return;
  if (spec_.repeat < 0) return callback_(1, true);
  callback_(spec_.sample(end_time(spec_)).progress, true);
}

}  // namespace qiv_core::motion
