// Toolbar entries on the mock backend: reactive titles, flags and states as patches, values the
// user reports written back without an echo, search typing and submitting, pages that
// contribute only while shown, the decorator, and the sidebar button.
#include <gtest/gtest.h>

#include "qiv_core/menu/actions.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_pieces/command.hpp"
#include "qiv_pieces/command_items.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_pieces/nav.hpp"
#include "qiv_pieces/toolbar.hpp"
#include "support/piece_fixture.hpp"

namespace {

using namespace qiv_pieces;
namespace tb = qiv_pieces::toolbar;
using qiv_spec::ToolbarValue;

class ToolbarPieces : public testing_support::PieceFixture {
 protected:
  // The base comes first because it makes the root and scope adopted here. Window and toolbar
  // state outlives a single test, so it is reset before the new window is registered.
  void SetUp() override {
    PieceFixture::SetUp();
    qiv_core::windows::reset_windows();
    qiv_core::menu::install_menu_hooks();
    qiv_core::toolbar::reset_toolbars();
    qiv_core::windows::adopt_initial_window(root, scope);
  }
  // The scope is disposed before the resets, so contributions are withdrawn while their registry
  // still holds them. The base disposes it again, which relies on a second dispose being harmless.
  void TearDown() override {
    scope.dispose();
    qiv_core::toolbar::reset_toolbars();
    qiv_core::windows::reset_windows();
    PieceFixture::TearDown();
  }
  void contribute(std::vector<tb::ToolbarEntry> entries) {
    // The contribution belongs to the scope and ends with it.
    scope.enter([&] { tb::contribute("test", std::move(entries)); });
  }
  // Null while the window has no toolbar, so callers look it up afresh after a change.
  const qiv_toolkit_mock::MockToolbar* bar() { return mock->toolbar(qiv_core::to_node_id(root)); }
  // Acts as the native control would: the event goes to the window's root and names the item by
  // its id.
  void user(std::string item, ToolbarValue value) {
    mock->emit(qiv_core::to_node_id(root), qiv_spec::ev::ToolbarInput{std::move(item), std::move(value)});
  }
};

TEST_F(ToolbarPieces, ReactivePartsArePatchesAndUserValuesAreNotSentBack) {
  qiv_reactive::Signal<std::string> title("Save");
  qiv_reactive::Signal<bool> can_save(true), pinned(false);
  qiv_reactive::Signal<std::size_t> mode(0);
  std::vector<bool> changes;
  contribute({tb::toolbar_button(title, [] {}).id("save").enabled(can_save),
              tb::ToolbarEntry::toggle("pin", "Pin", pinned, [&](bool on) { changes.push_back(on); }),
              tb::ToolbarEntry::segmented("mode", {tb::Segment("List"), tb::Segment("Map").icon(qiv_spec::Symbol::MapPin)},
                                          mode)});
  ASSERT_NE(bar(), nullptr);
  ASSERT_EQ(bar()->items.size(), 3u);
  // The three items arrive in a single edit. The same count at the end shows that later changes
  // came as patches and never rebuilt the bar.
  EXPECT_EQ(bar()->edits.size(), 1u);
  title.set("Save All");
  can_save.set(false);
  qiv_reactive::flush_sync();
  ASSERT_EQ(bar()->patches.size(), 1u);  // both changes of the turn in one patch
  EXPECT_EQ(bar()->patches[0].changes.size(), 2u);
  EXPECT_EQ(bar()->items[0].label, "Save All");
  EXPECT_FALSE(bar()->items[0].enabled);
  // The application's state as a patch; the user's as a write with nothing sent back.
  pinned.set(true);
  qiv_reactive::flush_sync();
  EXPECT_EQ(bar()->patches.size(), 2u);
  // The signal was just set to true, so this report is a real change and must reach both the
  // signal and the callback.
  user("pin", ToolbarValue::toggle(false));
  user("mode", ToolbarValue::segment(1));
  qiv_reactive::flush_sync();
  EXPECT_FALSE(pinned.get_untracked());
  EXPECT_EQ(mode.get_untracked(), 1u);
  // Setting the signal from the application did not run the callback; just the user's toggle did.
  EXPECT_EQ(changes, std::vector<bool>{false});
  // Still the two patches from before the user's input, since the control already shows what was
  // reported.
  EXPECT_EQ(bar()->patches.size(), 2u);
  EXPECT_EQ(bar()->edits.size(), 1u);
}

TEST_F(ToolbarPieces, SearchTypingWritesTheTextAndReturnSubmits) {
  qiv_reactive::Signal<std::string> query("");
  std::vector<std::string> submitted;
  contribute({tb::ToolbarEntry::search("find", query, [&](const std::string& t) { submitted.push_back(t); })
                  .placeholder("City")});
  EXPECT_EQ(std::get<qiv_spec::ToolbarSearch>(bar()->items.at(0).kind).placeholder, "City");
  user("find", ToolbarValue::text_changed("a"));
  user("find", ToolbarValue::text_changed("ab"));
  user("find", ToolbarValue::text_submitted("ab"));
  user("find", ToolbarValue::text_submitted(""));  // an empty query is a query
  // Submitting writes the text as well: the signal went from "a" to "ab" and ended empty.
  EXPECT_EQ(query.get_untracked(), "");
  EXPECT_EQ(submitted, (std::vector<std::string>{"ab", ""}));
  // The typed text was never sent back to the field.
  EXPECT_TRUE(bar()->patches.empty());
}

// A minimal destination type for nav, with a key, a way back from the key and equality. The title
// is empty because the items carry their own labels.
struct Place {
  std::string name = "one";
  std::string key() const { return name; }
  std::string title() const { return {}; }
  static std::optional<Place> from_key(std::string_view k) {
    if (k == "one" || k == "two") return Place{std::string(k)};
    return std::nullopt;
  }
  bool operator==(const Place&) const = default;
};

TEST_F(ToolbarPieces, APageContributesWhileItIsShownAndTheDecoratorWhileItLives) {
  qiv_reactive::Signal<Place> shown(Place{"one"});
  build(nav<Place>(shown)
            .items(std::tuple{item(Place{"one"}, "One"), item(Place{"two"}, "Two")})
            .destination([](Place p) { return label(p.name).toolbar({tb::toolbar_button("act-" + p.name, [] {})}).any(); }));
  qiv_reactive::flush_sync();
  ASSERT_NE(bar(), nullptr);
  // Answers an empty list when there is no toolbar, so the comparison fails cleanly and no null
  // pointer is followed.
  auto ids = [&] {
    std::vector<std::string> out;
    if (bar())
      for (const auto& i : bar()->items) out.push_back(i.id);
    return out;
  };
  // No id was set on the button, so it takes its title as the id.
  EXPECT_EQ(ids(), std::vector<std::string>{"act-one"});
  shown.set(Place{"two"});
  qiv_reactive::flush_sync();
  // The first page is kept for later, yet its item has to leave the bar while the page is hidden.
  EXPECT_EQ(ids(), std::vector<std::string>{"act-two"});
  shown.set(Place{"one"});  // the kept page comes back with its items
  qiv_reactive::flush_sync();
  EXPECT_EQ(ids(), std::vector<std::string>{"act-one"});
  scope.dispose();
  qiv_reactive::flush_sync();
  // With the last contribution gone the toolbar itself goes, rather than staying as an empty bar.
  EXPECT_EQ(bar(), nullptr);
}

TEST_F(ToolbarPieces, TheSidebarButtonTogglesTheWindowsNavigation) {
  qiv_reactive::Signal<Place> shown(Place{"one"});
  RNode nav_node = build(nav<Place>(shown).items(std::tuple{item(Place{"one"}, "One")}));
  contribute({tb::sidebar_toggle_item()});
  // Reads the engine's model, which holds the button and its action even if the backend does not
  // show it.
  auto model = qiv_core::toolbar::toolbar_model(root);
  ASSERT_TRUE(model && !model->empty());
  const auto& button = model->front();
  EXPECT_EQ(button.id, qiv_core::toolbar::kSidebarToggleId);
  EXPECT_EQ(button.label, "Toggle Sidebar");
  // Counts patches that set the sidebar's visibility and skips other navigation patches.
  auto sidebar_patches = [&] {
    std::size_t n = 0;
    for (const auto& p : view(nav_node)->patches)
      if (const auto* nav = p.get<qiv_spec::props::NavPatch>(); nav && nav->sidebar_shown) ++n;
    return n;
  };
  const std::size_t before = sidebar_patches();
  mock->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Action{button.action});  // the backend has no toggle
  // One press must send one change, so a toggle handled twice would fail.
  EXPECT_EQ(sidebar_patches(), before + 1);
}

