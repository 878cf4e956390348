// Node ids, kinds, roles, accessibility props, capabilities, pointers and lifecycle.
#include <gtest/gtest.h>

#include <set>
#include <cmath>
#include <sstream>

#include "qiv_spec/a11y.hpp"
#include "qiv_spec/cap.hpp"
#include "qiv_spec/kinds.hpp"
#include "qiv_spec/lifecycle.hpp"
#include "qiv_spec/node_id.hpp"
#include "qiv_spec/pointer.hpp"

namespace qiv_spec {
namespace {

// Pins the sentinel: none is the 64-bit value with all bits set, so id 0 stays an ordinary id that
// is not none.
TEST(Vocabulary, NodeIdDebugFormAndNone) {
  EXPECT_EQ(to_debug_string(NodeId(42)), "NodeId(42)");
  EXPECT_TRUE(NodeId::none().is_none());
  EXPECT_EQ(NodeId::none().raw(), 0xFFFF'FFFF'FFFF'FFFFull);
  EXPECT_FALSE(NodeId(0).is_none());
  // Equal ids have to hash alike, or lookups in unordered containers keyed by NodeId would miss.
  EXPECT_EQ(std::hash<NodeId>{}(NodeId(7)), std::hash<NodeId>{}(NodeId(7)));
}

TEST(Vocabulary, BuiltinKindsTable) {
  // One row holds the expected answers of four separate lookups for the same kind, so a table that
  // falls out of step with the others shows up here.
  struct Row {
    const char* kind;
    std::uint8_t ordinal;
    Role::Kind role;
    bool baseline;
  };
  // Built-in ordinals run from 0 to 24 without a gap. Role and baseline are independent: the text
  // area and the picker have a baseline but no role, the toggle a role but no baseline.
  const Row rows[] = {
      {"qiv.container", 0, Role::Kind::None, false},   {"qiv.label", 1, Role::Kind::None, true},
      {"qiv.button", 2, Role::Kind::Button, true},     {"qiv.toggle", 3, Role::Kind::Toggle, false},
      {"qiv.slider", 4, Role::Kind::Slider, false},    {"qiv.text_field", 5, Role::Kind::TextInput, true},
      {"qiv.text_area", 6, Role::Kind::None, true},    {"qiv.picker", 7, Role::Kind::None, true},
      {"qiv.divider", 8, Role::Kind::None, false},     {"qiv.scroll", 9, Role::Kind::None, false},
      {"qiv.image", 10, Role::Kind::Image, false},     {"qiv.progress", 11, Role::Kind::Meter, false},
      {"qiv.canvas", 12, Role::Kind::None, false},     {"qiv.nav", 13, Role::Kind::None, false},
      {"qiv.nav_page", 14, Role::Kind::None, false},   {"qiv.nav_menu", 15, Role::Kind::None, false},
      {"qiv.list", 16, Role::Kind::None, false},       {"qiv.list_cell", 17, Role::Kind::None, false},
      {"qiv.tree", 18, Role::Kind::Tree, true},        {"qiv.cover", 19, Role::Kind::None, false},
      {"qiv.inspector", 20, Role::Kind::None, false},  {"qiv.inspector_pane", 21, Role::Kind::None, false},
      {"qiv.split", 22, Role::Kind::None, false},      {"qiv.split_pane", 23, Role::Kind::None, false},
      {"qiv.list_item", 24, Role::Kind::None, true},
      // Not built in: ordinal 255, no role, measured like text.
      {"qiv.piece.stepper", 255, Role::Kind::None, true}, {"qiv.Label", 255, Role::Kind::None, true},
      {"", 255, Role::Kind::None, true},
  };
  for (const auto& r : rows) {
    // Names the kind in failure messages, since the same expectations run for the whole table.
    SCOPED_TRACE(r.kind);
    EXPECT_EQ(Builtin::from_key(r.kind), r.ordinal);
    EXPECT_EQ(Role::for_kind(r.kind), Role(r.role));
    EXPECT_EQ(kind_has_baseline(r.kind), r.baseline);
    // Unknown keys share ordinal 255, so there is no way back from it to a key; the reverse lookup
    // is checked for the built-in rows only.
    if (r.ordinal != 255) {
      EXPECT_EQ(Builtin::key(r.ordinal), r.kind);
    }
  }
  // 25 is the first ordinal past the list item, and the lookup answers with an empty key instead
  // of failing.
  EXPECT_EQ(Builtin::key(25), "");
}

TEST(Vocabulary, A11yResolvedRoleAndMerge) {
  A11yProps p;
  EXPECT_EQ(p.resolved_role("qiv.button"), Role(Role::Kind::Button));
  // An explicit role wins over the one derived from the kind, so the button now resolves to a
  // heading.
  p.role = Role::heading(2);
  EXPECT_EQ(p.resolved_role("qiv.button"), Role::heading(2));

  A11yProps base;
  base.label = "Save";
  base.hint = "Saves";
  base.role = Role::Kind::Button;
  base.selected = true;
  A11yProps over;
  over.label = "Store";
  over.hidden = true;
  // False is a given value, not an absent one: base has no expanded state yet and must end up with
  // false.
  over.expanded = false;
  base.merge(over);
  EXPECT_EQ(base.label, "Store");
  EXPECT_EQ(base.hint, "Saves");             // absent in other: kept
  EXPECT_EQ(base.role, Role(Role::Kind::Button));  // None in other: kept
  EXPECT_EQ(base.hidden, true);
  EXPECT_EQ(base.selected, true);
  EXPECT_EQ(base.expanded, false);

  A11yProps flags;
  flags.ignored = true;
  flags.role = Role::Kind::Group;
  base.merge(flags);
  EXPECT_EQ(base.hidden, true);  // absent in other: kept
  EXPECT_EQ(base.ignored, true);
  EXPECT_EQ(base.role, Role(Role::Kind::Group));

  // A flag given as false clears it: a hidden element can be shown again.
  A11yProps shown;
  shown.hidden = false;
  base.merge(shown);
  EXPECT_FALSE(base.is_hidden());
  EXPECT_TRUE(base.is_ignored());
}

TEST(Vocabulary, CapNamesAndOrdinalsRoundTrip) {
  EXPECT_EQ(kCapCount, 109u);
  // Two capabilities sharing a name would leave the set smaller than kCapCount.
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kCapCount; ++i) {
    auto cap = cap_from_ordinal(i);
    // Stops the test on an empty result, which the lines below would dereference.
    ASSERT_TRUE(cap);
    EXPECT_EQ(ordinal(*cap), i);
    EXPECT_EQ(cap_from_name(cap_name(*cap)), cap);
    names.insert(cap_name(*cap));
  }
  EXPECT_EQ(names.size(), kCapCount);
  EXPECT_FALSE(cap_from_ordinal(109));
  EXPECT_FALSE(cap_from_name("Nope"));
  // Spot checks against the published order.
  EXPECT_EQ(ordinal(Cap::SearchField), 0u);
  EXPECT_EQ(ordinal(Cap::ListItem), 24u);
  EXPECT_EQ(ordinal(Cap::ImageDecode), 65u);
  EXPECT_EQ(ordinal(Cap::WindowTabbing), 73u);
  EXPECT_EQ(ordinal(Cap::NavLargeTitle), 108u);
  std::ostringstream out;
  out << Cap::CoverSheet;
  EXPECT_EQ(out.str(), "CoverSheet");
}

TEST(Vocabulary, PointersTouchesAndLifecycle) {
  EXPECT_EQ(pointer_kind_from_name("touch"), PointerKind::Touch);
  EXPECT_EQ(pointer_kind_from_name("mouse"), PointerKind::Mouse);
  EXPECT_EQ(pointer_kind_from_name("stylus"), PointerKind::Stylus);
  EXPECT_EQ(static_cast<int>(PointerKind::Stylus), 2);
  // Name lookup is case-sensitive; an unknown name gives an empty result.
  EXPECT_FALSE(pointer_kind_from_name("Mouse"));
  for (const char* n : {"began", "moved", "ended", "cancelled"})
    EXPECT_EQ(touch_phase_name(*touch_phase_from_name(n)), n);
  Touch t;
  // Pressure is clamped to 0..1, so 1.5 becomes 1 and -2 becomes 0, while 0.25 passes unchanged.
  // NaN, which compares false against both bounds, also has to come out as 0.
  EXPECT_EQ(t.with_pressure(1.5).pressure, 1);
  EXPECT_EQ(t.with_pressure(-2).pressure, 0);
  EXPECT_EQ(t.with_pressure(std::nan("")).pressure, 0);
  EXPECT_EQ(t.with_pressure(0.25).pressure, 0.25);
  EXPECT_EQ(lifecycle_name(Lifecycle::DidExit), "DidExit");
  EXPECT_EQ(static_cast<int>(Lifecycle::DidExit), 8);
}

}  // namespace
}  // namespace qiv_spec
