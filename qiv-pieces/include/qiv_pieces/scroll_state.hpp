#pragma once
// Scroll position observed by a Scroll, and the remembered offset restored after a rebuild.

#include <cstddef>
#include <memory>
#include <optional>

#include "qiv_core/layout/layout.hpp"
#include "qiv_geometry/point.hpp"
#include "qiv_reactive/signal.hpp"

namespace qiv_pieces {

struct Location {
  double x = 0;
  double y = 0;
  std::optional<std::size_t> row;  // lists: the first visible row
  double row_offset = 0;
  bool operator==(const Location&) const = default;
};

class ScrollState {
 public:
  ScrollState();

  // A scroll report: `max` is the content extent along the axis (fatal when negative or not
  // a number); `user` marks user scrolling.
  void moved(bool vertical, double max, qiv_geometry::Point offset, bool user) const;

  qiv_geometry::Point offset() const;
  bool at_start() const { return at_start_.get(); }
  bool at_end() const { return at_end_.get(); }
  bool backward() const { return backward_.get(); }
  std::optional<std::size_t> first_row() const;
  Location restore_row() const { return location_.get_untracked(); }
  qiv_reactive::Signal<Location> location() const { return location_; }

 private:
  qiv_reactive::Signal<Location> location_;
  qiv_reactive::Signal<bool> at_start_;
  qiv_reactive::Signal<bool> at_end_;
  qiv_reactive::Signal<bool> backward_;
};

// A remembered offset shared by successive builds of a scroll view.
class RememberScroll {
 public:
  RememberScroll();
  void remember(qiv_geometry::Point offset) const { cell_->offset = offset; }
  std::optional<qiv_geometry::Point> remembered() const { return cell_->offset; }
  // The layout wrapper of one build: on its first placement it asks `scroll` to restore.
  std::shared_ptr<qiv_core::layout::Layout> restore(qiv_core::RNode scroll) const;

 private:
  struct Cell {
    std::optional<qiv_geometry::Point> offset;
  };
  std::shared_ptr<Cell> cell_;
};

}  // namespace qiv_pieces
