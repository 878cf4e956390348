// The colour picker: the native colour well, or the drawn parts on canvases.
#include "qiv_pieces/color_picker.hpp"

#include <algorithm>
#include <cmath>

#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/focus.hpp"
#include "qiv_core/layout/stack_layout.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/bind.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_spec/input_patches.hpp"

namespace qiv_pieces {

namespace props = qiv_spec::props;
using qiv_core::TreeOps;
using qiv_core::with_tree;
using qiv_geometry::Color;
using qiv_geometry::Hsv;
using qiv_geometry::Point;
using qiv_geometry::Size;
using qiv_spec::DrawOp;
using qiv_spec::Shape;

namespace colorpicker {

// Never answers Unsupported, because the parts drawn on canvases can stand in for a missing native
// well.
qiv_spec::Support support() {
  auto s = with_tree([](TreeOps& t) { return t.capability(qiv_spec::Cap::ColorPicker); });
  return s == qiv_spec::Support::Unsupported ? qiv_spec::Support::Emulated : s;
}

// Twelve hues 30 degrees apart, from 0 to 330, so index 4 is the green at 120. White, a grey and
// black fill the last three places.
std::array<Color, 15> default_presets() {
  std::array<Color, 15> out;
  for (int i = 0; i < 12; ++i) out[i] = Color::hsv(i * 30.0, 0.78, 0.92);
  out[12] = Color::white();
  out[13] = Color::rgb(0.6, 0.6, 0.62);
  out[14] = Color::black();
  return out;
}

// ---- drawing

std::vector<DrawOp> checkerboard(Size size, double cell) {
  std::vector<DrawOp> ops;
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes. A
  // zero cell would keep the loops below from ever ending.
  if (!(cell > 0) || !(size.width > 0) || !(size.height > 0)) return ops;
  ops.push_back(DrawOp::fill(Shape::rect(0, 0, size.width, size.height), Color::rgb(1, 1, 1)));
  const Color dark = Color::rgb(0.8, 0.8, 0.8);
  // White is already down, so only the dark cells are drawn, starting one column later on odd
  // rows. Cells at the far edges are cut to fit: for 20 by 14 with a cell of 8, row 0 has cells at
  // x 0 and 16, the second 4 wide, and row 1 has one at x 8, 6 high.
  for (int row = 0; row * cell < size.height; ++row)
    for (int col = row % 2; col * cell < size.width; col += 2)
      ops.push_back(DrawOp::fill(Shape::rect(col * cell, row * cell, std::min(cell, size.width - col * cell),
                                             std::min(cell, size.height - row * cell)),
                                 dark));
  return ops;
}

// A ring 12 across, centred on the point. The dark stroke is one unit wider than the white one on
// top, so a thin dark edge remains on both sides and the ring shows up on pale colours too.
std::vector<DrawOp> marker(Point c) {
  const qiv_geometry::Rect ring{{c.x - 6, c.y - 6}, {12, 12}};
  return {DrawOp::stroke(Shape::ellipse(ring), qiv_spec::StrokeStyle::plain(3), Color::rgba(0, 0, 0, 0.35)),
          DrawOp::stroke(Shape::ellipse(ring), qiv_spec::StrokeStyle::plain(2), Color::white())};
}

// A bar 6 wide centred on x that reaches one unit past the strip at top and bottom: for a height
// of 14 it runs from -1 to 15.
std::vector<DrawOp> slider_thumb(double x, double height) {
  const qiv_geometry::Rect bar{{x - 3, -1}, {6, height + 2}};
  return {DrawOp::fill(Shape::rounded(bar, 3), Color::white()),
          DrawOp::stroke(Shape::rounded(bar, 3), qiv_spec::StrokeStyle::plain(1), Color::rgba(0, 0, 0, 0.35))};
}

namespace {
void append(std::vector<DrawOp>& to, std::vector<DrawOp> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}
// Anything not finite becomes 0, including positive infinity, because clamping would let NaN
// through.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }
// A length of zero gives 0 instead of a division by zero.
double ratio(double v, double length) { return length > 0 ? clamp01(v / length) : 0.0; }
}  // namespace

// Two layers make the field: white to the pure hue from left to right for saturation, then clear
// to black from top to bottom for value.
std::vector<DrawOp> shade_ops(Size size, const Hsv& hsv) {
  const Shape all = Shape::rect(0, 0, size.width, size.height);
  std::vector<DrawOp> ops{
      DrawOp::fill(all, qiv_spec::LinearGradient::horizontal(Color::white(), Color::hsv(hsv.h, 1, 1))),
      DrawOp::fill(all, qiv_spec::LinearGradient::vertical(Color::clear(), Color::black())),
  };
  // Value grows upwards while y grows downwards, hence the flip. On a 220 by 150 field, saturation
  // 0.5 and value 0.75 put the marker at (110, 37.5); shade_at turns that point back into the same
  // pair.
  append(ops, marker({clamp01(hsv.s) * size.width, (1 - clamp01(hsv.v)) * size.height}));
  return ops;
}

std::vector<DrawOp> hue_ops(Size size, double hue) {
  std::vector<Color> hues;
  // Within each 60-degree span only one RGB channel changes, so a stop every 60 degrees is enough
  // for straight RGB blending. The first and last stops are both red.
  for (int i = 0; i <= 6; ++i) hues.push_back(Color::hsv(i * 60.0, 1, 1));
  qiv_spec::LinearGradient g;
  g.stops = qiv_spec::ink_stops(hues);
  g.start = {0, 0.5};
  g.end = {1, 0.5};
  std::vector<DrawOp> ops{DrawOp::fill(Shape::rounded(qiv_geometry::Rect{{0, 0}, size}, 4), g)};
  // The second fmod brings negative hues into range: -30 becomes 330, and 400 becomes 40.
  const double h = std::isfinite(hue) ? std::fmod(std::fmod(hue, 360) + 360, 360) : 0;
  append(ops, slider_thumb(h / 360 * size.width, size.height));
  return ops;
}

std::vector<DrawOp> alpha_ops(Size size, Color color) {
  const Shape strip = Shape::rounded(qiv_geometry::Rect{{0, 0}, size}, 4);
  // The clip cuts the square checkerboard to the strip's rounded corners. It has to be lifted
  // before the thumb is drawn, since the thumb reaches past the strip's edges.
  std::vector<DrawOp> ops{DrawOp::save(), DrawOp::clip(strip)};
  append(ops, checkerboard(size));
  ops.push_back(DrawOp::fill(strip, qiv_spec::LinearGradient::horizontal(color.with_alpha(0), color.with_alpha(1))));
  ops.push_back(DrawOp::restore());
  append(ops, slider_thumb(clamp01(color.a) * size.width, size.height));
  return ops;
}

std::vector<DrawOp> preset_ops(std::span<const Color> presets, std::optional<std::size_t> selected, double swatch,
                               double gap) {
  std::vector<DrawOp> ops;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    // Swatches start one swatch plus one gap apart: with 18 and 6, index 2 starts at x 48.
    // preset_at relies on the same spacing, so the two must change together.
    const qiv_geometry::Rect r{{i * (swatch + gap), 0}, {swatch, swatch}};
    ops.push_back(DrawOp::fill(Shape::ellipse(r), presets[i]));
    ops.push_back(DrawOp::stroke(Shape::ellipse(r), qiv_spec::StrokeStyle::plain(1),
                                 qiv_spec::Ink::role(qiv_spec::PaletteRole::Separator)));
    if (selected == i) append(ops, marker({r.x() + swatch / 2, swatch / 2}));
  }
  return ops;
}

// Inverse of the marker placement in shade_ops. Points outside the field are clamped, so a drag
// that leaves it stays pinned to the nearest edge.
std::pair<double, double> shade_at(Size size, Point p) {
  return {ratio(p.x, size.width), 1 - ratio(p.y, size.height)};
}
double hue_at(Size size, Point p) { return ratio(p.x, size.width) * 360; }
double alpha_at(Size size, Point p) { return ratio(p.x, size.width); }

std::optional<std::size_t> preset_at(std::size_t count, double swatch, double gap, Point p) {
  // The range tests come before the cast because converting a negative or NaN double to an
  // unsigned integer is undefined.
  if (!(p.y >= 0 && p.y <= swatch) || !(p.x >= 0)) return std::nullopt;
  const auto i = static_cast<std::size_t>(p.x / (swatch + gap));
  // Points in the gap after a swatch choose nothing. With 18 and 6, x 20 falls in slot 0 but lies
  // 20 from its start, so it misses, while x 30 is 6 into slot 1 and hits.
  if (i >= count || p.x - i * (swatch + gap) > swatch) return std::nullopt;
  return i;
}

// ---- the parts as canvases

namespace {

constexpr double kSwatch = 18, kGap = 6;

// A fixed-size canvas redrawn from `draw` when it is resized or its state changes; taps and
// drags go to `pick` with the point and the size.
RNode canvas(BuildCx& cx, double width, double height, std::function<std::vector<DrawOp>(Size)> draw,
             std::function<void(Size, Point)> pick) {
  RNode node = cx.native("qiv.canvas", {}, std::make_shared<qiv_core::layout::FrameLayout>(width, height));
  qiv_core::enable_gesture(node, qiv_spec::GestureKind::Tap);
  qiv_core::enable_gesture(node, qiv_spec::GestureKind::Drag);
  // Empty until the first resize event. Until then nothing is replayed and taps and drags are
  // ignored, since a point means nothing without a size.
  auto size = std::make_shared<std::optional<Size>>();
  auto drawn = std::make_shared<std::vector<DrawOp>>();
  auto redraw = [node, size, drawn, draw] {
    // Drawn before the size is known too, so the effect below reads (and follows) the state.
    auto ops = draw(size->value_or(Size{}));
    // An identical drawing is not sent again, so a state change that leaves the picture as it was
    // costs no replay.
    if (!*size || ops == *drawn) return;
    *drawn = ops;
    with_tree([&](TreeOps& t) { t.replay(node, ops, **size); });
  };
  cx.on(node, [size, redraw, pick](const qiv_spec::Event& e) {
    if (const auto* r = e.get<qiv_spec::ev::Resized>()) {
      *size = r->size;
      redraw();
    } else if (const auto* tap = e.get<qiv_spec::ev::Tap>()) {
      if (*size) pick(**size, tap->point);
    } else if (const auto* drag = e.get<qiv_spec::ev::Drag>()) {
      if (*size) pick(**size, drag->location);
    }
  });
  // Redraws follow the state the drawing reads.
  qiv_reactive::Effect([redraw] { redraw(); });
  return node;
}

void set_id(RNode node, std::string_view id) {
  with_tree([&](TreeOps& t) { t.set_id(node, id); });
}

}  // namespace

RNode shade_field(BuildCx& cx, State state, double width, double height) {
  RNode node = canvas(
      cx, width, height, [state](Size s) { return shade_ops(s, state.hsv.get()); },
      [state](Size s, Point p) {
        auto [sat, val] = shade_at(s, p);
        // Read untracked and written back with its hue intact. Because the state is HSV rather
        // than RGB, dragging into black or grey does not lose the hue.
        Hsv h = state.hsv.get_untracked();
        state.hsv.set_if_changed(Hsv{h.h, sat, val});
      });
  set_id(node, "color_picker_shade");
  return node;
}

RNode hue_strip(BuildCx& cx, State state, double width, double height) {
  return canvas(
      cx, width, height, [state](Size s) { return hue_ops(s, state.hsv.get().h); },
      [state](Size s, Point p) {
        // Only the hue is replaced, so the shade marker stays where it is while the field changes
        // colour beneath it.
        Hsv h = state.hsv.get_untracked();
        state.hsv.set_if_changed(Hsv{hue_at(s, p), h.s, h.v});
      });
}

RNode alpha_strip(BuildCx& cx, State state, double width, double height) {
  return canvas(
      cx, width, height,
      [state](Size s) {
        // Reads both signals with tracking, so the strip is redrawn when the hue, shade or alpha
        // changes.
        const Hsv h = state.hsv.get();
        return alpha_ops(s, Color::hsva(h.h, h.s, h.v, state.alpha.get()));
      },
      [state](Size s, Point p) { state.alpha.set_if_changed(alpha_at(s, p)); });
}

RNode preset_row(BuildCx& cx, State state, std::vector<Color> presets) {
  // A row has one gap fewer than it has swatches: eight take 8 * 24 - 6 = 186. An empty list is
  // handled apart, as the formula would give -6.
  const double width = presets.empty() ? 0 : presets.size() * (kSwatch + kGap) - kGap;
  // Both callbacks use this one list, and copying them copies only the pointer.
  auto shared = std::make_shared<std::vector<Color>>(std::move(presets));
  RNode node = canvas(
      cx, width, kSwatch,
      [state, shared](Size) {
        const Hsv h = state.hsv.get();
        const Color now = Color::hsva(h.h, h.s, h.v, state.alpha.get());
        // Colours are compared as hex text, so tiny differences from the HSV conversion do not
        // hide a match. If the same colour appears twice in the row, the last one gets the ring.
        std::optional<std::size_t> selected;
        for (std::size_t i = 0; i < shared->size(); ++i)
          if ((*shared)[i].to_hex_string() == now.to_hex_string()) selected = i;
        return preset_ops(*shared, selected, kSwatch, kGap);
      },
      [state, shared](Size, Point p) {
        auto i = preset_at(shared->size(), kSwatch, kGap, p);
        if (!i) return;
        const Color c = (*shared)[*i];
        Hsv h = c.to_hsv();
        // A grey keeps the hue the field showed.
        if (h.s == 0 || h.v == 0) h.h = state.hsv.get_untracked().h;
        // Batched so that nothing following the state sees the new hue with the old alpha.
        qiv_reactive::batch([&] {
          state.hsv.set_if_changed(h);
          state.alpha.set_if_changed(c.a);
        });
      });
  set_id(node, "color_picker_presets");
  return node;
}

}  // namespace colorpicker

