#pragma once

#include <cstdint>

#include "qiv_core/layout/layout.hpp"

namespace qiv_core::layout {

// Cells (children flattened) in rows of `columns` equal columns; a row is as high as its
// tallest cell. `rows`, when not 0, bounds the number of rows laid out (cells beyond are
// placed empty). Without a width, a column is as wide as the widest cell.
class GridLayout final : public Layout {
 public:
  GridLayout(std::uint32_t columns, std::uint32_t rows, double spacing);
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;

 private:
  std::uint32_t columns_;
  std::uint32_t rows_;
  double spacing_;
};

}  // namespace qiv_core::layout
