#pragma once
// What the page builders share: text styles and the building blocks of the planner's pages.

#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_piece_map_canvas/canvas_map.hpp"
#include "qiv_piece_map_canvas/view.hpp"
#include "qiv_pieces/date_picker.hpp"
#include "qiv_pieces/forms.hpp"
#include "qiv_pieces/picker.hpp"
#include "qiv_pieces/qiv_pieces.hpp"
#include "qiv_pieces/stepper.hpp"
#include "qiv_spec/asset_names.hpp"
#include "qiv_spec/symbol.hpp"
#include "qivapp/app.hpp"
#include "qivapp/res/str.hpp"

namespace qivapp::pages {

namespace str = res::str;
using qiv_core::AnyPiece;
using namespace qiv_pieces;

// A piece that fills the rectangle its parent gives it (decorate it with a frame or grow).
// Accessibility settings given here go to the piece's own view, since the filling area has none.
template <class P>
class Filled : public Decorate<Filled<P>> {
 public:
  explicit Filled(P piece, std::optional<A11yBuilder> a11y = std::nullopt) : piece_(std::move(piece)), a11y_(std::move(a11y)) {}
  qiv_core::RNode build(qiv_core::BuildCx& cx) && {
    static const auto fill = std::make_shared<qiv_core::layout::FillThrough>();
    qiv_core::RNode area = cx.layout_only(fill);
    qiv_core::BuildCx in = cx.inside(area);
    qiv_core::RNode inner = in.build(std::move(piece_));
    if (a11y_) decorators::a11y(std::move(*a11y_).split())(inner);
    return area;
  }

 private:
  P piece_;
  std::optional<A11yBuilder> a11y_;
};

// A map that fills its frame, heard by `a11y`'s settings.
inline auto map_area(qiv_piece_map_canvas::CanvasMapView view, std::optional<A11yBuilder> a11y = std::nullopt) {
  return Filled<qiv_piece_map_canvas::CanvasMap>(qiv_piece_map_canvas::CanvasMap(std::move(view)), std::move(a11y));
}

// Secondary text: captions, hints and notes.
template <class X>
auto note(X&& text) {
  return label(std::forward<X>(text)).preset(LabelStyle::body()).preset(LabelStyle::secondary_text());
}

// A built-in symbol at the size of body text, in the label colour of the appearance.
inline auto symbol(qiv_spec::Symbol s, double size = 18) {
  return image(std::string(qiv_spec::symbol_image_name(s))).frame(size, size);
}

// A line of a summary: its symbol, then the text.
template <class L>
AnyPiece detail_row(qiv_spec::Symbol s, L text) {
  return row(symbol(s), std::move(text)).spacing(Space::Sm).any();
}

}  // namespace qivapp::pages
