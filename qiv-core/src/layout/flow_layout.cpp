// Flow: the plan (natural sizes, uniform cells or greedy free lines with growth), measure
// and place.

#include "qiv_core/layout/flow_layout.hpp"

#include <algorithm>
#include <cmath>

#include "children.hpp"
#include "qiv_core/layout/layout_ops.hpp"
#include "scratch.hpp"

namespace qiv_core::layout {

namespace {

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// Recomputes each line's width and height from its items, with spacing only between items. It has
// to run again whenever item sizes change, as they do after growth.
void close_lines(FlowPlan& out, double spacing) {
  for (FlowLine& line : out.lines) {
    line.width = 0;
    line.height = 0;
    for (std::uint32_t i = line.first; i < line.first + line.count; ++i) {
      line.width += out.items[i].size.width;
      line.height = std::max(line.height, out.items[i].size.height);
    }
    if (line.count > 1) line.width += spacing * (line.count - 1);
  }
}

}  // namespace

// Non-finite spacing becomes 0, but negative spacing is kept and pulls items together, which is
// why plan checks m + s before dividing by it.
FlowLayout::FlowLayout(double item_spacing, double line_spacing, CrossAlign align, bool uniform_cells)
    : item_spacing_(finite_or_zero(item_spacing)), line_spacing_(finite_or_zero(line_spacing)),
      align_(align), uniform_cells_(uniform_cells) {}

// Fills `out` with items in flattened order, so index i means the same child in out.items and in
// the flat list. The growth steps rely on that to find each item's flex.
void FlowLayout::plan(LayoutOps& ops, std::span<const RNode> children, std::optional<double> width,
                      FlowPlan& out) const {
  out.items.clear();
  out.lines.clear();
  auto flat = Scratch<FlatScratch>::take();
  flatten_children(ops, children, *flat);
  const std::size_t n = flat->flat.size();
  if (n == 0) return;
  const std::optional<double> w = Proposal::sanitize(width);
  const double s = item_spacing_;

  // An empty proposal asks for the natural size; both modes break lines from these widths.
  for (const FlatChild& c : flat->flat) out.items.push_back({c.node, 0, ops.measure_child(c.node, {})});

  if (uniform_cells_) {
    double m = 0;
    bool any_grows = false;
    for (std::size_t i = 0; i < n; ++i) {
      m = std::max(m, out.items[i].size.width);
      any_grows |= flat->flat[i].flex.grow_width;
    }
    double columns = static_cast<double>(n);
    // A width of 100 with spacing 10 and widest item 30 gives floor(110 / 40) = 2 columns. At
    // least one column remains when even a single cell is too wide.
    if (w && m > 0 && m + s > 0) columns = std::max(std::floor((*w + s) / (m + s)), 1.0);
    double cell = m;
    if (w) {
      // In that example growing cells become (100 - 10) / 2 = 45 wide, while others stay at 30.
      // Columns are not limited to the item count here, so a few items in a wide row don't stretch
      // to fill it.
      cell = any_grows ? std::min(std::max((*w - s * (columns - 1)) / columns, m), *w) : std::min(m, *w);
    }
    const std::size_t per_line = static_cast<std::size_t>(std::min(columns, static_cast<double>(n)));
    for (std::size_t i = 0; i < n; ++i) {
      FlowItem& item = out.items[i];
      item.size = {cell, ops.measure_child(item.node, {cell, std::nullopt}).height};
      item.line = static_cast<std::uint32_t>(i / per_line);
      if (i % per_line == 0) out.lines.push_back({static_cast<std::uint32_t>(i), 0, 0, 0});
      ++out.lines.back().count;
    }
    close_lines(out, s);
    return;
  }

  out.lines.push_back({0, 0, 0, 0});
  double line_width = 0;
  for (std::size_t i = 0; i < n; ++i) {
    FlowItem& item = out.items[i];
    FlowLine* line = &out.lines.back();
    // The first item of a line is accepted however wide it is, so no line stays empty. The half
    // unit absorbs rounding: at width 100, 60 + 10 + 30.4 still fits.
    if (w && line->count > 0 && line_width + s + item.size.width > *w + 0.5) {
      out.lines.push_back({static_cast<std::uint32_t>(i), 0, 0, 0});
      line = &out.lines.back();
      line_width = 0;
    }
    line_width += (line->count > 0 ? s : 0.0) + item.size.width;
    item.line = static_cast<std::uint32_t>(out.lines.size() - 1);
    ++line->count;
  }
  close_lines(out, s);
  // Without a width there is a single line and no free space to share out.
  if (!w) return;

  for (FlowLine& line : out.lines) {
    double total = 0;
    for (std::uint32_t i = line.first; i < line.first + line.count; ++i) {
      const Flex& f = flat->flat[i].flex;
      if (f.grow_width && !f.spacer) total += f.effective_weight();
    }
    const double free = std::max(*w - line.width, 0.0);
    if (!(total > 0) || !(free > 0)) continue;
    for (std::uint32_t i = line.first; i < line.first + line.count; ++i) {
      const Flex& f = flat->flat[i].flex;
      if (!f.grow_width || f.spacer) continue;
      FlowItem& item = out.items[i];
      // With 30 free and weights 1 and 2, the items gain 10 and 20. The height is measured again
      // because it may depend on the new width.
      const double grown = item.size.width + free * f.effective_weight() / total;
      item.size = {grown, ops.measure_child(item.node, {grown, std::nullopt}).height};
    }
  }
  close_lines(out, s);
}

Size FlowLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  auto plan_buf = Scratch<FlowPlan>::take();
  plan(ops, children, p.width, *plan_buf);
  const FlowPlan& fp = *plan_buf;
  if (fp.items.empty()) return {};
  double width = 0, height = 0;
  for (const FlowLine& line : fp.lines) {
    width = std::max(width, line.width);
    height += line.height;
  }
  // A plan with items has at least one line, so the subtraction can't wrap around.
  height += line_spacing_ * static_cast<double>(fp.lines.size() - 1);
  // A proposed width is answered as it is, even when the lines are narrower.
  return {p.width.value_or(width), height};
}

void FlowLayout::place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) {
  auto plan_buf = Scratch<FlowPlan>::take();
  plan(ops, children, bounds.size.width, *plan_buf);
  const FlowPlan& fp = *plan_buf;
  const double a = align_ == CrossAlign::Start ? 0.0 : align_ == CrossAlign::End ? 1.0 : 0.5;
  double top = 0;
  for (const FlowLine& line : fp.lines) {
    double x = 0;
    for (std::uint32_t i = line.first; i < line.first + line.count; ++i) {
      const FlowItem& item = fp.items[i];
      const double y = top + std::max((line.height - item.size.height) * a, 0.0);
      ops.place_child(item.node, {{x, y}, item.size});
      x += item.size.width + item_spacing_;
    }
    top += line.height + line_spacing_;
  }
}

}  // namespace qiv_core::layout
