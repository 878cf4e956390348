#pragma once

#include "qiv_core/layout/layout_host.hpp"
#include "qiv_core/layout/layout_ops.hpp"

namespace qiv_core::layout {

// LayoutOps for one node: the host, the node, its size, its offset inside the nearest
// realized ancestor (where its children's frames are relative to) and its direction.
class EngineCx final : public LayoutOps {
 public:
  EngineCx(LayoutHost& host, RNode node, Size size, qiv_geometry::Point offset,
           LayoutDirection direction)
      : host_(host), node_(node), size_(size), offset_(offset), direction_(direction) {}

  RowMetrics grouped_row_metrics() override;
  void set_section_separators(std::span<const double> row_tops, double leading) override;
  Size measure_child(RNode child, Proposal proposal) override;
  void place_child(RNode child, qiv_geometry::Rect rect) override;
  void place_child_native(RNode child, qiv_geometry::Rect rect) override;
  Flex flex_of(RNode child) override;
  std::span<const RNode> children_of(RNode node) override;
  Size measure_leaf(Proposal proposal) override;
  std::optional<double> baseline_of(RNode child, Size size) override;
  void set_scroll_content(Size size) override;
  double scroll_bar_inset() override;
  void report_overflow(double total, double available) override;
  qiv_geometry::Point origin_in_window() override;
  std::optional<double> leaf_baseline(Size size) override;

 private:
  LayoutHost& host_;
  RNode node_;
  Size size_;
  qiv_geometry::Point offset_;
  LayoutDirection direction_;
};

}  // namespace qiv_core::layout
