// Divider, Spacer, Image, Vector, Markdown.

#include "qiv_pieces/leaves.hpp"

#include <memory>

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

RNode Spacer::build(BuildCx& cx) && {
  layout::Flex flex;
  flex.spacer = true;
  flex.grow_width = true;
  flex.grow_height = true;
  return cx.layout_only(std::make_shared<layout::PassThrough>(), flex);
}

Image image(std::string_view name) { return Image(Value<qiv_spec::ImageSource>(qiv_spec::ImageSource::named(std::string(name)))); }

Image Image::fill() && {
  scaling_ = 1;
  return std::move(*this);
}
Image Image::tint(qiv_geometry::Color c) && {
  tint_ = c;
  return std::move(*this);
}

RNode Image::build(BuildCx& cx) && {
  qiv_spec::props::ImagePatch p;
  p.source = source_.initial();
  p.scaling = scaling_;
  p.tint = tint_;
  RNode node = cx.native("qiv.image", qiv_spec::Props::of(p), std::make_shared<ProposedImage>());
  source_.bind(*p.source, [node](const qiv_spec::ImageSource& s) {
    qiv_spec::props::ImagePatch q;
    q.source = s;
    with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(q), true); });
  });
  return node;
}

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
  std::string svg = vector_svg(path_);
  Image img(Value<qiv_spec::ImageSource>(qiv_spec::ImageSource::bytes(std::vector<std::uint8_t>(svg.begin(), svg.end()))));
  return std::move(img).build(cx);
}

namespace {

std::vector<qiv_spec::TextRun> runs_of(const qiv_spec::markdown::Inline& content, std::string& text) {
  std::vector<qiv_spec::TextRun> runs;
  for (const auto& r : content) {
    std::size_t start = text.size();
    text += r.text;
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

// One block row.
qiv_core::AnyPiece block_row(const qiv_spec::markdown::Block& block) {
  namespace md = qiv_spec::markdown;
  std::string text;
  if (const auto* h = std::get_if<md::Heading>(&block)) {
    auto runs = runs_of(h->content, text);
    return label(text).runs(std::move(runs)).preset(h->level <= 1 ? LabelStyle::title() : LabelStyle::headline());
  }
  if (const auto* p = std::get_if<md::Paragraph>(&block)) {
    auto runs = runs_of(p->content, text);
    return label(text).runs(std::move(runs));
  }
  if (const auto* li = std::get_if<md::ListItem>(&block)) {
    text = li->ordered ? std::to_string(*li->ordered) + ". " : "• ";
    auto runs = runs_of(li->content, text);
    return label(text).runs(std::move(runs)).padding(qiv_geometry::Insets{0, 16.0 * static_cast<double>(li->level), 0, 0});
  }
  const auto& code = std::get<md::CodeBlock>(block);
  for (std::size_t i = 0; i < code.lines.size(); ++i) text += (i ? "\n" : "") + code.lines[i];
  std::size_t n = text.size();
  return label(text).runs({{0, n, {.monospace = true}}}).padding(Space::Sm).background(qiv_geometry::Color{0, 0, 0, 0.05});
}

}  // namespace

RNode Markdown::build(BuildCx& cx) && {
  RNode node = cx.native("qiv.container", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{}),
                         std::make_shared<layout::StackLayout>(points(Space::Sm), layout::CrossAlign::Start,
                                                               layout::Axis::Vertical));
  // One scope per generation of rows: dispose, then remove, then build the new rows.
  struct Generation {
    std::optional<qiv_reactive::Scope> scope;
  };
  auto generation = std::make_shared<Generation>();
  auto owner = qiv_reactive::Scope::current();
  auto show = [node, generation, owner](const std::string& text) {
    if (generation->scope) generation->scope->dispose();
    with_tree([&](TreeOps& t) {
      for (RNode child : t.children_of(node)) t.remove_subtree(child);
    });
    generation->scope = qiv_reactive::Scope::create_child(owner);
    generation->scope->enter([&] {
      BuildCx in(node);
      for (const auto& b : qiv_spec::markdown::parse(text)) std::move(block_row(b)).build(in);
    });
  };
  std::string initial = text_.initial();
  show(initial);
  text_.bind(initial, show);
  return node;
}

}  // namespace qiv_pieces
