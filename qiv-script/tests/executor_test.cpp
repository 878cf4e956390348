/*
 * Runs single script steps against a page and compares the Reply (ok, error text, retryable, data)
 * with what the page or the engine then holds. Executor tests read page state and the calls that
 * reach their own hooks, while the Steps fixture also records engine events, so payloads and
 * counts can be checked. Steps within one test share one page, so a later expectation often rests
 * on an earlier step. Many error texts are compared in full, so rewording a message means changing
 * it here too. Hooks and piece operations installed by a test capture its locals and are set back
 * to null at its end.
 */
#include <gtest/gtest.h>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/automation_hooks.hpp"
#include "qiv_core/tree/hooks.hpp"
#include "qiv_core/tree/piece_ops.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_pieces/structure.hpp"
#include "qiv_script/messages.hpp"
#include "qiv_spec/kinds.hpp"
#include "qiv_spec/transfer.hpp"
#include "support/page.hpp"

namespace qiv_script::testing {
namespace {

namespace ev = qiv_spec::ev;
using Executor = PageFixture;

// The steps build on each other: one tap and then a tap with repeat 2 make 3, which is checked
// both in the page state and in the text of the count element.
TEST_F(Executor, CoreStepsChangeThePageAndReadItBack) {
  EXPECT_TRUE(run(Step::Tap{.id = "save"}).ok);
  EXPECT_TRUE(run(Step::Tap{.id = "save", .repeat = 2}).ok);
  EXPECT_EQ(state->taps.get_untracked(), 3);
  EXPECT_TRUE(run(Step::AssertText{.id = "count", .text = "3"}).ok);
  EXPECT_TRUE(run(Step::Input{.id = "name", .text = "Grace"}).ok);
  EXPECT_EQ(state->name.get_untracked(), "Grace");
  EXPECT_TRUE(run(Step::Toggle{.id = "round"}).ok);
  EXPECT_TRUE(state->round_trip.get_untracked());
  // With a value, Toggle sets instead of flipping: the switch is already on from the step before
  // and has to stay on.
  EXPECT_TRUE(run(Step::Toggle{.id = "round", .value = true}).ok);
  EXPECT_TRUE(state->round_trip.get_untracked());
  // The fraction matters, as a value cut to a whole number on its way would show up as 12.
  EXPECT_TRUE(run(Step::SetValue{.id = "nights", .value = 12.5}).ok);
  EXPECT_EQ(state->nights.get_untracked(), 12.5);
  EXPECT_TRUE(run(Step::WaitFor{.id = "save"}).ok);
  EXPECT_TRUE(run(Step::Pause{0}).ok);
}

// Each row fails for one reason and pins both its text and its retryable flag. Rows about the
// present state of the page or its menus are retryable, since that state can change. Rows where
// the step itself is malformed, such as an unknown phase or a relative path, are not, and neither
// is a memory watch without a transport.
TEST_F(Executor, FailureTexts) {
  struct Case {
    Step step;
    std::string error;
    // Tells a waiting caller whether another attempt at the same step makes sense; false ends the
    // wait at once.
    bool retryable;
  };
  // The rows run in order on one page. The count row finds "0" because neither tap before it
  // reaches an element that can be tapped.
  const Case cases[] = {
      {Step::Tap{.id = "off"}, "\"off\" is disabled", true},
      {Step::Tap{.id = "nowhere"}, "no element \"nowhere\"", true},
      {Step::AssertText{.id = "count", .text = "9"}, "\"count\": expected \"9\", found \"0\"", true},
      {Step::AssertMissing{.id = "save"}, "element \"save\" is present", true},
      {Step::AssertHidden{.id = "save"}, "element \"save\" is shown", true},
      {Step::Key{.key = "a", .phase = "sideways"}, "unknown key phase \"sideways\" (down, repeat or up)", false},
      {Step::Touches{.id = "save", .phase = "hover"},
       "unknown touch phase \"hover\" (began, moved, ended or cancelled)", false},
      {Step::Pointer{.kind = "pen"}, "unknown pointer kind \"pen\" (touch, mouse or stylus)", false},
      {Step::ScrollTo{.id = "save", .edge = "middle"}, "scroll_to: unknown edge \"middle\" (top|bottom|leading|trailing)", false},
      {Step::MemoryWatch{100}, "memory_watch requires a transport connection", false},
      {Step::Undo{}, "no undo stack installed", true},
      {Step::Navigate{.route = "/trip"}, "no route \"/trip\"", true},
      {Step::NavBack{}, "nothing to pop", true},
      {Step::Menu{}, "menu: needs `id:`, `item:` or `key:`", false},
      {Step::Menu{.item = "Open"}, "menu: no item Open", true},
      {Step::ContextMenu{.id = "save", .item = "Copy"}, "context_menu \"save\": the element has no menu", true},
      {Step::Toolbar{.item = "share"}, "toolbar: no item share", true},
      {Step::SizeClass{.width = "huge"}, "size_class: unknown width \"huge\" (auto|compact|medium|expanded|large|extra-large)", false},
      {Step::AssertPresented{}, "no modal presented", true},
      {Step::Drop{.id = "save", .files = {"relative/a.txt"}}, "drop: \"relative/a.txt\" is not an absolute path", false},
      {Step::Drop{.id = "save", .files = {"/tmp/a.txt"}}, "\"save\" has no drop target", true},
      {Step::AssertDisplayed{.id = "save", .background = "red"}, "assert_displayed: \"red\" is not #rrggbb", false},
      {Step::SamplePixel{.id = "save", .color = "#12345"}, "sample_pixel: \"#12345\" is not #rrggbb", false},
  };
  for (const auto& c : cases) {
    // Names the step in the failure output, as the expectations below sit on the same lines for
    // each row.
    SCOPED_TRACE(std::string(c.step.op()));
    Reply r = run(c.step);
    EXPECT_FALSE(r.ok);
    // A reply without an error compares as an empty text, so it fails as a mismatch instead of
    // reading an empty optional.
    EXPECT_EQ(r.error.value_or(""), c.error);
    EXPECT_EQ(r.retryable, c.retryable);
  }
}

// The same missing element that fails a plain tap counts as success here. No element was matched,
// so there is no id to give as evidence.
TEST_F(Executor, IfPresentSucceedsWithoutAnEventOrEvidence) {
  auto r = run(Step::Tap{.id = "gone", .if_present = true});
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.id_evidence.empty());
  EXPECT_EQ(r.fast_animations, false);
}

}  // namespace
}  // namespace qiv_script::testing

