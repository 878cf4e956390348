/*
 * Drives a ToolbarMirror, an ordered list of items with unique ids, through structural operations
 * and per-item patches, then compares menu items. Both apply and patch return whether they took
 * effect, and a refused call is expected to leave the items as they were.
 */
#include <gtest/gtest.h>

#include "qiv_spec/toolbar.hpp"

namespace qiv_spec {
namespace {

// The label repeats the id, and the item is a plain button unless another kind is given.
ToolbarItem item(std::string id, ToolbarItemKind kind = ToolbarButton{}) {
  ToolbarItem i;
  i.id = std::move(id);
  i.label = i.id;
  i.kind = std::move(kind);
  return i;
}

std::vector<std::string> ids(const ToolbarMirror& m) {
  std::vector<std::string> out;
  for (const auto& i : m.items()) out.push_back(i.id);
  return out;
}

// Positions past the end are clamped: b inserted at 99 lands after a, c at 0 goes in front, and
// moving c to 5 puts it last. An unknown or duplicate id makes the operation fail.
TEST(Toolbar, OpsKeepTheMirrorInStep) {
  ToolbarMirror m;
  EXPECT_TRUE(m.apply({ToolbarOp::Insert{0, item("a")}}));
  EXPECT_TRUE(m.apply({ToolbarOp::Insert{99, item("b")}}));  // clamped to the end
  EXPECT_TRUE(m.apply({ToolbarOp::Insert{0, item("c")}}));
  EXPECT_FALSE(m.apply({ToolbarOp::Insert{0, item("a")}}));  // ids are unique
  EXPECT_EQ(ids(m), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_TRUE(m.apply({ToolbarOp::Move{"c", 5}}));
  EXPECT_EQ(ids(m), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(m.apply({ToolbarOp::Remove{"b"}}));
  EXPECT_FALSE(m.apply({ToolbarOp::Remove{"b"}}));
  EXPECT_FALSE(m.apply({ToolbarOp::Move{"zz", 0}}));
  ToolbarItem changed = item("a", ToolbarToggle{true});
  EXPECT_TRUE(m.apply({ToolbarOp::Replace{changed}}));
  EXPECT_EQ(*m.get("a"), changed);
  EXPECT_EQ(m.get("b"), nullptr);
}

TEST(Toolbar, PatchesApplyOnlyWhereTheyFit) {
  ToolbarMirror m;
  m.apply({ToolbarOp::Insert{0, item("search", ToolbarSearch{"", "Find", {}})}});
  m.apply({ToolbarOp::Insert{1, item("mode", ToolbarSegmented{{{"A", {}}, {"B", {}}}, 0})}});
  ToolbarPatch p{"search",
                 {{ToolbarChange::SearchText{"lyon"}},
                  {ToolbarChange::Suggestions{{"Lyon", "Lille"}}},
                  {ToolbarChange::Placeholder{"City"}},
                  {ToolbarChange::ToggleState{true}},  // not a toggle: ignored
                  {ToolbarChange::Enabled{false}},
                  {ToolbarChange::Label{"Search", std::string("Find a city")}}}};
  // A patch succeeds if some of its changes fit the item; here five of six do, and the toggle
  // change is skipped.
  EXPECT_TRUE(m.patch(p));
  const ToolbarItem& s = *m.get("search");
  const auto& search = std::get<ToolbarSearch>(s.kind);
  EXPECT_EQ(search.text, "lyon");
  EXPECT_EQ(search.placeholder, "City");
  EXPECT_EQ(search.suggestions, (std::vector<std::string>{"Lyon", "Lille"}));
  EXPECT_FALSE(s.enabled);
  EXPECT_EQ(s.label, "Search");
  EXPECT_EQ(s.tool_tip, "Find a city");

  // The only change does not suit a segmented control, so nothing applies and the patch fails.
  EXPECT_FALSE(m.patch({"mode", {{ToolbarChange::SearchText{"x"}}}}));
  EXPECT_TRUE(m.patch({"mode", {{ToolbarChange::SelectedSegment{1}}}}));
  EXPECT_EQ(std::get<ToolbarSegmented>(m.get("mode")->kind).selected, 1u);
  EXPECT_FALSE(m.patch({"missing", {{ToolbarChange::Enabled{true}}}}));
}

// Equality reaches into submenus: one differing checked flag on a nested entry makes the parents
// unequal.
TEST(Toolbar, MenuItemsCompareFieldByField) {
  MenuItem a = MenuItem::submenu("File", {MenuItem::item("Open", 1), MenuItem::separator()});
  MenuItem b = MenuItem::submenu("File", {MenuItem::item("Open", 1), MenuItem::separator()});
  EXPECT_EQ(a, b);
  // The entry is copied out before the temporary item is destroyed at the end of the statement.
  MenuEntry e = *MenuItem::item("Open", 1).entry();
  e.checked = true;
  MenuItem c = MenuItem::submenu("File", {e, MenuItem::separator()});
  EXPECT_NE(a, c);
  EXPECT_NE(MenuItem::item("Open", 1), MenuItem::item("Open", 2));
}

}  // namespace
}  // namespace qiv_spec
