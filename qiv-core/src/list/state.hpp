#pragma once
// The engine-side state of lists and outlines (per thread): their cells, content and pool,
// and the registry by node.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "qiv_core/list/list.hpp"
#include "qiv_core/list/tree_driver.hpp"
#include "qiv_core/tree/tree_ops.hpp"

namespace qiv_core::list::detail {

// The cells and row contents of one list or outline.
class CellTable {
 public:
  RNode host;
  layout::RowMetrics metrics;
  double width = 320;  // the host's width (its last placed frame)

  // The steps of a bind, inside tree operations.
  CellStep prepare(TreeOps& t, qiv_spec::RawCell raw, std::uint64_t token, CellClass cls, qiv_reactive::ScopeKey owner);
  void store(TreeOps& t, std::uint64_t token, BoundCell cell);
  qiv_geometry::Size layout(TreeOps& t, std::uint64_t token, std::optional<double> width = std::nullopt);
  std::optional<double> height(std::uint64_t token) const;
  void recycle(TreeOps& t, qiv_spec::RawCell raw);
  void release(TreeOps& t, qiv_spec::RawCell raw);
  void pin(TreeOps& t, std::uint64_t token, bool pinned);
  // Content of tokens no longer shown anywhere and off screen goes at once.
  void forget_absent(TreeOps& t, const std::function<bool(std::uint64_t token)>& present);
  // Live cells laid out again at the width: those whose content changed (at the end of a
  // pass), or all (after a resize).
  void relayout(TreeOps& t, bool all);

  std::vector<LiveCell> live_cells() const;
  std::vector<RNode> live_cell_nodes() const;
  // Nodes that go with the host (cells and pooled content) and the scopes to dispose.
  std::vector<RNode> nodes_for_removal();
  std::optional<RNode> content_of(std::uint64_t token) const;
  void note_index(std::uint64_t token, std::size_t index);
  std::size_t live() const { return live_; }
  std::size_t pooled() const { return pool_.size(); }
  std::vector<std::uint64_t> keys() const;
  // The token whose content the cell holds.
  std::optional<std::uint64_t> holding(qiv_spec::RawCell raw) const;

 private:
  struct CellRec {
    RNode node;
    std::optional<std::uint64_t> holding;
  };
  CellRec& cell_for(TreeOps& t, qiv_spec::RawCell raw);
  // Content leaves its cell (if any) for the pool.
  void park(TreeOps& t, std::uint64_t token);
  void to_pool(std::uint64_t token);
  void from_pool(std::uint64_t token);
  void set_live(TreeOps& t, BoundCell& b, bool live);
  void drop(TreeOps& t, std::uint64_t token);
  void evict(TreeOps& t);

  std::unordered_map<qiv_spec::RawCell, CellRec> cells_;
  std::unordered_map<RNode, qiv_spec::RawCell> raw_of_;
  std::unordered_map<std::uint64_t, BoundCell> contents_;
  std::unordered_map<std::uint64_t, double> heights_;
  std::list<std::uint64_t> pool_;  // oldest first
  std::unordered_map<std::uint64_t, std::list<std::uint64_t>::iterator> pool_at_;
  std::size_t live_ = 0;
  std::uint64_t generation_ = 0;
};

struct ListState {
  RNode node;
  std::shared_ptr<ListDriver> driver;
  std::shared_ptr<SectionMap> map;  // sectioned or supplemented lists only
  CellTable cells;
  std::vector<std::uint64_t> display_tokens;  // as of the last sync (map lists)
  bool tokens_unique = false;                 // the last tokens hold no token twice
  // Rows whose key an earlier row has: their own tokens, so they get their own content.
  std::unordered_map<std::size_t, std::uint64_t> own_tokens;
  bool warned_duplicates = false;
  bool editing = false;

  std::size_t count() const { return driver->count(); }
  std::uint64_t row_token(std::size_t row) const;
  std::size_t display_count() const { return map ? map->len() : count(); }
  std::optional<DisplayRow> display_row(std::size_t d) const;
  std::uint64_t display_token(std::size_t d) const;
  std::optional<std::size_t> data_of(std::size_t d) const;
  std::optional<std::size_t> display_of(std::size_t row) const;
  std::vector<std::uint64_t> all_display_tokens() const;
  // Checks the tokens for repeats (own tokens and one warning when there are).
  void check_unique();
};

struct TreeState {
  RNode node;
  std::shared_ptr<TreeDriver> driver;
  CellTable cells;
  VisibleRows shown;  // the visible rows as of the last reload
};

std::shared_ptr<ListState> find_list(RNode node);
std::shared_ptr<TreeState> find_tree(RNode node);
std::shared_ptr<ListState> add_list(RNode node, std::shared_ptr<ListDriver> driver);
std::shared_ptr<TreeState> add_tree(RNode node, std::shared_ptr<TreeDriver> driver);
// The host of a cell node.
std::optional<RNode> host_of_cell(RNode cell);
void note_cell(RNode cell, RNode host);
void forget_cell(RNode cell);
// Scripted reorders by node (the sidebar's rules).
std::unordered_map<RNode, ScriptedReorder>& scripted_reorders();
// Disposes a row scope once no tree operation runs.
void dispose_later(qiv_reactive::ScopeKey scope);

}  // namespace qiv_core::list::detail
