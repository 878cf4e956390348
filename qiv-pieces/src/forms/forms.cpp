// Labeled rows, their row label and accessible names, and form sections.

#include "qiv_pieces/forms.hpp"

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_spec/patches.hpp"

namespace qiv_pieces {

namespace layout = qiv_core::layout;
using qiv_core::TreeOps;
using qiv_core::with_tree;
using qiv_spec::Cap;
using qiv_spec::Support;

// ---- RowLabel

std::optional<RowLabel> RowLabel::offered() {
  // Hands out the row's title only while it is still free. The result is empty when no row
  // provides one, when the label carries no flag, or when the flag is already set, so of several
  // controls built inside one row only the first to claim it draws the title.
  auto label = qiv_core::environment<RowLabel>();
  if (!label || !label->claimed_ || *label->claimed_) return std::nullopt;
  return label;
}

// Sets the flag through a pointer, which is why this can be const. Every copy of the label shares
// that flag, and Labeled::build reads it once the control is built to decide whether to add a
// label of its own.
TextSource RowLabel::claim() const {
  if (claimed_) *claimed_ = true;
  return title_;
}

// ---- forms

namespace forms {

namespace {
Support capability(Cap cap) {
  return with_tree([&](TreeOps& t) { return t.capability(cap); });
}
}  // namespace

bool list_rows() {
  // Both tests must hold: a backend that reports native trailing rows and also native field labels
  // gets cards, not list rows.
  return capability(Cap::FormTrailing) == Support::Native && capability(Cap::FieldLabel) != Support::Native;
}

void name_control(RNode control, const TextSource& title) {
  auto existing = with_tree([&](TreeOps& t) { return t.node_a11y(control); });
  // A name the control already has wins, and the title is then not bound either, so later title
  // changes leave that name alone. The check is made once, at build time.
  if (existing && existing->label) return;
  auto set = [control](const std::string& text) {
    qiv_spec::A11yProps a;
    a.label = text;
    with_tree([&](TreeOps& t) { t.set_a11y(control, a); });
  };
  // The starting text is applied directly and then passed to bind as the value already in place.
  std::string first = title.initial();
  set(first);
  // A localized title follows the locale like any other reactive one.
  title.bind(first, set);
}

void remeasure_column(const FormLabelColumn& column) {
  // The shared width goes back to zero before the rows are marked, so a title that became shorter
  // is not held to the old width when the rows measure again.
  column.cell->width = 0;
  with_tree([&](TreeOps& t) {
    // The list holds node handles and does not keep rows alive, so rows removed since the last
    // pass are dropped before the rest are marked.
    std::erase_if(*column.rows, [&](RNode row) { return !t.node_exists(row); });
    for (RNode row : *column.rows) t.mark_needs_measure(row);
    t.mark_layout_dirty();
  });
}

}  // namespace forms

// ---- Labeled

namespace {
// The field label flag sits beside the layout style because it steers how Labeled::build creates
// the children, not how they are laid out.
struct RowStyle {
  layout::LabeledStyle style;
  bool field_label = false;
};

// Without native trailing rows the layout style stays at its defaults, though field_label may
// still be true. With them, the label goes above the control only when the backend has no native
// field labels.
RowStyle row_style() {
  RowStyle out;
  with_tree([&](TreeOps& t) {
    const bool trailing = t.capability(Cap::FormTrailing) == Support::Native;
    out.field_label = t.capability(Cap::FieldLabel) == Support::Native;
    if (!trailing) return;
    out.style.trailing = true;
    if (out.field_label) {
      out.style.min_height = qiv_core::environment<InListRows>() ? 0 : 44;
    } else {
      out.style.min_height = 48;
      out.style.label_above = true;
    }
  });
  return out;
}
}  // namespace

RNode Labeled::build(BuildCx& cx) && {
  const RowStyle rs = row_style();
  // The layout gets this pointer before the control exists, and whether the control draws the
  // title is known only afterwards. Sharing the shape lets the branches below correct it after the
  // layout is made.
  auto shape = std::make_shared<RowShape>(RowShape::LabelFirst);
  auto column = qiv_core::environment<FormLabelColumn>();
  RNode row = cx.layout_only(
      std::make_shared<layout::LabeledLayout>(rs.style, shape, column ? column->cell : nullptr));
  BuildCx in = cx.inside(row);
  RNode control;
  if (rs.field_label) {
    // A fresh flag for each row, offered in a child scope, so only this row's control can see the
    // label and a claim never reaches the next row.
    auto claimed = std::make_shared<bool>(false);
    auto scope = qiv_reactive::Scope::child();
    control = scope.enter([&] {
      qiv_reactive::Scope::provide(RowLabel(title_, claimed));
      return in.build(std::move(control_));
    });
    // The flag is read as soon as the control is built, so a claim has to happen during that
    // build. Unclaimed, the label becomes the second child, which is what LabelAfter tells the
    // layout; claimed, the control is the only child.
    if (*claimed) {
      *shape = RowShape::ControlOnly;
    } else {
      *shape = RowShape::LabelAfter;
      in.build(label(title_));
    }
  } else {
    // Label first, control second: this order has to match the LabelFirst shape set above.
    in.build(label(title_));
    control = in.build(std::move(control_));
  }
  // Done for either shape, so a control still gets an accessible name when the title is drawn by
  // the control itself.
  forms::name_control(control, title_);
  if (column) {
    // The environment returns a copy of the column, but its row list and width cell are shared, so
    // the row becomes visible to the other rows of the same column.
    column->rows->push_back(row);
    // A new title may change the column's width either way.
    if (title_.is_reactive()) title_.bind(title_.initial(), [column = *column](const std::string&) {
      forms::remeasure_column(column);
    });
  }
  return row;
}

// ---- FormSection

namespace forms {

namespace {
constexpr double kSectionRadius = 10;
constexpr double kCardSpacing = 10;
constexpr double kCardPadding = 14;
constexpr double kPartSpacing = 6;
constexpr double kFooterInset = 12;

// Clipping keeps the rows' own backgrounds from showing outside the rounded corners.
qiv_spec::props::ContainerPatch section_fill(const qiv_geometry::Color& fill) {
  qiv_spec::props::ContainerPatch p;
  p.background = fill;
  p.fill = qiv_spec::Paint(fill);
  p.corner_radius = kSectionRadius;
  p.clips = true;
  return p;
}

qiv_geometry::Color grouped_fill(const qiv_spec::Palette& palette) {
  return palette.role(static_cast<std::uint8_t>(qiv_spec::PaletteRole::SecondaryBackground));
}

// Makes the coloured container, keeps its fill in step with the palette, then runs the rows
// callback once, either directly inside the container or inside a padded stack.
RNode build_container(BuildCx& cx, std::move_only_function<void(BuildCx&)> rows) {
  const qiv_geometry::Color fill = grouped_fill(qiv_spec::Palette::current());
  const bool grouped = list_rows();
  std::shared_ptr<layout::Layout> layout_of;
  if (grouped) layout_of = std::make_shared<layout::SectionRowsLayout>();
  else layout_of = std::make_shared<layout::SectionCardLayout>();
  RNode node = cx.native("qiv.container", qiv_spec::Props::of(section_fill(fill)), layout_of);
  // Seeded with the fill the node was created with, so only a different palette colour needs a
  // patch. The false says that a colour change does not affect size.
  qiv_reactive::bind_seeded(fill, [] { return grouped_fill(qiv_core::palette()); }, [node](const qiv_geometry::Color& c) {
    with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(section_fill(c)), false); });
  });
  BuildCx in = cx.inside(node);
  // The child scope limits the label column and the list-row mark to this section's rows.
  auto scope = qiv_reactive::Scope::child();
  scope.enter([&] {
    // Rows of one section share a label column unless a form gives them one.
    if (!qiv_core::environment<FormLabelColumn>()) qiv_reactive::Scope::provide(FormLabelColumn{});
    // List rows become direct children of the container, with no padding or stack between.
    // Otherwise a card insets its content by 14 on every side and spaces the rows 10 apart.
    if (grouped) {
      qiv_reactive::Scope::provide(InListRows{});
      rows(in);
      return;
    }
    RNode pad = in.layout_only(std::make_shared<layout::PaddingLayout>(kCardPadding, kCardPadding, kCardPadding, kCardPadding));
    BuildCx padded = in.inside(pad);
    RNode stack = containers::build_stack(padded, Length(kCardSpacing), CrossAlign::Start, Axis::Vertical);
    BuildCx into = padded.inside(stack);
    rows(into);
  });
  return node;
}
}  // namespace

// The returned node depends on the parts: with neither header nor footer it is the container
// itself, otherwise an outer stack holding header, container and footer in that order.
RNode build_section(BuildCx& cx, const SectionParts& parts, std::move_only_function<void(BuildCx&)> rows) {
  if (!parts.header && !parts.footer) return build_container(cx, std::move(rows));
  RNode outer = containers::build_stack(cx, Length(kPartSpacing), CrossAlign::Start, Axis::Vertical);
  BuildCx in = cx.inside(outer);
  if (parts.header) in.build(label(*parts.header).preset(LabelStyle::headline()));
  build_container(in, std::move(rows));
  if (parts.footer)
    in.build(label(*parts.footer).preset(LabelStyle::caption()).padding(qiv_geometry::Insets{0, kFooterInset, 0, kFooterInset}));
  return outer;
}

}  // namespace forms

}  // namespace qiv_pieces
