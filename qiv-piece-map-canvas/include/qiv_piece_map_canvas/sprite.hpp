#pragma once
// A style's sprite: the icon index and the decoded sheet the icons are cut from.

#include <map>
#include <optional>
#include <string>

#include "qiv_core/image/image.hpp"

namespace qiv_piece_map_canvas {

// An icon's rectangle in sheet pixels; the sheet has `pixel_ratio` pixels per point.
struct SpriteImage {
  double x = 0, y = 0, width = 0, height = 0, pixel_ratio = 1;
  bool operator==(const SpriteImage&) const = default;
};

struct Sprite {
  std::map<std::string, SpriteImage> icons;
  std::optional<qiv_core::image::Bitmap> sheet;
};

}  // namespace qiv_piece_map_canvas
