#pragma once
// What the page builders share: text styles and the building blocks of the planner's pages.

#include "qiv_piece_map_canvas/view.hpp"
#include "qiv_pieces/qiv_pieces.hpp"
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

}  // namespace qivapp::pages
