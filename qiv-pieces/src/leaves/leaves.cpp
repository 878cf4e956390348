// Divider, Spacer, Image, Vector, Markdown.

#include "qiv_pieces/leaves.hpp"

#include <memory>

#include <algorithm>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_reactive/bind.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_core/layout/layout_ops.hpp"
#include "qiv_core/layout/stack_layout.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_spec/markdown.hpp"
#include "qiv_spec/patches.hpp"

namespace qiv_pieces {

namespace layout = qiv_core::layout;
using qiv_core::TreeOps;
using qiv_core::with_tree;

namespace {

// Measures the native view with the axes exchanged (a vertical hairline).
class VerticalLeaf final : public layout::Layout {
 public:
  // Both swaps belong together: the proposal goes in as height by width and the answer is turned
  // back on the way out. Offered no width and a height of 300, the leaf is asked about a width of
  // 300; an answer of 300 by 1 becomes 1 wide and 300 high.
  layout::Size measure(layout::LayoutOps& ops, std::span<const RNode>, layout::Proposal p) override {
    auto s = ops.measure_leaf({p.height, p.width});
    return {s.height, s.width};
  }
  void place(layout::LayoutOps&, std::span<const RNode>, qiv_geometry::Rect) override {}
  std::optional<double> baseline(layout::LayoutOps&, std::span<const RNode>, layout::Size) override { return 0.0; }
};

// Takes exactly the proposal (0 on an axis without one): images of unknown size.
class ProposedImage final : public layout::Layout {
 public:
  // The native view is not asked for its size here. A proposal of 200 wide with no height gives
  // 200 by 0, so such an image needs a frame or a parent that proposes both axes.
  layout::Size measure(layout::LayoutOps&, std::span<const RNode>, layout::Proposal p) override {
    return {p.width.value_or(0), p.height.value_or(0)};
  }
  void place(layout::LayoutOps&, std::span<const RNode>, qiv_geometry::Rect) override {}
};

}  // namespace

RNode Divider::build(BuildCx& cx) && {
  if (!vertical_) return cx.leaf("qiv.divider", {});
  return cx.native("qiv.divider", {}, std::make_shared<VerticalLeaf>());
}

// Growth is flagged on both axes and the parent's direction is not looked at, so the same flags go
// to a row and to a column.
RNode Spacer::build(BuildCx& cx) && {
  layout::Flex flex;
  flex.spacer = true;
  flex.grow_width = true;
  flex.grow_height = true;
  return cx.layout_only(std::make_shared<layout::PassThrough>(), flex);
}

Image image(std::string_view name) { return Image(Value<qiv_spec::ImageSource>(qiv_spec::ImageSource::named(std::string(name)))); }

// False comes from the bytes variant alone, when its data pointer is null or no dimensions can be
// read from the data. Image::build uses the answer to decide who sizes the view.
bool image_size_known(const qiv_spec::ImageSource& source) {
  if (const auto* b = std::get_if<qiv_spec::ImageSource::Bytes>(&source.value))
    return b->data && qiv_spec::image_format::dimensions(*b->data).has_value();
  return true;  // named assets and symbols, decoded bitmaps
}

RNode Image::build(BuildCx& cx) && {
  qiv_spec::props::ImagePatch p;
  p.source = source_.initial();
  p.scaling = scaling_;
  p.tint = tint_;
  // The sizing is chosen once, from the initial source: the leaf's own measurement when the size
  // is known, the parent's proposal when it is not. A later source patches this node and leaves
  // the layout as chosen here.
  RNode node = image_size_known(*p.source) ? cx.leaf("qiv.image", qiv_spec::Props::of(p))
                                           : cx.native("qiv.image", qiv_spec::Props::of(p), std::make_shared<ProposedImage>());
  // The patch carries the source and nothing else, so the scaling and tint set above stay in
  // force.
  source_.bind(*p.source, [node](const qiv_spec::ImageSource& s) {
    qiv_spec::props::ImagePatch q;
    q.source = s;
    with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(q), true); });
  });
  return node;
}

// Unlisted characters are dropped one by one and the rest is kept, so a quote or angle bracket in
// the path cannot end the attribute: M2 2"> becomes M2 2. Coordinates are drawn in a 24 by 24 box.
std::string vector_svg(std::string_view path) {
  // Only path-data characters (commands, numbers, separators) reach the attribute.
  std::string d;
  for (char c : path) {
    bool ok = (c >= '0' && c <= '9') || c == '.' || c == ',' || c == '-' || c == '+' || c == ' ' || c == '\t' ||
              c == '\n' || c == '\r' || c == 'e' || c == 'E';
    if (!ok)
      for (char cmd : std::string_view("MmLlHhVvCcSsQqTtAaZz"))
        if (c == cmd) ok = true;
    if (ok) d.push_back(c);
  }
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path d=\"" + d + "\"/></svg>";
}

std::string vector_image_name(std::string_view name, bool light) {
  std::string out(name);
  if (light) out += "__light";
  return out;
}

RNode Vector::build(BuildCx& cx) && {
  // The SVG text is built once and moved into the closure below. When the appearance changes, the
  // key changes and the bytes stay the same.
  std::string svg = vector_svg(path_);
  // Keyed by the name; the light appearance shows the "__light" variant.
  Value<qiv_spec::ImageSource> source(OptionKind::Fn, [name = std::move(name_), svg = std::move(svg)] {
    return qiv_spec::ImageSource::keyed(vector_image_name(name, !qiv_core::dark_mode()),
                                        std::vector<std::uint8_t>(svg.begin(), svg.end()));
  });
  // A template, like the built-in symbols: drawn in the label colour of the appearance in force.
  auto ink = [] { return qiv_core::palette().role(static_cast<std::uint8_t>(qiv_spec::PaletteRole::Label)); };
  // Read untracked so that whatever is building this piece does not come to depend on the palette.
  // The binding below does the tracking and starts from this colour.
  qiv_geometry::Color first = qiv_reactive::untrack(ink);
  RNode node = Image(std::move(source)).tint(first).build(cx);
  // Source and tint follow the appearance through two separate bindings on one node, so this patch
  // names the tint alone.
  qiv_reactive::bind_seeded(first, ink, [node](const qiv_geometry::Color& c) {
    qiv_spec::props::ImagePatch q;
    q.tint = c;
    with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(q), false); });
  });
  return node;
}

