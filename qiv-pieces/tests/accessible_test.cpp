// What assistive technology is told about each piece: the record the backend receives for
// its node (role, name, value, states), from the piece's props and its accessibility props.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_pieces/leaves.hpp"
#include "qiv_core/conformance_records.hpp"
#include "qiv_core/tree/services.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "qiv_reactive/signal.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using namespace testing_support;
using qiv_spec::Accessible;
using qiv_spec::Role;
using K = qiv_spec::Role::Kind;

class AccessiblePieces : public PieceFixture {
 protected:
  // Reads the record from the backend's view of the node, not from the tree. A missing view or
  // record fails the test but still returns an empty Accessible, because a gtest ASSERT cannot be
  // used in a function that returns a value.
  Accessible told(RNode n) {
    auto* v = view(n);
    EXPECT_TRUE(v && v->accessible) << "nothing told";
    return v && v->accessible ? *v->accessible : Accessible{};
  }
};

// One row of the table below. The piece is a factory, so nothing is built until the loop reaches
// it; more is for checks beyond role and name and may be left out.
struct Case {
  const char* what;
  std::function<qiv_core::AnyPiece()> piece;
  Role role;
  std::string name;
  std::function<void(const Accessible&)> more = nullptr;
};

// Runs one table through the same checks: build the piece, compare role and name, run the extra
// checks, then compare the tree's own answer with the backend's. A new kind of piece needs just
// another row.
TEST_F(AccessiblePieces, EveryPieceKindIsNamedByItsContentWithItsRoleAndState) {
  // The signals are created inside the fixture's scope and outlive the loop, as the factories
  // below refer to them by reference.
  auto city = scope.enter([] { return qiv_reactive::Signal<std::string>(std::string("Porto")); });
  // A recognisable value: the loop searches the names for it, so a secure field that used its
  // content as its name would fail.
  auto secret = scope.enter([] { return qiv_reactive::Signal<std::string>(std::string("hunter2")); });
  auto on = scope.enter([] { return qiv_reactive::Signal<bool>(true); });
  auto nights = scope.enter([] { return qiv_reactive::Signal<double>(7); });
  qiv_spec::RunStyle link;
  // The run {0, 4} covers all four characters of "Docs", so the whole label is a link.
  link.link = "https://example.org";
  const std::vector<Case> cases = {
      {"label", [] { return label("Hello from every piece").any(); }, Role(), "Hello from every piece",
       [](const Accessible& a) { EXPECT_FALSE(a.link || a.is_wrapper()); }},
      {"link label", [&] { return label("Docs").runs({{0, 4, link}}).any(); }, Role(), "Docs",
       [](const Accessible& a) { EXPECT_TRUE(a.link); }},
      {"heading", [] { return label("Trips").a11y([](auto& b) { b.heading(2); }).any(); }, Role::heading(2), "Trips"},
      {"button", [] { return button("Save").any(); }, K::Button, "Save"},
      {"icon button", [] { return button("").icon(qiv_spec::Symbol::Gear).a11y([](auto& b) { b.label("Settings"); }).any(); },
       K::Button, "Settings"},
      {"custom button", [] { return button("").content(row(label("Book"), label("now"))).any(); }, K::Button, "Book now"},
      {"disabled button", [] { return button("Off").enabled(false).any(); }, K::Button, "Off",
       [](const Accessible& a) { EXPECT_TRUE(a.disabled); }},
      {"toggle", [&] { return toggle(on, "Round trip").any(); }, K::Toggle, "Round trip",
       [](const Accessible& a) { EXPECT_EQ(a.checked, true); }},
      {"slider", [&] { return slider(nights, 1, 30).a11y([](auto& b) { b.label("Nights").value("7 nights"); }).any(); },
       K::Slider, "Nights",
       [](const Accessible& a) {
         // Current value, minimum and maximum: the signal's 7 within 1 to 30. The spoken text is
         // checked separately, since it adds to the numbers and does not replace them.
         EXPECT_EQ(a.range, (qiv_spec::AccessibleRange{7, 1, 30}));
         EXPECT_EQ(a.value_text, "7 nights");
       }},
      {"progress", [] { return progress(0.25).any(); }, K::Meter, "",
       [](const Accessible& a) { EXPECT_EQ(a.range, (qiv_spec::AccessibleRange{0.25, 0, 1})); }},
      {"field", [&] { return text_field(city).placeholder("City").any(); }, K::TextInput, "City"},
      {"labelled field", [&] { return text_field(city).placeholder("City").a11y([](auto& b) { b.label("Destination"); }).any(); },
       K::TextInput, "Destination"},
      {"secure field", [&] { return secure_field(secret).placeholder("Password").any(); }, K::TextInput, "Password"},
      {"decorative image", [] { return image("qiv_symbol_star").any(); }, K::Image, "",
       [](const Accessible& a) { EXPECT_TRUE(a.hidden); }},
      {"image", [] { return image("qiv_symbol_star").a11y([](auto& b) { b.label("Favourite"); }).any(); }, K::Image,
       "Favourite", [](const Accessible& a) { EXPECT_FALSE(a.hidden); }},
      {"hinted", [] { return label("x").a11y([](auto& b) { b.hint("More").selected(true); }).any(); }, Role(), "x",
       [](const Accessible& a) {
         // The hint becomes the description and leaves the name "x" as it was.
         EXPECT_EQ(a.description, "More");
         EXPECT_EQ(a.selected, true);
       }},
  };
  for (const Case& c : cases) {
    RNode n = build(c.piece());
    Accessible a = told(n);
    // EXPECT rather than ASSERT, so one wrong piece does not hide the results of those after it;
    // c.what says which row failed.
    EXPECT_EQ(a.role, c.role) << c.what;
    EXPECT_EQ(a.name, c.name) << c.what;
    // Checked for all rows, though the secure field is the one bound to this value.
    EXPECT_EQ(a.name.find("hunter2"), std::string::npos) << c.what;
    if (c.more) {
      // The checks inside more() do not print the row's name themselves; the trace adds it to
      // their failures.
      SCOPED_TRACE(c.what);
      c.more(a);
    }
    // The tree answers the same record as the backend was told.
    EXPECT_EQ(qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.node_accessible(n); }), a) << c.what;
  }
}

