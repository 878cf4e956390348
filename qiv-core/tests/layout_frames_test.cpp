// Frame hooks on the mock backend: reports of size changes as Resized events and frame
// patches, both only when the frame was really sent.

#include <gtest/gtest.h>

#include "qiv_core/layout/engine.hpp"
#include "qiv_core/layout/frame_hooks.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core {
namespace {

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

}  // namespace
}  // namespace qiv_core