// A command's menu entry runs it and leaves with its scope; its toolbar button's enabled
// flag follows the predicate.
TEST_F(ToolbarPieces, CommandEntriesRunTheCommandAndFollowItsState) {
  int runs = 0;
  qiv_reactive::Signal<bool> dirty(false);
  // Detached from the fixture's scope, so the test alone decides when the page ends.
  qiv_reactive::Scope page = qiv_reactive::Scope::detached();
  qiv_spec::MenuItem item;
  page.enter([&] {
    item = command_menu_item({.label = "Save", .enabled = false, .checked = true}, [&] { ++runs; });
  });
  const auto* e = item.entry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->title, "Save");
  EXPECT_FALSE(e->enabled);
  EXPECT_EQ(e->checked, std::optional<bool>(true));
  // The disabled flag is just carried on the entry; dispatching the action still runs the command.
  EXPECT_TRUE(qiv_core::menu::dispatch_menu_action(e->action));
  EXPECT_EQ(runs, 1);
  page.dispose();
  // The entry outlives the scope as plain data, but its action is no longer registered.
  EXPECT_FALSE(qiv_core::menu::has_action(e->action));

  // The predicate reads the signal, so the item's enabled flag is worked out again when dirty
  // changes.
  contribute({command_toolbar_item("save", "Save", [&] { return dirty.get(); }, [&] { ++runs; })});
  ASSERT_NE(bar(), nullptr);
  EXPECT_FALSE(bar()->items[0].enabled);
  dirty.set(true);
  qiv_reactive::flush_sync();
  EXPECT_TRUE(bar()->items[0].enabled);
  mock->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Action{bar()->items[0].action});
  EXPECT_EQ(runs, 2);
}

