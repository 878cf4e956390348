#pragma once
// ColorPicker: a colour bound to a Signal<Color>.
//
//   color_picker(accent).alpha(true).title(tr("accent-colour"))
//
// Natively a colour well ("qiv.piece.colorpicker", reporting "colorpicker:value" with the
// colour's display form); composed elsewhere (or with .composed()) from the drawn parts below:
// the saturation–brightness field, the hue strip, an opacity strip when alpha is offered, and
// the preset swatches.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "qiv_geometry/color.hpp"
#include "qiv_pieces/decorated.hpp"
#include "qiv_reactive/signal.hpp"
#include "qiv_spec/draw_op.hpp"
#include "qiv_spec/support.hpp"

namespace qiv_pieces {

namespace colorpicker {

// Cap::ColorPicker; Unsupported reads as Emulated (the picker is composed then).
qiv_spec::Support support();

// Hues 0°, 30°, … 330° at saturation 0.78 and brightness 0.92, then white, a grey and black.
std::array<qiv_geometry::Color, 15> default_presets();

// The drawn parts, as canvas operations for a given size.
// Squares of light and mid grey, `cell` points wide, behind what may be transparent.
std::vector<qiv_spec::DrawOp> checkerboard(qiv_geometry::Size size, double cell = 6);
// A ring at `center`: where the shade field's colour sits.
std::vector<qiv_spec::DrawOp> marker(qiv_geometry::Point center);
// A rounded bar across a strip at x.
std::vector<qiv_spec::DrawOp> slider_thumb(double x, double height);
// The saturation (left to right) and brightness (bottom to top) square of a hue.
std::vector<qiv_spec::DrawOp> shade_ops(qiv_geometry::Size size, const qiv_geometry::Hsv& hsv);
std::vector<qiv_spec::DrawOp> hue_ops(qiv_geometry::Size size, double hue);
// The colour from clear to opaque over a checkerboard.
std::vector<qiv_spec::DrawOp> alpha_ops(qiv_geometry::Size size, qiv_geometry::Color color);
// Swatches of `swatch` points with `gap` between them; the selected one ringed.
std::vector<qiv_spec::DrawOp> preset_ops(std::span<const qiv_geometry::Color> presets, std::optional<std::size_t> selected,
                                         double swatch, double gap);

// What a point in each part picks (clamped into the part).
std::pair<double, double> shade_at(qiv_geometry::Size size, qiv_geometry::Point p);  // saturation, brightness
double hue_at(qiv_geometry::Size size, qiv_geometry::Point p);                         // degrees
double alpha_at(qiv_geometry::Size size, qiv_geometry::Point p);
std::optional<std::size_t> preset_at(std::size_t count, double swatch, double gap, qiv_geometry::Point p);

// The parts as pieces over the picker's HSV state (hue kept when saturation or brightness is 0).
struct State {
  qiv_reactive::Signal<qiv_geometry::Hsv> hsv;
  qiv_reactive::Signal<double> alpha;
};
RNode shade_field(BuildCx& cx, State state, double width, double height);  // id "color_picker_shade"
RNode hue_strip(BuildCx& cx, State state, double width, double height);
RNode alpha_strip(BuildCx& cx, State state, double width, double height);
RNode preset_row(BuildCx& cx, State state, std::vector<qiv_geometry::Color> presets);  // id "color_picker_presets"

}  // namespace colorpicker

class ColorPicker;
template <class D>
class ColorPickerBuilder : public PieceBuilder<D, ColorPicker> {
  using B = PieceBuilder<D, ColorPicker>;

 public:
  D alpha(bool on) && { return B::set([&](auto& c) { c.alpha_ = on; }); }
  template <class X>
  D title(X&& x) && {
    return B::set([&](auto& c) { c.title_ = into_text(std::forward<X>(x)); });
  }
  template <class X>
  D enabled(X&& x) && {
    return B::set([&](auto& c) { c.enabled_ = into_value<bool>(std::forward<X>(x)); });
  }
  D presets(std::vector<qiv_geometry::Color> colors) && { return B::set([&](auto& c) { c.presets_ = std::move(colors); }); }
  // The drawn picker even where a native colour well exists.
  D composed() && { return B::set([](auto& c) { c.composed_ = true; }); }
};

class ColorPicker : public Decorate<ColorPicker>, public ColorPickerBuilder<ColorPicker> {
 public:
  template <class D>
  using Builder = ColorPickerBuilder<D>;

  explicit ColorPicker(qiv_reactive::Signal<qiv_geometry::Color> color) : color_(color) {}
  RNode build(BuildCx& cx) &&;

 private:
  template <class>
  friend class ColorPickerBuilder;
  RNode build_native(BuildCx& cx);
  RNode build_composed(BuildCx& cx);
  qiv_reactive::Signal<qiv_geometry::Color> color_;
  bool alpha_ = false, composed_ = false;
  std::optional<TextSource> title_;
  Value<bool> enabled_{true};
  std::optional<std::vector<qiv_geometry::Color>> presets_;
};

inline ColorPicker color_picker(qiv_reactive::Signal<qiv_geometry::Color> color) { return ColorPicker(color); }

}  // namespace qiv_pieces
