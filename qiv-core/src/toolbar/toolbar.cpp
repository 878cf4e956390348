// Toolbar composition.
//
// Sections: state · contributions · composing one window · recomposing · values and
// commands · the model · hooks.
#include "qiv_core/toolbar/toolbar.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "diff.hpp"
#include "qiv_core/automation_hooks.hpp"
#include "qiv_core/menu/actions.hpp"
#include "qiv_core/menu/messages.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/hooks.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_process/log.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_spec/registry.hpp"

namespace qiv_core::toolbar {
namespace {

namespace msg = menu::messages;
using qiv_spec::ToolbarItem;
using qiv_spec::ToolbarValue;

// ---- state

struct Contribution {
  // Zero until add() gives the contribution its id; real ids start at 1.
  std::uint64_t id = 0;
  std::string owner;
  Items items;
  std::optional<RNode> window;        // fixed at registration
  std::optional<DocumentWindow> doc;  // or following a document
  PageGate gate;

  // Asked afresh on each composition, so a contribution that follows a document moves with it.
  // Without a window it is shown nowhere.
  std::optional<RNode> where() const { return doc ? doc->get() : window; }
  // A missing gate, or one holding an empty function, counts as shown. The call is untracked so
  // that composing does not subscribe its caller to the gate; the effect made in add() does the
  // watching.
  bool shown() const { return !gate || !*gate || qiv_reactive::untrack([&] { return (*gate)(); }); }
};

// What one composed item holds on to: its action ids (stable while the window, item id and
// menu path stay) and its value handler.
struct Slot {
  // Zero means the item has no action of its own.
  std::uint64_t action = 0;
  std::map<std::string, std::uint64_t> entries;  // menu path → id
  std::function<void(const ToolbarValue&)> on_value;
};

struct Model {
  // The items as the backend last took them, with user values and patches applied since.
  // recompose() diffs against this list, so it must not run ahead of the backend.
  qiv_spec::ToolbarMirror mirror;
  std::map<std::string, Slot> slots;
};

struct State {
  std::vector<Contribution> contributions;  // ascending id
  std::map<std::uint64_t, Model> models;    // by window bits
  std::uint64_t next_id = 1;
  // Set while a recompose waits for the end of the turn, so many changes in one turn cost one
  // composition.
  bool requested = false;
  bool composing = false;
  // Set when something changes during a composition; recompose_windows() then runs another round.
  bool again = false;
  std::set<std::pair<std::uint64_t, std::string>> warned;  // (window, id) duplicate warnings
  Hooks hooks;
};

State& state() {
  thread_local State s;
  return s;
}

// The pointer aims into the vector and holds only until a contribution is added or removed.
Contribution* find(std::uint64_t id) {
  auto& c = state().contributions;
  auto it = std::find_if(c.begin(), c.end(), [&](const Contribution& x) { return x.id == id; });
  return it == c.end() ? nullptr : &*it;
}

void forget_slot_ids(const Model& model) {
  for (const auto& [_, slot] : model.slots) {
    if (slot.action) menu::forget_action(slot.action);
    for (const auto& [__, id] : slot.entries) menu::forget_action(id);
  }
}

// ---- contributions

std::uint64_t add(Contribution c) {
  auto& s = state();
  c.id = s.next_id++;
  const std::uint64_t id = c.id;
  // Copied before the contribution is moved into the vector, since the effect below needs the gate
  // as well.
  PageGate gate = c.gate;
  s.contributions.push_back(std::move(c));
  // Ties the contribution to the reactive scope that registered it: when the scope is cleaned up,
  // its items leave the toolbar.
  qiv_reactive::Scope::on_cleanup([id] { unregister_contribution(id); });
  if (gate) {
    // A change of the shown page recomposes (the first run only subscribes).
    qiv_reactive::Effect watch([gate, first = true]() mutable {
      (void)(*gate)();
      if (first) {
        first = false;
        return;
      }
      // Untracked, so that the effect depends on what the gate reads and on nothing that
      // chrome_changed() reads.
      qiv_reactive::untrack([] { chrome_changed(); });
    });
  }
  chrome_changed();
  return id;
}

// ---- composing one window

// The window's shown items in placement order, ids made unique.
std::vector<const Item*> gather(RNode window) {
  // The result points into the contributions, so it must be used up before any of them changes;
  // compose() copies each item as it goes.
  auto& s = state();
  std::vector<const Item*> items;
  for (const auto& c : s.contributions) {
    auto where = c.where();
    if (!where || *where != window || !c.shown()) continue;
    for (const auto& item : c.items) items.push_back(&item);
  }
  // The sort is stable: items of equal placement rank keep the order of registration, and within
  // one contribution the order of its list.
  std::stable_sort(items.begin(), items.end(), [](const Item* a, const Item* b) {
    return qiv_spec::toolbar_placement_rank(a->item.placement) < qiv_spec::toolbar_placement_rank(b->item.placement);
  });
  return items;
}

struct Composed {
  std::vector<ToolbarItem> items;
  std::map<std::string, Slot> slots;
};

// Puts the new closure behind the old id when there is one. Closures are new on each composition,
// and diff_toolbar replaces an item whose action id changed, so fresh ids would make it replace
// items that look the same.
std::uint64_t keep_or_register(std::uint64_t previous, const std::function<void()>& action) {
  if (previous) {
    menu::rebind_action(previous, action);
    return previous;
  }
  return menu::register_menu_action(action);
}

void assign_entry_ids(std::vector<qiv_spec::MenuItem>& entries, const std::string& prefix, const Item& source,
                      const Slot* before, Slot& slot) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The path is made of indexes from the top of the menu: the third entry of a submenu that
    // stands second is "1/2". Entries of every kind count, and the keys of entry_actions must be
    // built the same way.
    std::string path = prefix.empty() ? std::to_string(i) : prefix + "/" + std::to_string(i);
    if (auto* e = std::get_if<qiv_spec::MenuEntry>(&entries[i].value)) {
      auto action = source.entry_actions.find(path);
      // An entry without a handler keeps the action it came with and gets no id in the slot.
      if (action == source.entry_actions.end() || !action->second) continue;
      std::uint64_t old = 0;
      if (before)
        if (auto it = before->entries.find(path); it != before->entries.end()) old = it->second;
      e->action = slot.entries[path] = keep_or_register(old, action->second);
    } else if (auto* sub = std::get_if<qiv_spec::Submenu>(&entries[i].value)) {
      assign_entry_ids(sub->items, path, source, before, slot);
    }
  }
}

