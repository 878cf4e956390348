#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "qiv_core/layout/proposal.hpp"
#include "qiv_geometry/layout_direction.hpp"
#include "qiv_geometry/rect.hpp"

namespace qiv_core::layout {

using qiv_geometry::LayoutDirection;
using qiv_geometry::Rect;

// Up to four measured sizes of one node, keyed by the quantised proposal (cache_key):
// proposals closer than 0.05 points share an entry. A fifth distinct proposal empties the
// cache first, so the cache never holds stale order or needs eviction bookkeeping.
class MeasureCache {
 public:
  static constexpr std::size_t kCapacity = 4;

  const Size* find(std::int64_t wkey, std::int64_t hkey) const {
    for (std::uint8_t i = 0; i < count_; ++i) {
      if (entries_[i].wkey == wkey && entries_[i].hkey == hkey) return &entries_[i].size;
    }
    return nullptr;
  }
  void insert(std::int64_t wkey, std::int64_t hkey, Size size) {
    if (count_ == kCapacity) count_ = 0;
    entries_[count_++] = {wkey, hkey, size};
  }
  void clear() { count_ = 0; }
  std::size_t size() const { return count_; }

 private:
  struct Entry {
    std::int64_t wkey;
    std::int64_t hkey;
    Size size;
  };
  std::array<Entry, kCapacity> entries_{};
  std::uint8_t count_ = 0;
};

// The layout fields of a node record. The tree embeds one per node and hands the engine a
// pointer to it (LayoutHost::node); only the engine and the marking functions write it.
struct LayoutState {
  MeasureCache cache;
  bool needs_measure = true;
  bool needs_layout = true;
  bool measure_boundary = false;  // stops upward measure invalidation
  bool placed = false;
  bool frame_sent = false;
  LayoutDirection direction = LayoutDirection::LeftToRight;  // as last placed
  // Last placed frame, in the nearest realized ancestor's coordinates, exactly as computed.
  Rect frame;
  // The frame the backend was last sent (nodes with a native view). Kept apart from
  // `frame` so that many moves below the 0.25-point threshold cannot add up unseen.
  Rect sent;

  // Drops the cached measurements and asks for a new measure, and so a new placement:
  // sizes below may change, so the subtree must be walked again.
  void invalidate_measure() {
    needs_measure = true;
    needs_layout = true;
    cache.clear();
  }
};

}  // namespace qiv_core::layout
