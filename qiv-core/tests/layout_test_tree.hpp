#pragma once

// A small in-memory tree implementing the layout engine's host, for the layout tests:
// nodes with a layout, children, flex record, an optional native view and a scripted leaf
// measurement; it records the frames sent, leaf measurements and diagnostics.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qiv_core/layout/engine.hpp"
#include "qiv_core/layout/layout.hpp"

namespace qiv_core::layout::testing {

// How a leaf answers Toolkit::measure.
struct LeafModel {
  enum class Kind { Fixed, Text, Shrink };
  Kind kind = Kind::Fixed;
  Size size;  // Fixed/Shrink: natural size; Text: natural width and line height
  std::optional<double> baseline;

  Size measure(Proposal p) const;
};

class TestTree final : public LayoutHost {
 public:
  struct Node {
    std::string name;
    LayoutState state;
    std::shared_ptr<Layout> layout;
    std::vector<RNode> children;
    std::optional<RNode> parent;
    Flex flex;
    bool has_view = true;
    bool is_cover = false;
    bool is_list = false;
    LeafModel leaf;
    int measures = 0;       // Layout::measure calls (cache misses)
    int leaf_measures = 0;  // measure_leaf calls
  };
  struct SentFrame {
    RNode node;
    Rect frame;
  };

  RNode add(std::string name, std::shared_ptr<Layout> layout, std::optional<RNode> parent = std::nullopt,
            Flex flex = {});
  RNode add_leaf(std::string name, LeafModel leaf, std::optional<RNode> parent = std::nullopt, Flex flex = {});
  Node& at(RNode n) { return nodes_[n.slot]; }
  RNode find(const std::string& name) const;
  std::size_t size() const { return nodes_.size(); }
  RNode key(std::size_t slot) const { return {static_cast<std::uint32_t>(slot), 1}; }

  // Measures the root with the exact size and places it at (0, 0, width, height) without
  // a native frame, like a window root.
  void layout(RNode root, Size size);

  LayoutDirection direction = LayoutDirection::LeftToRight;
  std::vector<SentFrame> sent;
  std::vector<std::pair<RNode, bool>> lists_placed;
  std::map<std::uint32_t, Size> scroll_content;
  std::map<std::uint32_t, std::pair<double, double>> overflow;
  std::map<std::uint32_t, std::pair<std::vector<double>, double>> separators;
  double scroll_bar = 0;
  bool pending = false;
  std::vector<LayoutRoot> roots;
  int passes_finished = 0;

  // LayoutHost
  LayoutNode node(RNode n) override;
  Flex flex_of(RNode n) override;
  std::optional<RNode> parent_of(RNode n) override;
  Size measure_leaf(RNode n, Proposal proposal) override;
  std::optional<double> leaf_baseline(RNode n, Size size) override;
  void send_frame(RNode n, const Rect& frame) override;
  void list_placed(RNode n, bool size_changed) override;
  LayoutDirection place_direction(RNode n) override;
  void set_scroll_content(RNode n, Size size) override;
  void set_section_separators(RNode n, std::span<const double> tops, double leading) override {
    separators[n.slot] = {{tops.begin(), tops.end()}, leading};
  }
  double scroll_bar_inset(RNode n) override;
  void report_overflow(RNode n, double total, double available) override;
  bool take_layout_pending() override;
  std::size_t layout_root_count() override { return roots.size(); }
  LayoutRoot layout_root(std::size_t index) override { return roots[index]; }
  void finish_pass() override { ++passes_finished; }

 private:
  std::deque<Node> nodes_;  // stable addresses: layouts count into their node
};

}  // namespace qiv_core::layout::testing
