// Decorator wrappers and node operations.
//
// Sections: building · layout wrappers · surface wrappers · node operations · accessibility.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "overlay_host.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/layout/frame_hooks.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/decorated.hpp"
#include "qiv_core/motion/frame.hpp"
#include "qiv_pieces/touch_help.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_process/log.hpp"

namespace qiv_pieces {
namespace decorators {
namespace {

using qiv_core::TreeOps;
using qiv_core::with_tree;
namespace layout = qiv_core::layout;

// A wrapper that creates its node, builds what it wraps inside it, then installs bindings.
template <class Make, class Bind>
Wrapper node_wrapper(Make make, Bind bind) {
  // make, bind and inner are moved along the chain, so a wrapper is applied once and its BuildFn
  // runs once. The node from make is returned in place of the inner one, which makes it the node
  // the next wrapper encloses.
  return [make = std::move(make), bind = std::move(bind)](BuildFn inner) mutable -> BuildFn {
    return [make = std::move(make), bind = std::move(bind), inner = std::move(inner)](BuildCx& cx) mutable {
      RNode node = make(cx);
      BuildCx in = cx.inside(node);
      inner(in);
      bind(node);
      return node;
    };
  };
}

// A change of layout values arrives here as a fresh Layout object; the one already on the node is
// not altered.
void relayout(RNode node, std::shared_ptr<layout::Layout> l) {
  with_tree([&](TreeOps& t) { t.set_layout(node, std::move(l)); });
}

std::shared_ptr<layout::Layout> padding_layout(const qiv_geometry::Insets& i) {
  return std::make_shared<layout::PaddingLayout>(i.top, i.left, i.bottom, i.right);
}

void patch_container(RNode node, const qiv_spec::props::ContainerPatch& p) {
  with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(p), false); });
}

}  // namespace

// ---- building

RNode build_decorated(BuildCx& cx, BuildFn inner, std::vector<NodeOp> ops, std::vector<Wrapper> wrappers,
                      std::vector<NodeOp> after) {
  // The cell carries the piece's own node out of the nested closures, since fn returns only the
  // outermost node once wrappers enclose it.
  auto cell = std::make_shared<std::optional<RNode>>();
  BuildFn fn = [inner = std::move(inner), ops = std::move(ops), cell](BuildCx& c) mutable {
    // The ops below run on the piece's own node. For a node_wrapper around it, the wrapper's node
    // already exists but its bindings are not yet installed.
    RNode node = inner(c);
    for (auto& op : ops) std::move(op)(node);
    *cell = node;
    return node;
  };
  const bool wrapped = !wrappers.empty();
  // The first wrapper ends up innermost: with padding and then background, fn becomes
  // background(padding(inner)), so the background also lies behind the padding.
  for (auto& w : wrappers) fn = std::move(w)(std::move(fn));
  RNode outer = fn(cx);
  // Tells the tree which node stands outermost for the inner one. The cell stays empty if a
  // wrapper never ran its inner function, and the two nodes are equal if no wrapper added one.
  if (wrapped && *cell && **cell != outer)
    with_tree([&](TreeOps& t) { t.set_element_outer(**cell, outer); });
  // These hooks get the outermost node, unlike ops, which get the inner one; without wrappers both
  // are the same node.
  for (auto& hook : after) std::move(hook)(outer);
  return outer;
}

// ---- layout wrappers

Wrapper padding(Value<qiv_geometry::Insets> insets) {
  // The same initial value builds the first layout and seeds bind, so only values that come after
  // it need a relayout.
  auto initial = insets.initial();
  return node_wrapper([initial](BuildCx& cx) { return cx.layout_only(padding_layout(initial)); },
                      [insets, initial](RNode node) {
                        insets.bind(initial, [node](const qiv_geometry::Insets& i) { relayout(node, padding_layout(i)); });
                      });
}

Wrapper frame(Value<std::optional<double>> width, Value<std::optional<double>> height) {
  struct Cell {
    std::optional<double> w, h;
  };
  // Both bindings share the cell because FrameLayout takes the two sizes together. From 100 by 40,
  // a height change to 60 and then a width change to 120 gives 120 by 60; with captured initial
  // values the 40 would come back.
  auto cell = std::make_shared<Cell>(Cell{width.initial(), height.initial()});
  return node_wrapper(
      [cell](BuildCx& cx) { return cx.layout_only(std::make_shared<layout::FrameLayout>(cell->w, cell->h)); },
      [cell, width, height](RNode node) {
        width.bind(cell->w, [cell, node](const std::optional<double>& w) {
          cell->w = w;
          relayout(node, std::make_shared<layout::FrameLayout>(cell->w, cell->h));
        });
        height.bind(cell->h, [cell, node](const std::optional<double>& h) {
          cell->h = h;
          relayout(node, std::make_shared<layout::FrameLayout>(cell->w, cell->h));
        });
      });
}

