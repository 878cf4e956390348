// The built-in leaves: springs (lone ones integrated together per window by its runner),
// decays and drives.
//
// Sections: spring batch · SpringLeaf · DecayLeaf · DriveLeaf.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "qiv_core/motion/animation.hpp"
#include "springs.hpp"
#include "qiv_process/log.hpp"

namespace qiv_core::motion {
namespace {

constexpr std::string_view kTarget = "qiv_core::motion";
constexpr double kEps = std::numeric_limits<double>::epsilon();

// The order of the comparisons sends NaN to 0, as it does negative times.
double clamp_dt(double dt) { return dt >= Spring::kMaxDt ? Spring::kMaxDt : (dt > 0 ? dt : 0); }

// Puts a value and its velocity back as they are now.
std::function<void()> restore_of(const Animated<double>& value) {
  // A value that can no longer be read gives an empty function, so callers must test the snapshot
  // before calling it.
  auto x = value.try_now();
  auto v = value.try_velocity();
  if (!x || !v) return {};
  return [value, x = *x, v = *v] { value.write(x, v); };
}

// ---- lone springs
// A spring that is a whole animation, and integrates in whole 1 ms sub-steps, lives in its
// window's arrays: the window runner steps all of them together, sub-step by sub-step across
// the arrays, checks them and writes their signals in one pass. Springs inside sequences,
// groups or repeats, and stiff or light ones with shorter sub-steps, step one by one.

struct Batch {
  // Parallel columns: index i means the same spring in each of them. A new column must also be
  // added to each_column and filled in open_lone, or the rows drift apart when a spring closes.
  std::vector<double> x, v, target, k, c, inv_m, eps_x, eps_v;
  std::vector<Animated<double>> values;
  std::vector<std::uint64_t> animation;
  std::vector<std::uint32_t> slot_of;  // dense index -> slot
};

// A slot is the lasting name of a spring, while its dense index changes as others close. The Batch
// pointers survive a rehash, since unordered_map keeps its elements in place, but erasing a batch
// would leave its slots dangling.
struct Springs {
  std::unordered_map<RNode, Batch> batches;
  std::vector<std::pair<Batch*, std::uint32_t>> slots;  // slot -> (batch, dense index)
  std::vector<std::uint32_t> free;
};
thread_local Springs t_springs;

template <class F>
void each_column(Batch& b, F&& f) {
  for (auto* col : {&b.x, &b.v, &b.target, &b.k, &b.c, &b.inv_m, &b.eps_x, &b.eps_v}) f(*col);
  f(b.values);
  f(b.animation);
  f(b.slot_of);
}

// Appends a row to the window's batch and answers its slot, reusing a freed one first. The caller
// must hand the slot to close_lone exactly once; LoneSpringRun does so.
std::uint32_t open_lone(RNode window, MotionState s, double target, const Spring& spring, double eps_x, double eps_v,
                        const Animated<double>& value, std::uint64_t animation) {
  auto& sp = t_springs;
  std::uint32_t id;
  if (!sp.free.empty()) {
    id = sp.free.back();
    sp.free.pop_back();
  } else {
    id = static_cast<std::uint32_t>(sp.slots.size());
    sp.slots.emplace_back();
  }
  Batch& b = sp.batches[window];
  sp.slots[id] = {&b, static_cast<std::uint32_t>(b.x.size())};
  b.x.push_back(s.x);
  b.v.push_back(s.v);
  b.target.push_back(target);
  b.k.push_back(spring.stiffness);
  b.c.push_back(std::max(spring.damping, 0.0));
  // The inverse is stored so that the integrator multiplies instead of dividing; the floor keeps
  // it finite for a zero or negative mass, as in Spring::step.
  b.inv_m.push_back(1 / std::max(spring.mass, 1e-6));
  b.eps_x.push_back(eps_x);
  b.eps_v.push_back(eps_v);
  b.values.push_back(value);
  b.animation.push_back(animation);
  b.slot_of.push_back(id);
  return id;
}

// Removes a row by moving the last one into its place, so the columns stay dense. Closing index 1
// of four moves row 3 to index 1 and points that spring's slot at 1.
void close_lone(std::uint32_t id) {
  auto& sp = t_springs;
  auto [batch, at] = sp.slots[id];
  Batch& b = *batch;
  const std::size_t last = b.x.size() - 1;
  if (at != last) {
    each_column(b, [&](auto& col) { col[at] = std::move(col[last]); });
    // slot_of has been moved along with the other columns, so slot_of[at] already names the spring
    // that now lives here.
    sp.slots[b.slot_of[at]].second = at;
  }
  each_column(b, [](auto& col) { col.pop_back(); });
  sp.free.push_back(id);
}

double lone_velocity(std::uint32_t id) {
  auto [batch, at] = t_springs.slots[id];
  return batch->v[at];
}

// A spring advanced by its window's arrays: its runner never calls advance. Only its value is
// written each frame; its velocity is read from the arrays while it runs.
class LoneSpringRun final : public LeafRun {
 public:
  LoneSpringRun(std::uint32_t slot, Animated<double> value, std::uint64_t animation)
      : slot_(slot), value_(value), animation_(animation) {}
  ~LoneSpringRun() override { close(); }
  Step advance(double dt) override { return Step::done(dt > 0 ? dt : 0); }
  bool batched() const override { return true; }
  // Once closed, the slot may belong to another spring, so the arrays must not be read through it.
  std::optional<double> velocity() const override { return open_ ? std::optional(lone_velocity(slot_)) : std::nullopt; }
  void release() override {
    close();
    value_.release(animation_);
  }

