#pragma once
// A mock-backed tree with one window, a scope for map pieces, posters that run on the mock's
// hand clock, and helpers to drive frames.

#include <gtest/gtest.h>

#include <memory>

#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/layout/overlay_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/poster.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_toolkit_mock/tree.hpp"

namespace qiv_piece_map_canvas::testing_support {

class CanvasFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    mock = std::make_shared<qiv_toolkit_mock::Mock>();
    current() = mock.get();
    static bool installed = [] {
      // Tests without a mock (views drawn by hand) run posted work at once.
      qiv_reactive::install_main_poster([](qiv_reactive::PostedTask t) {
        if (auto* m = current()) m->post(std::move(t));
        else t();
      });
      qiv_reactive::install_delayed_poster(
          [](std::uint32_t ms, qiv_reactive::PostedTask t) { current()->post_delayed(ms, std::move(t)); });
      return true;
    }();
    (void)installed;
    auto owned = std::make_unique<qiv_toolkit_mock::MockTree>(mock);
    tree = owned.get();
    root = owned->open_window_root(qiv_spec::WindowOptions{}, false);
    tree->set_layout(root, std::make_shared<qiv_core::layout::OverlayLayout>(qiv_core::layout::Alignment::TopStart));
    qiv_core::install_tree(std::move(owned));
    mock->set_event_sink([](qiv_spec::NodeId n, qiv_spec::Event e) { qiv_core::enqueue_event(n, std::move(e)); });
    scope = qiv_reactive::Scope::child();
  }
  void TearDown() override {
    scope.dispose();
    qiv_core::prepare_remount();
    current() = nullptr;
  }
  static qiv_toolkit_mock::Mock*& current() {
    static qiv_toolkit_mock::Mock* m = nullptr;
    return m;
  }
  template <class F>
  decltype(auto) in_scope(F&& f) {
    return scope.enter(std::forward<F>(f));
  }
  template <class P>
  qiv_core::RNode build(P&& piece) {
    return scope.enter([&] {
      qiv_core::BuildCx cx(root);
      return cx.build(std::forward<P>(piece));
    });
  }
  void emit(qiv_core::RNode n, qiv_spec::Event e) {
    mock->emit(qiv_core::to_node_id(n), std::move(e));
    qiv_reactive::flush_sync();
  }
  // Runs due tasks and display frames until none is asked for (at most `limit` frames).
  void settle(int limit = 20) {
    for (int i = 0; i < limit; ++i) {
      mock->run_posted();
      if (mock->pending_frames() == 0) break;
      mock->tick(mock->now_ms() / 1000.0);
      qiv_reactive::flush_sync();
    }
  }
  // Advances the hand clock in 16 ms frames.
  void run_for(std::uint64_t ms) {
    for (std::uint64_t t = 0; t < ms; t += 16) {
      mock->advance(16);
      mock->tick(mock->now_ms() / 1000.0);
      qiv_reactive::flush_sync();
    }
  }

  std::shared_ptr<qiv_toolkit_mock::Mock> mock;
  qiv_toolkit_mock::MockTree* tree = nullptr;
  qiv_core::RNode root;
  qiv_reactive::Scope scope = qiv_reactive::Scope::root();
};

}  // namespace qiv_piece_map_canvas::testing_support