// Builds the window's items and slots without touching the model or the backend. `before` supplies
// the ids to keep, and is null when the window has no model yet.
Composed compose(RNode window, const Model* before) {
  Composed out;
  std::map<std::string, std::size_t> uses;
  std::size_t unnamed = 0;
  for (const Item* source : gather(window)) {
    ToolbarItem item = source->item;
    const bool space = std::holds_alternative<qiv_spec::ToolbarSpace>(item.kind);
    if (item.id.empty()) {
      // Items without an id are numbered in composed order: the first becomes "#1", the second
      // "#2". Such an id shifts when an unnamed item is put ahead of it, and its action ids then
      // go with the number, not with the item.
      item.id = "#" + std::to_string(++unnamed);
      if (state().warned.emplace(window.bits(), item.id).second)
        qiv_process::log::warn(msg::kToolbarTarget, fmt::runtime(msg::kEmptyItemId), qiv_spec::quoted_kind(item.id));
    }
    // Counts uses of the id in composed order, so the first item in placement order keeps it. Of
    // two buttons named "save" the second is dropped; of two spaces named "gap" the second becomes
    // "gap#2".
    std::size_t n = ++uses[item.id];
    if (n > 1) {
      if (!space) {
        if (state().warned.emplace(window.bits(), item.id).second)
          qiv_process::log::warn(msg::kToolbarTarget, fmt::runtime(msg::kDuplicateItem), qiv_spec::quoted_kind(item.id));
        continue;
      }
      // Spaces may share an id: numbered by order, each is an item of its own.
      item.id += "#" + std::to_string(n);
    }
    const Slot* old = nullptr;
    if (before)
      if (auto it = before->slots.find(item.id); it != before->slots.end()) old = &it->second;
    Slot slot;
    slot.on_value = source->on_value;
    // Without an earlier slot, or with one whose action is zero, a new id is registered.
    if (source->action) item.action = slot.action = keep_or_register(old ? old->action : 0, source->action);
    if (auto* menu = std::get_if<qiv_spec::ToolbarMenu>(&item.kind)) assign_entry_ids(menu->items, "", *source, old, slot);
    out.slots[item.id] = std::move(slot);
    out.items.push_back(std::move(item));
  }
  return out;
}

