// Status items, keep-running, application progress.
#include "qiv_core/status/status.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "qiv_core/menu/actions.hpp"
#include "qiv_core/menu/menu.hpp"
#include "qiv_core/menu/messages.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/hooks.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_process/log.hpp"

namespace qiv_core::status {
namespace {

namespace msg = menu::messages;
using qiv_spec::StatusItemSpec;

// While token is non-zero, spec stays as the open menu shows it and a new spec waits in held.
struct Item {
  StatusItemSpec spec;
  std::uint64_t token = 0;              // non-zero while its menu is tracked
  std::optional<StatusItemSpec> held;   // the change that waits for the menu to close
};

struct State {
  std::vector<Item> items;  // in insertion order
  std::uint8_t policy = 0;
  std::uint8_t last_sent = 2;  // 2: nothing sent yet
  std::uint64_t counter = 0;
  std::map<std::string, std::uint64_t, std::less<>> reported;  // tracking a backend reported
};

State& state() {
  thread_local State s;
  return s;
}

// The pointer leads into the items vector, so it must not be used after an item is added or
// erased.
Item* find(std::string_view id) {
  auto& items = state().items;
  auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.spec.id == id; });
  return it == items.end() ? nullptr : &*it;
}

std::vector<std::uint64_t> ids_of(const StatusItemSpec& spec) {
  auto ids = menu::collect_ids(spec.menu);
  // An action id of 0 counts as no action.
  if (spec.action && *spec.action) ids.push_back(*spec.action);
  return ids;
}

// Forgets what `before` held that `after` (if any) no longer does.
void forget_replaced(const StatusItemSpec& before, const StatusItemSpec* after) {
  // Ids that both specs use must stay registered: with 4 and 5 before and 5 and 6 after, only 4 is
  // forgotten.
  std::set<std::uint64_t> keep;
  if (after)
    for (std::uint64_t id : ids_of(*after)) keep.insert(id);
  for (std::uint64_t id : ids_of(before))
    if (!keep.contains(id)) menu::forget_action(id);
}

// Automatic keep-running counts only items a status host shows: with no host a windowless
// application would run on where nobody can reach it.
bool host_shows_items() {
  return try_with_tree([](TreeOps& t) { return t.capability(qiv_spec::Cap::StatusItem) == qiv_spec::Support::Native; })
      .value_or(false);
}

bool effective() {
  const auto& s = state();
  // Policy 1 forces running on and 2 forces it off; otherwise a visible item and a host that shows
  // it are both needed.
  if (s.policy == 1) return true;
  if (s.policy == 2) return false;
  bool shown = std::any_of(s.items.begin(), s.items.end(), [](const Item& i) { return i.spec.visible; });
  return shown && host_shows_items();
}

void decide() {
  auto& s = state();
  std::uint8_t now = effective() ? 1 : 0;
  if (s.last_sent == now) return;
  // Recorded only when the tree took the call, so a failed send is tried again at the next decide.
  if (try_with_tree([&](TreeOps& t) { t.set_keep_running(now == 1); })) s.last_sent = now;
}

void apply_held(Item& item) {
  if (!item.held) return;
  // Compares the two specs before the move below empties the held one.
  forget_replaced(item.spec, &*item.held);
  item.spec = std::move(*item.held);
  // A moved-from optional still has a value, so without the reset the item would seem to hold
  // another change.
  item.held.reset();
}

void end_all_tracking() {
  auto& s = state();
  for (auto& item : s.items) {
    // Clearing the token makes a later end_menu_tracking with the old one do nothing.
    item.token = 0;
    apply_held(item);
  }
  s.reported.clear();
}

}  // namespace

void set_status_item(StatusItemSpec spec) {
  auto& s = state();
  if (Item* item = find(spec.id)) {
    // With the menu open, the shown spec and its actions stay untouched, so a choice made in it
    // still finds its action. end_menu_tracking applies the change.
    if (item->token) {
      item->held = std::move(spec);
      return;
    }
    forget_replaced(item->spec, &spec);
    item->spec = std::move(spec);
  } else {
    s.items.push_back({std::move(spec), 0, std::nullopt});
  }
  send_items();
}

void remove_status_item(std::string_view id) {
  auto& items = state().items;
  auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.spec.id == id; });
  if (it == items.end()) return;
  // Its tracking ends with it; a change held for it goes too.
  forget_replaced(it->spec, nullptr);
  // The held spec may have brought action ids that the shown spec never had.
  if (it->held) forget_replaced(*it->held, nullptr);
  items.erase(it);
  state().reported.erase(std::string(id));
  send_items();
}