namespace qiv_script::testing {
namespace {

// Lists answer reorder and delete_row through their own rules, and say why they refuse.
TEST_F(Executor, ListStepsMoveAndDeleteRows) {
  // The callbacks below capture this signal by copy, yet their edits are visible through cities
  // afterwards, so the copies share one stored value.
  Signal<std::vector<std::string>> cities(std::vector<std::string>{"Lisbon", "Paris", "Rome"});
  scope.enter([&] {
    qiv_core::BuildCx cx(root);
    using namespace qiv_pieces;
    cx.build(list(items([cities] { return cities.get(); }, [](const std::string& c) { return c; }),
                  [](const RowData<std::string>& row) { return label([row] { return row.item.get(); }).any(); })
                 .reorderable(Reorder([cities](std::size_t from, std::size_t to) {
                   cities.update([&](std::vector<std::string>& v) {
                     // Copied before the erase, which shifts the later elements and would leave a
                     // reference pointing at another city.
                     auto moved = v[from];
                     v.erase(v.begin() + static_cast<std::ptrdiff_t>(from));
                     // The target index counts in the vector after the removal. For 0 to 2,
                     // erasing Lisbon leaves Paris and Rome, and inserting at 2 puts Lisbon at the
                     // end.
                     v.insert(v.begin() + static_cast<std::ptrdiff_t>(to), moved);
                   });
                 }))
                 .deletable(Delete{nullptr, [cities](std::size_t row) {
                                     cities.update([&](std::vector<std::string>& v) {
                                       // The row is used as an index without a check, so it must
                                       // lie below the current size when the callback runs.
                                       v.erase(v.begin() + static_cast<std::ptrdiff_t>(row));
                                     });
                                   }})
                 .id("cities")
                 .frame(300.0, 200.0));
  });
  // The list joins the page after the fixture has built it, so it is laid out here before steps
  // address its rows.
  qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.layout_if_needed(); });
  EXPECT_TRUE(run(Step::Reorder{.id = "cities", .from = 0, .to = 2}).ok);
  EXPECT_EQ(cities.get_untracked(), (std::vector<std::string>{"Paris", "Rome", "Lisbon"}));
  // Rows are counted in the current order: after the move, row 1 is Rome, not Paris as in the
  // first order.
  EXPECT_TRUE(run(Step::DeleteRow{.id = "cities", .row = 1}).ok);
  EXPECT_EQ(cities.get_untracked(), (std::vector<std::string>{"Paris", "Lisbon"}));
  // Two rows are left, so 7 has to be refused before the reorder callback runs, as that would
  // insert past the end of the vector. A bad index is a final failure, not one to retry.
  Reply out = run(Step::Reorder{.id = "cities", .from = 0, .to = 7});
  EXPECT_EQ(out.error, "reorder \"cities\" 0->7: row index out of bounds");
  EXPECT_FALSE(out.retryable);
  // Both ids exist, so these refusals are about the sort of element: save is no list, and cities
  // is a flat list without a tree to expand.
  EXPECT_EQ(run(Step::DeleteRow{.id = "save", .row = 0}).error, "delete_row \"save\" 0: no list at this node");
  EXPECT_EQ(run(Step::Expand{.id = "cities", .row = "Paris", .expanded = true}).error,
            "expand \"cities\": no tree at this node");
}

}  // namespace
}  // namespace qiv_script::testing

