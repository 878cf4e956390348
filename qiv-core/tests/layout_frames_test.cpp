// Frame hooks on the mock backend: reports of size changes as Resized events and frame
// patches, both only when the frame was really sent.

#include <gtest/gtest.h>

#include "qiv_core/layout/engine.hpp"
#include "qiv_core/layout/frame_hooks.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core {
namespace {

using testing_support::Mock;
using testing_support::MockTree;
using testing_support::MockView;
using testing_support::TextProps;

class LayoutFrames : public testing_support::TreeFixture {
 protected:
  void place(RNode n, double x, double width) {
    layout::place_node(*tree, n, {{x, 0}, {width, 20}}, {});
  }
};

TEST_F(LayoutFrames, ReportedNodesGetResizedWhenTheirFrameIsSent) {
  const RNode n = add(root);
  std::vector<qiv_geometry::Size> sizes;
  on(n, [&](const qiv_spec::Event& e) {
    if (const auto* r = e.get<qiv_spec::ev::Resized>()) sizes.push_back(r->size);
  });
  layout::report_frames(n);
  place(n, 0, 50);
  place(n, 0.1, 50.1);  // within a quarter point: nothing sent, nothing reported
  place(n, 0, 80);
  layout::stop_frame_reports(n);
  place(n, 0, 90);
  EXPECT_EQ(sizes, (std::vector<qiv_geometry::Size>{{50, 20}, {80, 20}}));
  EXPECT_EQ(view(n).frame, (qiv_geometry::Rect{{0, 0}, {90, 20}}));
}

TEST_F(LayoutFrames, FramePatchesAreAppliedAfterTheFrame) {
  const RNode n = add(root);
  const std::size_t before = view(n).patches.size();
  layout::patch_on_frame(n, [](qiv_geometry::Size s) -> std::optional<qiv_spec::Props> {
    if (s.width < 60) return std::nullopt;
    return qiv_spec::Props::of(TextProps{"wide"});
  });
  place(n, 0, 50);
  EXPECT_EQ(view(n).patches.size(), before);
  place(n, 0, 70);
  ASSERT_EQ(view(n).patches.size(), before + 1);
  EXPECT_EQ(view(n).patches.back().get<TextProps>()->text, "wide");
  layout::stop_frame_patches(n);
  place(n, 0, 100);
  EXPECT_EQ(view(n).patches.size(), before + 1);
}

// A hook ends with its node, and one left behind by an earlier tree never reaches the node of
// a later tree that has the same key.
TEST_F(LayoutFrames, AFrameHookEndsWithItsNodeAndNeverReachesALaterTree) {
  auto red = [](qiv_geometry::Size) -> std::optional<qiv_spec::Props> { return qiv_spec::Props::of(TextProps{"red"}); };
  const RNode old = add(root);
  layout::patch_on_frame(old, red);
  layout::report_frames(old);
  auto mock2 = std::make_shared<Mock>();
  auto owned = std::make_unique<MockTree>(mock2);
  MockTree* tree2 = owned.get();
  RNode root2 = tree2->open_window_root(qiv_spec::WindowOptions{}, false);
  RNode reused = tree2->create_node("qiv.label", qiv_spec::Props::of(TextProps{"blue"}), nullptr, {}, CreateFlags{});
  tree2->attach(root2, reused);
  ASSERT_EQ(reused, old);  // the new tree hands out the same key
  install_tree(std::move(owned));
  std::size_t resized = 0;
  on(reused, [&](const qiv_spec::Event& e) { resized += e.is<qiv_spec::ev::Resized>(); });
  layout::place_node(*tree2, reused, {{0, 0}, {40, 20}}, {});
  MockView* v = mock2->view(to_node_id(reused));
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->patches.empty());
  EXPECT_EQ(v->text, "blue");
  EXPECT_EQ(resized, 0u);

  layout::patch_on_frame(reused, red);
  layout::report_frames(reused);
  with_tree([&](TreeOps& t) { t.remove_subtree(reused); });
  EXPECT_EQ(layout::frame_patch(reused, {10, 10}), std::nullopt);
  EXPECT_FALSE(layout::reports_frames(reused));
}

}  // namespace
}  // namespace qiv_core
