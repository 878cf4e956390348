/*
 * Brings longitudes, latitudes, zooms and bearings into range and projects positions to a square
 * Web Mercator world and back; to_world wraps its input first, while from_world returns its result
 * unwrapped.
 */
#include "qiv_piece_map/coordinates.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qiv_piece_map {

namespace {
// Maps an angle into [-180, 180): 190 gives fmod(370, 360) = 10 and so -170, while 180 itself
// becomes -180.
double wrap180(double degrees) {
  double r = std::fmod(degrees + 180.0, 360.0);
  if (r < 0) r += 360.0;
  double out = r - 180.0;
  // fmod of values just below a multiple of 360 can round up to 360 itself.
  return out >= 180.0 ? -180.0 : out;
}
}  // namespace

LngLat LngLat::wrapped() const {
  double x = std::isfinite(lng) ? wrap180(lng) : 0.0;
  double y = std::isfinite(lat) ? std::clamp(lat, -kMaxLatitude, kMaxLatitude) : 0.0;
  return {x, y};
}

WorldPoint LngLat::to_world() const {
  LngLat w = wrapped();
  double phi = w.lat * std::numbers::pi / 180.0;
  double x = (w.lng + 180.0) / 360.0 * kWorldSize;
  // y is 0 at the northern limit and grows southwards; the latitude must already be clamped,
  // because the logarithm diverges at the pole.
  double y = (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0 * kWorldSize;
  return {x, y};
}

LngLat LngLat::from_world(double x, double y) {
  double lng = x / kWorldSize * 360.0 - 180.0;
  double lat = std::atan(std::sinh((1.0 - 2.0 * y / kWorldSize) * std::numbers::pi)) * 180.0 / std::numbers::pi;
  return {lng, lat};
}

double clamp_zoom(double zoom) { return std::isfinite(zoom) ? std::clamp(zoom, 0.0, kMaxZoom) : 0.0; }

double normalize_bearing(double degrees) { return std::isfinite(degrees) ? wrap180(degrees) : 0.0; }

}  // namespace qiv_piece_map
