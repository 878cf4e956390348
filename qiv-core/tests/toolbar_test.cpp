// Toolbars on the mock backend: the diff (moves outside the longest increasing subsequence,
// patches, replacements), gated pages, one composition per turn, stable action ids, unique
// ids, values reaching their own window, slot paths and forgetting a window.
#include <gtest/gtest.h>

#include "qiv_core/menu/messages.hpp"
#include "support/command_fixture.hpp"
#include "toolbar/diff.hpp"

namespace {

using namespace qiv_core;
using qiv_spec::ToolbarItem;
using qiv_spec::ToolbarOp;
using qiv_spec::ToolbarValue;
namespace tb = qiv_core::toolbar;

// The label repeats the id, so a list of ids is enough to describe whole items. No action id is
// set; the diff tests compare plain records without one.
ToolbarItem record(std::string id, qiv_spec::ToolbarItemKind kind = qiv_spec::ToolbarButton{}) {
  ToolbarItem i;
  i.id = std::move(id);
  i.label = i.id;
  i.kind = std::move(kind);
  return i;
}

// The last two members stay empty for a button: other tests fill them with menu actions keyed by
// path and with the callback for values.
tb::Item button(std::string id, std::function<void()> action = [] {}) {
  tb::Item item{record(std::move(id)), std::move(action), {}, {}};
  return item;
}

std::vector<ToolbarItem> items(std::initializer_list<const char*> ids) {
  std::vector<ToolbarItem> out;
  for (const char* id : ids) out.push_back(record(id));
  return out;
}

std::vector<std::string> ids_of(const std::vector<ToolbarItem>& list) {
  std::vector<std::string> out;
  for (const auto& i : list) out.push_back(i.id);
  return out;
}

// Writes an operation as short text, such as "move c@1", so expected lists stay readable. The
// number is the index at the moment the operation is applied, and the last branch takes what
// remains, a replacement.
std::string op_text(const ToolbarOp& op) {
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, ToolbarOp::Insert>) return "insert " + o.item.id + "@" + std::to_string(o.index);
        else if constexpr (std::is_same_v<T, ToolbarOp::Remove>) return "remove " + o.id;
        else if constexpr (std::is_same_v<T, ToolbarOp::Move>) return "move " + o.id + "@" + std::to_string(o.to);
        else return "replace " + o.item.id;
      },
      op.value);
}

TEST(ToolbarDiff, KeepsTheLongestIncreasingSubsequenceAndReachesTheNewList) {
  struct Case {
    std::vector<ToolbarItem> before, after;
    std::vector<std::string> ops;
  };
  // Removals come first, then the new list is settled from its end towards its front. In the first
  // case a, b and e keep their order and stay: "move c@1" turns a b c d e into a c b d e, and
  // "move d@1" gives a d c b e. In the third, removing b leaves a c, inserting x gives x a c, and
  // moving c gives c x a.
  const Case cases[] = {
      {items({"a", "b", "c", "d", "e"}), items({"a", "d", "c", "b", "e"}), {"move c@1", "move d@1"}},
      {items({"a", "b", "c", "d", "e"}), items({"b", "a", "c", "d", "e"}), {"move b@0"}},
      {items({"a", "b", "c"}), items({"c", "x", "a"}), {"remove b", "insert x@0", "move c@0"}},
      {items({"a", "b"}), items({"a", "b"}), {}},
      {{}, items({"a", "b"}), {"insert b@0", "insert a@0"}},
      {items({"a", "b"}), {}, {"remove a", "remove b"}},
  };
  for (const auto& c : cases) {
    auto diff = tb::diff_toolbar(c.before, c.after);
    std::vector<std::string> ops;
    qiv_spec::ToolbarMirror mirror;
    // Index 999 lies past the end and appends, so the mirror starts in the order of `before`.
    for (const auto& i : c.before) mirror.apply({ToolbarOp::Insert{999, i}});
    // Replaying the operations proves that they produce the new list; matching their text alone
    // would not show that each index is right at its step.
    for (const auto& op : diff.ops) {
      ops.push_back(op_text(op));
      mirror.apply(op);
    }
    EXPECT_EQ(ops, c.ops);
    EXPECT_EQ(ids_of(mirror.items()), ids_of(c.after));
  }
}

