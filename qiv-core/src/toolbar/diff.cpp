// The toolbar diff: removals, a longest increasing subsequence of kept positions, moves and
// inserts placed right to left against the next settled item, then patches.
#include "diff.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace qiv_core::toolbar {
namespace {

using qiv_spec::ToolbarChange;
using qiv_spec::ToolbarItem;
using qiv_spec::ToolbarOp;

// Appends an op (built in place: g++ 12 warns about brace-initialised variants here).
template <class T>
void push_op(std::vector<ToolbarOp>& ops, T op) {
  ops.emplace_back().value.template emplace<T>(std::move(op));
}

// Indexes (into `seq`) of one longest strictly increasing subsequence, O(n log n).
std::vector<std::size_t> lis_indexes(const std::vector<std::size_t>& seq) {
  std::vector<std::size_t> tails;  // index into seq of the smallest tail of each length
  std::vector<std::size_t> prev(seq.size(), SIZE_MAX);
  for (std::size_t i = 0; i < seq.size(); ++i) {
    auto at = std::lower_bound(tails.begin(), tails.end(), seq[i],
                               [&](std::size_t t, std::size_t v) { return seq[t] < v; });
    if (at != tails.begin()) prev[i] = *(at - 1);
    if (at == tails.end()) tails.push_back(i);
    else *at = i;
  }
  std::vector<std::size_t> out;
  for (std::size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = prev[i]) out.push_back(i);
  std::reverse(out.begin(), out.end());
  return out;
}

// Same shape: what a patch cannot change.
bool same_structure(const ToolbarItem& a, const ToolbarItem& b) {
  if (a.kind.index() != b.kind.index() || a.icon != b.icon || a.placement != b.placement || a.action != b.action)
    return false;
  if (const auto* m = std::get_if<qiv_spec::ToolbarMenu>(&a.kind)) return *m == std::get<qiv_spec::ToolbarMenu>(b.kind);
  if (const auto* s = std::get_if<qiv_spec::ToolbarSegmented>(&a.kind))
    return s->segments == std::get<qiv_spec::ToolbarSegmented>(b.kind).segments;
  return true;
}

}  // namespace

std::optional<std::vector<ToolbarChange>> changes_between(const ToolbarItem& a, const ToolbarItem& b) {
  if (!same_structure(a, b)) return std::nullopt;
  std::vector<ToolbarChange> out;
  if (a.label != b.label || a.tool_tip != b.tool_tip) out.push_back({ToolbarChange::Label{b.label, b.tool_tip}});
  if (a.enabled != b.enabled) out.push_back({ToolbarChange::Enabled{b.enabled}});
  if (const auto* t = std::get_if<qiv_spec::ToolbarToggle>(&a.kind)) {
    bool on = std::get<qiv_spec::ToolbarToggle>(b.kind).on;
    if (t->on != on) out.push_back({ToolbarChange::ToggleState{on}});
  } else if (const auto* s = std::get_if<qiv_spec::ToolbarSegmented>(&a.kind)) {
    auto selected = std::get<qiv_spec::ToolbarSegmented>(b.kind).selected;
    if (s->selected != selected) out.push_back({ToolbarChange::SelectedSegment{selected}});
  } else if (const auto* f = std::get_if<qiv_spec::ToolbarSearch>(&a.kind)) {
    const auto& g = std::get<qiv_spec::ToolbarSearch>(b.kind);
    if (f->text != g.text) out.push_back({ToolbarChange::SearchText{g.text}});
    if (f->placeholder != g.placeholder) out.push_back({ToolbarChange::Placeholder{g.placeholder}});
    if (f->suggestions != g.suggestions) out.push_back({ToolbarChange::Suggestions{g.suggestions}});
  }
  return out;
}

ToolbarDiff diff_toolbar(const std::vector<ToolbarItem>& before, const std::vector<ToolbarItem>& after) {
  ToolbarDiff diff;
  std::unordered_map<std::string, std::size_t> new_pos, old_pos;
  for (std::size_t i = 0; i < after.size(); ++i) new_pos.emplace(after[i].id, i);
  for (std::size_t i = 0; i < before.size(); ++i) old_pos.emplace(before[i].id, i);

  // The list as the backend will hold it, by id, kept in step with every op.
  std::vector<std::string> current;
  for (const auto& item : before) {
    if (new_pos.contains(item.id)) current.push_back(item.id);
    else push_op(diff.ops, ToolbarOp::Remove{item.id});
  }

  // Kept items in new order, their old positions; the subsequence stays where it is.
  std::vector<std::size_t> kept_old;
  std::vector<const ToolbarItem*> kept_items;
  for (const auto& item : after) {
    if (auto it = old_pos.find(item.id); it != old_pos.end()) {
      kept_old.push_back(it->second);
      kept_items.push_back(&item);
    }
  }
  std::vector<bool> settled_kept(kept_items.size(), false);
  for (std::size_t i : lis_indexes(kept_old)) settled_kept[i] = true;
  std::unordered_map<std::string, bool> settled;
  for (std::size_t i = 0; i < kept_items.size(); ++i) settled[kept_items[i]->id] = settled_kept[i];

  // Right to left: every item goes just before the item after it, which is already in place.
  std::optional<std::string> anchor;
  auto index_of = [&](const std::string& id) {
    return static_cast<std::size_t>(std::find(current.begin(), current.end(), id) - current.begin());
  };
  for (std::size_t i = after.size(); i-- > 0;) {
    const ToolbarItem& item = after[i];
    auto found = settled.find(item.id);
    if (found == settled.end()) {
      std::size_t at = anchor ? index_of(*anchor) : current.size();
      current.insert(current.begin() + static_cast<std::ptrdiff_t>(at), item.id);
      push_op(diff.ops, ToolbarOp::Insert{at, item});
    } else if (!found->second) {
      current.erase(current.begin() + static_cast<std::ptrdiff_t>(index_of(item.id)));
      std::size_t at = anchor ? index_of(*anchor) : current.size();
      current.insert(current.begin() + static_cast<std::ptrdiff_t>(at), item.id);
      push_op(diff.ops, ToolbarOp::Move{item.id, at});
    }
    anchor = item.id;
  }

  for (const ToolbarItem* item : kept_items) {
    const ToolbarItem& old = before[old_pos.at(item->id)];
    auto changes = changes_between(old, *item);
    if (!changes) push_op(diff.ops, ToolbarOp::Replace{*item});
    else if (!changes->empty()) diff.patches.push_back({item->id, std::move(*changes)});
  }
  return diff;
}

}  // namespace qiv_core::toolbar