namespace qiv_script::testing {
namespace {

// Events the engine received, in order, for the steps below.
class Steps : public PageFixture {
 protected:
  // The base class prepares the page first. The observer then notes each event and returns it
  // unchanged, so the page still reacts to it and its state can be checked along with the events.
  void SetUp() override {
    PageFixture::SetUp();
    qiv_core::set_event_observer(std::make_shared<qiv_core::EventObserver>([this](qiv_spec::NodeId n, const qiv_spec::Event& e) {
      seen.emplace_back(n, e);
      return std::vector<qiv_core::EventPair>{{n, e}};
    }));
  }
  void TearDown() override {
    // The observer holds a pointer to this fixture, so it is removed before the base class takes
    // the page down and before the fixture is gone.
    qiv_core::set_event_observer(nullptr);
    PageFixture::TearDown();
  }
  // Picks the events of one type out of seen as copies, keeping the order of arrival. Other types
  // are skipped, so an expected size says nothing about them.
  template <class T>
  std::vector<T> events() const {
    std::vector<T> out;
    for (const auto& [n, e] : seen)
      if (const T* t = e.template get<T>()) out.push_back(*t);
    return out;
  }
  // A leaf of a kind with an id, whose events are kept.
  RNode leaf(std::string_view kind, std::string id, qiv_spec::Props props = {}) {
    return scope.enter([&] {
      qiv_core::BuildCx cx(root);
      RNode n = cx.leaf(kind, std::move(props));
      qiv_core::with_tree([&](qiv_core::TreeOps& t) {
        // The id is set without a check for duplicates here, and one test relies on that by making
        // two leaves with the same id. The fixed root size gives the layout definite bounds before
        // the node is returned.
        t.set_id(n, id);
        t.set_root_size(root, 800, 600);
        t.layout_if_needed();
      });
      return n;
    });
  }
  // Grows over the whole test. Tests clear it before a step when they count events or look at the
  // first one.
  std::vector<qiv_core::EventPair> seen;
};

TEST_F(Steps, DragSendsItsCountOfMoves) {
  ASSERT_TRUE(run(Step::Drag{.id = "nights", .from = {0, 0}, .to = {40, 8}}).ok);
  auto drags = events<ev::Drag>();
  ASSERT_EQ(drags.size(), 6u);  // began, 4 changed, ended
  // Index 2 is the second of the four moves, so it lies halfway: 2/4 of (40, 8) is (20, 4).
  EXPECT_EQ(drags[2].translation, (qiv_geometry::Point{20, 4}));
  EXPECT_EQ(drags.back().phase, qiv_spec::GesturePhase::Ended);
  seen.clear();
  // One move gives began, changed and ended, so 3 events. The velocity adds a single fling on top
  // and does not alter the drag count.
  ASSERT_TRUE(run(Step::Drag{.id = "nights", .from = {0, 0}, .to = {40, 8}, .steps = 1, .velocity = qiv_script_protocol::Pair{5, 0}}).ok);
  EXPECT_EQ(events<ev::Drag>().size(), 3u);
  EXPECT_EQ(events<ev::Fling>().size(), 1u);
  seen.clear();
  // Zero moves does not mean none: it gives the same 6 events as leaving the count out.
  ASSERT_TRUE(run(Step::Drag{.id = "nights", .from = {0, 0}, .to = {40, 8}, .steps = 0}).ok);
  EXPECT_EQ(events<ev::Drag>().size(), 6u);
}

// One step gives one key event, whose form depends on the key, the modifiers and the element that
// receives it.
TEST_F(Steps, KeysAreTypedTextNamedKeysOrChords) {
  struct Case {
    Step step;
    qiv_spec::KeyEvent sent;
  };
  using qiv_spec::KeyEvent;
  using qiv_spec::Modifiers;
  // For the name field a plain "a" is typed text, while the save button gets it as a key press. A
  // modifier turns it into a chord for the field as well. Modifier names are accepted as "cmd" for
  // the primary modifier and "Control" for control, and the phase is carried along when given.
  const Case cases[] = {
      {Step::Key{.key = "a", .id = "name"}, KeyEvent::typed_text("a")},
      {Step::Key{.key = "Enter", .id = "name"}, KeyEvent::named("Enter")},
      {Step::Key{.key = "F5", .id = "name"}, KeyEvent::named("F5")},
      {Step::Key{.key = "a", .id = "name", .modifiers = {"cmd"}}, KeyEvent::typed_by("a", "a", Modifiers::primary())},
      {Step::Key{.key = "a", .id = "name", .modifiers = {"Control"}}, KeyEvent::typed_by("a", "a", Modifiers::control())},
      {Step::Key{.key = "a", .id = "save"}, KeyEvent::typed_by("a", "a")},
      {Step::Key{.key = "a", .id = "save", .phase = "up"}, KeyEvent::typed_by("a", "a").with_phase(qiv_spec::KeyPhase::Up)},
  };
  for (const auto& c : cases) {
    seen.clear();
    ASSERT_TRUE(run(c.step).ok);
    auto keys = events<ev::Key>();
    // Exactly one event, so a key without a phase is not sent as a down and up pair. The assertion
    // also guards the index below.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].event, c.sent) << c.step.get<Step::Key>()->key;
  }
  // Without an id the key goes to the focused element. The keys sent to name by id above have not
  // focused it, so there is still no receiver.
  EXPECT_EQ(run(Step::Key{.key = "a"}).error, std::string(messages::kNothingFocused));
  ASSERT_TRUE(run(Step::Focus{.id = "name"}).ok);
  // The last row of the table left a key event in seen, which at(0) would otherwise return in
  // place of the "b".
  seen.clear();
  ASSERT_TRUE(run(Step::Key{.key = "b"}).ok);  // to the focused field
  EXPECT_EQ(events<ev::Key>().at(0).event, KeyEvent::typed_text("b"));
}

// The step compares the width class of the requested size with the one the window reports. The
// report is set by hand to medium and stays so: 839 is still medium and agrees, while 840 is
// already expanded and does not. The mismatch is retryable because a window may report its new
// class later.
TEST_F(Steps, ResizeChecksTheWidthClassOfTheSize) {
  qiv_core::set_window_size_class(root, qiv_spec::HeightClass::Medium, qiv_core::width_class_for(839));
  EXPECT_TRUE(run(Step::Resize{.width = 839, .height = 700}).ok);
  Reply r = run(Step::Resize{.width = 840, .height = 700});
  EXPECT_EQ(r.error,
            "resize to 840x700 wants width expanded, window reports medium (a width within a few points of a breakpoint "
            "can fall the other side of it once safe-area insets come out — aim for mid-bucket)");
  EXPECT_TRUE(r.retryable);
  // Restoring takes no size, so there is no width class to compare.
  EXPECT_TRUE(run(Step::Resize{.restore = true}).ok);
}

// Without a tolerance in the step, each channel may differ by up to 64. The canvas is filled with
// 100, which is 0x64: a4 is 164 and differs by exactly 64, so it passes, while a5 is 165 and fails
// until the tolerance is raised to 65.
TEST_F(Steps, SamplePixelToleratesSixtyFourPerChannel) {
  RNode canvas = leaf("qiv.canvas", "swatch");
  qiv_core::with_tree([&](qiv_core::TreeOps& t) {
    // Colour channels are fractions from 0 to 1, so dividing by 255 makes the captured byte
    // exactly 100.
    t.replay(canvas, {qiv_spec::DrawOp::fill(qiv_spec::Shape::rect(0, 0, 40, 40), qiv_geometry::Color{100 / 255.0, 100 / 255.0, 100 / 255.0, 1})},
             {40, 40});
  });
  // The leaf helper has already laid the canvas out, before it had a size of its own. Marking it
  // for measuring makes the second layout take up the 40 by 40.
  mock->set_intrinsic(qiv_core::to_node_id(canvas), {40, 40});
  qiv_core::with_tree([&](qiv_core::TreeOps& t) {
    t.mark_needs_measure(canvas);
    t.layout_if_needed();
  });
  EXPECT_TRUE(run(Step::SamplePixel{.id = "swatch", .x = 10, .y = 10, .color = "#a4a4a4"}).ok);
  Reply off = run(Step::SamplePixel{.id = "swatch", .x = 10, .y = 10, .color = "#a5a5a5"});
  EXPECT_EQ(off.error, "\"swatch\" at (10, 10): #646464 ≠ #a5a5a5");
  EXPECT_TRUE(run(Step::SamplePixel{.id = "swatch", .x = 10, .y = 10, .color = "#a5a5a5", .tolerance = 65}).ok);
  // A point outside the picture is an error of its own and final, whatever the colour.
  Reply outside = run(Step::SamplePixel{.id = "swatch", .x = 5000, .y = 10, .color = "#646464"});
  EXPECT_EQ(outside.error, "\"swatch\": (5000, 10) is outside the capture");
  EXPECT_FALSE(outside.retryable);
  // Without snapshots there is no pixel to compare. The reply then lists the pixel as unread,
  // which a caller must tell apart from a colour that was checked.
  mock->set_support(qiv_spec::Cap::Snapshot, qiv_spec::Support::Unsupported);
  Reply unread = run(Step::SamplePixel{.id = "swatch", .x = 10, .y = 10, .color = "#646464"});
  EXPECT_EQ(unread.data->text, R"({"unread":["pixel"]})");
  // Here ok does not imply a picture: the step succeeds with the unsupported flag set and no image
  // data.
  Reply shot = run(Step::Screenshot{.name = "x", .in_process = true});
  EXPECT_TRUE(shot.ok && shot.screenshot_unsupported && !shot.png_base64);
}

// An id shared by several elements is resolved by how many are shown: two are an error, one is
// used, and with none shown the first one built is found.
TEST_F(Steps, AnIdOnSeveralElementsUsesTheShownOne) {
  auto titled = [] { return qiv_spec::Props::of(qiv_spec::props::ButtonPatch{.title = "Dup"}); };
  RNode a = leaf("qiv.button", "dup", titled());
  RNode b = leaf("qiv.button", "dup", titled());
  Reply two = run(Step::Tap{.id = "dup"});
  EXPECT_EQ(two.error, "\"dup\" names 2 shown elements — give each a key");
  // Retryable because one of the two may still disappear, which is what the next line brings
  // about.
  EXPECT_TRUE(two.retryable);
  qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.set_presented(a, false); });
  seen.clear();
  ASSERT_TRUE(run(Step::Tap{.id = "dup"}).ok);
  // Stops the test on an empty list, as front() on an empty vector is undefined.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().first, qiv_core::to_node_id(b));
  qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.set_presented(b, false); });
  EXPECT_EQ(qiv_script::find("dup")->node, a);  // none shown: the first
}