TEST(ToolbarDiff, FieldChangesArePatchesAndStructuralOnesReplacements) {
  ToolbarItem search = record("find", qiv_spec::ToolbarSearch{"", "Find", {}});
  ToolbarItem typed = search;
  typed.label = "Search";
  std::get<qiv_spec::ToolbarSearch>(typed.kind).text = "ly";
  typed.enabled = false;
  auto diff = tb::diff_toolbar({search}, {typed});
  ASSERT_EQ(diff.patches.size(), 1u);
  EXPECT_TRUE(diff.ops.empty());
  // Label, search text and enabled state travel as three changes of a single patch for the one
  // item.
  EXPECT_EQ(diff.patches[0].changes.size(), 3u);
  struct Case {
    const char* name;
    ToolbarItem after;
  };
  // Each variant differs from its plain record in one structural respect: the icon, the kind, the
  // placement or the number of segments.
  ToolbarItem iconic = record("b"), toggled = record("b", qiv_spec::ToolbarToggle{}), moved = record("b"),
              segmented = record("s", qiv_spec::ToolbarSegmented{{{"A", {}}}, 0});
  iconic.icon = qiv_spec::Icon::image("star");
  moved.placement = qiv_spec::ToolbarPlacement::Trailing;
  ToolbarItem more_segments = segmented;
  std::get<qiv_spec::ToolbarSegmented>(more_segments.kind).segments.push_back({"B", {}});
  // at(0) throws when the diff has no operation, so a change sent as a mere patch fails here.
  EXPECT_EQ(op_text(tb::diff_toolbar({record("b")}, {iconic}).ops.at(0)), "replace b");
  EXPECT_EQ(op_text(tb::diff_toolbar({record("b")}, {toggled}).ops.at(0)), "replace b");
  EXPECT_EQ(op_text(tb::diff_toolbar({record("b")}, {moved}).ops.at(0)), "replace b");
  EXPECT_EQ(op_text(tb::diff_toolbar({segmented}, {more_segments}).ops.at(0)), "replace s");
}

class Toolbars : public testing_support::CommandFixture {
 protected:
  // bar() is null while the root window has no toolbar; shown() turns that into an empty list.
  // Both read what the backend received, not the engine's model.
  const qiv_toolkit_mock::MockToolbar* bar() { return mock->toolbar(to_node_id(root)); }
  std::vector<std::string> shown() { return bar() ? ids_of(bar()->items) : std::vector<std::string>{}; }
};

TEST_F(Toolbars, SwitchingTheShownPageRemovesItsItemsInOneEdit) {
  qiv_reactive::Signal<int> page(0);
  // The gate reads the signal while the toolbar is composed, which makes the composition depend on
  // it. Setting the page is then enough to compose again at the next flush, without touching a
  // contribution.
  auto gate = [&](int n) { return std::make_shared<const std::function<bool()>>([page, n] { return page.get() == n; }); };
  tb::register_contribution("app", {button("new")});
  tb::register_contribution_gated("first", {button("a1"), button("a2")}, gate(0));
  tb::register_contribution_gated("second", {button("b1")}, gate(1));
  EXPECT_EQ(shown(), (std::vector<std::string>{"new", "a1", "a2"}));
  ASSERT_EQ(bar()->identifier, "qiv.toolbar.0");
  // Registering has already made edits, so the page switch is measured from this count.
  const std::size_t edits = bar()->edits.size();
  page.set(1);
  qiv_reactive::flush_sync();
  EXPECT_EQ(shown(), (std::vector<std::string>{"new", "b1"}));
  ASSERT_EQ(bar()->edits.size(), edits + 1);  // one edit: two removes and an insert
  EXPECT_EQ(bar()->edits.back().size(), 3u);
}