 private:
  // Runs from both release and the destructor; open_ keeps the second call from freeing the slot
  // twice.
  void close() {
    if (open_) close_lone(slot_);
    open_ = false;
  }
  std::uint32_t slot_;
  Animated<double> value_;
  std::uint64_t animation_;
  bool open_ = true;
};

// A spring stepped on its own.
class SpringRun final : public LeafRun {
 public:
  SpringRun(Animated<double> value, Spring spring, double target, MotionState s, double eps_x, double eps_v,
            std::uint64_t animation)
      : value_(value), spring_(spring), target_(target), state_(s), eps_x_(eps_x), eps_v_(eps_v), animation_(animation) {}
  Step advance(double dt) override {
    state_ = spring_.step(state_, target_, dt);
    // Both tests are needed: a spring swinging through its target is near it but still fast, and
    // at a turning point it is slow but far away.
    if (std::abs(state_.x - target_) < eps_x_ && std::abs(state_.v) < eps_v_) {
      value_.write(target_, 0);
      value_.settle_flag();
      return Step::done();
    }
    value_.write(state_.x, state_.v);
    return Step::running();
  }
  void release() override { value_.release(animation_); }

 private:
  Animated<double> value_;
  Spring spring_;
  double target_;
  MotionState state_;
  double eps_x_, eps_v_;
  std::uint64_t animation_;
};

// A run that is already over (a spring that cannot move has been put at its target).
class DoneRun final : public LeafRun {
 public:
  DoneRun(Animated<double> value, std::uint64_t animation) : value_(value), animation_(animation) {}
  // Takes no time itself, so the whole step is handed back as left over, as DriveRun does with the
  // time past its end.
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
  // Leaves before the claim, so a value that cannot be read is not claimed.
  if (!x0 || !v0) return nullptr;
  value_.claim(cx.animation);
  if (spring_.degenerate() || !std::isfinite(target_) || !std::isfinite(*x0) || !std::isfinite(*v0)) {
    qiv_process::log::warn(kTarget,
                           "qiv-core: a spring with stiffness {}, damping {} and mass {} towards {} cannot move; it "
                           "finishes at its target",
                           spring_.stiffness, spring_.damping, spring_.mass, target_);
    // Falls back from the target to the present position and then to 0, so that a finite number is
    // written.
    const double at = std::isfinite(target_) ? target_ : (std::isfinite(*x0) ? *x0 : 0.0);
    value_.write(at, 0);
    value_.settle_flag();
    return std::make_unique<DoneRun>(value_, cx.animation);
  }
  const double omega = spring_.omega();
  // The size of the motion is the larger of the distance to go and what the starting speed is
  // worth, v / omega. With omega 10, going from 0 to 200 at rest gives 200, hence eps_x = 0.2 and
  // eps_v = 2. The kEps floor lets a spring that starts at rest on its target pass the strict
  // comparisons.
  const double amplitude = std::max(std::abs(target_ - *x0), std::abs(*v0) / omega);
  const double eps_x = std::max(0.001 * amplitude, kEps), eps_v = std::max(0.001 * omega * amplitude, kEps);
  // The batch steps all its springs with one sub-step length, so only springs stable at the full
  // kMaxSubstep may join; substep() never answers more than that.
  if (cx.lone && spring_.substep() >= Spring::kMaxSubstep) {
    std::uint32_t slot = open_lone(cx.window, {*x0, *v0}, target_, spring_, eps_x, eps_v, value_, cx.animation);
    return std::make_unique<LoneSpringRun>(slot, value_, cx.animation);
  }
  return std::make_unique<SpringRun>(value_, spring_, target_, MotionState{*x0, *v0}, eps_x, eps_v, cx.animation);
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
    // A broken state falls back to the value's last position at zero speed, which the next test
    // takes as settled.
    if (!std::isfinite(state_.x) || !std::isfinite(state_.v)) state_ = {value_.try_now().value_or(0), 0};
    // Below one unit per second the decay ends where it stands, without a jump to the computed
    // rest.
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
  // Jumps to where the decay would coast to. At rate 0.998 a speed of 1000 covers about 499.5 more
  // units.
  const double rest = decay_.rest(*x, *v);
  value_.write(std::isfinite(rest) ? rest : *x, 0);
}

std::function<void()> DecayLeaf::snapshot() const { return restore_of(value_); }

// ---- DriveLeaf

namespace {

// A delay of 200 ms and a repeat of 2 over 0.5 s end at 0.2 + 3 × 0.5 = 1.7 s. A negative repeat
// counts as a single pass here, so finish handles it before calling.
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
    // Hands back the time past the end: 1.75 s elapsed against an end of 1.7 s leaves 0.05 s.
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
  // Samples the spec at its end instead of assuming 1, so the last progress is the one the spec
  // itself gives there.
  callback_(spec_.sample(end_time(spec_)).progress, true);
}

namespace detail {

// Steps the window's whole batch, then writes each value and appends the animations that came to
// rest to settled. Their rows stay in the arrays until their runs close them.
void advance_lone_springs(RNode window, double elapsed, std::vector<std::uint64_t>& settled) {
  auto it = t_springs.batches.find(window);
  if (it == t_springs.batches.end() || it->second.x.empty()) return;
  Batch& b = it->second;
  const double dt = clamp_dt(elapsed);
  const double h = Spring::kMaxSubstep;
  // A frame of 16.7 ms with 1 ms sub-steps gives 16 whole steps and a rest of 0.7 ms. A rest below
  // a billionth of a sub-step is rounding residue and is dropped.
  const double steps = std::floor(dt / h);
  const double rest = dt - steps * h;
  const std::size_t n = b.x.size();
  integrate_springs(n, b.x.data(), b.v.data(), b.target.data(), b.k.data(), b.c.data(), b.inv_m.data(), h,
                    static_cast<std::size_t>(steps), rest > h * 1e-9 ? rest : 0);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = b.x[i], v = b.v[i];
    const bool finite = std::isfinite(x) && std::isfinite(v);
    // A spring that has become non-finite is finished at its target too, since it could never pass
    // the distance tests and would run on for good.
    if (!finite || (std::abs(x - b.target[i]) < b.eps_x[i] && std::abs(v) < b.eps_v[i])) {
      b.x[i] = b.target[i];
      b.v[i] = 0;
      b.values[i].write(b.target[i], 0);
      b.values[i].settle_flag();
      settled.push_back(b.animation[i]);
      continue;
    }
    b.values[i].write(x);
  }
}

}  // namespace detail
}  // namespace qiv_core::motion