// The files travel as a list of URIs, so the names have to survive being encoded and decoded
// again.
TEST_F(Steps, DropsDeliverExactlyThePathsDropped) {
  RNode zone = leaf("qiv.container", "zone");
  std::vector<std::string> dropped;
  std::string uris;
  auto target = qiv_spec::transfer::Target::files();
  target.on_drop = [&](const qiv_spec::transfer::Drop& d) {
    dropped = d.file_paths();
    // Keeps the raw bytes offered to the target, so that the encoding can be checked apart from
    // the decoded paths.
    const auto& data = d.offer.items.at(0).representations.at(0).data;
    uris.assign(data.begin(), data.end());
    return true;
  };
  qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.set_drop_target(zone, target); });
  // The names hold characters with a meaning in URIs: a space, a hash, a question mark and a
  // non-ASCII letter. The literal %41 must come back as it is and not turn into "A".
  const std::vector<std::string> paths = {"/tmp/a b#c?.txt", "/tmp/ü%41/x;y=1"};
  ASSERT_TRUE(run(Step::Drop{.id = "zone", .files = paths}).ok);
  EXPECT_EQ(dropped, paths);
  // The percent sign itself becomes %25, so %41 is sent as %2541. The letter ü is two bytes in
  // UTF-8, hence %C3%BC, while the semicolon and equals sign stay. Every entry, the last included,
  // ends in CR LF.
  EXPECT_EQ(uris, "file:///tmp/a%20b%23c%3F.txt\r\nfile:///tmp/%C3%BC%2541/x;y=1\r\n");
  EXPECT_TRUE(run(Step::Drop{.id = "zone", .files = paths, .phase = "enter"}).ok);
  // The target was made for files, so dragged text is turned down as soon as it enters.
  EXPECT_EQ(run(Step::Drop{.id = "zone", .text = "hi", .phase = "enter"}).error, "\"zone\" refuses this drag");
  EXPECT_EQ(run(Step::Drop{.id = "zone", .files = {"/x"}, .phase = "sideways"}).error,
            "unknown drop phase \"sideways\" (enter, leave or drop)");
}

