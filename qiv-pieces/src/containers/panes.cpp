// Pager, disclosure and inspector pane.

#include <algorithm>
#include <memory>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/build/when.hpp"
#include "qiv_core/layout/layout_ops.hpp"
#include "qiv_core/layout/pane_layouts.hpp"
#include "qiv_core/layout/stack_layout.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/containers.hpp"
#include "qiv_spec/cap.hpp"
#include "qiv_spec/patches.hpp"

namespace qiv_pieces {

namespace layout = qiv_core::layout;
using qiv_core::TreeOps;
using qiv_core::with_tree;

namespace {

// Every page at the same origin with the pager's full size.
class PageLayout final : public layout::Layout {
 public:
  layout::Size measure(layout::LayoutOps& ops, std::span<const RNode> children, layout::Proposal p) override {
    layout::Size out;
    for (RNode c : children) {
      auto s = ops.measure_child(c, p);
      out.width = std::max(out.width, s.width);
      out.height = std::max(out.height, s.height);
    }
    return {p.width.value_or(out.width), p.height.value_or(out.height)};
  }
  void place(layout::LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override {
    for (RNode c : children) ops.place_child(c, {{0, 0}, bounds.size});
  }
};

}  // namespace

RNode Pager::build(BuildCx& cx) && {
  bool native = with_tree([](TreeOps& t) { return t.capability(qiv_spec::Cap::Pager); }) == qiv_spec::Support::Native;
  RNode node = native ? cx.native("qiv.piece.pager", {}, std::make_shared<PageLayout>())
                      : cx.native("qiv.container", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{}),
                                  std::make_shared<PageLayout>());
  BuildCx in = cx.inside(node);
  auto pages = std::make_shared<std::vector<RNode>>();
  for (auto& p : pages_) {
    // Each page gets a layer of its own so the one shown can be switched by opacity.
    RNode layer = in.native("qiv.container", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{}),
                            std::make_shared<layout::FillThrough>());
    BuildCx page(layer);
    std::move(p).build(page);
    pages->push_back(layer);
  }
  auto show = [pages](std::size_t index) {
    with_tree([&](TreeOps& t) {
      for (std::size_t i = 0; i < pages->size(); ++i) t.set_node_opacity((*pages)[i], i == index ? 1.0 : 0.0);
    });
  };
  std::size_t initial = index_.get_untracked();
  show(initial);
  auto index = index_;
  qiv_reactive::bind_seeded(initial, [index] { return index.get(); }, show);
  return node;
}

RNode native_header(BuildCx& cx, const TextSource& title, qiv_reactive::Signal<bool> expanded) {
  std::string initial = title.initial();
  qiv_spec::props::LabelPatch props;
  props.text = initial;
  RNode header = cx.native("qiv.piece.disclosure", qiv_spec::Props::of(props), qiv_core::leaf_layout());
  title.bind(initial, [header](const std::string& text) {
    qiv_spec::props::LabelPatch p;
    p.text = text;
    with_tree([&](TreeOps& t) { t.patch(header, qiv_spec::Props::of(p), true); });
  });
  cx.on(header, [expanded](const qiv_spec::Event& e) {
    if (const auto* t = e.get<qiv_spec::ev::Toggled>())
      expanded.set(t->on);
    else if (e.is<qiv_spec::ev::Activate>())
      expanded.set(!expanded.get_untracked());
  });
  return header;
}

namespace {

// Without a native disclosure header: a plain button whose title carries the triangle.
RNode composed_header(BuildCx& cx, const TextSource& title, qiv_reactive::Signal<bool> expanded) {
  auto titled = [](bool open, const std::string& text) { return std::string(open ? "\u25BE " : "\u25B8 ") + text; };
  std::string initial = titled(expanded.get_untracked(), title.initial());
  qiv_spec::props::ButtonPatch props;
  props.title = initial;
  props.style = 2;
  RNode header = cx.leaf("qiv.button", qiv_spec::Props::of(props));
  qiv_reactive::bind_seeded(initial, [title, expanded, titled] { return titled(expanded.get(), title.resolve()); },
                            [header](const std::string& text) {
                              qiv_spec::props::ButtonPatch p;
                              p.title = text;
                              with_tree([&](TreeOps& t) { t.patch(header, qiv_spec::Props::of(p), true); });
                            });
  cx.on(header, [expanded](const qiv_spec::Event& e) {
    if (e.is<qiv_spec::ev::Activate>()) expanded.set(!expanded.get_untracked());
  });
  return header;
}

}  // namespace

RNode Disclosure::build(BuildCx& cx) && {
  RNode node = cx.native("qiv.container", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{}),
                         std::make_shared<layout::StackLayout>(points(Space::Xs), CrossAlign::Start, Axis::Vertical));
  BuildCx in = cx.inside(node);
  bool native =
      with_tree([](TreeOps& t) { return t.capability(qiv_spec::Cap::DisclosureGroup); }) == qiv_spec::Support::Native;
  if (native)
    native_header(in, title_, expanded_);
  else
    composed_header(in, title_, expanded_);
  auto expanded = expanded_;
  in.build(qiv_core::when([expanded] { return expanded.get(); }, body_));
  return node;
}

bool inspector_compact() {
  auto sc = qiv_core::size_class();
  return sc && sc->width == qiv_spec::WidthClass::Compact;
}

RNode Inspector::build(BuildCx& cx) && {
  auto state = std::make_shared<layout::InspectorState>();
  state->shown = shown_.get_untracked();
  state->width = width_;
  RNode node = cx.native("qiv.inspector", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{}),
                         std::make_shared<layout::InspectorLayout>(state));
  BuildCx in = cx.inside(node);
  RNode content = in.layout_only(std::make_shared<layout::FillThrough>());
  BuildCx(content).build(std::move(content_));
  RNode pane = in.native("qiv.inspector_pane", {}, std::make_shared<layout::FillThrough>());
  BuildCx(pane).build(std::move(panel_));
  auto shown = shown_;
  in.on(pane, [shown](const qiv_spec::Event& e) {
    if (e.is<qiv_spec::ev::Dismiss>()) shown.set(false);
  });
  // A hidden pane is 0 wide: keep its content from drawing outside it.
  with_tree([&](TreeOps& t) { t.set_node_opacity(pane, state->shown ? 1.0 : 0.0); });
  qiv_reactive::bind_seeded(state->shown, [shown] { return shown.get(); }, [state, node, pane](bool s) {
    state->shown = s;
    with_tree([&](TreeOps& t) { t.set_node_opacity(pane, s ? 1.0 : 0.0); });
    qiv_core::invalidate_size(node);
  });
  return node;
}

}  // namespace qiv_pieces
