/*
 * Lays children out row by row in columns of equal width, each row as high as its tallest cell.
 * Both measuring and placing run the same plan, which fills a leased scratch buffer with the
 * flattened children, the cell sizes and the row heights. The buffer must stay leased until
 * placing has read them.
 */
#include "qiv_core/layout/grid_layout.hpp"

#include <algorithm>
#include <cmath>

#include "children.hpp"
#include "qiv_core/layout/layout_ops.hpp"
#include "scratch.hpp"

namespace qiv_core::layout {

namespace {

struct GridScratch {
  std::vector<FlatChild> flat;
  std::vector<Size> sizes;
  std::vector<double> row_heights;
};

struct Geometry {
  std::size_t columns = 1;
  std::size_t cells = 0;  // laid out (the rest lies beyond the row limit)
  double column_width = 0;
  double width = 0;
  double height = 0;
};

Geometry plan(LayoutOps& ops, std::span<const RNode> children, std::optional<double> width,
              std::uint32_t columns, std::uint32_t rows, double spacing, GridScratch& s) {
  s.flat.clear();
  flatten_children(ops, children, s.flat);
  Geometry g;
  g.columns = std::max<std::uint32_t>(columns, 1);
  const std::size_t row_limit = rows == 0 ? SIZE_MAX : rows;
  const std::size_t n = s.flat.size();
  // The product is formed only when there is a limit, as it would overflow otherwise. Ten children
  // in 3 columns with a limit of 2 rows give 6 cells.
  g.cells = std::min(n, row_limit == SIZE_MAX ? n : row_limit * g.columns);
  s.sizes.assign(g.cells, Size{});
  if (g.cells == 0) return g;
  const std::size_t used_columns = std::min(g.columns, g.cells);
  const double gaps = spacing * static_cast<double>(g.columns - 1);
  if (width) {
    // A width of 320 with 3 columns and a spacing of 10 gives (320 - 20) / 3 = 100 for each
    // column. Gaps wider than the grid give 0, not a negative width.
    g.column_width = std::max((*width - gaps) / static_cast<double>(g.columns), 0.0);
  } else {
    // Without a width, the widest natural child sets the width of all columns.
    for (std::size_t i = 0; i < g.cells; ++i) {
      g.column_width = std::max(g.column_width, ops.measure_child(s.flat[i].node, {}).width);
    }
  }
  // Division rounded up: 7 cells in 3 columns need 3 rows.
  const std::size_t row_count = (g.cells + g.columns - 1) / g.columns;
  s.row_heights.assign(row_count, 0.0);
  for (std::size_t i = 0; i < g.cells; ++i) {
    s.sizes[i] = {g.column_width, ops.measure_child(s.flat[i].node, {g.column_width, std::nullopt}).height};
    double& row = s.row_heights[i / g.columns];
    row = std::max(row, s.sizes[i].height);
  }
  // With no width given, unused columns take no space: 2 cells in a grid of 3 columns count two
  // widths and one gap.
  g.width = width.value_or(g.column_width * static_cast<double>(used_columns) +
                           spacing * static_cast<double>(used_columns - 1));
  for (double h : s.row_heights) g.height += h;
  g.height += spacing * static_cast<double>(row_count - 1);
  return g;
}

}  // namespace

GridLayout::GridLayout(std::uint32_t columns, std::uint32_t rows, double spacing)
    : columns_(std::max<std::uint32_t>(columns, 1)), rows_(rows),
      spacing_(std::isfinite(spacing) ? spacing : 0.0) {}

Size GridLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  auto s = Scratch<GridScratch>::take();
  const Geometry g = plan(ops, children, p.width, columns_, rows_, spacing_, *s);
  return {g.width, g.height};
}

void GridLayout::place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) {
  auto s = Scratch<GridScratch>::take();
  const Geometry g = plan(ops, children, bounds.size.width, columns_, rows_, spacing_, *s);
  double top = 0;
  for (std::size_t i = 0; i < g.cells; ++i) {
    const std::size_t column = i % g.columns;
    // On entering a new row, moves down by the height of the row just finished.
    if (column == 0 && i > 0) top += s->row_heights[i / g.columns - 1] + spacing_;
    ops.place_child(s->flat[i].node,
                    {{static_cast<double>(column) * (g.column_width + spacing_), top}, s->sizes[i]});
  }
  // Children past the row limit were not measured by plan; they are placed with an empty
  // rectangle.
  for (std::size_t i = g.cells; i < s->flat.size(); ++i) ops.place_child(s->flat[i].node, {});
}

}  // namespace qiv_core::layout
