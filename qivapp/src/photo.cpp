/*
 * Builds a city's artwork in a 16:9 frame that the picture fills, described to assistive
 * technology by the city's title. A width of 320 gives a height of 180.
 */
#include <memory>

#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_pieces/qiv_pieces.hpp"
#include "qivapp/app.hpp"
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

}  // namespace qivapp
