// Explicit animation through the real frame driver on the mock's clock: N seeded springs,
// keyframe drives, colour tweens, and a mix bound to node offsets, opacities and backgrounds.
// Each case runs 60 frames of 1/60 s (after the first frame, whose elapsed time is 0) and
// reports the best of several runs. Prints JSON: per row the milliseconds per frame, the
// parameters of every animation and its values after 20, 45 and 60 frames, which the peers'
// script recomputes and compares.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qiv_core/motion/motion.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/bind.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_toolkit_mock/tree.hpp"

namespace {

using namespace qiv_core;
using namespace qiv_core::motion;
using qiv_geometry::Color;
using qiv_toolkit_mock::Mock;

constexpr int kFrames = 60;
// Must ascend and stay within kFrames: run_frames waits for one entry at a time, so an entry out
// of order would block those after it. The count of three is repeated in Row::values, run_frames
// and print.
constexpr int kSnapshots[] = {20, 45, 60};
constexpr int kRuns = 5;

// A new mock and tree for each run, so no run starts with the nodes or animations of the one
// before. Callers declare it before their scope and handles, and clear those first, so the tree is
// still installed while they go.
struct Env {
  std::shared_ptr<Mock> mock = std::make_shared<Mock>();
  RNode root;
  Env() {
    auto tree = std::make_unique<qiv_toolkit_mock::MockTree>(mock);
    // The root has to be taken here, as the next statement moves the tree away and leaves this
    // pointer empty.
    root = tree->open_window_root(qiv_spec::WindowOptions{}, false);
    install_tree(std::move(tree));
    frame::install_frame_requester();
  }
  ~Env() { prepare_remount(); }
};

struct Row {
  std::string name;
  std::size_t n = 0;
  // Starts huge so that the first run's time replaces it in std::min.
  double ms_per_frame = 1e300;
  std::vector<std::vector<double>> params;
  // Each run overwrites these, so they come from the last run, while ms_per_frame comes from the
  // fastest.
  std::vector<std::vector<double>> values[3];  // per snapshot, per animation
};

// Runs the 60 frames; `snapshot(k)` records the values after the k-th snapshot frame.
template <class Snapshot>
double run_frames(Env& env, Snapshot snapshot) {
  env.mock->tick(0);  // the first frame after idle: elapsed 0
  // Sums the time of the 60 ticks only. The tick at 0 comes before it and snapshots are taken
  // after the clock is read, so neither counts.
  double spent = 0;
  int next = 0;
  for (int f = 1; f <= kFrames; ++f) {
    auto start = std::chrono::steady_clock::now();
    // The mock takes the time since the start, not a step: frame 45 is 0.75 s.
    env.mock->tick(f / 60.0);
    spent += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The bound on next is tested first, as after the third snapshot kSnapshots[next] would read
    // past the array.
    if (next < 3 && f == kSnapshots[next]) snapshot(next++);
  }
  return spent / kFrames;
}

Row springs(std::size_t n) {
  Row row{"spring", n};
  // The fixed seed and the single pass before the runs give every run the same springs.
  std::mt19937_64 rng(14);
  std::uniform_real_distribution<double> u(0, 1);
  for (std::size_t i = 0; i < n; ++i) {
    // ω in 8..30 rad/s, ζ small enough (ζω ≤ 4) that nothing settles within the second.
    const double omega = 8 + 22 * u(rng), mass = 0.5 + 1.5 * u(rng);
    // The upper limit for ζ is 0.3 up to ω of about 13.3 and 4/ω above it. At ω = 20 it is 0.2, so
    // ζω is at most 4.
    const double zeta = 0.02 + (std::min(0.3, 4 / omega) - 0.02) * u(rng);
    const double from = -100 + 200 * u(rng), to = -100 + 200 * u(rng) + (u(rng) < 0.5 ? 50 : -50);
    // Stored as start, target, stiffness, damping and mass, the order in which the run below reads
    // them. With ω = 10, ζ = 0.1 and mass 1, stiffness is 100 and damping 2.
    row.params.push_back({from, to, omega * omega * mass, 2 * zeta * omega * mass, mass});
  }
  for (int run = 0; run < kRuns; ++run) {
    Env env;
    auto scope = qiv_reactive::Scope::child();
    std::vector<Animated<double>> values;
    // Holds the started animations until all frames have run.
    std::vector<Playing> playing;
    scope.enter([&] {
      for (const auto& p : row.params) {
        values.emplace_back(p[0]);
        playing.push_back(Animation::spring(values.back(), Spring{p[2], p[3], p[4]}, p[1]).start());
      }
    });
    double ms = run_frames(env, [&](int k) {
      row.values[k].clear();
      // Reads the current value from outside any binding, while the scope that owns it is still
      // alive.
      for (const auto& v : values) row.values[k].push_back({*v.try_now()});
    });
    row.ms_per_frame = std::min(row.ms_per_frame, ms);
    // The handles go first, then the scope, then Env at the end of the loop body, the reverse of
    // how they were made.
    playing.clear();
    scope.dispose();
  }
  return row;
}

// The spec gives a linear t over 1000 ms, so the easing is applied by the callback for each half
// and the 60 frames cover the whole drive.
Row keyframe_drives(std::size_t n) {
  Row row{"keyframes", n};
  std::mt19937_64 rng(15);
  std::uniform_real_distribution<double> u(-100, 100);
  for (std::size_t i = 0; i < n; ++i) row.params.push_back({u(rng), u(rng), u(rng)});
  const Easing ease = Easing::cubic_bezier(0.42, 0, 0.58, 1);
  for (int run = 0; run < kRuns; ++run) {
    Env env;
    auto scope = qiv_reactive::Scope::child();
    std::vector<qiv_reactive::Signal<double>> values;
    std::vector<Playing> playing;
    scope.enter([&] {
      for (const auto& p : row.params) {
        values.emplace_back(p[0]);
        // A copy that shares its state with the one in the vector: the callback sets this one and
        // the snapshots read the other. A reference into the vector would dangle once it grows.
        auto out = values.back();
        const double a = p[0], b = p[1], c = p[2];
        playing.push_back(Animation::drive(AnimSpec::timed(Curve::linear(), 1000), [out, a, b, c, ease](double t, bool) {
                            // Three values at 0, ½ and 1, the easing on each segment.
                            const bool second = t >= 0.5;
                            // Stretches each half to 0..1. At t = 0.75 the second half is at 0.5,
                            // where this symmetric curve also gives 0.5, so b = 10 and c = 30
                            // yield 20. At t = 0.5 the easing starts again from 0, which gives b,
                            // so the halves meet.
                            const double e = ease.value(second ? (t - 0.5) * 2 : t * 2);
                            out.set(second ? b + (c - b) * e : a + (b - a) * e);
                          }).start());
      }
    });
    double ms = run_frames(env, [&](int k) {
      row.values[k].clear();
      for (const auto& v : values) row.values[k].push_back({v.get_untracked()});
    });
    row.ms_per_frame = std::min(row.ms_per_frame, ms);
    playing.clear();
    scope.dispose();
  }
  return row;
}

Row colours(std::size_t n) {
  Row row{"colour", n};
  std::mt19937_64 rng(16);
  std::uniform_real_distribution<double> u(0, 1);
  // Start red, green, blue, then target red, green, blue.
  for (std::size_t i = 0; i < n; ++i) row.params.push_back({u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)});
  for (int run = 0; run < kRuns; ++run) {
    Env env;
    auto scope = qiv_reactive::Scope::child();
    std::vector<Animated<Color>> values;
    std::vector<Playing> playing;
    scope.enter([&] {
      for (const auto& p : row.params) {
        values.emplace_back(Color::rgb(p[0], p[1], p[2]));
        playing.push_back(
            Animation::tween(values.back(), Color::rgb(p[3], p[4], p[5]), AnimSpec::timed(Curve::linear(), 1000)).start());
      }
    });
    double ms = run_frames(env, [&](int k) {
      row.values[k].clear();
      for (const auto& v : values) {
        Color c = *v.try_now();
        // Alpha is left out, as the parameters hold only three channels for each end.
        row.values[k].push_back({c.r, c.g, c.b});
      }
    });
    row.ms_per_frame = std::min(row.ms_per_frame, ms);
    playing.clear();
    scope.dispose();
  }
  return row;
}

