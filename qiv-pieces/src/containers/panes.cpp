// Pager, disclosure and inspector pane.

#include <algorithm>
#include <cmath>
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
  const std::size_t count = pages_.size();
  auto clamped = [count](std::size_t i) { return count == 0 ? 0 : std::min(i, count - 1); };
  std::size_t initial = index_.get_untracked();
  auto index = index_;
  if (native) {
    // The native pager shows one page of its children and reports the user's page changes.
    qiv_spec::props::PagerPatch p;
    p.index = clamped(initial);
    p.count = count;
    RNode node = cx.native("qiv.piece.pager", qiv_spec::Props::of(p), std::make_shared<PageLayout>());
    BuildCx in = cx.inside(node);
    for (auto& page : pages_) in.build(std::move(page));
    qiv_reactive::bind_seeded(clamped(initial), [index, clamped] { return clamped(index.get()); }, [node](std::size_t i) {
      qiv_spec::props::PagerPatch q;
      q.index = i;
      with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(q), false); });
    });
    cx.on(node, [index, clamped](const qiv_spec::Event& e) {
      if (const auto* s = e.get<qiv_spec::ev::Selected>()) index.set_if_changed(clamped(static_cast<std::size_t>(s->index)));
    });
    return node;
  }
  RNode node = cx.native("qiv.container", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{}),
                         std::make_shared<PageLayout>());
  BuildCx in = cx.inside(node);
  auto pages = std::make_shared<std::vector<RNode>>();
  for (auto& p : pages_) {
    // Each page gets a layer of its own, so the one shown can be switched as a whole.
    RNode layer = in.native("qiv.container", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{}),
                            std::make_shared<layout::FillThrough>());
    BuildCx page(layer);
    std::move(p).build(page);
    pages->push_back(layer);
  }
  // A page out of view is not presented (GTK: not visible, so neither drawn, focused,
  // announced nor hit, though all layers share one origin), and the engine keeps it out of
  // the accessibility tree and disabled as a whole, for automation and for backends that
  // present everything.
  auto show = [pages](std::size_t index) {
    with_tree([&](TreeOps& t) {
      for (std::size_t i = 0; i < pages->size(); ++i) {
        bool on = i == index;
        RNode layer = (*pages)[i];
        t.set_node_opacity(layer, on ? 1.0 : 0.0);
        t.set_a11y(layer, {.hidden = !on});
        t.set_subtree_enabled(layer, on);
        t.set_presented(layer, on);
      }
    });
  };
  show(clamped(initial));
  qiv_reactive::bind_seeded(clamped(initial), [index, clamped] { return clamped(index.get()); }, show);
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

// Without a native disclosure header: a plain button whose title carries the triangle. It is
// heard as its title (without the triangle) and its expanded state.
RNode composed_header(BuildCx& cx, const TextSource& title, qiv_reactive::Signal<bool> expanded) {
  auto titled = [](bool open, const std::string& text) { return std::string(open ? "\u25BE " : "\u25B8 ") + text; };
  auto heard = [](RNode header, bool open, const std::string& text) {
    qiv_spec::A11yProps a;
    a.label = text;
    a.expanded = open;
    with_tree([&](TreeOps& t) { t.set_a11y(header, a); });
  };
  std::string initial = titled(expanded.get_untracked(), title.initial());
  qiv_spec::props::ButtonPatch props;
  props.title = initial;
  props.style = 2;
  RNode header = cx.leaf("qiv.button", qiv_spec::Props::of(props));
  heard(header, expanded.get_untracked(), title.initial());
  qiv_reactive::bind_seeded(initial, [title, expanded, titled] { return titled(expanded.get(), title.resolve()); },
                            [header](const std::string& text) {
                              qiv_spec::props::ButtonPatch p;
                              p.title = text;
                              with_tree([&](TreeOps& t) { t.patch(header, qiv_spec::Props::of(p), true); });
                            });
  qiv_reactive::bind_seeded(std::pair(expanded.get_untracked(), title.initial()),
                            [title, expanded] { return std::pair(expanded.get(), title.resolve()); },
                            [header, heard](const std::pair<bool, std::string>& s) { heard(header, s.first, s.second); });
  cx.on(header, [expanded](const qiv_spec::Event& e) {
    if (e.is<qiv_spec::ev::Activate>()) expanded.set(!expanded.get_untracked());
  });
  return header;
}

}  // namespace