// A command as a menu entry and as a toolbar toggle: its state as it is, and its action
// invoking it (nothing while it is disabled).
TEST_F(ToolbarPieces, ACommandShowsItselfInMenusAndToolbars) {
  int runs = 0;
  qiv_reactive::Signal<bool> can(true), on(false);
  // Optional because the command has to be made inside the scope and is used after that block
  // ends.
  std::optional<Command> pin;
  scope.enter([&] {
    pin = Command("Pin", [&] {
            ++runs;
            // The action flips the state by itself and does not receive the value the user chose.
            on.set(!on.get());
          })
              .icon(qiv_spec::Symbol::MapPin)
              .shortcut(qiv_spec::Shortcut::primary_of(qiv_spec::ShortcutKey('p')))
              .enabled(can)
              .checked(on);
  });
  qiv_spec::MenuItem item;
  scope.enter([&] { item = pin->menu_item(); });
  const auto* e = item.entry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->title, "Pin");
  EXPECT_EQ(e->checked, std::optional<bool>(false));
  EXPECT_TRUE(e->shortcut.has_value());
  EXPECT_TRUE(qiv_core::menu::dispatch_menu_action(e->action));
  EXPECT_EQ(runs, 1);
  can.set(false);
  qiv_core::menu::dispatch_menu_action(e->action);
  // Unlike the plain entry in the test above, a Command checks its enabled state when it is
  // invoked.
  EXPECT_EQ(runs, 1);
  // Enabled again so that the toolbar toggle below can run it.
  can.set(true);

  scope.enter([&] { tb::contribute("test", {pin->toolbar_item()}); });
  qiv_reactive::flush_sync();
  ASSERT_NE(bar(), nullptr);
  ASSERT_EQ(bar()->items.size(), 1u);
  EXPECT_EQ(bar()->items[0].id, "Pin");
  EXPECT_EQ(std::get<qiv_spec::ToolbarToggle>(bar()->items[0].kind).on, true);  // the state the menu left
  // The menu left the state at true, so the flip in the action gives false, the same value the
  // user reported.
  user("Pin", ToolbarValue::toggle(false));
  qiv_reactive::flush_sync();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(on.get());
  // The engine's copy follows; the backend already shows what the user chose (no echo).
  auto model = qiv_core::toolbar::toolbar_model(root);
  ASSERT_TRUE(model && model->size() == 1);
  EXPECT_FALSE(std::get<qiv_spec::ToolbarToggle>(model->front().kind).on);
  EXPECT_TRUE(bar()->patches.empty());
}

}  // namespace