// Ids of the previous composition that this one did not keep.
void forget_departed(const Model& before, const std::map<std::string, Slot>& now) {
  // The ids still in use are collected over all slots first, so an id is forgotten only when no
  // slot of the new composition holds it.
  std::set<std::uint64_t> kept;
  for (const auto& [_, slot] : now) {
    if (slot.action) kept.insert(slot.action);
    for (const auto& [__, id] : slot.entries) kept.insert(id);
  }
  for (const auto& [_, slot] : before.slots) {
    if (slot.action && !kept.contains(slot.action)) menu::forget_action(slot.action);
    for (const auto& [__, id] : slot.entries)
      if (!kept.contains(id)) menu::forget_action(id);
  }
}

// Brings one window up to date in a fixed order: compose, swap the slots, diff against the mirror,
// send the operations, then the patches.
void recompose(RNode window) {
  auto& s = state();
  const std::uint64_t bits = window.bits();
  auto existing = s.models.find(bits);
  Composed next = compose(window, existing == s.models.end() ? nullptr : &existing->second);
  // A window that has no model and nothing to show needs none.
  if (existing == s.models.end() && next.items.empty()) return;
  // Handlers and ids follow the composition even when the backend has no window for it.
  {
    Model& model = s.models[bits];
    // Must come before the slots are replaced, because it compares the old ones with the new. For
    // a model just created there is nothing to forget.
    forget_departed(model, next.slots);
    model.slots = std::move(next.slots);
  }
  // Each call may pump events whose handlers change the tables: look the model up again.
  auto model = [&]() -> Model* {
    auto it = s.models.find(bits);
    return it == s.models.end() ? nullptr : &it->second;
  };
  ToolbarDiff diff = diff_toolbar(model()->mirror.items(), next.items);
  // The mirror changes inside the borrow, so the events pumped after each call already see it;
  // it follows only what the backend took.
  if (!diff.ops.empty()) {
    // The list operations are sent before the patches because a patch may name an item that only
    // exists once they are applied.
    try_with_tree([&](TreeOps& t) {
      // On refusal the mirror stays as it was, so the next composition works out the difference
      // again.
      if (!t.edit_window_toolbar(window, diff.ops)) return;
      for (const auto& op : diff.ops) model()->mirror.apply(op);
    });
  }
  for (const auto& patch : diff.patches) {
    Model* m = model();
    // Handlers run after an earlier call may have removed the window's model or this item, and the
    // patch then has no target.
    if (!m || !m->mirror.get(patch.id)) continue;
    try_with_tree([&](TreeOps& t) {
      t.patch_window_toolbar(window, patch);
      m->mirror.patch(patch);
    });
  }
  // Drops the model once nothing is left in it, so that toolbar_model() reports none for the
  // window and later rounds do not visit it.
  if (Model* m = model(); m && m->mirror.items().empty() && m->slots.empty()) s.models.erase(bits);
}

}  // namespace

// ---- documents

