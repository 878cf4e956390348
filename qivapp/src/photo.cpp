#include <memory>

#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_pieces/qiv_pieces.hpp"
#include "qivapp/app.hpp"
#include "pages.hpp"
#include "qiv_piece_map_canvas/canvas_map.hpp"
#include "qivapp/destinations.hpp"

namespace qivapp {

qiv_core::RNode Photo::build(qiv_core::BuildCx& cx) && {
  static const auto wide = std::make_shared<qiv_core::layout::AspectRatioLayout>(16.0 / 9.0);
  qiv_core::RNode frame = cx.layout_only(wide);
  qiv_core::BuildCx in = cx.inside(frame);
  const std::size_t index = index_;
  in.build(qiv_pieces::image(destinations::artwork(index)).fill().a11y([index](qiv_pieces::A11yBuilder& a) {
    a.label(destinations::title(index)).role(qiv_spec::Role::Kind::Image);
  }));
  return frame;
}

namespace pages {

qiv_core::RNode MapArea::build(qiv_core::BuildCx& cx) && {
  static const auto fill = std::make_shared<qiv_core::layout::FillThrough>();
  qiv_core::RNode area = cx.layout_only(fill);
  qiv_core::BuildCx in = cx.inside(area);
  in.build(qiv_piece_map_canvas::CanvasMap(std::move(view_)));
  return area;
}

}  // namespace pages
}  // namespace qivapp
