// The cell table: native cells as "qiv.list_cell" nodes, row content per token moving to
// whichever cell shows its row, and the bounded pool of content off screen.
#include <algorithm>

#include "qiv_core/layout/cell_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_reactive/scope.hpp"
#include "state.hpp"

namespace qiv_core::list::detail {

namespace {
// Content kept off screen: at least as many rows again as are live.
constexpr std::size_t kMinPool = 64;
}  // namespace

// Returns the record for a native cell, replacing one whose node no longer exists. raw_of_ is the
// reverse map and has to be updated together with cells_.
CellTable::CellRec& CellTable::cell_for(TreeOps& t, qiv_spec::RawCell raw) {
  auto it = cells_.find(raw);
  if (it != cells_.end() && t.node_exists(it->second.node)) return it->second;
  if (it != cells_.end()) cells_.erase(it);
  RNode node = t.create_cell(raw, std::make_shared<layout::CellMetrics>(metrics));
  note_cell(node, host);
  raw_of_[node] = raw;
  return cells_.emplace(raw, CellRec{node, std::nullopt}).first->second;
}

// New tokens go to the back, which leaves the longest parked at the front for evict. pool_at_
// keeps the position, so from_pool can erase without searching.
void CellTable::to_pool(std::uint64_t token) {
  if (pool_at_.contains(token)) return;
  pool_at_[token] = pool_.insert(pool_.end(), token);
}

void CellTable::from_pool(std::uint64_t token) {
  auto it = pool_at_.find(token);
  if (it == pool_at_.end()) return;
  pool_.erase(it->second);
  pool_at_.erase(it);
}

void CellTable::set_live(TreeOps& t, BoundCell& b, bool live) {
  // Counting only real changes keeps live_ equal to the number of live rows, on which the pool's
  // capacity depends.
  if (b.live == live) return;
  b.live = live;
  if (live) {
    ++live_;
    if (!b.pinned) t.set_ids_hidden(b.content, false);
  } else {
    --live_;
    // Off screen rows must not answer lookups by id, unless pinned.
    if (!b.pinned) t.set_ids_hidden(b.content, true);
  }
}

// Clears the link on both sides, the cell's holding and the row's cell, and detaches the content
// without destroying it. The row can then be attached to any cell.
void CellTable::park(TreeOps& t, std::uint64_t token) {
  auto it = contents_.find(token);
  if (it == contents_.end()) return;
  BoundCell& b = it->second;
  if (b.cell) {
    if (auto raw = raw_of_.find(*b.cell); raw != raw_of_.end()) cells_[raw->second].holding.reset();
    t.detach(b.content);
    b.cell.reset();
  }
  set_live(t, b, false);
  to_pool(token);
}

// A Reuse step means the existing content is already attached and live. A Build step means the
// caller has to build the content and hand it to store. An empty step means the host is gone.
CellStep CellTable::prepare(TreeOps& t, qiv_spec::RawCell raw, std::uint64_t token, CellClass cls,
                            qiv_reactive::ScopeKey owner) {
  if (!t.node_exists(host)) return {};
  CellRec& cell = cell_for(t, raw);
  const RNode cell_node = cell.node;
  // A cell bound again without a recycle first (a native view reusing it at once) sends its
  // old content to the pool here, and the pool stays bounded.
  if (cell.holding && *cell.holding != token) {
    park(t, *cell.holding);
    evict(t);
  }
  // Looked up only after evict, which may have dropped this very token from the pool.
  auto it = contents_.find(token);
  // Content built for another cell class cannot be reused and is rebuilt.
  if (it != contents_.end() && (it->second.cls != cls || !t.node_exists(it->second.content))) {
    drop(t, token);
    it = contents_.end();
  }
  if (it == contents_.end()) {
    cells_[raw].holding.reset();
    CellStep step;
    step.kind = CellStep::Kind::Build;
    step.cell = cell_node;
    step.owner = owner;
    return step;
  }
  BoundCell& b = it->second;
  // A row still attached to another cell is taken from it first, so no two cells claim the same
  // content.
  if (b.cell != cell_node) {
    if (b.cell) {
      if (auto r = raw_of_.find(*b.cell); r != raw_of_.end()) cells_[r->second].holding.reset();
      t.detach(b.content);
    }
    t.attach(cell_node, b.content);
    b.cell = cell_node;
  }
  from_pool(token);
  set_live(t, b, true);
  b.generation = ++generation_;
  cells_[raw].holding = token;
  CellStep step;
  step.kind = CellStep::Kind::Reuse;
  step.cell = cell_node;
  step.content = b.content;
  step.slot = b.slot;
  return step;
}

// Takes over a freshly built row. On the early returns the row's scope is still disposed, since
// nothing else would own it.
void CellTable::store(TreeOps& t, std::uint64_t token, BoundCell cell) {
  if (!cell.cell || !t.node_exists(cell.content)) {
    dispose_later(cell.scope);
    return;
  }
  auto raw = raw_of_.find(*cell.cell);
  if (raw == raw_of_.end()) {
    // The cell went away while the row was built.
    t.remove_subtree(cell.content);
    dispose_later(cell.scope);
    return;
  }
  CellRec& rec = cells_[raw->second];
  if (rec.holding && *rec.holding != token) {
    park(t, *rec.holding);
    evict(t);
  }
  // Dropping the older content first also takes it off live_, before the new row is counted.
  if (contents_.contains(token)) drop(t, token);
  cell.live = false;
  cell.generation = ++generation_;
  auto& stored = contents_[token] = std::move(cell);
  stored.live = true;
  ++live_;
  // Set last, because the drop above may have cleared this same cell's holding.
  rec.holding = token;
}

qiv_geometry::Size CellTable::layout(TreeOps& t, std::uint64_t token, std::optional<double> w) {
  auto it = contents_.find(token);
  if (it == contents_.end() || !it->second.cell) return {};
  // The width is remembered and reused by later calls without one and by relayout.
  if (w) width = *w;
  qiv_geometry::Size size = t.layout_detached(*it->second.cell, width, std::nullopt);
  heights_[token] = size.height;
  return size;
}

// Heights outlive parking and go only when the content is dropped, so a pooled row still has a
// known height.
std::optional<double> CellTable::height(std::uint64_t token) const {
  auto it = heights_.find(token);
  return it == heights_.end() ? std::nullopt : std::optional(it->second);
}

// Unlike park, this leaves the content attached and the cell's holding set. If the same row
// returns to this cell before eviction, nothing has to be moved.
void CellTable::recycle(TreeOps& t, qiv_spec::RawCell raw) {
  auto it = cells_.find(raw);
  if (it == cells_.end() || !it->second.holding) return;
  auto c = contents_.find(*it->second.holding);
  if (c == contents_.end()) return;
  set_live(t, c->second, false);
  to_pool(c->first);
  evict(t);
}

void CellTable::release(TreeOps& t, qiv_spec::RawCell raw) {
  auto it = cells_.find(raw);
  if (it == cells_.end()) return;
  // Parking detaches the content first; otherwise removing the cell's node below would take the
  // row with it.
  if (it->second.holding) park(t, *it->second.holding);
  RNode node = it->second.node;
  cells_.erase(it);
  raw_of_.erase(node);
  forget_cell(node);
  t.remove_subtree(node);
  evict(t);
}

void CellTable::pin(TreeOps& t, std::uint64_t token, bool pinned) {
  auto it = contents_.find(token);
  if (it == contents_.end() || it->second.pinned == pinned) return;
  BoundCell& b = it->second;
  b.pinned = pinned;
  // A row off screen answers lookups by id only while pinned. Unpinning can also make it
  // evictable, hence the evict call.
  if (!b.live) t.set_ids_hidden(b.content, !pinned);
  if (!pinned) evict(t);
}

void CellTable::drop(TreeOps& t, std::uint64_t token) {
  auto it = contents_.find(token);
  if (it == contents_.end()) return;
  BoundCell b = std::move(it->second);
  contents_.erase(it);
  from_pool(token);
  heights_.erase(token);
  if (b.live && live_ > 0) --live_;
  if (b.cell)
    if (auto raw = raw_of_.find(*b.cell); raw != raw_of_.end()) cells_[raw->second].holding.reset();
  t.remove_subtree(b.content);
  dispose_later(b.scope);
}

// With 10 live rows the pool may hold 64, with 100 it may hold 100. The oldest go first, and
// pinned rows are skipped, so the pool can stay above capacity.
void CellTable::evict(TreeOps& t) {
  const std::size_t capacity = std::max(kMinPool, live_);
  for (auto it = pool_.begin(); pool_.size() > capacity && it != pool_.end();) {
    // Advanced before the drop, which erases this pool entry.
    const std::uint64_t token = *it++;
    auto c = contents_.find(token);
    if (c != contents_.end() && c->second.pinned) continue;
    drop(t, token);
  }
}

// Tokens are collected first because drop erases from contents_, which must not happen during the
// loop over it.
void CellTable::forget_absent(TreeOps& t, const std::function<bool(std::uint64_t)>& present) {
  std::vector<std::uint64_t> gone;
  for (const auto& [token, b] : contents_)
    if (!b.live && !b.pinned && !present(token)) gone.push_back(token);
  for (std::uint64_t token : gone) drop(t, token);
}

// Off screen rows are skipped and keep their last height, even when all is set.
void CellTable::relayout(TreeOps& t, bool all) {
  for (auto& [token, b] : contents_) {
    if (!b.live || !b.cell || (!all && !t.layout_dirty(*b.cell))) continue;
    const double h = t.layout_detached(*b.cell, width, std::nullopt).height;
    if (auto it = heights_.find(token); it == heights_.end() || it->second != h) heights_[token] = h;
  }
}

std::vector<LiveCell> CellTable::live_cells() const {
  std::vector<LiveCell> out;
  out.reserve(live_);
  for (const auto& [token, b] : contents_)
    if (b.live) out.push_back({token, b.content, b.slot, b.cls, b.index});
  return out;
}

std::vector<RNode> CellTable::live_cell_nodes() const {
  std::vector<RNode> out;
  for (const auto& [token, b] : contents_)
    if (b.live && b.cell) out.push_back(*b.cell);
  return out;
}

std::vector<RNode> CellTable::nodes_for_removal() {
  std::vector<RNode> out;
  for (auto& [raw, rec] : cells_) {
    out.push_back(rec.node);
    forget_cell(rec.node);
  }
  for (auto& [token, b] : contents_) {
    // Attached content goes away with its cell's node, so only detached content is listed
    // separately.
    if (!b.cell) out.push_back(b.content);
    dispose_later(b.scope);
  }
  cells_.clear();
  raw_of_.clear();
  contents_.clear();
  heights_.clear();
  pool_.clear();
  pool_at_.clear();
  live_ = 0;
  return out;
}

std::optional<RNode> CellTable::content_of(std::uint64_t token) const {
  auto it = contents_.find(token);
  return it == contents_.end() ? std::nullopt : std::optional(it->second.content);
}

void CellTable::note_index(std::uint64_t token, std::size_t index) {
  if (auto it = contents_.find(token); it != contents_.end()) it->second.index = index;
}

std::vector<std::uint64_t> CellTable::keys() const {
  std::vector<std::uint64_t> out;
  for (const auto& [token, b] : contents_) out.push_back(token);
  return out;
}

// May name a recycled row, since recycle keeps the holding.
std::optional<std::uint64_t> CellTable::holding(qiv_spec::RawCell raw) const {
  auto it = cells_.find(raw);
  return it == cells_.end() ? std::nullopt : it->second.holding;
}

// Deferred while the tree is borrowed. The key is captured by value because the row's record is
// usually gone by the time this runs.
void dispose_later(qiv_reactive::ScopeKey scope) {
  run_posted_or_defer([scope] { qiv_reactive::Scope::from_key(scope).dispose(); });
}

}  // namespace qiv_core::list::detail