DocumentWindow DocumentWindow::make(RNode window) {
  DocumentWindow d;
  // Copies of a DocumentWindow share this cell. That is how set() on the document's copy reaches
  // the copy held in a contribution.
  d.cell_ = std::make_shared<Cell>();
  d.cell_->window = window;
  return d;
}
void DocumentWindow::set(RNode window) const {
  // A handle without a cell ignores the call, and setting the same window again does not ask for a
  // recompose.
  if (!cell_ || cell_->window == window) return;
  cell_->window = window;
  chrome_changed();
}
std::optional<RNode> DocumentWindow::get() const { return cell_ ? cell_->window : std::nullopt; }

// ---- contributions

std::uint64_t register_contribution(std::string owner, Items items) {
  // The window is read here, at registration, so the call belongs inside the page or window build
  // that the items are meant for.
  return add({0, std::move(owner), std::move(items), current_page_window(), std::nullopt, nullptr});
}

std::uint64_t register_contribution_gated(std::string owner, Items items, PageGate gate) {
  return add({0, std::move(owner), std::move(items), current_page_window(), std::nullopt, std::move(gate)});
}

std::uint64_t register_document_contribution(std::string owner, Items items, DocumentWindow window, PageGate gate) {
  return add({0, std::move(owner), std::move(items), std::nullopt, std::move(window), std::move(gate)});
}

void update_contribution(std::uint64_t id, Items items) {
  Contribution* c = find(id);
  // An id that is no longer registered is ignored, so a late update does no harm to other
  // contributions.
  if (!c) return;
  c->items = std::move(items);
  chrome_changed();
}

void relabel_contribution(std::uint64_t id, const std::vector<std::pair<std::string, std::string>>& labels) {
  Contribution* c = find(id);
  if (!c) return;
  bool changed = false;
  for (auto& item : c->items)
    for (const auto& [item_id, label] : labels)
      if (item.item.id == item_id && item.item.label != label) {
        item.item.label = label;
        changed = true;
      }
  if (changed) chrome_changed();
}

void unregister_contribution(std::uint64_t id) {
  auto& c = state().contributions;
  auto it = std::find_if(c.begin(), c.end(), [&](const Contribution& x) { return x.id == id; });
  if (it == c.end()) return;
  // The action ids of the removed items live on in the model's slots until the recompose asked for
  // below finds them gone and forgets them.
  c.erase(it);
  chrome_changed();
}

std::optional<RNode> contribution_window(std::uint64_t id) {
  const Contribution* c = find(id);
  return c ? c->where() : std::nullopt;
}

// ---- recomposing

void chrome_changed() {
  auto& s = state();
  // While composing, no new turn-end call is booked; the running loop sees the flag and goes round
  // again.
  if (s.composing) {
    s.again = true;
    return;
  }
  if (s.requested) return;
  s.requested = true;
  qiv_reactive::at_turn_end([] {
    // Cleared before composing, so that a change made after this run can book the next one.
    state().requested = false;
    recompose_windows();
  });
}

void recompose_windows() {
  auto& s = state();
  if (s.composing) {
    s.again = true;
    return;
  }
  s.composing = true;
  struct Done {
    // Resets the flag on every way out, exceptions included; left set, it would turn later calls
    // into mere requests for another round.
    ~Done() { state().composing = false; }
  } done;
  // A handler run by a pump below may change contributions: compose again, a few times at most.
  for (int round = 0; round < 8; ++round) {
    // Cleared before the windows are collected, so that a change made at any point of this round
    // leads to another.
    s.again = false;
    std::set<std::uint64_t> windows;
    for (const auto& c : s.contributions)
      if (auto w = c.where()) windows.insert(w->bits());
    // Windows that have a model but no contribution left must be visited too, or their last items
    // would stay on screen.
    for (const auto& [bits, _] : s.models) windows.insert(bits);
    for (std::uint64_t bits : windows) recompose(RNode::from_bits(bits));
    if (!s.again) break;
  }
}

void forget_window(RNode window) {
  auto& s = state();
  // Contributions that follow a document stay, since their document may be given another window
  // later.
  std::erase_if(s.contributions, [&](const Contribution& c) { return !c.doc && c.window == window; });
  if (auto it = s.models.find(window.bits()); it != s.models.end()) {
    forget_slot_ids(it->second);
    s.models.erase(it);
  }
  std::erase_if(s.warned, [&](const auto& w) { return w.first == window.bits(); });
}