// ---- the piece

RNode ColorPicker::build(BuildCx& cx) && {
  // The composed flag is tested first, so it forces the drawn parts even where a native well
  // exists.
  const bool native = !composed_ && colorpicker::support() == qiv_spec::Support::Native;
  return native ? build_native(cx) : build_composed(cx);
}

RNode ColorPicker::build_native(BuildCx& cx) {
  // The first patch carries every starting value; the later ones each set a single field and leave
  // the rest unset.
  props::ColorWellPatch p;
  p.color = color_.get_untracked();
  p.alpha = alpha_;
  if (title_) p.title = title_->initial();
  p.enabled = enabled_.initial();
  RNode node = cx.leaf("qiv.piece.colorpicker", qiv_spec::Props::of(p));
  auto patch = [node](props::ColorWellPatch q) {
    with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(std::move(q)), false); });
  };
  // The callbacks outlive this build, which consumes the picker, so they capture the signal itself
  // and not the picker.
  auto color = color_;
  qiv_reactive::bind_seeded(*p.color, [color] { return color.get(); }, [patch](const Color& c) {
    props::ColorWellPatch q;
    q.color = c;
    patch(std::move(q));
  });
  if (title_)
    title_->bind(*p.title, [patch](const std::string& t) {
      props::ColorWellPatch q;
      q.title = t;
      patch(std::move(q));
    });
  enabled_.bind(*p.enabled, [patch](bool on) {
    props::ColorWellPatch q;
    q.enabled = on;
    patch(std::move(q));
  });
  const bool alpha = alpha_;
  cx.on(node, [color, alpha](const qiv_spec::Event& e) {
    const auto* c = e.get<qiv_spec::ev::Control>();
    if (!c || (c->name != qiv_spec::ev::Control::kColorPickerValue && !c->name.empty())) return;
    // A text that is not a colour changes nothing.
    auto parsed = Color::parse(c->value);
    if (!parsed) return;
    // With alpha turned off, a reported transparency is dropped and the stored colour is opaque.
    if (!alpha) parsed->a = 1;
    color.set_if_changed(*parsed);
  });
  return node;
}

