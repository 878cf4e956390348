/*
 * Converts between longitude and latitude, a flat square world and screen points, for a viewport
 * given by centre, size, zoom and bearing. Panning, zooming and turning leave the camera as it is
 * and return a new one, whose constructor tidies the sizes, zoom and bearing again. Those three
 * share centered_so, which finds the centre that puts a chosen world point under a chosen screen
 * point. The tile methods work out which tiles the viewport touches and where they land.
 */
#include "qiv_piece_map_canvas/camera.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "qiv_process/panic.hpp"

namespace qiv_piece_map_canvas {

using qiv_piece_map::clamp_zoom;
using qiv_piece_map::kWorldSize;
using qiv_piece_map::normalize_bearing;

namespace {
double radians(double degrees) { return degrees * std::numbers::pi / 180; }
// Needed ahead of std::max, which returns a NaN given as its first argument, so a NaN size would
// pass the floor of zero.
double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
}  // namespace

Camera::Camera(LngLat center, double width, double height, double zoom, double bearing)
    : center_(center.wrapped()),
      width_(std::max(finite_or(width, 0), 0.0)),
      height_(std::max(finite_or(height, 0), 0.0)),
      zoom_(clamp_zoom(zoom)),
      bearing_(normalize_bearing(bearing)) {}

double Camera::scale() const { return std::exp2(zoom_); }

ScreenPoint Camera::world_to_screen(double wx, double wy) const {
  WorldPoint c = center_world();
  double s = scale();
  double dx = (wx - c.x) * s, dy = (wy - c.y) * s;
  // The content turns against the bearing: at bearing 90 a point due east of the centre gets y =
  // -dx and so sits straight above it.
  double a = radians(-bearing_), cs = std::cos(a), sn = std::sin(a);
  return {dx * cs - dy * sn + width_ / 2, dx * sn + dy * cs + height_ / 2};
}

WorldPoint Camera::screen_to_world(double x, double y) const {
  double dx = x - width_ / 2, dy = y - height_ / 2;
  double a = radians(bearing_), cs = std::cos(a), sn = std::sin(a);
  double rx = dx * cs - dy * sn, ry = dx * sn + dy * cs;
  WorldPoint c = center_world();
  double s = scale();
  return {c.x + rx / s, c.y + ry / s};
}

ScreenPoint Camera::project(LngLat p) const {
  WorldPoint w = p.to_world();
  return world_to_screen(w.x, w.y);
}

LngLat Camera::unproject(double x, double y) const {
  WorldPoint w = screen_to_world(x, y);
  return LngLat::from_world(w.x, std::clamp(w.y, 0.0, kWorldSize)).wrapped();
}

Camera Camera::centered_so(double wx, double wy, double x, double y) const {
  // The world offset of screen point (x, y) from the centre, at this zoom and bearing.
  double dx = x - width_ / 2, dy = y - height_ / 2;
  double a = radians(bearing_), cs = std::cos(a), sn = std::sin(a);
  double s = scale();
  // Taking the offset off the wanted world point leaves the centre that shows it at (x, y). Near
  // the top or bottom of the world the clamp below wins, and the point slips away from (x, y).
  double cx = wx - (dx * cs - dy * sn) / s, cy = wy - (dx * sn + dy * cs) / s;
  cx = std::fmod(cx, kWorldSize);
  if (cx < 0) cx += kWorldSize;
  cy = std::clamp(cy, 0.0, kWorldSize);
  return Camera(LngLat::from_world(cx, cy), width_, height_, zoom_, bearing_);
}

Camera Camera::panned(double dx, double dy) const {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return *this;
  // The content follows the pointer: the world point now at the centre moves by (dx, dy).
  WorldPoint c = center_world();
  return centered_so(c.x, c.y, width_ / 2 + dx, height_ / 2 + dy);
}

Camera Camera::zoomed_about(double zoom, double x, double y) const {
  WorldPoint w = screen_to_world(x, y);
  Camera next(center_, width_, height_, zoom, bearing_);
  return next.centered_so(w.x, w.y, x, y);
}

Camera Camera::turned_about(double bearing, double x, double y) const {
  WorldPoint w = screen_to_world(x, y);
  Camera next(center_, width_, height_, zoom_, bearing);
  return next.centered_so(w.x, w.y, x, y);
}

Camera Camera::fitting(LngLat sw, LngLat ne, double width, double height, double padding) {
  WorldPoint a = sw.wrapped().to_world(), b = ne.wrapped().to_world();
  // East of the antimeridian: the east corner one world further.
  if (b.x < a.x) b.x += kWorldSize;
  // With west at 0.9 and east at 0.1 of a world width, the shift gives 0.9 to 1.1 and a middle of
  // 1.0, which the wrap further down turns into 0.
  double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
  double pad = std::isfinite(padding) ? std::max(padding, 0.0) : 0.0;
  double zoom = 0;
  if (std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0) {
    double aw = std::max(width - 2 * pad, 1.0), ah = std::max(height - 2 * pad, 1.0);
    // The floor of 1e-9 keeps a single point from dividing by zero. A box of 2 by 1 world units in
    // 512 by 312 usable points gives min(256, 312) = 256, so zoom 8.
    double dx = std::max(std::fabs(b.x - a.x), 1e-9), dy = std::max(std::fabs(b.y - a.y), 1e-9);
    zoom = std::log2(std::min(aw / dx, ah / dy));
  }
  if (cx >= kWorldSize) cx -= kWorldSize;
  return Camera(LngLat::from_world(cx, cy), width, height, zoom, 0);
}

int Camera::tile_zoom(int min, int max) const {
  if (min > max)
    throw qiv_process::Panic("qiv-piece-map: tile_zoom: minimum " + std::to_string(min) + " above maximum " + std::to_string(max));
  // The 0.001 keeps a zoom such as 11.9996, just short of 12 through rounding, from dropping to
  // tile level 11.
  return std::clamp(static_cast<int>(std::floor(zoom_ + 0.001)), min, max);
}

// The bearing is left out of the result, so a caller drawing a turned map must rotate the canvas
// itself, as draw_frame does.
ScreenRect Camera::tile_rect(const TileId& t, std::int64_t wrap) const {
  double n = std::exp2(t.z), size = kWorldSize / n, s = scale();
  WorldPoint c = center_world();
  return {(size * (static_cast<double>(wrap) * n + t.x) - c.x) * s + width_ / 2, (size * t.y - c.y) * s + height_ / 2,
          size * s, size * s};
}

std::vector<CoveredTile> Camera::covering_tiles(int z) const {
  std::vector<CoveredTile> out;
  if (z < 0 || z > 30) return out;
  // A turned viewport is a tilted rectangle in the world, so the box around its four corners can
  // include tiles that stay off screen.
  WorldPoint corners[4] = {screen_to_world(0, 0), screen_to_world(width_, 0), screen_to_world(0, height_),
                           screen_to_world(width_, height_)};
  double min_x = corners[0].x, max_x = min_x, min_y = corners[0].y, max_y = min_y;
  for (const auto& p : corners) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  std::int64_t n = std::int64_t{1} << z;
  double s = kWorldSize / static_cast<double>(n);
  std::int64_t row0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(min_y / s)));
  std::int64_t row1 = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(max_y / s)), n);
  std::int64_t col0 = static_cast<std::int64_t>(std::floor(min_x / s)), col1 = static_cast<std::int64_t>(std::ceil(max_x / s));
  // A viewport many worlds wide (zoom 0 on a huge screen) covers each world copy once.
  col1 = std::min(col1, col0 + 4 * n);
  for (std::int64_t row = row0; row < row1; ++row)
    for (std::int64_t col = col0; col < col1; ++col) {
      // Integer division rounds toward zero, so negative columns are handled apart: with n = 4,
      // column -1 is x 3 in world copy -1, and column -5 is x 3 in copy -2.
      std::int64_t x = ((col % n) + n) % n;
      std::int64_t wrap = col >= 0 ? col / n : -((-col + n - 1) / n);
      out.push_back({TileId{static_cast<std::uint8_t>(z), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(row)}, wrap});
    }
  return out;
}

}  // namespace qiv_piece_map_canvas