Wrapper min_width(Value<double> width) {
  double initial = width.initial();
  return node_wrapper(
      [initial](BuildCx& cx) { return cx.layout_only(std::make_shared<layout::MinWidthLayout>(initial)); },
      [width, initial](RNode node) {
        width.bind(initial, [node](double w) { relayout(node, std::make_shared<layout::MinWidthLayout>(w)); });
      });
}

Wrapper max_width(double width) {
  return node_wrapper([width](BuildCx& cx) { return cx.layout_only(std::make_shared<layout::MaxWidthLayout>(width)); },
                      [](RNode) {});
}
Wrapper min_height(double height) {
  return node_wrapper(
      [height](BuildCx& cx) { return cx.layout_only(std::make_shared<layout::MinHeightLayout>(height)); }, [](RNode) {});
}
Wrapper max_height(double height) {
  return node_wrapper(
      [height](BuildCx& cx) { return cx.layout_only(std::make_shared<layout::MaxHeightLayout>(height)); }, [](RNode) {});
}

// Any dimension but Height grows the width, and any but Width grows the height: Dimension::Width
// gives w true and h false, and a value that is neither sets both.
Wrapper grow(Dimension d) {
  bool w = d != Dimension::Height;
  bool h = d != Dimension::Width;
  return node_wrapper(
      [w, h](BuildCx& cx) {
        layout::Flex flex;
        flex.grow_width = w;
        flex.grow_height = h;
        flex.weight = 1.0;
        return cx.layout_only(std::make_shared<layout::GrowLayout>(w, h), flex);
      },
      [](RNode) {});
}

Wrapper aligned(Alignment a) {
  return node_wrapper([a](BuildCx& cx) { return cx.layout_only(std::make_shared<layout::AlignmentLayout>(a)); },
                      [](RNode) {});
}

// The piece sits in a shared holder, so passing the closures on never copies it. Building moves it
// out, so the overlay is built only once.
Wrapper overlay(qiv_core::AnyPiece piece, Alignment a) {
  auto holder = std::make_shared<qiv_core::AnyPiece>(std::move(piece));
  return [holder, a](BuildFn inner) mutable -> BuildFn {
    return [holder, a, inner = std::move(inner)](BuildCx& cx) mutable {
      RNode node = cx.native("qiv.container", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{}),
                             std::make_shared<OverlayHost>(a));
      // OverlayHost tells base from overlay by child order alone, so swapping the two builds would
      // also let the overlay decide the size.
      BuildCx in = cx.inside(node);
      inner(in);  // the base first, so the overlay is on top
      std::move(*holder).build(in);
      return node;
    };
  };
}

// ---- surface wrappers

Wrapper background(Value<qiv_spec::Paint> paint) {
  // A background is a surface whose only setting is its fill.
  return surface(paint.map([](const qiv_spec::Paint& p) { return Surface{}.with_fill(p); }));
}

Wrapper corner_radius(Value<double> radius) {
  auto to_surface = [](double r) {
    Surface s;
    s.radius = {r, false};
    // Surface::props clips for a radius above 0 anyway. The flag keeps clipping on at 0 too, so a
    // radius that passes through 0 does not switch it off.
    s.clip = true;
    return s;
  };
  return surface(radius.map(to_surface));
}

// The node is created with props for an empty frame, refresh then asks for frame sizes if the
// radius is relative, and a binding follows if the surface or the palette can change.
Wrapper surface(Value<Surface> surface) {
  auto initial = surface.initial();
  return node_wrapper(
      [initial](BuildCx& cx) {
        // The frame size is not known yet. An empty size turns a relative radius into 0 until
        // patch_on_frame reports the real one.
        return cx.native("qiv.container", qiv_spec::Props::of(initial.props({})), std::make_shared<layout::FillThrough>());
      },
      [surface, initial](RNode node) {
        // What the node shows: the surface and, while it follows the palette, the palette that
        // resolved its inks (so an appearance change alone re-patches it).
        struct Shown {
          Surface surface;
          std::optional<qiv_spec::Palette> palette;
          bool operator==(const Shown&) const = default;
        };
        // Without a dynamic ink the palette is left out, so two equal surfaces compare equal
        // whatever the palette is.
        auto palette_for = [](const Surface& s, qiv_spec::Palette p) {
          return s.is_dynamic() ? std::optional(std::move(p)) : std::nullopt;
        };
        Shown seed{initial, palette_for(initial, qiv_spec::Palette::current())};
        // The frame hook and the binding share this and frame_size: the hook stores the size, the
        // binding stores the surface, and props_of reads both when called, so each patches with
        // the latest from the other.
        auto current = std::make_shared<Shown>(seed);
        auto frame_size = std::make_shared<qiv_geometry::Size>();
        auto props_of = [current, frame_size](qiv_geometry::Size size) {
          const Shown& c = *current;
          return c.palette ? c.surface.props(size, *c.palette) : c.surface.props(size);
        };
        auto refresh = [node, current, frame_size, props_of] {
          // Only a relative radius depends on the frame size. This runs at build and again after
          // each change, as a new surface may turn a fixed radius into a relative one.
          if (current->surface.radius.relative)
            layout::patch_on_frame(node, [frame_size, props_of](qiv_geometry::Size size) -> std::optional<qiv_spec::Props> {
              *frame_size = size;
              return qiv_spec::Props::of(props_of(size));
            });
        };
        refresh();
        // A fixed surface still needs the binding if an ink follows the palette; otherwise nothing
        // can change after the build.
        if (!surface.is_reactive() && !initial.is_dynamic()) return;
        qiv_reactive::bind_seeded(
            seed,
            [surface, palette_for] {
              Surface s = surface.resolve();
              // Tracks the ambient palette only while an ink follows it.
              auto p = s.is_dynamic() ? std::optional(qiv_core::palette()) : std::nullopt;
              return Shown{s, p ? palette_for(s, *p) : std::nullopt};
            },
            [node, current, frame_size, refresh, props_of](const Shown& shown) {
              *current = shown;
              // The new surface must be stored before this call and the patch after it, because
              // both read current. The patch uses the last frame size seen.
              refresh();
              patch_container(node, props_of(*frame_size));
            });
      });
}