std::vector<StatusItemSpec> status_items() {
  std::vector<StatusItemSpec> out;
  for (const auto& item : state().items) out.push_back(item.spec);
  return out;
}

std::vector<std::uint64_t> action_ids() {
  std::vector<std::uint64_t> out;
  for (const auto& item : state().items) {
    auto ids = ids_of(item.spec);
    out.insert(out.end(), ids.begin(), ids.end());
  }
  return out;
}

void send_items() {
  // Sends the full list on each change, then decides again, since an item may have appeared, gone
  // or changed visibility.
  auto items = status_items();
  try_with_tree([&](TreeOps& t) { t.set_status_items(items); });
  decide();
}

void reset_status() {
  auto& s = state();
  // Forgets the actions while their ids are still known. The fresh state also puts last_sent back
  // to 2, so the next decide sends whatever it finds.
  for (const auto& item : s.items) forget_replaced(item.spec, nullptr);
  s = State{};
}

void set_keep_running(std::uint8_t policy) {
  // Values above 2 fall back to 0, the automatic policy.
  state().policy = policy <= 2 ? policy : 0;
  decide();
}
std::uint8_t keep_running_policy() { return state().policy; }
bool keeps_running() { return effective(); }
void boot_sync() { decide(); }

// Returns 0 for an unknown item. Beginning again on the same item replaces its token, so the end
// of the earlier tracking is then ignored.
std::uint64_t begin_menu_tracking(std::string_view id) {
  Item* item = find(id);
  if (!item) return 0;
  auto& counter = state().counter;
  // Skips 0, which means not tracked, and the all-ones value when the counter wraps.
  do {
    ++counter;
  } while (counter == 0 || counter == ~std::uint64_t{0});
  item->token = counter;
  return counter;
}

void end_menu_tracking(std::string_view id, std::uint64_t token) {
  Item* item = find(id);
  // Only the token of the current tracking ends it; a stale one must not apply a held change under
  // a menu that is open again.
  if (!item || token == 0 || item->token != token) return;
  item->token = 0;
  if (!item->held) return;
  apply_held(*item);
  send_items();
}

bool is_tracking(std::string_view id) {
  const Item* item = find(id);
  return item && item->token != 0;
}

void set_app_progress(std::optional<double> value) {
  // NaN has to be caught here because clamp would let it through. Infinities are clamped to 0 or
  // 1, and an empty value is passed on as it is.
  if (value && std::isnan(*value)) {
    qiv_process::log::warn(msg::kStatusTarget, "{}", msg::kProgressNaN);
    return;
  }
  if (value) value = std::clamp(*value, 0.0, 1.0);
  try_with_tree([&](TreeOps& t) { t.set_app_progress(value); });
}

void set_dock_visible(bool visible) {
  try_with_tree([&](TreeOps& t) { t.set_dock_visible(visible); });
}

// Returns false only for a report name that is not about status items. A close without a matching
// open is ignored but still counts as handled.
bool handle_report(const qiv_spec::ev::Control& report) {
  using C = qiv_spec::ev::Control;
  auto& s = state();
  if (report.name == C::kStatusMenuOpened) {
    // Backend reports carry no token, so the one made here is kept under the item's id until the
    // close report.
    if (auto token = begin_menu_tracking(report.value)) s.reported[report.value] = token;
  } else if (report.name == C::kStatusMenuClosed) {
    if (auto it = s.reported.find(report.value); it != s.reported.end()) {
      std::uint64_t token = it->second;
      s.reported.erase(it);
      end_menu_tracking(report.value, token);
    }
  } else if (report.name == C::kStatusHosts) {
    // A host that goes takes its open menus with it.
    bool any_held = std::any_of(s.items.begin(), s.items.end(), [](const Item& i) { return i.held.has_value(); });
    if (report.value == "0") end_all_tracking();
    // Applied changes must reach the tree, and send_items also decides. Otherwise only the
    // decision is renewed, as the change of hosts can alter whether items are shown.
    if (any_held && report.value == "0") send_items();
    else decide();
  } else {
    return false;
  }
  return true;
}

void install_status_hooks() {
  pump_hooks().status_report = [](const qiv_spec::Event& event) {
    // Events of other types are passed over, and the result is dropped because nothing here acts
    // on an unknown name.
    if (const auto* control = event.get<qiv_spec::ev::Control>()) (void)handle_report(*control);
  };
  windows::hooks().keep_running_policy = [] { return keep_running_policy(); };
}

}  // namespace qiv_core::status