TEST_F(Steps, PickersTakeTheirTextsAndTogglesTheirSelection) {
  leaf(qiv_spec::kinds::datepicker, "depart");
  leaf(qiv_spec::kinds::stepper, "people");
  // 2024 is a leap year and 2023 is not, so the pair shows that the day is checked against the
  // calendar and not just the shape of the text.
  EXPECT_TRUE(run(Step::Input{.id = "depart", .text = "2024-02-29"}).ok);
  Reply bad = run(Step::Input{.id = "depart", .text = "2023-02-29"});
  EXPECT_EQ(bad.error, "input \"depart\": \"2023-02-29\" is not a date (YYYY-MM-DD)");
  EXPECT_FALSE(bad.retryable);
  EXPECT_TRUE(run(Step::SetValue{.id = "people", .value = 2.5}).ok);
  auto controls = events<ev::Control>();
  // Two events for three steps: the refused date sent none. The stepper's number arrives as the
  // text "2.5".
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0], (ev::Control{"2024-02-29", std::string(ev::Control::kDatePickerValue), 0}));
  EXPECT_EQ(controls[1], (ev::Control{"2.5", std::string(ev::Control::kStepperValue), 0}));
  // On a switch, index 1 means on. It changes through its own event, so no Selected event is sent.
  ASSERT_TRUE(run(Step::Select{.id = "round", .index = 1}).ok);
  EXPECT_TRUE(state->round_trip.get_untracked());
  EXPECT_EQ(events<ev::Selected>().size(), 0u);
  // The switch has no option list, so the range message counts 0 options.
  EXPECT_EQ(run(Step::Select{.id = "round", .index = -1}).error, "select \"round\": index -1 is out of range for 0 options");
}