// Wrappers of decorators have no view and layout containers are not announced; the
// decorated piece keeps its own name.
TEST_F(AccessiblePieces, WrappersAreNotAnnounced) {
  // Two labels in a decorated column: the record exists, but has to say that it is a wrapper and
  // not something to announce.
  RNode outer = build(column(label("a"), label("b")).padding(4).background(qiv_geometry::Color{1, 1, 1, 1}));
  Accessible a = told(outer);
  EXPECT_TRUE(a.is_wrapper());
  RNode padded = build(label("inside").padding(2));
  // Padding alone produces a node without a backend view, so told() would fail on it; the label is
  // reached as its first child instead.
  EXPECT_EQ(view(padded), nullptr);
  RNode inner = children(padded).front();
  EXPECT_EQ(told(inner).name, "inside");
  // Props given to a wrapper (a form row naming its decorated control) reach the view inside.
  qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.set_a11y(padded, {.label = "Named from outside"}); });
  // The props were set on the padded node, yet the inner label's record changes: the outside name
  // replaces the label's own text.
  EXPECT_EQ(told(inner).name, "Named from outside");
}

// A reactive change reaches the backend in the same turn; native reports too.
TEST_F(AccessiblePieces, ChangesAreToldInTheSameTurn) {
  // Three sources for four pieces: caption feeds both the content of a button and the hint of a
  // label, so a single change has to reach a name and a description.
  auto text = scope.enter([] { return qiv_reactive::Signal<std::string>(std::string("7 nights")); });
  auto on = scope.enter([] { return qiv_reactive::Signal<bool>(false); });
  auto caption = scope.enter([] { return qiv_reactive::Signal<std::string>(std::string("Book")); });
  RNode l = build(label(text));
  RNode t = build(toggle(on, "Round trip"));
  RNode b = build(button("").content(label(caption)));
  RNode hinted = build(label("x").a11y([&](auto& a) { a.hint(caption); }));
  text.set("8 nights");
  caption.set("Booked");
  // One flush after both changes; the records are read straight after it, with no layout in
  // between.
  qiv_reactive::flush_sync();
  EXPECT_EQ(told(l).name, "8 nights");
  EXPECT_EQ(told(b).name, "Booked");
  EXPECT_EQ(told(hinted).description, "Booked");
  // The other direction: the mock backend reports a toggle by the user. There is no flush before
  // the check, so the record must be up to date as soon as the event is handled.
  mock->emit(qiv_core::to_node_id(t), qiv_spec::ev::Toggled{true});
  EXPECT_EQ(told(t).checked, true);
}

// Any text is a name as given (the backend makes it valid for its platform); an icon-only
// button without a label is reported once, after the build that could have named it.
TEST_F(AccessiblePieces, AButtonWithoutAnyNameIsReportedOnce) {
  // Capture starts before the builds, so a report made too early would be caught and counted as
  // well.
  auto& log = qiv_process::testing::capture_log();
  // Has an icon and no text, like the next button, but gets its label from a11y. A check made
  // before those props were applied would report it wrongly.
  RNode named_later = build(button("").icon(qiv_spec::Symbol::Plus).a11y([&](auto& b) { b.label("Add"); }));
  RNode unnamed = build(button("").icon(qiv_spec::Symbol::Gear));
  layout();
  layout(640, 480);  // later passes report nothing more
  auto lines = log.lines_with("has no accessible name");
  // Exactly one line covers two things: the named button is not reported, and the second layout
  // does not repeat the report. ASSERT, because lines[0] is read next.
  ASSERT_EQ(lines.size(), 1u);
  // The line has to carry the id of the unnamed node, so a reader of the log can find the button.
  EXPECT_NE(lines[0].find(qiv_spec::to_debug_string(qiv_core::to_node_id(unnamed))), std::string::npos);
  EXPECT_EQ(told(named_later).name, "Add");
  // A name of 4 + 5000 + 8 = 5012 bytes. \xC3 opens a two-byte UTF-8 sequence that the following x
  // does not complete, so the text is invalid; the record must still hold it byte for byte,
  // neither repaired nor shortened.
  std::string odd = std::string("caf\xC3", 4) + std::string(5000, 'x') + "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";
  EXPECT_EQ(told(build(label(odd))).name, odd);
}

// Announcements and toasts are recorded by the engine, whichever backend speaks them.
TEST_F(AccessiblePieces, AnnouncementsAreRecordedInOrder) {
  // The toast needs a node to be shown at; the two announcements do not.
  RNode anchor = build(label("x"));
  qiv_core::announce("Saved");
  qiv_core::announce_urgent("Connection lost");
  qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.show_toast(anchor, "Copied"); });
  auto heard = qiv_core::conformance::announcements();
  // Keeps end() - 3 within the vector. Comparing the last three leaves room for entries already in
  // the engine's record.
  ASSERT_GE(heard.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(heard.end() - 3, heard.end()),
            (std::vector<std::string>{"Saved", "Connection lost", "Copied"}));
  // The mock's list is compared whole, so nothing besides these three may have reached the
  // backend, and the urgent one does not jump the queue.
  EXPECT_EQ(mock->announcements(), (std::vector<std::string>{"Saved", "Connection lost", "Copied"}));
}

}  // namespace
}  // namespace qiv_pieces
