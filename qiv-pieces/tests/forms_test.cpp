/*
 * Builds labeled rows and form sections on a mock backend, then checks the frames, accessible
 * names and patches that come out. A test first sets the two form capabilities, because they
 * decide whether rows share a label column, hand their title to the control or take the height of
 * grouped list rows. It then builds the pieces, lays them out where frames matter, and reads the
 * result back through the fixture. After a signal changes, flush_sync has to run before the next
 * layout, or the frames still describe the old content.
 */
#include <gtest/gtest.h>

#include "qiv_core/build/when.hpp"
#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_pieces/forms.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_pieces/picker.hpp"
#include "qiv_reactive/signal.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using namespace testing_support;
using qiv_spec::Cap;
using qiv_spec::Support;
namespace props = qiv_spec::props;

// The mock measures 8 points per character and 16 per line.
class Forms : public PieceFixture {
 protected:
  // The backend's form capabilities (both Native by default on the mock).
  void caps(Support trailing, Support field_label) {
    mock->set_support(Cap::FormTrailing, trailing);
    mock->set_support(Cap::FieldLabel, field_label);
  }
  qiv_reactive::Signal<std::string> text(std::string s = {}) {
    return scope.enter([&] { return qiv_reactive::Signal<std::string>(std::move(s)); });
  }
  std::optional<std::string> a11y_label(RNode n) {
    auto a = qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.node_a11y(n); });
    return a ? a->label : std::nullopt;
  }
  // Walks the patches in the order they were sent and keeps the newest separators. A patch that
  // leaves them unset does not erase an earlier value, and nullopt means that no patch carried
  // any.
  std::optional<props::SectionSeparators> separators(RNode n) {
    std::optional<props::SectionSeparators> last;
    for (auto& p : view(n)->patches)
      if (auto* c = p.get<props::ContainerPatch>(); c && c->separators) last = c->separators;
    return last;
  }
};

TEST_F(Forms, RowsOfAFormShareOneLabelColumnAndNameTheirControls) {
  caps(Support::Unsupported, Support::Unsupported);
  auto a = text(), b = text();
  // With both capabilities off, the form itself aligns the rows. "Abcdef" measures 6 * 8 = 48 and
  // "Abcdefghi" 9 * 8 = 72, so the column is 72 wide and a control starts at 72 + 12 = 84.
  RNode col = build(form(column(labeled("Abcdef", text_field(a)), labeled("Abcdefghi", text_field(b)))));
  layout();
  auto rows = children(col);
  ASSERT_EQ(rows.size(), 2u);
  auto first = children(rows[0]), second = children(rows[1]);
  ASSERT_EQ(first.size(), 2u);
  // Labels 48 and 72 wide: both controls start after the wider one and the 12-point gap.
  EXPECT_EQ(frame(first[1]).origin.x, 84);
  EXPECT_EQ(frame(second[1]).origin.x, 84);
  EXPECT_EQ(frame(first[0]).origin.x, 72 - 48);  // flush with the column's trailing edge
  EXPECT_EQ(a11y_label(first[1]), "Abcdef");
  EXPECT_EQ(view(first[0])->kind, "qiv.label");
}

TEST_F(Forms, ARelabeledRowMeasuresTheColumnAgainSoItCanShrink) {
  caps(Support::Unsupported, Support::Unsupported);
  auto title = text("Abcdefghij");
  auto a = text(), b = text();
  RNode col = build(form(column(labeled(title, text_field(a)), labeled("Abc", text_field(b)))));
  layout();
  RNode control = children(children(col)[1])[1];
  EXPECT_EQ(frame(control).origin.x, 80 + 12);
  // "Ab" is 16 wide, so "Abc" at 24 becomes the widest label. The second row's control has to move
  // from 92 to 36 although its own row did not change, which fails if the column only ever grows.
  title.set("Ab");
  qiv_reactive::flush_sync();
  layout();
  EXPECT_EQ(frame(control).origin.x, 24 + 12);
  EXPECT_EQ(a11y_label(children(children(col)[0])[1]), "Ab");  // the accessible name follows
}

TEST_F(Forms, AControlThatHasAnAccessibleNameKeepsIt) {
  caps(Support::Unsupported, Support::Unsupported);
  auto a = text();
  RNode row = build(labeled("Name", text_field(a).a11y([](A11yBuilder& x) { x.label("Given name"); })));
  EXPECT_EQ(a11y_label(children(row)[1]), "Given name");
}

