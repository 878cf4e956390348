#pragma once
// CanvasMap: the piece that shows a CanvasMapView on a "qiv.canvas". Its size comes from the
// canvas's Resized reports; drawing goes through TreeOps::request_frame and replay. Input,
// gated by the model's Interaction: drags pan (flings keep going), pinches and the scroll
// wheel zoom (half a level per notch, about the pointer), two-finger rotation turns, taps
// report (double taps zoom in, tap-and-drag zooms), arrow keys pan when focused.
//
//   CanvasMap(view)   // with .frame(...) etc. from the pieces library around it

#include <optional>

#include "qiv_core/build/build_cx.hpp"
#include "qiv_piece_map_canvas/view.hpp"

namespace qiv_piece_map_canvas {

class CanvasMap {
 public:
  explicit CanvasMap(CanvasMapView view) : view_(std::move(view)) {}
  qiv_core::RNode build(qiv_core::BuildCx& cx) &&;

 private:
  CanvasMapView view_;
};

// The view a CanvasMap shows on a canvas node, while the piece lives: automation finds a
// marker's screen point here (`marker_point(id)`, canvas coordinates) to tap it by id.
std::optional<CanvasMapView> canvas_map_view(qiv_core::RNode canvas);

}  // namespace qiv_piece_map_canvas