void reset_toolbars() {
  auto& s = state();
  // The menu tables lie outside State, so the action ids must be forgotten before the models that
  // list them are thrown away.
  for (const auto& [_, model] : s.models) forget_slot_ids(model);
  // The hooks outlive the reset; everything else starts over, the id counter included.
  Hooks keep = std::move(s.hooks);
  s = State{};
  s.hooks = std::move(keep);
}

// ---- values and commands

bool dispatch_toolbar_value(RNode window, std::string_view item_id, const ToolbarValue& value) {
  auto& s = state();
  auto model = s.models.find(window.bits());
  // The item is looked up among those the backend holds, by its composed id, so "gap#2" is found
  // here while "#1" names an item that came without an id.
  const ToolbarItem* item = model == s.models.end() ? nullptr : model->second.mirror.get(item_id);
  if (!item) {
    qiv_process::log::warn(msg::kToolbarTarget, fmt::runtime(msg::kUnknownToolbarItem), qiv_spec::quoted_kind(item_id));
    return false;
  }
  std::optional<qiv_spec::ToolbarChange> change;
  switch (value.kind) {
    case ToolbarValue::Kind::TextChanged:
    case ToolbarValue::Kind::TextSubmitted:
      // A value is taken only when its kind fits the item's; otherwise `change` stays empty and
      // the input is refused with a warning below.
      if (std::holds_alternative<qiv_spec::ToolbarSearch>(item->kind)) change = {qiv_spec::ToolbarChange::SearchText{value.text}};
      break;
    case ToolbarValue::Kind::Toggle:
      if (std::holds_alternative<qiv_spec::ToolbarToggle>(item->kind)) change = {qiv_spec::ToolbarChange::ToggleState{value.on}};
      break;
    case ToolbarValue::Kind::Segment:
      if (const auto* seg = std::get_if<qiv_spec::ToolbarSegmented>(&item->kind)) {
        // The index counts from zero: with three segments, 2 is accepted and 3 is refused.
        if (value.index >= seg->segments.size()) {
          qiv_process::log::warn(msg::kToolbarTarget, fmt::runtime(msg::kSegmentPastEnd), qiv_spec::quoted_kind(item_id), seg->segments.size(),
                                 value.index);
          return false;
        }
        change = {qiv_spec::ToolbarChange::SelectedSegment{value.index}};
      }
      break;
  }
  if (!change) {
    qiv_process::log::warn(msg::kToolbarTarget, fmt::runtime(msg::kValueMismatch), qiv_spec::quoted_kind(item_id));
    return false;
  }
  // The engine's copies first, so the next diff does not send the user's value back, and a
  // contributor that keeps no state of its own does not undo what the user typed.
  qiv_spec::ToolbarPatch patch{std::string(item_id), {*change}};
  model->second.mirror.patch(patch);
  for (auto& c : s.contributions) {
    // The gate is not asked here, so a hidden contribution with the same item id in this window
    // takes the value as well.
    auto where = c.where();
    if (!where || *where != window) continue;
    for (auto& contributed : c.items) {
      if (contributed.item.id != item_id) continue;
      // apply_to works on a list, so the item is wrapped in a list of one and taken out again.
      std::vector<ToolbarItem> one{contributed.item};
      patch.apply_to(one);
      contributed.item = std::move(one.front());
    }
  }
  auto slot = model->second.slots.find(std::string(item_id));
  // Without a handler the value still counts as taken, because the mirror and the contributions
  // have been changed.
  if (slot == model->second.slots.end() || !slot->second.on_value) return true;
  auto handler = slot->second.on_value;  // a copy: the handler may recompose
  qiv_reactive::batch([&] { handler(value); });
  return true;
}

