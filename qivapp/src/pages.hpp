#pragma once
// What the page builders share: text styles and the building blocks of the planner's pages.

#include "qiv_piece_map_canvas/view.hpp"
#include "qiv_pieces/date_picker.hpp"
#include "qiv_pieces/forms.hpp"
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

// A map that fills the frame it is given (decorate it with a frame and grow).
class MapArea : public Decorate<MapArea> {
 public:
  explicit MapArea(qiv_piece_map_canvas::CanvasMapView view) : view_(std::move(view)) {}
  qiv_core::RNode build(qiv_core::BuildCx& cx) &&;

 private:
  qiv_piece_map_canvas::CanvasMapView view_;
};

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