RNode bind_header(BuildCx& cx, const TextSource& title, qiv_reactive::Signal<bool> expanded) {
  bool native =
      with_tree([](TreeOps& t) { return t.capability(qiv_spec::Cap::DisclosureGroup); }) == qiv_spec::Support::Native;
  return native ? native_header(cx, title, expanded) : composed_header(cx, title, expanded);
}

ExpanderLayout::ExpanderLayout()
    : stack_(std::make_shared<layout::StackLayout>(points(Space::Xs), CrossAlign::Start, Axis::Vertical)) {}
layout::Size ExpanderLayout::measure(layout::LayoutOps& ops, std::span<const RNode> children, layout::Proposal p) {
  return stack_->measure(ops, children, p);
}
void ExpanderLayout::place(layout::LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) {
  stack_->place(ops, children, bounds);
}
std::optional<double> ExpanderLayout::baseline(layout::LayoutOps& ops, std::span<const RNode> children,
                                               layout::Size size) {
  return stack_->baseline(ops, children, size);
}

RNode Disclosure::build(BuildCx& cx) && {
  RNode node = cx.native("qiv.container", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{}),
                         std::make_shared<ExpanderLayout>());
  BuildCx in = cx.inside(node);
  bind_header(in, title_, expanded_);
  auto expanded = expanded_;
  in.build(qiv_core::when([expanded] { return expanded.get(); }, body_));
  return node;
}

bool inspector_compact() {
  auto sc = qiv_core::size_class();
  return sc && sc->width == qiv_spec::WidthClass::Compact;
}

namespace {

struct InspectorForm {
  bool shown = false;
  bool compact = false;
  double width = 0;
};

// The content, then the panel at the trailing edge, both the container's height. In the
// regular form the panel sits beside the content, which keeps the rest of the width; in the
// compact form the content keeps the whole width and the panel (built last, so on top)
// overlays its trailing part, at most as wide as the container.
class InspectorPanes final : public layout::Layout {
 public:
  explicit InspectorPanes(std::shared_ptr<const InspectorForm> form) : form_(std::move(form)) {}
  layout::Size measure(layout::LayoutOps&, std::span<const RNode>, layout::Proposal p) override {
    return {p.width.value_or(0), p.height.value_or(0)};
  }
  void place(layout::LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override {
    const double W = bounds.size.width, H = bounds.size.height;
    const double panel = form_->shown && std::isfinite(form_->width) ? std::clamp(form_->width, 0.0, W) : 0.0;
    for (std::size_t k = 0; k < children.size(); ++k) {
      if (k == 0)
        ops.place_child(children[k], {{0, 0}, {form_->compact ? W : W - panel, H}});
      else
        ops.place_child(children[k], {{W - panel, 0}, {panel, H}});
    }
  }

 private:
  std::shared_ptr<const InspectorForm> form_;
};

}  // namespace

RNode Inspector::build(BuildCx& cx) && {
  auto form = std::make_shared<InspectorForm>();
  form->shown = shown_.get_untracked();
  form->compact = qiv_reactive::untrack([] { return inspector_compact(); });
  form->width = width_;
  RNode node = cx.native("qiv.inspector", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{}),
                         std::make_shared<InspectorPanes>(form));
  BuildCx in = cx.inside(node);
  RNode content = in.layout_only(std::make_shared<layout::FillThrough>());
  BuildCx(content).build(std::move(content_));
  RNode pane = in.native("qiv.inspector_pane", {}, std::make_shared<layout::FillThrough>());
  BuildCx(pane).build(std::move(panel_));
  auto shown = shown_;
  in.on(pane, [shown](const qiv_spec::Event& e) {
    if (e.is<qiv_spec::ev::Dismiss>()) shown.set(false);
  });
  // A hidden pane is 0 wide, and its content is neither drawn outside it, focused, announced
  // nor hit: unpresented, out of the accessibility tree and disabled as a whole.
  auto show = [pane](bool on) {
    with_tree([&](TreeOps& t) {
      t.set_node_opacity(pane, on ? 1.0 : 0.0);
      t.set_a11y(pane, {.hidden = !on});
      t.set_subtree_enabled(pane, on);
      t.set_presented(pane, on);
    });
  };
  show(form->shown);
  qiv_reactive::bind_seeded(form->shown, [shown] { return shown.get(); }, [form, node, show](bool s) {
    form->shown = s;
    show(s);
    qiv_core::invalidate_size(node);
  });
  qiv_reactive::bind_seeded(form->compact, [] { return inspector_compact(); }, [form, node](bool c) {
    form->compact = c;
    qiv_core::invalidate_size(node);
  });
  return node;
}

}  // namespace qiv_pieces