namespace {

// Appends to the text the caller passes in and measures offsets from its start, so a prefix
// already there is counted. With "1. " in place, a bold "Hi" yields a run from 3 to 5. Offsets are
// in bytes, not in visible characters.
std::vector<qiv_spec::TextRun> runs_of(const qiv_spec::markdown::Inline& content, std::string& text) {
  std::vector<qiv_spec::TextRun> runs;
  for (const auto& r : content) {
    std::size_t start = text.size();
    text += r.text;
    // Plain stretches add their text but get no run, so the runs may leave gaps.
    if (r.is_plain()) continue;
    qiv_spec::RunStyle s;
    s.bold = r.strong;
    s.italic = r.emphasis;
    s.strikethrough = r.strikethrough;
    s.monospace = r.code;
    s.link = r.link;
    runs.push_back({start, text.size(), s});
  }
  return runs;
}

// The piece of one block row.
qiv_core::AnyPiece row_piece(BlockRow row) {
  if (row.style.kind == RowStyle::Kind::Code)
    return label(std::move(row.text))
        .runs(std::move(row.runs))
        .padding(Space::Sm)
        .background(qiv_geometry::Color{0, 0, 0, 0.05});
  auto text = label(std::move(row.text)).runs(std::move(row.runs));
  // Zero means the row is no heading. Level 1 gets the title style and deeper levels share the
  // headline style.
  if (row.style.heading) return std::move(text).preset(row.style.heading <= 1 ? LabelStyle::title() : LabelStyle::headline());
  if (row.style.indent) return std::move(text).padding(qiv_geometry::Insets{0, *row.style.indent, 0, 0});
  return text;
}

}  // namespace

std::vector<BlockRow> block_rows(std::string_view markdown) {
  namespace md = qiv_spec::markdown;
  std::vector<BlockRow> rows;
  for (const auto& block : md::parse(markdown)) {
    BlockRow row;
    if (const auto* h = std::get_if<md::Heading>(&block)) {
      row.runs = runs_of(h->content, row.text);
      // Raised to at least 1, because row_piece would show a heading of level 0 as body text.
      row.style = RowStyle::text(std::max<std::uint8_t>(h->level, 1));
    } else if (const auto* p = std::get_if<md::Paragraph>(&block)) {
      row.runs = runs_of(p->content, row.text);
    } else if (const auto* li = std::get_if<md::ListItem>(&block)) {
      // The marker must be in the text before runs_of is called, or the run offsets would be too
      // small by its length.
      row.text = li->ordered ? std::to_string(*li->ordered) + ". " : "• ";
      row.runs = runs_of(li->content, row.text);
      // Each nesting level adds 16 points, so an item at level 2 is indented by 32.
      row.style = RowStyle::text(0, 16.0 * static_cast<double>(li->level));
    } else {
      // The last arm takes the block to be code; std::get throws if it holds another alternative.
      const auto& code = std::get<md::CodeBlock>(block);
      MarkdownCode c;
      // Newlines go between lines, with none after the last.
      for (std::size_t i = 0; i < code.lines.size(); ++i) c.text += (i ? "\n" : "") + code.lines[i];
      // The language is the first word of the info string: "cpp title=x" gives "cpp". Without a
      // space or tab the whole string is taken.
      c.language = code.info.substr(0, code.info.find_first_of(" \t"));
      // Copied before c is moved into the style below; the run then spans the whole text.
      row.text = c.text;
      row.runs = {{0, row.text.size(), {.monospace = true}}};
      row.style = RowStyle::code(std::move(c));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

RNode Markdown::build(BuildCx& cx) && {
  RNode node = cx.native("qiv.container", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{}),
                         std::make_shared<layout::StackLayout>(points(Space::Sm), layout::CrossAlign::Start,
                                                               layout::Axis::Vertical));
  // One scope per generation of rows: dispose, then remove, then build the new rows.
  struct Generation {
    std::optional<qiv_reactive::Scope> scope;
  };
  // Shared because the lambda is copied into the binding: the first call and later ones must see
  // the same scope in order to dispose of it.
  auto generation = std::make_shared<Generation>();
  // Captured now, since a later text change may run under another current scope, and the rows must
  // still belong to this build.
  auto owner = qiv_reactive::Scope::current();
  auto show = [node, generation, owner](const std::string& text) {
    // Bindings inside the old rows patch their nodes, so they have to end before those nodes are
    // removed.
    if (generation->scope) generation->scope->dispose();
    with_tree([&](TreeOps& t) {
      for (RNode child : t.children_of(node)) t.remove_subtree(child);
    });
    generation->scope = qiv_reactive::Scope::create_child(owner);
    generation->scope->enter([&] {
      BuildCx in(node);
      for (auto& row : block_rows(text)) row_piece(std::move(row)).build(in);
    });
  };
  std::string initial = text_.initial();
  // The first rows are built by hand; the binding then takes the same text as its starting value.
  show(initial);
  text_.bind(initial, show);
  return node;
}

}  // namespace qiv_pieces
