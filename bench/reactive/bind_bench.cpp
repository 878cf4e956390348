// The path every application takes: one signal write re-running label bindings that patch their
// nodes on the mock backend. Prints one JSON object with the time per patched node.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qiv_core/build/prop.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/qiv_reactive.hpp"
#include "qiv_toolkit_mock/tree.hpp"

namespace {

using namespace qiv_core;
using qiv_toolkit_mock::Mock;
using qiv_toolkit_mock::MockTree;

// Measures how long one integer write takes to reach 10000 bound labels. Setup installs a mock
// tree, then fills a box with labels whose texts derive from one shared signal. Each timed write
// sets the signal, flushes the reactive work and runs layout, and the mock's log tells how many
// operations came out. The log has to be emptied after each count, because its whole size is added
// to the running total.
constexpr int kLabels = 10000;

struct Installed {
  std::shared_ptr<Mock> mock = std::make_shared<Mock>();
  RNode root;
  Installed() {
    auto tree = std::make_unique<MockTree>(mock);
    // The root is taken while this scope still owns the tree; after the move below, `tree` is
    // null.
    root = tree->open_window_root(qiv_spec::WindowOptions{}, false);
    install_tree(std::move(tree));
    mock->set_event_sink(engine_event_sink());
  }
  ~Installed() { prepare_remount(); }
};

}  // namespace

int main() {
  Installed env;
  auto scope = qiv_reactive::Scope::create_child(qiv_reactive::Scope::root());
  qiv_reactive::Signal<int> count = qiv_reactive::Signal<int>::new_in(scope, 0);
  std::vector<RNode> labels;
  scope.enter([&] {
    with_tree([&](TreeOps& t) {
      RNode box = t.create_node("qiv.container", {}, nullptr, {}, {});
      t.attach(env.root, box);
      for (int i = 0; i < kLabels; ++i) {
        // Adding the index makes each text depend on the signal, so every write changes every
        // label: with count 3, label 5 goes from "7" to "8".
        Prop<std::string> text = [count, i] { return std::to_string(count.get() + i); };
        std::string seed = text.initial();
        RNode label = t.create_node("qiv.label", qiv_spec::Props::of(qiv_spec::props::LabelPatch{.text = seed}),
                                    nullptr, {}, {});
        t.attach(box, label);
        text.bind(label, std::move(seed),
                  [](const std::string& s) { return qiv_spec::Props::of(qiv_spec::props::LabelPatch{.text = s}); },
                  true);
        labels.push_back(label);
      }
    });
  });
  env.mock->clear_log();

  // Best of five runs of at least 200 ms each, after a warm-up.
  using clock = std::chrono::steady_clock;
  int v = 0;
  auto write = [&] {
    count.set(++v);
    qiv_reactive::flush_sync();
    with_tree([](TreeOps& t) { t.layout_if_needed(); });
  };
  for (int i = 0; i < 3; ++i) write();
  env.mock->clear_log();
  double best = 1e300;
  for (int run = 0; run < 5; ++run) {
    int n = 0;
    std::size_t patched = 0;
    const auto start = clock::now();
    std::chrono::duration<double, std::nano> elapsed{};
    do {
      write();
      patched += env.mock->log().size();
      env.mock->clear_log();
      ++n;
      elapsed = clock::now() - start;
    } while (elapsed.count() < 2e8);
    // Requires on average at least one logged operation per label per write, so 20 writes need
    // 200000. Otherwise the time would be divided by patches that never happened.
    if (patched < std::size_t(n) * kLabels) {
      std::fprintf(stderr, "bind: %zu mock operations for %d writes of %d labels\n", patched, n, kLabels);
      return 1;
    }
    best = std::min(best, elapsed.count() / (double(n) * kLabels));
  }
  scope.dispose();
  std::printf("{\"bind_ns_per_node\": %.1f}\n", best);
  return 0;
}