TEST_F(Steps, SecretsStayHiddenAndFocusIsReported) {
  // Both sides are hidden, so the reply shows neither the content of the field nor the guess.
  Reply text = run(Step::AssertText{.id = "secret", .text = "nope"});
  EXPECT_EQ(text.error, "\"secret\": expected <hidden>, found <hidden>");
  Reply value = run(Step::AssertValue{.id = "secret", .value = {"\"nope\""}});
  // Only the absence of the content is required here, leaving the wording of this message free.
  EXPECT_EQ(value.error->find("hunter2"), std::string::npos) << *value.error;
  EXPECT_TRUE(run(Step::Focus{.id = "name"}).ok);
  EXPECT_TRUE(run(Step::AssertFocused{.id = "name"}).ok);
  EXPECT_EQ(run(Step::AssertFocused{.id = "secret"}).error, "\"secret\": expected focused=true, found focused=false");
  // The toolkit now takes focus requests without reporting the result. The step must wait for that
  // report instead of assuming that its request worked.
  mock->set_reports_focus(false);
  EXPECT_EQ(run(Step::Focus{.id = "secret"}).error, "\"secret\": waiting for the toolkit to report focused=true");
  // If focus cannot be observed at all, waiting would never end, so the step succeeds and lists
  // focus as unread.
  mock->set_support(qiv_spec::Cap::Focusable, qiv_spec::Support::Unsupported);
  Reply unread = run(Step::Focus{.id = "secret"});
  EXPECT_TRUE(unread.ok);
  EXPECT_EQ(unread.data->text, R"({"unread":["focus"]})");
}

}  // namespace
}  // namespace qiv_script::testing