TEST_F(Toolbars, ChangesOfOneTurnComposeOnceAndATitleIsOnePatch) {
  std::uint64_t id = 0;
  // The batch holds composition back until it ends. Of the three states the backend sees just the
  // last, b before a, as one edit; without the batch the intermediate lists would be sent as well.
  qiv_reactive::batch([&] {
    id = tb::register_contribution("app", {button("a")});
    tb::update_contribution(id, {button("a"), button("b")});
    tb::update_contribution(id, {button("b"), button("a")});
  });
  EXPECT_EQ(mock->count("edit_toolbar"), 1u);
  EXPECT_EQ(shown(), (std::vector<std::string>{"b", "a"}));
  tb::relabel_contribution(id, {{"a", "Archive"}});
  // The edit count has not moved: a new label keeps the item in place and goes out as a patch.
  EXPECT_EQ(mock->count("edit_toolbar"), 1u);
  ASSERT_EQ(bar()->patches.size(), 1u);
  EXPECT_EQ(bar()->items[1].label, "Archive");
  // Placement orders the items: leading first, then trailing, automatic, centre, the rest.
  auto placed = [](std::string id, qiv_spec::ToolbarPlacement p) {
    tb::Item i = button(std::move(id));
    i.item.placement = p;
    return i;
  };
  using P = qiv_spec::ToolbarPlacement;
  // The items are handed over in an order unlike the expected one, so keeping the contribution's
  // order would fail. x gets its placement from the raw number 9 and is still shown, in last
  // place.
  tb::update_contribution(id, {placed("x", static_cast<P>(9)), placed("p", P::Primary), placed("c", P::Center),
                               placed("auto", P::Automatic), placed("s", P::Secondary), placed("t", P::Trailing),
                               placed("l", P::Leading)});
  EXPECT_EQ(shown(), (std::vector<std::string>{"l", "t", "auto", "c", "p", "s", "x"}));
  // Emptied, the toolbar goes; the next one is a new toolbar.
  tb::update_contribution(id, {});
  EXPECT_EQ(bar(), nullptr);
  tb::update_contribution(id, {button("z")});
  // The identifier's number has gone up from 0 to 1, so the two toolbars can be told apart.
  EXPECT_EQ(bar()->identifier, "qiv.toolbar.1");
}

TEST_F(Toolbars, ActionIdsStayWhileWindowItemAndPathStay) {
  std::vector<std::string> ran;
  // The path "0/1" leads to the first entry of the menu and its second child, Sort then Date. The
  // tag is captured by value and shows which version of the closure ran.
  auto menu_item = [&](std::string tag) {
    tb::Item m{record("more", qiv_spec::ToolbarMenu{{qiv_spec::MenuItem::submenu("Sort", {qiv_spec::MenuItem::item("Name", 0),
                                                                                          qiv_spec::MenuItem::item("Date", 0)})}}),
               nullptr,
               {{"0/1", [&ran, tag] { ran.push_back("date " + tag); }}},
               {}};
    return m;
  };
  std::uint64_t c = tb::register_contribution(
      "app", {button("go", [&] { ran.push_back("go 1"); }), button("stop", [] {}), button("other"), menu_item("1")});
  // A copy of the model, so these ids remain those from before the update.
  auto model = *tb::toolbar_model(root);
  const std::uint64_t go = model[0].action, stop = model[1].action;
  // This refers into `model`, which is assigned anew below; the action id is therefore copied out
  // as a number and `entries` is not used afterwards.
  const auto& entries = std::get<qiv_spec::ToolbarMenu>(model[3].kind).items;
  const std::uint64_t date = std::get<qiv_spec::Submenu>(entries[0].value).items[1].entry()->action;
  // A slot is the item's position followed by the path inside its menu: "more" stands at 3, and
  // Date is at 0/1 within it.
  EXPECT_EQ(tb::resolve_slot(date), "3/0/1");
  tb::update_contribution(c, {button("go", [&] { ran.push_back("go 2"); }), button("other"), menu_item("2")});
  model = *tb::toolbar_model(root);
  EXPECT_EQ(model[0].action, go);  // rebound, so the backend's item still works
  EXPECT_EQ(mock->count("update_toolbar"), 0u);
  EXPECT_FALSE(menu::has_action(stop));  // departed: forgotten
  // With stop gone the menu moves from position 3 to 2. The slot follows, while the id the backend
  // holds stays the same.
  EXPECT_EQ(tb::resolve_slot(date), "2/0/1");
  mock->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Action{go});
  mock->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Action{date});
  // The ids were taken before the update, yet both run the new closures: an id leads to the
  // current action rather than the one it was created with.
  EXPECT_EQ(ran, (std::vector<std::string>{"go 2", "date 2"}));
}

