/*
 * Builds one sheet in a child scope and follows it from its parts to its dismissal and its layout.
 * The sheet node has two children, the backdrop first and the panel second, and the later steps
 * rely on that order. The scope is disposed at the end, after the last use of the nodes built in
 * it.
 */
#include <gtest/gtest.h>

#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/layout/overlay_layouts.hpp"
#include "qiv_core/present/composed_sheet.hpp"
#include "qiv_core/shield.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_spec/patches.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core::modal_sheet {
namespace {

using namespace testing_support;
namespace p = qiv_spec::props;

class ComposedSheetTest : public TreeFixture {};

TEST_F(ComposedSheetTest, TheBackdropDimsAndDismissesUnlessDismissalIsDisabled) {
  int dismissed = 0;
  auto scope = qiv_reactive::Scope::child();
  RNode sheet = scope.enter([&] {
    BuildCx cx(root);
    return cx.build(ComposedSheet(AnyPiece(piece_fn([](BuildCx& c) { return c.leaf("qiv.label", {}); })))
                        .on_dismiss([&] { ++dismissed; }));
  });
  auto parts = with_tree([&](TreeOps& t) { return t.children_of(sheet); });
  ASSERT_EQ(parts.size(), 2u);
  const auto* dim = view(parts[0]).props.get<p::ContainerPatch>();
  ASSERT_NE(dim, nullptr);
  EXPECT_EQ(dim->background, (qiv_geometry::Color{0, 0, 0, 0.32}));
  const auto* panel = view(parts[1]).props.get<p::ContainerPatch>();
  EXPECT_EQ(panel->corner_radius, 12);
  EXPECT_EQ(panel->clips, true);
  // The backdrop's tap and the panel's dismiss event lead to the same callback, so the count
  // reaches 2.
  mock->emit(to_node_id(parts[0]), qiv_spec::ev::Tap{{5, 5}});
  mock->emit(to_node_id(parts[1]), qiv_spec::ev::Dismiss{0});  // Escape
  EXPECT_EQ(dismissed, 2);
  // While this token is held a tap on the backdrop must leave the count at 2; the pop needs the
  // same token.
  auto token = shield::push_dismiss_disabled();
  mock->emit(to_node_id(parts[0]), qiv_spec::ev::Tap{{5, 5}});
  EXPECT_EQ(dismissed, 2);
  shield::pop_dismiss_disabled(token);
  with_tree([&](TreeOps& t) {
    t.set_root_size(root, 1200, 900);
    t.layout_if_needed();
    // The panel is centred in the root: (1200 - 640) / 2 = 280 across and (900 - 620) / 2 = 140
    // down.
    EXPECT_EQ(t.node_frame(parts[1]), (qiv_geometry::Rect{{280, 140}, {640, 620}}));
  });
  scope.dispose();
}

}  // namespace
}  // namespace qiv_core::modal_sheet
