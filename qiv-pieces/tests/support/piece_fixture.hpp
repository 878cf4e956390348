/*
 * Gives a test its own mock and a tree that is installed globally, so pieces are built through the
 * ordinary build context and checked by what the mock recorded. Events emitted on the mock travel
 * back through the event sink into the engine's queue. A derived fixture that overrides SetUp has
 * to call this one first, because build needs the root and the scope made here. Tests call layout
 * before they read frames.
 */
#pragma once
// A mock-backed tree with one 800 × 600 window, a scope for the pieces, and the mock reading
// label texts from the pieces' patch records.

#include <gtest/gtest.h>

#include <memory>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/layout/overlay_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_toolkit_mock/tree.hpp"

namespace qiv_pieces::testing_support {

using qiv_core::RNode;
using qiv_toolkit_mock::Mock;
using qiv_toolkit_mock::MockView;

class PieceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    mock = std::make_shared<Mock>();
    // A button's title counts as its text, which is what lets tests compare a tab button's text
    // with the tab's title.
    mock->set_text_reader([](const qiv_spec::Props& p) -> std::optional<std::string> {
      if (auto* l = p.get<qiv_spec::props::LabelPatch>()) return l->text;
      if (auto* b = p.get<qiv_spec::props::ButtonPatch>()) return b->title;
      if (auto* t = p.get<qiv_spec::props::TextFieldPatch>()) return t->text;
      return std::nullopt;
    });
    auto owned = std::make_unique<qiv_toolkit_mock::MockTree>(mock);
    // Taken before ownership moves into install_tree, so this pointer is only good while the
    // installed tree lives.
    tree = owned.get();
    root = tree->open_window_root(qiv_spec::WindowOptions{}, false);
    // Every piece built at the window's top left at its own size.
    tree->set_layout(root, std::make_shared<qiv_core::layout::OverlayLayout>(qiv_core::layout::Alignment::TopStart));
    qiv_core::install_tree(std::move(owned));
    mock->set_event_sink([](qiv_spec::NodeId n, qiv_spec::Event e) { qiv_core::enqueue_event(n, std::move(e)); });
    scope = qiv_reactive::Scope::child();
  }
  void TearDown() override {
    // The scope goes first, so the cleanups of the pieces run before the tree is prepared for the
    // next mount.
    scope.dispose();
    qiv_core::prepare_remount();
  }

  template <class P>
  RNode build(P&& piece) {
    // Building inside the scope ties the piece's bindings to it; disposing the scope ends them.
    return scope.enter([&] {
      qiv_core::BuildCx cx(root);
      return cx.build(std::forward<P>(piece));
    });
  }
  void layout(double w = 800, double h = 600) {
    qiv_core::with_tree([&](qiv_core::TreeOps& t) {
      t.set_root_size(root, w, h);
      t.layout_if_needed();
    });
  }
  qiv_geometry::Rect frame(RNode n) {
    auto f = qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.node_frame(n); });
    EXPECT_TRUE(f.has_value());
    // A missing frame has already failed the test; the zero rectangle lets it run on.
    return f.value_or(qiv_geometry::Rect{});
  }
  // Switches the mock's appearance and lets the pieces follow it.
  void set_dark(bool dark) {
    mock->set_dark_mode(dark);
    qiv_core::note_appearance_changed();
    qiv_reactive::flush_sync();
  }
  MockView* view(RNode n) { return mock->view(qiv_core::to_node_id(n)); }
  std::vector<RNode> children(RNode n) {
    return qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.children_of(n); });
  }
  template <class T>
  std::size_t patches_of(RNode n) {
    std::size_t count = 0;
    if (auto* v = view(n))
      for (auto& p : v->patches) count += p.is<T>();
    return count;
  }

  std::shared_ptr<Mock> mock;
  qiv_toolkit_mock::MockTree* tree = nullptr;
  RNode root;
  qiv_reactive::Scope scope = qiv_reactive::Scope::root();
};

// Runs f and answers the Panic's message ("" when nothing was thrown).
template <class F>
std::string panic_of(F&& f) {
  // Exceptions not derived from std::exception pass through to the test.
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace qiv_pieces::testing_support