// NaN is caught first because the comparisons in std::clamp would let it through; it counts as
// fully opaque. 1.5 becomes 1 and -0.2 becomes 0.
double sanitized_opacity(double opacity) { return std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0); }

Wrapper opacity(Value<double> opacity) {
  Value<double> clean = opacity.map(sanitized_opacity);
  double initial = clean.initial();
  return node_wrapper(
      [initial](BuildCx& cx) {
        RNode node = cx.native("qiv.container", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{}),
                               std::make_shared<layout::FillThrough>());
        with_tree([&](TreeOps& t) { t.set_node_opacity(node, initial); });
        return node;
      },
      [clean, initial](RNode node) {
        clean.bind(initial, [node](double o) { with_tree([&](TreeOps& t) { t.set_node_opacity(node, o); }); });
      });
}

// ---- node operations

void note_tweaked(RNode node) {
  with_tree([&](TreeOps& t) { t.note_node_tweaked(node); });
}
bool was_tweaked(RNode node) {
  return with_tree([&](TreeOps& t) { return t.node_tweaked(node); });
}

NodeOp cursor(Value<qiv_spec::Cursor> cursor) {
  return [cursor](RNode node) {
    auto initial = cursor.initial();
    with_tree([&](TreeOps& t) { t.set_node_cursor(node, initial); });
    cursor.bind(initial, [node](qiv_spec::Cursor c) { with_tree([&](TreeOps& t) { t.set_node_cursor(node, c); }); });
  };
}

NodeOp selectable() {
  // The tree warns when this replaced a tweaked native view (GTK switches labels in place).
  return [](RNode node) { with_tree([&](TreeOps& t) { t.set_node_selectable(node, true); }); };
}

// The mark is set before f runs, and also when f is empty, so f already finds the node marked as
// tweaked.
NodeOp tweak(std::function<void(RNode)> f) {
  return [f = std::move(f)](RNode node) {
    note_tweaked(node);
    if (f) f(node);
  };
}

NodeOp id(std::string id) {
  return [id = std::move(id)](RNode node) { with_tree([&](TreeOps& t) { t.set_id(node, id); }); };
}

// Wrapping f in a Value gives it the initial and bind steps of other options: the id is set once
// when the op runs and again when f yields another.
NodeOp id_of(std::function<std::string()> f) {
  return [f = std::move(f)](RNode node) {
    Value<std::string> v(OptionKind::Fn, f);
    std::string initial = v.initial();
    with_tree([&](TreeOps& t) { t.set_id(node, initial); });
    v.bind(initial, [node](const std::string& id) { with_tree([&](TreeOps& t) { t.set_id(node, id); }); });
  };
}