TEST_F(Forms, WithTitlesInControlsAPickerClaimsTheTitleAndAFieldGetsItsLabelAfter) {
  caps(Support::Native, Support::Native);
  auto choice = scope.enter([] { return qiv_reactive::Signal<int>(1); });
  auto a = text();
  // The claimed title travels inside the picker's own props, so the row holds one child. A text
  // field claims nothing, and its row gets a separate label placed after the control.
  RNode claimed = build(labeled("Class", picker(choice, {{1, "Economy"}, {2, "Business"}})));
  RNode unclaimed = build(labeled("Name", text_field(a)));
  auto c = children(claimed);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(view(c[0])->picker->title, "Class");
  auto u = children(unclaimed);
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(view(u[0])->kind, "qiv.text_field");
  EXPECT_EQ(view(u[1])->text, "Name");
  // A picker told to leave the title to the row does not claim it.
  RNode kept = build(labeled("Class", picker(choice, {{1, "Economy"}}).keep_row_label()));
  EXPECT_EQ(children(kept).size(), 2u);
}

TEST_F(Forms, RowHeightsFollowTheBackendsFormStyle) {
  struct Case {
    Support trailing, field_label;
    double height;
  } cases[] = {
      {Support::Unsupported, Support::Unsupported, 16},  // the label's height, nothing added
      {Support::Native, Support::Native, 44},
      {Support::Native, Support::Unsupported, 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.field_label) * 10 + static_cast<int>(c.trailing));
    caps(c.trailing, c.field_label);
    RNode row = build(labeled("Name", label("x")));
    layout();
    EXPECT_EQ(frame(row).height(), c.height);
    // Takes the row away before the next case changes the capabilities, so that rows built for
    // different form styles never stand in the tree together.
    qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.remove_subtree(row); });
  }
}

TEST_F(Forms, GroupedSectionRowsSkipAHiddenRowAndDrawSeparatorsBetweenTheRest) {
  caps(Support::Native, Support::Unsupported);  // grouped list rows
  ASSERT_TRUE(forms::list_rows());
  auto shown = scope.enter([] { return qiv_reactive::Signal<bool>(false); });
  // The middle row starts hidden. Once shown, its bare label needs only 6 + 16 + 6 = 28 points and
  // is raised to the 44-point minimum, unlike the labeled rows at 60.
  RNode section = build(form_section(labeled("A", label("a")),
                                     qiv_core::when([shown] { return shown.get(); }, [] { return qiv_core::AnyPiece(label("b")); }),
                                     labeled("C", label("c")))
                            .frame(300, std::nullopt));
  layout();
  RNode container = children(section)[0];
  // Two rows of max(6 + 48 + 6, 44): the hidden one takes nothing.
  EXPECT_EQ(frame(container).height(), 120);
  auto lines = separators(container);
  ASSERT_TRUE(lines.has_value());
  // One line for two visible rows, at the top of the second. When the middle row appears, the tops
  // become 60 and 60 + 44 = 104, so a separator never precedes the first row.
  EXPECT_EQ(lines->tops, std::vector<double>{60});
  EXPECT_EQ(lines->leading, 16);
  shown.set(true);
  qiv_reactive::flush_sync();
  layout();
  EXPECT_EQ(frame(container).height(), 60 + 44 + 60);
  EXPECT_EQ(separators(container)->tops, (std::vector<double>{60, 104}));
}

TEST_F(Forms, ASectionCardPadsItsRowsAndHeaderAndFooterFrameIt) {
  caps(Support::Unsupported, Support::Unsupported);
  RNode outer = build(form_section(labeled("A", label("a")), labeled("B", label("b")))
                          .header("Trip")
                          .footer("Saved on this device")
                          .frame(300, std::nullopt));
  layout();
  // The section's single column holds the header, the card and the footer in that order. Only the
  // card carries the rounded container props, so the padding counts towards its height and not
  // towards the header's or footer's.
  RNode column = children(outer)[0];
  auto parts = children(column);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(view(parts[0])->text, "Trip");
  auto* card = view(parts[1])->props.get<props::ContainerPatch>();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->corner_radius, 10);
  // 14 + 16 + 10 + 16 + 14, then the footer 6 below.
  EXPECT_EQ(frame(parts[1]).height(), 70);
  // The footer starts below a 16-point header line, a 6-point gap, the 70-point card and another
  // 6-point gap, which makes 98.
  EXPECT_EQ(frame(parts[2]).origin.y, 16 + 6 + 70 + 6);
}

}  // namespace
}  // namespace qiv_pieces
