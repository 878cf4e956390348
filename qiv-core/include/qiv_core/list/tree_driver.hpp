#pragma once
// TreeDriver: an outline node's engine side. The outline asks for children by parent token
// (none: the top level); rows are named by their tokens and built once per token, like a
// list's. Module functions take the tree themselves (one with_tree each).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qiv_core/list/list_driver.hpp"
#include "qiv_spec/list_events.hpp"

namespace qiv_core::list {

struct TreeMovesDriver {
  std::function<bool(const qiv_spec::TreeMoves& moves)> guard;
  std::function<void(const qiv_spec::TreeMoves& moves)> apply;
};

struct TreeDriver {
  std::function<std::size_t(std::optional<std::uint64_t> parent)> children_count;
  std::function<std::uint64_t(std::optional<std::uint64_t> parent, std::size_t index)> child_at;
  std::function<bool(std::uint64_t token)> expandable;
  std::function<bool(std::uint64_t token)> expanded;
  std::function<BuiltRow(BuildCx& cx, std::uint64_t token)> node_builder;
  // The parent of a row (none: top level or unknown), for reveal and move checks.
  std::function<std::optional<std::uint64_t>(std::uint64_t token)> parent_of;
  std::function<std::string(std::uint64_t token)> type_select;
  std::function<std::vector<qiv_spec::MenuItem>(std::uint64_t token)> row_menu;
  std::optional<TreeMovesDriver> moves;
  bool selectable = true;
  bool multiple_selection = false;
  layout::RowMetrics metrics{2, 4, 2, 4, 0};
  qiv_reactive::ScopeKey owner;
};

// (token, depth) of each visible row in display order: a depth-first walk from the invisible
// root that enters a row's children only when it is expandable and expanded. Each token is
// visited once, so a source that repeats a row or loops answers a finite list.
using VisibleRows = std::vector<std::pair<std::uint64_t, std::size_t>>;
VisibleRows tree_visible_rows(const TreeDriver& driver);

// The visible rows decide whether a composed outline must reload.
struct TreeShape {
  static VisibleRows fingerprint(const TreeDriver& driver) { return tree_visible_rows(driver); }
};

// Makes the node an outline: stores the driver and hands the backend its source.
void install_tree(RNode node, std::shared_ptr<TreeDriver> driver);
void tree_reload(RNode node);
void tree_reveal(RNode node, std::uint64_t token);
void tree_set_expanded(RNode node, std::uint64_t token, bool expanded);
void tree_set_selected(RNode node, const std::vector<std::uint64_t>& tokens);
std::shared_ptr<TreeDriver> tree_driver(RNode node);
// Automation: "no tree at this node", "tree is not movable", "move denied by the guard", a
// move into the moved row's own subtree refused; otherwise applied (no value).
std::optional<std::string> tree_try_move(RNode node, const qiv_spec::TreeMoves& moves);

namespace tree_messages {
inline constexpr std::string_view kNoTree = "no tree at this node";
inline constexpr std::string_view kNotMovable = "tree is not movable";
inline constexpr std::string_view kDenied = "move denied by the guard";
inline constexpr std::string_view kIntoOwnSubtree = "move denied: a row cannot move into its own subtree";
}  // namespace tree_messages

}  // namespace qiv_core::list
