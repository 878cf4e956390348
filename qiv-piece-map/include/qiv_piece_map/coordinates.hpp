#pragma once
// Geographic positions and the Web-Mercator world: a square 512 units wide at zoom 0, y
// growing southward.

namespace qiv_piece_map {

inline constexpr double kMaxLatitude = 85.051129;
inline constexpr double kWorldSize = 512;
inline constexpr double kMaxZoom = 22;

struct WorldPoint {
  double x = 0;
  double y = 0;
  bool operator==(const WorldPoint&) const = default;
};

struct LngLat {
  double lng = 0;
  double lat = 0;

  bool operator==(const LngLat&) const = default;

  // Longitude into [−180, 180), latitude clamped to ±kMaxLatitude; non-finite parts become 0.
  LngLat wrapped() const;
  WorldPoint to_world() const;
  static LngLat from_world(double x, double y);
};

// Non-finite zooms become 0, others are clamped to [0, 22].
double clamp_zoom(double zoom);
// Degrees into [−180, 180); non-finite becomes 0.
double normalize_bearing(double degrees);

}  // namespace qiv_piece_map
