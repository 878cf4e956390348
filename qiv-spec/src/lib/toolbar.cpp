/*
 * Applies edits to a list of toolbar items. ToolbarPatch changes fields of one item found by id,
 * while ToolbarOp inserts, removes, moves or replaces whole items. Both return false when nothing
 * was applied, and the list is then as before; true means applied, even if the new value equals
 * the old.
 */
#include "qiv_spec/toolbar.hpp"

#include <algorithm>

namespace qiv_spec {
namespace {

// Joins several lambdas into one visitor; overload resolution picks the one whose parameter fits
// the variant's current type.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;  // clang 14 has no aggregate deduction

std::vector<ToolbarItem>::iterator find_id(std::vector<ToolbarItem>& items, std::string_view id) {
  return std::find_if(items.begin(), items.end(), [&](const ToolbarItem& i) { return i.id == id; });
}

// Applies one change when it fits the item's kind.
bool apply_change(ToolbarItem& item, const ToolbarChange& change) {
  // Null for other kinds of item, which makes the search changes below return false. In those
  // lambdas the comma expression assigns, then yields true.
  auto* search = std::get_if<ToolbarSearch>(&item.kind);
  return std::visit(
      Overload{
          [&](const ToolbarChange::SearchText& c) { return search ? (search->text = c.text, true) : false; },
          [&](const ToolbarChange::ToggleState& c) {
            auto* t = std::get_if<ToolbarToggle>(&item.kind);
            return t ? (t->on = c.on, true) : false;
          },
          [&](const ToolbarChange::SelectedSegment& c) {
            auto* s = std::get_if<ToolbarSegmented>(&item.kind);
            return s ? (s->selected = c.index, true) : false;
          },
          [&](const ToolbarChange::Enabled& c) { return item.enabled = c.enabled, true; },
          [&](const ToolbarChange::Suggestions& c) { return search ? (search->suggestions = c.texts, true) : false; },
          [&](const ToolbarChange::Label& c) { return item.label = c.label, item.tool_tip = c.tool_tip, true; },
          [&](const ToolbarChange::Placeholder& c) { return search ? (search->placeholder = c.text, true) : false; },
      },
      change.value);
}

}  // namespace

bool ToolbarPatch::apply_to(std::vector<ToolbarItem>& items) const {
  auto it = find_id(items, id);
  if (it == items.end()) return false;
  bool changed = false;
  // The call stands left of the ||, so later changes still run after one has succeeded.
  for (const auto& change : changes) changed = apply_change(*it, change) || changed;
  return changed;
}

bool ToolbarOp::apply_to(std::vector<ToolbarItem>& items) const {
  return std::visit(
      Overload{
          [&](const Insert& op) {
            // Ids name items: a second item with a present id would make lookups ambiguous.
            if (find_id(items, op.item.id) != items.end()) return false;
            // An index past the end appends: 10 in a list of 3 becomes 3.
            auto at = std::min<std::uint64_t>(op.index, items.size());
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), op.item);
            return true;
          },
          [&](const Remove& op) {
            auto it = find_id(items, op.id);
            if (it == items.end()) return false;
            items.erase(it);
            return true;
          },
          [&](const Move& op) {
            auto it = find_id(items, op.id);
            if (it == items.end()) return false;
            // The item is moved out first, since erase destroys the element and invalidates the
            // iterator.
            ToolbarItem item = std::move(*it);
            items.erase(it);
            // The target counts positions after the removal: moving A to 2 in A, B, C gives B, C,
            // A.
            auto at = std::min<std::uint64_t>(op.to, items.size());
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
            return true;
          },
          [&](const Replace& op) {
            // The lookup uses the new item's own id, so a replacement keeps its place and cannot
            // change an id.
            auto it = find_id(items, op.item.id);
            if (it == items.end()) return false;
            *it = op.item;
            return true;
          },
      },
      value);
}

// The pointer refers into the mirror's own list, so it is valid only until that list changes; an
// absent id gives null.
const ToolbarItem* ToolbarMirror::get(std::string_view id) const {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const ToolbarItem& i) { return i.id == id; });
  return it == items_.end() ? nullptr : &*it;
}

}  // namespace qiv_spec