namespace {
// On a backend that shows touch help instead of hover tooltips: a long press shows the help
// (as a toast at the node) and it hides itself after TouchHelp::kVisibleMs. Armed on the next
// frame, when the native view is in its window.
void arm_touch_help(RNode node, std::shared_ptr<const std::string> text) {
  // Taken while the piece is being built; by the time the frame callback or a long press comes,
  // another scope may be current.
  auto scope = qiv_reactive::Scope::current();
  // Desktops show hover tooltips: no frame is asked for there.
  if (!with_tree([](TreeOps& t) { return t.needs_touch_tooltip(); })) return;
  qiv_core::frame::FrameClock::current()
      .request([node, text, scope](const qiv_core::frame::Frame&) {
        // The piece may be gone by the next frame. Entering its scope ties the help state and the
        // effect to the piece.
        if (!scope.is_alive()) return;
        scope.enter([&] {
          TouchHelp help;
          auto handler = std::make_shared<const std::function<void(const qiv_spec::Event&)>>(
              [help, scope](const qiv_spec::Event& e) {
                if (!e.is<qiv_spec::ev::LongPress>() || !scope.is_alive()) return;
                scope.enter([&] { help.show(); });
              });
          with_tree([&](TreeOps& t) {
            t.enable_gesture(node, qiv_spec::GestureKind::LongPress);
            t.on_event(node, std::move(handler));
          });
          auto visible = help.visible();
          // The effect shows the toast when visible turns true; at first it is false and nothing
          // shows. A press while it is still true only restarts the hiding delay in TouchHelp. The
          // text is a plain pointer and not tracked, so a new text alone brings up no toast.
          qiv_reactive::Effect shown([visible, node, text] {
            if (visible.get() && !text->empty()) with_tree([&](TreeOps& t) { t.show_toast(node, *text); });
          });
        });
      })
      .in_scope();
}
}  // namespace

NodeOp tooltip(TextSource text) {
  return [text](RNode node) {
    // The string is shared with the touch help, which reads it when a press comes, so an update by
    // the binding below reaches both.
    auto current = std::make_shared<std::string>(text.initial());
    with_tree([&](TreeOps& t) { t.set_tooltip(node, *current); });
    text.bind(*current, [node, current](const std::string& s) {
      *current = s;
      with_tree([&](TreeOps& t) { t.set_tooltip(node, s); });
    });
    arm_touch_help(node, current);
  };
}

// ---- accessibility

namespace {
// A field that is neither Label nor Hint lands in value, so a new Text entry would need a branch
// of its own.
void set_text(qiv_spec::A11yProps& p, A11yBuilder::Text field, std::string value) {
  using T = A11yBuilder::Text;
  (field == T::Label ? p.label : field == T::Hint ? p.hint : p.value) = std::move(value);
}
void set_flag(qiv_spec::A11yProps& p, A11yBuilder::Flag flag, bool value) {
  using F = A11yBuilder::Flag;
  (flag == F::Hidden ? p.hidden : flag == F::Expanded ? p.expanded : p.selected) = value;
}
}  // namespace

NodeOp a11y(A11yBuilder::Split settings) {
  auto shared = std::make_shared<A11yBuilder::Split>(std::move(settings));
  return [shared](RNode node) {
    // Working on a copy keeps the initial values of bound fields out of the shared settings.
    qiv_spec::A11yProps fixed = shared->fixed;
    for (auto& [field, text] : shared->texts) set_text(fixed, field, text.initial());
    for (auto& [flag, value] : shared->flags) set_flag(fixed, flag, value.initial());
    with_tree([&](TreeOps& t) { t.set_a11y(node, fixed); });
    // Each binding sends only its own field; the tree merges it over the rest.
    for (auto& [field, text] : shared->texts)
      text.bind(text.initial(), [node, f = field](const std::string& s) {
        qiv_spec::A11yProps p;
        set_text(p, f, s);
        with_tree([&](TreeOps& t) { t.set_a11y(node, p); });
      });
    for (auto& [flag, value] : shared->flags)
      value.bind(value.initial(), [node, f = flag](bool on) {
        qiv_spec::A11yProps p;
        set_flag(p, f, on);
        with_tree([&](TreeOps& t) { t.set_a11y(node, p); });
      });
  };
}

}  // namespace decorators

// An earlier entry for the same flag is dropped, so the last call wins and a flag gets at most one
// binding.
A11yBuilder& A11yBuilder::flag(Flag f, Value<bool> v) {
  std::erase_if(flags_, [f](const auto& e) { return e.first == f; });
  flags_.emplace_back(f, std::move(v));
  return *this;
}

// Separates constants from reactive settings: constants are merged into fixed, which a11y sends
// without a binding, and reactive ones go to texts and flags. Those are moved out, so the builder
// is spent afterwards.
A11yBuilder::Split A11yBuilder::split() && {
  Split out;
  auto take = [&](std::optional<TextSource>& src, Text field) {
    if (!src) return;
    if (src->is_reactive())
      out.texts.emplace_back(field, std::move(*src));
    else
      decorators::set_text(out.fixed, field, src->initial());
  };
  take(label_, Text::Label);
  take(hint_, Text::Hint);
  take(value_, Text::Value);
  if (role_) out.fixed.role = *role_;
  for (auto& [flag, value] : flags_) {
    if (value.is_reactive())
      out.flags.emplace_back(flag, std::move(value));
    else
      decorators::set_flag(out.fixed, flag, value.initial());
  }
  return out;
}

}  // namespace qiv_pieces