RNode ColorPicker::build_composed(BuildCx& cx) {
  const Color start = color_.get_untracked();
  // The parts work on this separate HSV and alpha state because a plain colour cannot remember the
  // hue of a grey. The two effects below join it to the caller's signal.
  colorpicker::State state{qiv_reactive::Signal<Hsv>(start.to_hsv()), qiv_reactive::Signal<double>(alpha_ ? start.a : 1)};
  RNode node = cx.layout_only(std::make_shared<qiv_core::layout::StackLayout>(8, qiv_core::layout::CrossAlign::Start,
                                                                           qiv_core::layout::Axis::Vertical));
  BuildCx in = cx.inside(node);
  colorpicker::shade_field(in, state, 220, 150);
  colorpicker::hue_strip(in, state, 220, 14);
  if (alpha_) colorpicker::alpha_strip(in, state, 220, 14);
  std::vector<Color> presets;
  if (presets_) presets = *presets_;
  else {
    auto d = colorpicker::default_presets();
    presets.assign(d.begin(), d.end());
  }
  // Two rows of swatches fit the field's width better than one of fifteen.
  const std::size_t per_row = 8;
  // Steps through the list eight at a time and cuts the last row short: the fifteen defaults give
  // rows of 8 and 7, and an empty list gives no row.
  for (std::size_t i = 0; i < presets.size(); i += per_row)
    colorpicker::preset_row(in, state, {presets.begin() + i, presets.begin() + std::min(presets.size(), i + per_row)});
  // The picker's state and the colour follow each other; the hue survives greys.
  auto color = color_;
  // From the state to the colour. The colour is read untracked, so this effect runs only for
  // changes to the state, and equal hex text stops the two effects from answering each other
  // endlessly.
  qiv_reactive::Effect([state, color] {
    const Hsv h = state.hsv.get();
    const Color c = Color::hsva(h.h, h.s, h.v, state.alpha.get());
    qiv_reactive::untrack([&] {
      if (color.get().to_hex_string() != c.to_hex_string()) color.set(c);
    });
  });
  // From the colour to the state, for changes made outside the picker. If the state already yields
  // this colour, as after a drag, it is left alone and the hue and saturation are not recomputed
  // from rounded values.
  qiv_reactive::Effect([state, color, alpha = alpha_] {
    const Color c = color.get();
    qiv_reactive::untrack([&] {
      const Hsv h = state.hsv.get();
      if (Color::hsva(h.h, h.s, h.v, state.alpha.get()).to_hex_string() == c.to_hex_string()) return;
      Hsv next = c.to_hsv();
      // A grey or black has no hue of its own, so the strip keeps its place: with hue 210 showing,
      // setting mid grey leaves it at 210.
      if (next.s == 0 || next.v == 0) next.h = h.h;
      // Without the batch the first effect could run between the two writes and send a
      // half-updated colour back to the caller.
      qiv_reactive::batch([&] {
        state.hsv.set(next);
        state.alpha.set(alpha ? c.a : 1);
      });
    });
  });
  return node;
}

}  // namespace qiv_pieces
