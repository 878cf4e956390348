/*
 * Holds the per-thread registry that finds list and outline state by node, and the row lookups of
 * a list. States are shared pointers, so one taken out of the registry lives on while a caller
 * still holds it. A lookup goes from a display index through the section map, if there is one, to
 * a data row and then to its token; without a map the two indexes are equal. check_unique fills
 * the own tokens that row_token reads, so repeated keys stay apart only as of its last run.
 */
#include "state.hpp"

#include <fmt/format.h>

#include "qiv_core/list/key_token.hpp"
#include "qiv_process/log.hpp"

namespace qiv_core::list::detail {
namespace {

struct Registry {
  std::unordered_map<RNode, std::shared_ptr<ListState>> lists;
  std::unordered_map<RNode, std::shared_ptr<TreeState>> trees;
  std::unordered_map<RNode, RNode> cell_hosts;
};

Registry& registry() {
  // Each thread has its own registry, so access needs no lock, but a node added on one thread
  // isn't found from another.
  thread_local Registry r;
  return r;
}

}  // namespace

std::shared_ptr<ListState> find_list(RNode node) {
  auto& lists = registry().lists;
  auto it = lists.find(node);
  return it == lists.end() ? nullptr : it->second;
}

std::shared_ptr<TreeState> find_tree(RNode node) {
  auto& trees = registry().trees;
  auto it = trees.find(node);
  return it == trees.end() ? nullptr : it->second;
}

std::shared_ptr<ListState> add_list(RNode node, std::shared_ptr<ListDriver> driver) {
  auto st = std::make_shared<ListState>();
  st->node = node;
  st->cells.host = node;
  // Read before the driver is moved away below. The driver must not be null.
  st->cells.metrics = driver->metrics;
  st->driver = std::move(driver);
  // A second add for the same node replaces the registry's earlier state.
  registry().lists[node] = st;
  return st;
}

std::shared_ptr<TreeState> add_tree(RNode node, std::shared_ptr<TreeDriver> driver) {
  auto st = std::make_shared<TreeState>();
  st->node = node;
  st->cells.host = node;
  st->cells.metrics = driver->metrics;
  st->driver = std::move(driver);
  registry().trees[node] = st;
  return st;
}

std::optional<RNode> host_of_cell(RNode cell) {
  auto& hosts = registry().cell_hosts;
  auto it = hosts.find(cell);
  return it == hosts.end() ? std::nullopt : std::optional(it->second);
}
void note_cell(RNode cell, RNode host) { registry().cell_hosts[cell] = host; }
void forget_cell(RNode cell) { registry().cell_hosts.erase(cell); }

// Removes a host's entry (its state goes when the last holder lets go).
std::vector<RNode> take_host(RNode node) {
  auto& r = registry();
  scripted_reorders().erase(node);
  std::vector<RNode> out;
  if (auto it = r.lists.find(node); it != r.lists.end()) {
    // This copy keeps the state alive past the erase, so its cells can still be asked for their
    // nodes.
    auto st = it->second;
    r.lists.erase(it);
    drop_sections(node);
    out = st->cells.nodes_for_removal();
  }
  if (auto it = r.trees.find(node); it != r.trees.end()) {
    auto st = it->second;
    r.trees.erase(it);
    auto more = st->cells.nodes_for_removal();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

std::vector<RNode> live_cells_of(RNode host) {
  if (auto st = find_list(host)) return st->cells.live_cell_nodes();
  if (auto st = find_tree(host)) return st->cells.live_cell_nodes();
  return {};
}

void for_each_host(const std::function<void(CellTable&)>& f) {
  auto& r = registry();
  // Works on copies of the pointers, so f may add or remove hosts without breaking the loops over
  // the maps.
  std::vector<std::shared_ptr<ListState>> lists;
  for (auto& [node, st] : r.lists) lists.push_back(st);
  std::vector<std::shared_ptr<TreeState>> trees;
  for (auto& [node, st] : r.trees) trees.push_back(st);
  // Outline cells first, then list cells.
  for (auto& st : trees) f(st->cells);
  for (auto& st : lists) f(st->cells);
}

void clear_registry() {
  auto& r = registry();
  r.lists.clear();
  r.trees.clear();
  r.cell_hosts.clear();
  scripted_reorders().clear();
  clear_sections();
}

// ---- ListState

std::uint64_t ListState::row_token(std::size_t row) const {
  // An own token wins over the driver's, so a row with a repeated key is known by the same token
  // in every lookup here.
  if (!own_tokens.empty())
    if (auto it = own_tokens.find(row); it != own_tokens.end()) return it->second;
  return driver->token(row);
}

std::optional<DisplayRow> ListState::display_row(std::size_t d) const {
  if (map) return map->row(d);
  if (d >= count()) return std::nullopt;
  return DisplayRow{DisplayKind::Data, d};
}

// Gives 0 when there is no such row, so callers can't tell that case from a row whose token is 0.
std::uint64_t ListState::display_token(std::size_t d) const {
  auto row = display_row(d);
  if (!row) return 0;
  switch (row->kind) {
    case DisplayKind::Data: return row_token(row->payload);
    // Without a map display_row makes only Data rows, so map is set whenever this case is reached.
    case DisplayKind::Header: return map->header_token_at(d).value_or(0);
    case DisplayKind::Supplement: return supplement_token(static_cast<std::uint8_t>(row->payload));
  }
  return 0;
}

std::optional<std::size_t> ListState::data_of(std::size_t d) const {
  auto row = display_row(d);
  // Headers and supplements have no data row, and a payload at or past the driver's count is
  // treated as none.
  if (!row || row->kind != DisplayKind::Data || row->payload >= count()) return std::nullopt;
  return static_cast<std::size_t>(row->payload);
}

std::optional<std::size_t> ListState::display_of(std::size_t row) const {
  if (row >= count()) return std::nullopt;
  return map ? map->display_of(row) : std::optional(row);
}

std::vector<std::uint64_t> ListState::all_display_tokens() const {
  if (!map) {
    std::vector<std::uint64_t> out(count());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = row_token(i);
    return out;
  }
  return map->ensure().tokens([this](std::size_t row) { return row_token(row); });
}

void ListState::check_unique() {
  own_tokens.clear();
  const std::size_t n = count();
  std::vector<std::uint64_t> tokens(n);
  // Asks the driver directly, since row_token could answer with an own token and hide a repeat.
  for (std::size_t i = 0; i < n; ++i) tokens[i] = driver->token(i);
  auto repeated = repeated_rows(tokens);
  if (!repeated.empty()) {
    // Each later row of a key gets a token of its own: the key mixed with its repeat count.
    std::unordered_map<std::uint64_t, std::uint64_t> seen;
    // With tokens 7, 9, 7, 7, row 0 keeps 7 while rows 2 and 3 get section_token(7, 1) and
    // section_token(7, 2). The result depends on the order among equal keys, so removing row 0
    // changes the tokens of the others at the next check.
    for (std::size_t i : repeated) own_tokens[i] = section_token(tokens[i], ++seen[tokens[i]]);
  }
  tokens_unique = own_tokens.empty();
  // The flag isn't reset here, so a list warns once however often its data is checked again.
  if (!tokens_unique && !warned_duplicates) {
    warned_duplicates = true;
    qiv_process::log::warn("qiv_core::list", "qiv: list NodeId({}){}", node.bits(), messages::kDuplicateKeys);
  }
}

}  // namespace qiv_core::list::detail
