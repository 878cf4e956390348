// The backend calls one commit costs in a form of 10 rows and of 1 000 (scripts/bench forms):
// a stepper's value written, the tree flushed and laid out, the mock's operations counted.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/layout/overlay_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_pieces/forms.hpp"
#include "qiv_pieces/picker.hpp"
#include "qiv_pieces/stepper.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_toolkit_mock/tree.hpp"

namespace {

namespace qp = qiv_pieces;
using qiv_core::AnyPiece;

// Builds a form of the given number of rows on a mock backend, writes one stepper's signal, and
// returns how many operations the mock logged for that write. The build and a first layout come
// before the log is cleared, so only the commit is counted. The printed time covers the signal
// write, the flush and the second layout. Main runs this twice in one process, so each run ends by
// disposing its scope and preparing for the next tree.
std::size_t commit_calls(int rows) {
  auto mock = std::make_shared<qiv_toolkit_mock::Mock>();
  auto owned = std::make_unique<qiv_toolkit_mock::MockTree>(mock);
  auto* tree = owned.get();
  auto root = tree->open_window_root(qiv_spec::WindowOptions{}, false);
  tree->set_layout(root, std::make_shared<qiv_core::layout::OverlayLayout>(qiv_core::layout::Alignment::TopStart));
  qiv_core::install_tree(std::move(owned));
  mock->set_event_sink([](qiv_spec::NodeId n, qiv_spec::Event e) { qiv_core::enqueue_event(n, std::move(e)); });
  auto scope = qiv_reactive::Scope::child();
  // One signal per row, though only steppers use theirs, so that a row number is also the signal's
  // index.
  std::vector<qiv_reactive::Signal<double>> values;
  scope.enter([&] {
    for (int i = 0; i < rows; ++i) values.emplace_back(1.0);
    std::vector<AnyPiece> list;
    for (int i = 0; i < rows; ++i) {
      AnyPiece c = i % 4 == 1 ? qp::Stepper(values[static_cast<std::size_t>(i)], 1, 8).any()
                   : i % 4 == 2 ? qp::picker(qiv_reactive::Signal<int>(0), {{0, "Economy"}, {1, "Business"}}).any()
                   : i % 4 == 3 ? qp::toggle(qiv_reactive::Signal<bool>(false)).any()
                                : qp::text_field(qiv_reactive::Signal<std::string>("Ada")).any();
      list.push_back(qp::labeled("Row " + std::to_string(i + 1), std::move(c)).any());
    }
    qiv_core::BuildCx cx(root);
    cx.build(qp::form(qp::column(std::move(list))));
  });
  auto layout = [&] {
    qiv_core::with_tree([&](qiv_core::TreeOps& t) {
      t.set_root_size(root, 640, 800);
      t.layout_if_needed();
    });
  };
  layout();
  // Drops the operations of the build and the first layout; without this the count would grow with
  // the form's size even if the commit itself did not.
  mock->clear_log();
  const auto t0 = std::chrono::steady_clock::now();
  // Setting the lowest bit lands on a stepper row for both sizes: 10 gives 5 and 1000 gives 501,
  // and both leave 1 when divided by 4. Check this again before adding a size.
  values[static_cast<std::size_t>(rows / 2) | 1].set(7);
  qiv_reactive::flush_sync();
  layout();
  const auto t1 = std::chrono::steady_clock::now();
  // Read before the teardown below, whose operations are not part of the commit.
  const std::size_t calls = mock->log().size();
  std::printf("commit_us_%d %.1f\n", rows, std::chrono::duration<double, std::micro>(t1 - t0).count());
  scope.dispose();
  qiv_core::prepare_remount();
  return calls;
}

}  // namespace

int main() {
  std::printf("commit_calls_10 %zu\n", commit_calls(10));
  std::printf("commit_calls_1000 %zu\n", commit_calls(1000));
  return 0;
}