void synthesize_toolbar_value(RNode window, std::string item, ToolbarValue value) {
  // Goes through the event queue, so the value takes the same road as an input event from the
  // backend: the pump, the toolbar_input hook, then dispatch_toolbar_value().
  enqueue_event(to_node_id(window), qiv_spec::ev::ToolbarInput{std::move(item), std::move(value)});
}

namespace {

// Picks the window a command without a target acts on: the one given, else the focused one, else
// the current one, else the root of the tree.
std::optional<RNode> acting_window(std::optional<RNode> window) {
  if (window) return window;
  if (auto focused = windows::focused_root()) return focused;
  if (auto current = windows::current_window()) return current->root();
  // Two optionals are folded into one here: no result from the tree call, and a tree without a
  // root.
  return try_with_tree([](TreeOps& t) { return t.root_node(); }).value_or(std::nullopt);
}

}  // namespace

bool focus_toolbar_search(std::optional<RNode> window) {
  auto root = acting_window(window);
  if (!root) return false;
  return try_with_tree([&](TreeOps& t) { return t.focus_toolbar_search(*root); }).value_or(false);
}

bool toggle_sidebar(std::optional<RNode> window) {
  auto root = acting_window(window);
  if (!root) return false;
  // The backend is asked first; the hook runs only when it did not handle the request.
  if (try_with_tree([&](TreeOps& t) { return t.toggle_sidebar(*root); }).value_or(false)) return true;
  auto hook = state().hooks.toggle_sidebar;
  return hook && hook(*root);
}

// ---- the model

std::optional<std::vector<ToolbarItem>> toolbar_model(RNode window) {
  auto& s = state();
  auto it = s.models.find(window.bits());
  if (it == s.models.end()) return std::nullopt;
  // Returned as a copy, so the caller may keep it across later compositions.
  return it->second.mirror.items();
}

std::optional<std::string> resolve_slot(std::uint64_t action) {
  // Zero marks a slot without an action, so a search for it would match the first such item.
  if (action == 0) return std::nullopt;
  for (const auto& [_, model] : state().models) {
    const auto& items = model.mirror.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto slot = model.slots.find(items[i].id);
      if (slot == model.slots.end()) continue;
      // The result is the item's position, followed by the menu path for an entry: the third
      // item's own action gives "2", and entry "1/0" of its menu gives "2/1/0".
      if (slot->second.action == action) return std::to_string(i);
      for (const auto& [path, id] : slot->second.entries)
        if (id == action) return std::to_string(i) + "/" + path;
    }
  }
  return std::nullopt;
}

// Changes a live item without composing. The contributions are not touched, so the next
// composition takes its values from them again.
void patch_chrome(const Chrome& chrome, const qiv_spec::ToolbarPatch& patch) {
  auto& s = state();
  auto it = s.models.find(chrome.window.bits());
  if (it == s.models.end() || !it->second.mirror.get(patch.id)) return;
  try_with_tree([&](TreeOps& t) { t.patch_window_toolbar(chrome.window, patch); });
  it->second.mirror.patch(patch);
}

void patch_toolbar(const qiv_spec::ToolbarPatch& patch) {
  // Does nothing when no window is being built and none is current.
  if (auto chrome = current_chrome()) patch_chrome(*chrome, patch);
}

// ---- hooks

Hooks& hooks() { return state().hooks; }

void install_toolbar_hooks() {
  auto& pump = pump_hooks();
  pump.toolbar_input = [](qiv_spec::NodeId node, const qiv_spec::Event& event) {
    const auto* input = event.get<qiv_spec::ev::ToolbarInput>();
    if (!input) return;
    // An event without a node goes to the window that commands would act on.
    auto window = node.is_none() ? acting_window(std::nullopt) : std::optional<RNode>(to_rnode(node));
    if (window) dispatch_toolbar_value(*window, input->item, input->value);
  };
  windows::hooks().forget_toolbar = [](RNode root) { forget_window(root); };
  automation_hooks().toolbar_model = [](RNode root) { return toolbar_model(root); };
}

}  // namespace qiv_core::toolbar