// A third of the animations each: springs bound to a node's offset, timed fades bound to its
// opacity, colour tweens bound to its background.
Row bound(std::size_t n) {
  // Only timed: params and values stay empty and print as empty lists, so this row offers the
  // peers nothing to compare.
  Row row{"bound", n};
  for (int run = 0; run < kRuns; ++run) {
    Env env;
    auto scope = qiv_reactive::Scope::child();
    std::vector<Playing> playing;
    scope.enter([&] {
      // All nodes are made in one with_tree call that ends before the bindings, whose setters call
      // with_tree themselves.
      std::vector<RNode> nodes = with_tree([&](TreeOps& t) {
        std::vector<RNode> out;
        for (std::size_t i = 0; i < n; ++i) {
          RNode node = t.create_node("qiv.container", {}, nullptr, {}, {});
          t.attach(env.root, node);
          out.push_back(node);
        }
        return out;
      });
      for (std::size_t i = 0; i < n; ++i) {
        RNode node = nodes[i];
        // For n = 10000 this gives 3334 springs, 3333 fades and 3333 colour tweens.
        if (i % 3 == 0) {
          Animated<double> x(0);
          // The seed repeats the start value of x, as the two branches below do for theirs; change
          // both together.
          qiv_reactive::bind_seeded(0.0, [x] { return x.get(); }, [node](double v) {
            with_tree([&](TreeOps& t) { t.set_node_transform(node, qiv_geometry::Transform::translation(v, 0)); });
          });
          // Damping 4 at mass 1 makes the swing decay as exp(-2t), so about 14% is left after one
          // second and the node moves in all 60 frames.
          playing.push_back(Animation::spring(x, Spring{150, 4, 1}, 100).start());
        } else if (i % 3 == 1) {
          Animated<double> o(1);
          qiv_reactive::bind_seeded(1.0, [o] { return o.get(); }, [node](double v) {
            with_tree([&](TreeOps& t) { t.set_node_opacity(node, v); });
          });
          playing.push_back(Animation::tween(o, 0.0, AnimSpec::timed(Curve::ease_in_out(), 1000)).start());
        } else {
          Animated<Color> c(Color::rgb(1, 0, 0));
          qiv_reactive::bind_seeded(Color::rgb(1, 0, 0), [c] { return c.get(); }, [node](const Color& v) {
            qiv_spec::props::ContainerPatch patch;
            patch.background = v;
            with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(patch), false); });
          });
          playing.push_back(Animation::tween(c, Color::rgb(0, 0, 1), AnimSpec::timed(Curve::linear(), 1000)).start());
        }
      }
    });
    // Drops what creating and attaching the nodes logged, before timing starts.
    env.mock->clear_log();
    // The snapshot hook records nothing here; it empties the mock's log after frames 20, 45 and
    // 60, outside the timed part, to limit its growth.
    double ms = run_frames(env, [&](int) { env.mock->clear_log(); });
    row.ms_per_frame = std::min(row.ms_per_frame, ms);
    playing.clear();
    scope.dispose();
  }
  return row;
}

