/*
 * Gives each test a newly installed tree and passes the events the mock emits to the core's queue.
 * Pieces and signals are created inside scope, so they end with the test.
 */
#pragma once
// A mock-backed tree with one window and a scope for map pieces.

#include <gtest/gtest.h>

#include <memory>

#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_toolkit_mock/tree.hpp"

namespace qiv_piece_map::testing_support {

class MapFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    mock = std::make_shared<qiv_toolkit_mock::Mock>();
    auto owned = std::make_unique<qiv_toolkit_mock::MockTree>(mock);
    // The root must be taken before the tree is moved into the core, since owned is null
    // afterwards.
    root = owned->open_window_root(qiv_spec::WindowOptions{}, false);
    qiv_core::install_tree(std::move(owned));
    mock->set_event_sink([](qiv_spec::NodeId n, qiv_spec::Event e) { qiv_core::enqueue_event(n, std::move(e)); });
    scope = qiv_reactive::Scope::child();
  }
  void TearDown() override {
    // The scope goes first, so its bindings are gone before prepare_remount runs.
    scope.dispose();
    qiv_core::prepare_remount();
  }
  template <class P>
  qiv_core::RNode build(P&& piece) {
    return scope.enter([&] {
      qiv_core::BuildCx cx(root);
      return cx.build(std::forward<P>(piece));
    });
  }
  template <class F>
  decltype(auto) in_scope(F&& f) {
    return scope.enter(std::forward<F>(f));
  }

  std::shared_ptr<qiv_toolkit_mock::Mock> mock;
  qiv_core::RNode root;
  qiv_reactive::Scope scope = qiv_reactive::Scope::root();
};

}  // namespace qiv_piece_map::testing_support
