#pragma once
// ListDriver: what a list node's engine side knows of its data, shared by the tree and the
// piece that installed it. The piece gives row counts, tokens and builders; the engine
// answers the backend's questions with them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/layout/layout_ops.hpp"
#include "qiv_core/list/cells.hpp"
#include "qiv_core/list/display_layout.hpp"
#include "qiv_spec/list_events.hpp"
#include "qiv_spec/list_source.hpp"
#include "qiv_spec/menu.hpp"

namespace qiv_core::list {

// A row's built content and the slot that feeds it.
struct BuiltRow {
  RNode content;
  std::shared_ptr<RowSlot> slot;
};

// Builds a row's content into the cell the context builds into (inside the row's scope).
using RowBuilder = std::function<BuiltRow(BuildCx& cx, std::size_t index)>;
using ExtraBuilder = std::function<BuiltRow(BuildCx& cx)>;

// How the engine reads a list's data without knowing its type.
class RowConn {
 public:
  virtual ~RowConn() = default;
  virtual std::size_t len() const = 0;
  bool is_empty() const { return len() == 0; }
  virtual std::uint64_t token_at(std::size_t index) const = 0;
  // All tokens, as of the last refresh.
  virtual std::span<const std::uint64_t> tokens_now() const = 0;
  // Builds the content of row `index` into the context's cell.
  virtual BuiltRow slot_at(std::size_t index, BuildCx& cx) = 0;
  virtual void rebind(RowSlot& slot, std::size_t index) { slot.rebind(index); }
  // Re-reads the collection and answers the new tokens (the previous ones are handed back to
  // the caller, who owns them from then on).
  virtual std::vector<std::uint64_t> refresh() = 0;
  // A row moved natively (a drag) before the data did: the tokens follow at once, so the sync
  // that follows the data's change finds nothing left to do.
  virtual void note_moved(std::size_t from, std::size_t to) = 0;
  // True the first time only: a connection drives one list node.
  bool claim() { return !std::exchange(claimed_, true); }

 private:
  bool claimed_ = false;
};

struct ListMovesDriver {
  // The allowed destination for a move, or negative to deny.
  std::function<std::int64_t(std::size_t from, std::size_t to)> guard;
  std::function<void(std::size_t from, std::size_t to)> apply;
};
struct ListDeleteDriver {
  std::function<bool(std::size_t row)> guard;
  std::function<void(std::size_t row)> apply;
};
struct ListSwipeDriver {
  std::function<std::vector<qiv_spec::SwipeActionSpec>(std::size_t row, qiv_spec::SwipeEdge edge)> offer;
  std::function<void(std::size_t row, qiv_spec::SwipeEdge edge, std::size_t action)> apply;
};
struct ListSectionsDriver {
  SectionKeyFn key_of;        // 0: no section
  RowBuilder header;          // given the section's first row
};
struct ListSupplements {
  double top_spacer = 0;      // a spacer exists when its height is positive
  double bottom_spacer = 0;
  ExtraBuilder header;
  ExtraBuilder footer;
  ExtraBuilder empty;
  SolveFlags flags() const {
    return {top_spacer > 0, static_cast<bool>(header), static_cast<bool>(empty), static_cast<bool>(footer),
            bottom_spacer > 0};
  }
};

struct ListDriver {
  std::shared_ptr<RowConn> conn;
  std::function<std::size_t()> row_count;          // default: conn->len()
  std::function<std::uint64_t(std::size_t)> row_token;  // default: conn->token_at
  RowBuilder row_builder;                          // default: conn->slot_at
  std::optional<ListMovesDriver> moves;
  std::optional<ListDeleteDriver> deletes;
  std::optional<ListSwipeDriver> swipe;
  std::optional<ListSectionsDriver> sections;
  ListSupplements supplements;
  std::function<std::vector<qiv_spec::MenuItem>(std::size_t row)> row_menu;
  std::function<void(std::size_t row, std::uint64_t action)> row_action;
  bool selectable = true;
  bool multiple_selection = false;
  layout::RowMetrics metrics{4, 8, 4, 8, 0};  // cell insets and minimum height
  qiv_reactive::ScopeKey owner;                // rows are built in children of this scope

  std::size_t count() const { return row_count ? row_count() : conn ? conn->len() : 0; }
  std::uint64_t token(std::size_t row) const { return row_token ? row_token(row) : conn ? conn->token_at(row) : row; }
  bool has_display_layout() const { return sections.has_value() || supplements.flags().any(); }
};

}  // namespace qiv_core::list
