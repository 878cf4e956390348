/*
 * Gives each test a fresh mock backend and an installed tree, with short helpers to create nodes,
 * read their mock views and listen to their events. The tree is owned by the installed slot, and
 * the fixture keeps a borrowed pointer to it. Events the mock emits pass through its sink into the
 * engine's queue, which brings them to the handlers set with on().
 */
#pragma once
// A tree on the mock backend with one window, installed for the test's duration.

#include <gtest/gtest.h>

#include <memory>

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_toolkit_mock/tree.hpp"

namespace qiv_core::testing_support {

using qiv_toolkit_mock::Mock;
using qiv_toolkit_mock::MockTree;
using qiv_toolkit_mock::MockView;
using qiv_toolkit_mock::TextProps;

class TreeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    mock = std::make_shared<Mock>();
    auto owned = std::make_unique<MockTree>(mock);
    tree = owned.get();
    // The root is opened through the raw pointer before installing, since ownership moves away on
    // the next line.
    root = tree->open_window_root(qiv_spec::WindowOptions{}, false);
    install_tree(std::move(owned));
    mock->set_event_sink([](qiv_spec::NodeId node, qiv_spec::Event event) { enqueue_event(node, std::move(event)); });
  }
  void TearDown() override { prepare_remount(); }

  // A realized node (or a virtual one) attached under `parent`.
  RNode add(RNode parent, std::string_view kind = "qiv.label", bool realized = true) {
    return with_tree([&](TreeOps& t) {
      RNode n = t.create_node(kind, qiv_spec::Props::of(TextProps{std::string(kind)}), nullptr, {},
                              CreateFlags{{}, realized, 0});
      t.attach(parent, n);
      return n;
    });
  }
  // Unlike add, this leaves the node without a parent, for tests that attach it themselves.
  RNode make(std::string_view kind = "qiv.label", bool realized = true) {
    return with_tree([&](TreeOps& t) { return t.create_node(kind, {}, nullptr, {}, CreateFlags{{}, realized, 0}); });
  }
  MockView& view(RNode n) {
    MockView* v = mock->view(to_node_id(n));
    EXPECT_NE(v, nullptr);
    return *v;
  }
  void on(RNode n, std::function<void(const qiv_spec::Event&)> f) {
    with_tree([&](TreeOps& t) {
      t.on_event(n, std::make_shared<const std::function<void(const qiv_spec::Event&)>>(std::move(f)));
    });
  }

  // The fixture's own share keeps the mock readable after a test has taken the tree down.
  std::shared_ptr<Mock> mock;
  MockTree* tree = nullptr;
  RNode root;
};

// Runs f and answers the Panic's message ("" when nothing was thrown).
template <class F>
std::string panic_of(F&& f) {
  // An exception with an empty message reads the same as no exception.
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace qiv_core::testing_support
