#pragma once
// The camera: centre, viewport, zoom and bearing over the 512-unit Web-Mercator world. Every
// constructor normalises (centre wrapped, zoom clamped, bearing into [−180, 180)).

#include <cstdint>
#include <vector>

#include "qiv_piece_map/coordinates.hpp"
#include "qiv_piece_map_canvas/tile_id.hpp"

namespace qiv_piece_map_canvas {

using qiv_piece_map::LngLat;
using qiv_piece_map::WorldPoint;

struct ScreenPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

struct CoveredTile {
  TileId tile;
  std::int64_t wrap = 0;  // copies of the world to the east (+) or west (−)
  bool operator==(const CoveredTile&) const = default;
};

struct ScreenRect {
  double x = 0, y = 0, width = 0, height = 0;
};

class Camera {
 public:
  Camera() = default;
  Camera(LngLat center, double width, double height, double zoom, double bearing = 0);
  static Camera with_bearing(LngLat center, double zoom, double bearing, double width, double height) {
    return Camera(center, width, height, zoom, bearing);
  }
  // Centre between the corners, zoom that fits them with padding; the east corner west of
  // the south-west one spans the antimeridian. Without a viewport size the zoom is 0.
  static Camera fitting(LngLat sw, LngLat ne, double width, double height, double padding);

  LngLat center() const { return center_; }
  double width() const { return width_; }
  double height() const { return height_; }
  double zoom() const { return zoom_; }
  double bearing() const { return bearing_; }
  double scale() const;  // points per world unit
  WorldPoint center_world() const { return center_.to_world(); }

  ScreenPoint project(LngLat p) const;
  LngLat unproject(double x, double y) const;
  ScreenPoint world_to_screen(double wx, double wy) const;
  WorldPoint screen_to_world(double x, double y) const;

  Camera panned(double dx, double dy) const;
  Camera zoomed_about(double zoom, double x, double y) const;
  Camera turned_about(double bearing, double x, double y) const;
  Camera centered_so(double wx, double wy, double x, double y) const;
  Camera resized(double width, double height) const { return Camera(center_, width, height, zoom_, bearing_); }
  Camera at_zoom(double zoom) const { return Camera(center_, width_, height_, zoom, bearing_); }

  // floor(zoom + 0.001) clamped to [min, max]; min above max is a fatal error.
  int tile_zoom(int min, int max) const;
  ScreenRect tile_rect(const TileId& tile, std::int64_t wrap) const;
  std::vector<CoveredTile> covering_tiles(int z) const;

  bool operator==(const Camera&) const = default;

 private:
  LngLat center_;
  double width_ = 0, height_ = 0, zoom_ = 0, bearing_ = 0;
};

}  // namespace qiv_piece_map_canvas