namespace qiv_script::testing {
namespace {

using qiv_spec::MenuEntry;
using qiv_spec::MenuItem;

// Builds a menu entry with the rarely needed fields last. An action of 0 stands for an item
// without an engine action, which the menu step refuses as native.
MenuItem entry(std::string title, std::uint64_t action, std::optional<std::string> identifier = std::nullopt,
               qiv_spec::StandardAction standard = qiv_spec::StandardAction::None, bool enabled = true) {
  MenuEntry e;
  e.title = std::move(title);
  e.action = action;
  e.identifier = std::move(identifier);
  e.standard = standard;
  e.enabled = enabled;
  return e;
}

TEST(MenuMatching, ByIdTitleRoleKeyAndPath) {
  // "Open" occurs twice, as action 1 under File and as action 4 under Edit and Recent, so a title
  // alone cannot settle it and the path cases have something to separate.
  const std::vector<MenuItem> model = {
      MenuItem::submenu("File", {entry("Open", 1, "file_open"), entry("Close", 2)}),
      MenuItem::submenu("Edit", {entry("Copy", 3, std::nullopt, qiv_spec::StandardAction::Copy),
                                 MenuItem::submenu("Recent", {entry("Open", 4)})}),
      entry("Native", 0), entry("Off", 5, std::nullopt, qiv_spec::StandardAction::None, false)};
  // Reduces the matches to their action numbers in the order found, so {1, 4} also checks that
  // matches follow the menu order.
  auto actions = [&](std::optional<std::vector<std::string>> path, std::optional<std::string> label,
                     std::optional<std::string> id, std::optional<std::string> key) {
    std::vector<std::uint64_t> out;
    for (const auto& m : find_menu_actions(model, path, label, id, key)) out.push_back(m.action);
    return out;
  };
  EXPECT_EQ(actions(std::nullopt, "Open", std::nullopt, std::nullopt), (std::vector<std::uint64_t>{1, 4}));
  // A path may leave out the outer menus, so Recent alone is enough. The menus it does name must
  // fit, which is why File with Recent finds nothing below.
  EXPECT_EQ(actions(std::vector<std::string>{"Recent"}, "Open", std::nullopt, std::nullopt), (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(actions(std::vector<std::string>{"Edit", "Recent"}, "Open", std::nullopt, std::nullopt), (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(actions(std::vector<std::string>{"File", "Recent"}, "Open", std::nullopt, std::nullopt), (std::vector<std::uint64_t>{}));
  EXPECT_EQ(actions(std::nullopt, std::nullopt, "file_open", std::nullopt), (std::vector<std::uint64_t>{1}));
  // The Copy entry has no identifier of its own; the key reaches it through its standard action.
  EXPECT_EQ(actions(std::nullopt, std::nullopt, std::nullopt, "qiv_copy"), (std::vector<std::uint64_t>{3}));
  auto open = find_menu_actions(model, std::vector<std::string>{"Recent"}, "Open", std::nullopt, std::nullopt);
  // A match carries its full path from the top menu down to its own title, even when the search
  // gave only a part.
  EXPECT_EQ(open.at(0).path, (std::vector<std::string>{"Edit", "Recent", "Open"}));
}

TEST_F(Executor, MenusDispatchTheirActionOrSayWhyNot) {
  std::vector<std::uint64_t> ran;
  // Stands in for the running of menu actions: it records the number and reports the action as
  // handled.
  qiv_core::pump_hooks().menu_action = [&](std::uint64_t id) {
    ran.push_back(id);
    return true;
  };
  qiv_core::automation_hooks().app_menu_model = [] {
    return std::vector<MenuItem>{MenuItem::submenu("File", {entry("Open", 7), entry("Native", 0), entry("Off", 8, {}, {}, false)}),
                                 MenuItem::submenu("Go", {entry("Open", 9)})};
  };
  EXPECT_TRUE(run(Step::Menu{.item = "Open", .path = std::vector<std::string>{"File"}}).ok);
  // Two matches run neither of them; the message lists the parent menus that would tell them
  // apart.
  EXPECT_EQ(run(Step::Menu{.item = "Open"}).error, "menu: Open is ambiguous — disambiguate with path: [\"File\"]; [\"Go\"]");
  EXPECT_EQ(run(Step::Menu{.item = "Native"}).error,
            "menu: Native runs a native selector (no qiv action) — not invokable from qivscript");
  EXPECT_EQ(run(Step::Menu{.item = "Off"}).error, "menu: Off is disabled");
  EXPECT_TRUE(run(Step::Menu{.key = "qiv_about"}).ok);  // the engine's own command
  // Just two actions arrive from five steps: the ambiguous, native and disabled items were refused
  // before the hook was called.
  EXPECT_EQ(ran, (std::vector<std::uint64_t>{7, qiv_core::windows::about_action_id()}));

  auto e = qiv_script::find("save");
  qiv_core::with_tree([&](qiv_core::TreeOps& t) {
    // Copy is there twice to make its title ambiguous, while Paste is unique and can run.
    t.set_context_menu(e->view, {entry("Copy", 11), entry("Copy", 12), entry("Paste", 13)});
  });
  EXPECT_TRUE(run(Step::ContextMenu{.id = "save", .item = "Paste"}).ok);
  EXPECT_EQ(run(Step::ContextMenu{.id = "save", .item = "Copy"}).error, "context_menu \"save\": Copy is ambiguous; add a path");
  EXPECT_EQ(run(Step::ContextMenu{.id = "save", .item = "Cut"}).error, "context_menu \"save\": no item Cut");
  EXPECT_EQ(run(Step::ContextMenu{.id = "save"}).error, std::string(messages::kContextMenuNeeds));
  // Paste is still the last action, so none of the refused steps after it ran one.
  EXPECT_EQ(ran.back(), 13u);
  // The hook refers to the local ran and must be cleared while that exists. A failed EXPECT still
  // reaches this line, but a failed ASSERT added above would skip it.
  qiv_core::pump_hooks().menu_action = nullptr;
  qiv_core::automation_hooks().app_menu_model = nullptr;
}

TEST_F(Executor, ToolbarItemsTakeWhatTheirKindNeeds) {
  std::vector<std::pair<std::string, qiv_spec::ToolbarValue>> inputs;
  // Keeps only toolbar inputs, as pairs of item id and value, in the order they were sent.
  qiv_core::pump_hooks().toolbar_input = [&](qiv_spec::NodeId, const qiv_spec::Event& e) {
    if (auto* t = e.get<ev::ToolbarInput>()) inputs.emplace_back(t->item, t->value);
  };
  qiv_core::automation_hooks().toolbar_model = [](RNode) {
    // One item of each kind with its own demands, plus a disabled one that is refused whatever the
    // step says.
    std::vector<qiv_spec::ToolbarItem> items(4);
    items[0].id = "pin";
    items[0].kind = qiv_spec::ToolbarToggle{};
    items[1].id = "view";
    items[1].kind = qiv_spec::ToolbarSegmented{{{"List"}, {"Grid"}}, 0};
    items[2].id = "find";
    items[2].kind = qiv_spec::ToolbarSearch{};
    items[3].id = "gone";
    items[3].enabled = false;
    return std::optional(items);
  };
  EXPECT_EQ(run(Step::Toolbar{.item = "pin"}).error, "toolbar: pin is a toggle — say `on: true` or `on: false`");
  EXPECT_TRUE(run(Step::Toolbar{.item = "pin", .on = true}).ok);
  // Segments count from 0, so with two of them index 2 is already one too far.
  EXPECT_EQ(run(Step::Toolbar{.item = "view", .index = 2}).error, "toolbar: view has 2 segments, asked for 2");
  EXPECT_TRUE(run(Step::Toolbar{.item = "view", .index = 1}).ok);
  EXPECT_EQ(run(Step::Toolbar{.item = "find", .submit = true}).error, "toolbar: submitting find needs `text:` (or `key:`)");
  EXPECT_TRUE(run(Step::Toolbar{.item = "find", .text = "Rome", .submit = true}).ok);
  EXPECT_EQ(run(Step::Toolbar{.item = "gone"}).error, "toolbar: gone is disabled");
  // Refused steps send nothing. The toggle and the segment send one input each, and the submitted
  // search sends two, with the submission last.
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(inputs[0].second, qiv_spec::ToolbarValue::toggle(true));
  EXPECT_EQ(inputs[1].second, qiv_spec::ToolbarValue::segment(1));
  EXPECT_EQ(inputs[3].second, qiv_spec::ToolbarValue::text_submitted("Rome"));
  // The navigation surface's search takes text only.
  std::vector<qiv_spec::Event> searched;
  // The view of the name field serves as the search host, and its handler collects the events sent
  // there.
  auto host = qiv_script::find("name")->view;
  qiv_core::with_tree([&](qiv_core::TreeOps& t) {
    t.on_event(host, std::make_shared<const std::function<void(const qiv_spec::Event&)>>(
                         [&](const qiv_spec::Event& e) { searched.push_back(e); }));
  });
  // With a host present, the item "qiv::search" is sent to it, although the toolbar model has no
  // item of that id.
  qiv_core::automation_hooks().inline_search_host = [host] { return std::optional(host); };
  EXPECT_TRUE(run(Step::Toolbar{.item = "qiv::search", .text = "Lima", .submit = true}).ok);
  EXPECT_EQ(run(Step::Toolbar{.item = "qiv::search", .on = true}).error, std::string(messages::kSearchTakesText));
  std::size_t search_events = 0;
  // Each test yields 0 or 1, so this counts both search event types together and passes over other
  // events on the host.
  for (const auto& e : searched) search_events += e.is<ev::SearchChanged>() || e.is<ev::SearchSubmitted>();
  EXPECT_EQ(search_events, 2u);
  qiv_core::pump_hooks().toolbar_input = nullptr;
  qiv_core::automation_hooks().toolbar_model = nullptr;
  qiv_core::automation_hooks().inline_search_host = nullptr;
}

TEST_F(Executor, WebEvaluationWaitsForItsResult) {
  // Holds the evaluator's answer back, so the test decides when the evaluation ends.
  qiv_core::PieceOpCompletion pending;
  // The evaluator is registered for the kind of the name field, which lets an ordinary field take
  // the part of a web view.
  qiv_core::register_piece_operation("qiv.text_field", "qiv.webview.eval",
                                     [&](RNode, std::string_view, qiv_core::PieceOpCompletion done) { pending = std::move(done); });
  Step eval = Step::WebEval{.id = "name", .script = "document.title", .contains = "Qiv"};
  EXPECT_EQ(run(eval).error, "web_eval \"name\": awaiting the engine");
  // A repeated attempt on an unfinished evaluation gives the same waiting answer, which is how a
  // retrying caller sees it.
  EXPECT_EQ(run(eval).error, "web_eval \"name\": awaiting the engine");
  // The engine answers in JSON, so the quotes belong to the encoding. They are gone from the
  // result before it is compared and reported.
  pending(std::string("\"Qiv Travel\""));
  Reply done = run(eval);
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(done.data->text, R"({"result":"Qiv Travel"})");
  EXPECT_EQ(done.id_evidence.size(), 0u);  // no declared family
  // The finished result was used up by the run before, so this one starts a new evaluation and the
  // next reads its answer. "Other" is not valid JSON and is taken as plain text.
  run(eval);
  pending(std::string("Other"));
  EXPECT_EQ(run(eval).error, "result \"Other\" does not contain \"Qiv\"");
  run(Step::WebEval{.id = "name", .script = "x", .text = "a"});
  // An error from the script itself is passed on as the step's error instead of being compared
  // with the expected text.
  pending(std::unexpected(std::string("ReferenceError")));
  EXPECT_EQ(run(Step::WebEval{.id = "name", .script = "x", .text = "a"}).error, "web_eval \"name\": ReferenceError");
  // Nothing is registered for the kind of the save element, so it is refused without waiting.
  EXPECT_EQ(run(Step::WebEval{.id = "save", .script = "1"}).error,
            "web_eval \"save\": not a web view (or no webview piece registered an evaluator)");
  // The evaluator writes to the local pending, so it is taken out before the test returns.
  qiv_core::register_piece_operation("qiv.text_field", "qiv.webview.eval", nullptr);
}

}  // namespace
}  // namespace qiv_script::testing