TEST_F(Toolbars, IdsAreUniquePerWindowAndSpacesAreNumbered) {
  auto space = [] { return tb::Item{record("gap", qiv_spec::ToolbarSpace{}), nullptr, {}, {}}; };
  std::uint64_t c = tb::register_contribution("app", {button("a"), space(), button("a"), space(), button(""), space()});
  tb::register_contribution("more", {button("a")});
  // The second "a" is dropped, and so is the one from the other contribution: ids are compared
  // across the whole window. Spaces may repeat and get a number from the second on, while the
  // nameless button counts separately as "#1".
  EXPECT_EQ(shown(), (std::vector<std::string>{"a", "gap", "gap#2", "#1", "gap#3"}));
  EXPECT_EQ(warnings("toolbar item id \"a\" is used twice").size(), 1u);  // once, not per composition
  EXPECT_EQ(warnings("a toolbar item without an id is named \"#1\"").size(), 1u);
  // Removing one space removes that one only.
  tb::update_contribution(c, {button("a"), space(), button("a"), button(""), space()});
  // The middle space is gone, so the last one is now the second and takes "gap#2". Numbers follow
  // the present order and are not kept for a particular space.
  EXPECT_EQ(shown(), (std::vector<std::string>{"a", "gap", "#1", "gap#2"}));
}

TEST_F(Toolbars, ValuesReachTheirOwnWindowAndAreNotSentBack) {
  RNode second = with_tree([](TreeOps& t) { return t.open_window_root(qiv_spec::WindowOptions{}, false); });
  std::vector<std::string> got;
  // Both windows use the id "pin" on purpose; the tag tells whose callback ran.
  auto toggle = [&](std::string tag) {
    tb::Item t{record("pin", qiv_spec::ToolbarToggle{false}), nullptr, {}, [&got, tag](const ToolbarValue& v) {
                 got.push_back(tag + (v.on ? " on" : " off"));
               }};
    return t;
  };
  auto segments = tb::Item{record("mode", qiv_spec::ToolbarSegmented{{{"A", {}}, {"B", {}}}, 0}), nullptr, {},
                           [&](const ToolbarValue& v) { got.push_back("mode " + std::to_string(v.index)); }};
  // Registered outside a BuildingWindow, these belong to the root window.
  tb::register_contribution("first", {toggle("first"), segments});
  {
    // While this object lives, contributions go to the second window; the block ends its life
    // before events are sent.
    windows::BuildingWindow building(second);
    tb::register_contribution("second", {toggle("second")});
  }
  // An input event carries its window's node, and the item id is looked up within that window
  // alone.
  mock->emit(to_node_id(second), qiv_spec::ev::ToolbarInput{"pin", ToolbarValue::toggle(true)});
  mock->emit(to_node_id(root), qiv_spec::ev::ToolbarInput{"pin", ToolbarValue::toggle(true)});
  // Two segments allow indexes 0 and 1. Index 2 is dropped with a warning and reaches no callback,
  // whereas index 1 below is accepted.
  mock->emit(to_node_id(root), qiv_spec::ev::ToolbarInput{"mode", ToolbarValue::segment(2)});  // past the end
  mock->emit(to_node_id(root), qiv_spec::ev::ToolbarInput{"nope", ToolbarValue::toggle(true)});
  mock->emit(to_node_id(root), qiv_spec::ev::ToolbarInput{"mode", ToolbarValue::segment(1)});
  EXPECT_EQ(got, (std::vector<std::string>{"second on", "first on", "mode 1"}));
  EXPECT_EQ(warnings("has 2 segments; index 2 ignored").size(), 1u);
  EXPECT_EQ(warnings("no toolbar item \"nope\"").size(), 1u);
  // The engine's copy has the user's values: a later composition sends nothing back.
  EXPECT_TRUE(std::get<qiv_spec::ToolbarToggle>(tb::toolbar_model(root)->at(0).kind).on);
  // The contribution still declares the toggle off and segment 0. Composing again must not send
  // those starting values, or the user's choice would be undone.
  tb::chrome_changed();
  EXPECT_EQ(mock->count("update_toolbar"), 0u);
  // A closed window's contributions and model go with it.
  tb::forget_window(second);
  // Forgetting is per window: the root's model has to survive the other one.
  EXPECT_FALSE(tb::toolbar_model(second).has_value());
  EXPECT_TRUE(tb::toolbar_model(root).has_value());
}

}  // namespace
