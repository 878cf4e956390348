#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "qiv_core/layout/layout.hpp"

// Layouts of native containers that arrange their panes themselves (split views,
// navigation, inspectors): every pane is placed at (0, 0), never mirrored, with the size
// the backend reported for it or one derived from the container.
//
// Index: PaneSizes, SplitLayout, NavLayout, InspectorLayout.

namespace qiv_core::layout {

// Pane sizes reported by the backend, shared by a piece and its layout (main thread).
class PaneSizes {
 public:
  std::optional<Size> find(RNode pane) const;
  void set(RNode pane, Size size);
  void erase(RNode pane);
  void clear() { entries_.clear(); }

 private:
  std::vector<std::pair<RNode, Size>> entries_;
};

struct SplitState {
  PaneSizes panes;
  bool vertical = false;  // panes stacked top to bottom
  double share = 0.5;     // the first pane's fraction, clamped to 0 ... 1 when read
};

// Measures as the proposal (480 by 640 where absent). The first pane gets the share, every
// further pane 1 - share: floor(W x fraction) wide side by side, floor(H x fraction) high
// stacked.
class SplitLayout final : public Layout {
 public:
  explicit SplitLayout(std::shared_ptr<const SplitState> state);
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;

 private:
  std::shared_ptr<const SplitState> state_;
};

struct NavState {
  PaneSizes panes;
  std::uint8_t mode = 0;  // 0 sidebar split, 1 stack, higher: sidebar and content side by side
  std::optional<RNode> sidebar;
  std::optional<RNode> inspector;
  bool inspector_shown = false;
};

// The panes of a navigation, all at (0, 0) and of the container's height.
class NavLayout final : public Layout {
 public:
  static constexpr double kSidebarWidth = 240;

  NavLayout(std::shared_ptr<const NavState> state, double inspector_width,
            std::optional<double> collapse_width);
  // A navigation stack: every pane as wide as the container.
  static std::shared_ptr<NavLayout> stack(std::shared_ptr<NavState> state);

  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;

 private:
  std::shared_ptr<const NavState> state_;
  double inspector_width_;
  std::optional<double> collapse_width_;
};

struct InspectorState {
  PaneSizes panes;
  bool shown = false;
  double width = 0;  // of the inspector pane
};

// The first pane max(W - i, 0) wide, each further pane i wide, all H high (i: the
// inspector width while shown, else 0), unless the backend reported a pane's size.
class InspectorLayout final : public Layout {
 public:
  explicit InspectorLayout(std::shared_ptr<const InspectorState> state);
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;

 private:
  std::shared_ptr<const InspectorState> state_;
};

}  // namespace qiv_core::layout
