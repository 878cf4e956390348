// Node tree costs on the mock backend: building and removing a wide container, dispatching
// events through the pump, and a virtual node between a container and its children.
#include <benchmark/benchmark.h>

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_toolkit_mock/tree.hpp"

namespace {

using namespace qiv_core;
using qiv_toolkit_mock::Mock;
using qiv_toolkit_mock::MockTree;

// The constructor takes root from the tree before install_tree receives ownership, because the
// local pointer is empty after the move. The mock is shared, so the benchmark can still clear its
// log or emit events once the tree is handed over. Each benchmark function makes its own instance,
// and the destructor runs when that function returns.
struct Installed {
  std::shared_ptr<Mock> mock = std::make_shared<Mock>();
  RNode root;
  Installed() {
    auto tree = std::make_unique<MockTree>(mock);
    root = tree->open_window_root(qiv_spec::WindowOptions{}, false);
    install_tree(std::move(tree));
    mock->set_event_sink(engine_event_sink());
  }
  ~Installed() { prepare_remount(); }
};

void BuildAndRemoveWideContainer(benchmark::State& state) {
  Installed env;
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    with_tree([&](TreeOps& t) {
      RNode box = t.create_node("qiv.container", {}, nullptr, {}, {});
      t.attach(env.root, box);
      for (std::size_t i = 0; i < n; ++i) {
        RNode child = t.create_node("qiv.label", {}, nullptr, {}, {});
        t.attach(box, child);
      }
      t.remove_subtree(box);
      t.layout_if_needed();
    });
    // This runs inside the timed loop, so its cost is part of each iteration.
    env.mock->clear_log();
  }
  // Only the labels count as items: 10 iterations with n = 100 report 1000, leaving out the
  // container.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BuildAndRemoveWideContainer)->Arg(100)->Arg(1000);

void VirtualNodeChildren(benchmark::State& state) {
  Installed env;
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    with_tree([&](TreeOps& t) {
      // The flags passed here are what set this benchmark apart from the wide container one, which
      // leaves them defaulted.
      RNode virt = t.create_node("qiv.layout", {}, nullptr, {}, CreateFlags{{}, false, 0});
      t.attach(env.root, virt);
      for (std::size_t i = 0; i < n; ++i) {
        RNode child = t.create_node("qiv.label", {}, nullptr, {}, {});
        t.attach(virt, child);
      }
      t.remove_subtree(virt);
      t.layout_if_needed();
    });
    env.mock->clear_log();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(VirtualNodeChildren)->Arg(100)->Arg(1000)->Arg(10000);

void DispatchActivate(benchmark::State& state) {
  Installed env;
  RNode button = with_tree([&](TreeOps& t) {
    RNode b = t.create_node("qiv.button", {}, nullptr, {}, {});
    t.attach(env.root, b);
    // DoNotOptimize keeps the compiler from dropping the otherwise unused tag.
    t.on_event(b, std::make_shared<const std::function<void(const qiv_spec::Event&)>>(
                      [](const qiv_spec::Event& e) { benchmark::DoNotOptimize(e.tag()); }));
    return b;
  });
  // The button and its handler are set up once beforehand, so the loop times only the id
  // conversion and the emit.
  for (auto _ : state) env.mock->emit(to_node_id(button), qiv_spec::ev::Activate{});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DispatchActivate);

}  // namespace

BENCHMARK_MAIN();