// Builds the JSON by hand. Names go in unescaped, so they must hold no quotes or backslashes.
// Doubles print in the shortest form that reads back to the same value, so the peers start from
// the exact parameters.
void print(const std::vector<Row>& rows) {
  std::string out = "[";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    out += fmt::format("{}{{\"name\":\"{}\",\"n\":{},\"ms_per_frame\":{},\"params\":[", r ? "," : "", row.name, row.n,
                       row.ms_per_frame);
    for (std::size_t i = 0; i < row.params.size(); ++i) out += fmt::format("{}[{}]", i ? "," : "", fmt::join(row.params[i], ","));
    out += "],\"values\":[";
    for (int k = 0; k < 3; ++k) {
      out += k ? ",[" : "[";
      for (std::size_t i = 0; i < row.values[k].size(); ++i)
        out += fmt::format("{}[{}]", i ? "," : "", fmt::join(row.values[k][i], ","));
      out += "]";
    }
    out += "]}";
  }
  out += "]\n";
  std::fputs(out.c_str(), stdout);
}

}  // namespace

// With arguments, only the rows named (spring, keyframes, colour, bound).
int main(int argc, char** argv) {
  // Without arguments every row is wanted. A name that matches no row is ignored, and if none
  // matches the output is an empty list.
  auto wanted = [&](std::string_view name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (name == argv[i]) return true;
    return false;
  };
  std::vector<Row> rows;
  // The rows keep this order whatever the order of the arguments.
  for (std::size_t n : {100, 1000, 10000}) {
    if (wanted("spring")) rows.push_back(springs(n));
  }
  for (std::size_t n : {100, 1000, 10000}) {
    if (wanted("keyframes")) rows.push_back(keyframe_drives(n));
  }
  for (std::size_t n : {100, 1000, 10000}) {
    if (wanted("colour")) rows.push_back(colours(n));
  }
  if (wanted("bound")) rows.push_back(bound(10000));
  print(rows);
}
