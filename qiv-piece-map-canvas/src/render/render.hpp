#pragma once
// Turning bucketed tiles into drawing operations: fills, lines and circles in screen space,
// clipped to the viewport plus a margin; markers; feature hits.

#include <memory>
#include <vector>

#include "qiv_piece_map_canvas/camera.hpp"
#include "qiv_piece_map_canvas/mvt.hpp"
#include "qiv_piece_map_canvas/style.hpp"
#include "qiv_piece_map_canvas/view.hpp"
#include "qiv_spec/draw_op.hpp"

namespace qiv_piece_map_canvas {
struct Sprite;
}

namespace qiv_piece_map_canvas::render {

// The features of one style layer in one tile that pass its filter.
struct LayerBucket {
  std::size_t layer = 0;  // index into Style::layers
  const mvt::Layer* source_layer = nullptr;
  std::vector<std::uint32_t> features;
};

struct TileData {
  TileId id;
  std::shared_ptr<const mvt::Tile> tile;
  std::vector<LayerBucket> buckets;
  std::size_t bytes = 0;

  // Groups the tile's features by the style's layers that read `source`, filters evaluated at
  // the tile's zoom.
  static TileData bucket(TileId id, std::shared_ptr<const mvt::Tile> tile, const Style& style, const std::string& source);
  const LayerBucket* bucket_of(std::size_t layer) const;
};

// A tile to draw: its data, where it goes and how its coordinates map (a stand-in parent is
// drawn at its own, larger rectangle, clipped to the child's).
struct Placement {
  std::shared_ptr<const TileData> data;
  ScreenRect rect;      // the data tile's rectangle (unrotated screen space)
  ScreenRect clip;      // the covered tile's rectangle
  bool stand_in = false;
};

struct Counters {
  std::uint64_t layers = 0, features = 0;
};

// One style layer over its placements, appended to `ops`.
void draw_layer(const style::Layer& layer, std::size_t index, const std::vector<Placement>& placements,
                const Camera& camera, std::vector<qiv_spec::DrawOp>& ops, Counters& counters);
void draw_background(const style::Layer& layer, const Camera& camera, std::vector<qiv_spec::DrawOp>& ops);

// Labels and icons placed for one camera: each anchored at a world point (copies of the world
// included), its operations relative to the anchor's screen point, upright.
struct PlacedLabel {
  double wx = 0, wy = 0;
  std::vector<qiv_spec::DrawOp> ops;
};
struct PlacedLabels {
  Camera camera;
  std::vector<PlacedLabel> labels;
  std::uint64_t labels_placed = 0, icons = 0, collided = 0;
  double place_ms = 0, paint_ms = 0;  // finding places and collisions; making the operations
};

// The symbol layers' labels and icons over their placements against one collision index, the
// top layer's candidates last: point labels wrapped, labels along lines bent glyph by glyph
// (or turned whole where the script joins its letters), halos under the text, icons from the
// sprite sheet (none without one).
PlacedLabels place_labels(const Style& style, const std::vector<std::vector<Placement>>& per_layer, const Camera& camera,
                          const Sprite* sprite);
// The placed labels at their anchors as `camera` shows them.
void paint_labels(const PlacedLabels& placed, const Camera& camera, std::vector<qiv_spec::DrawOp>& ops);

// The model's overlays: polygons and polylines through their projected points, circles with
// their radius in metres at their latitude; fill, then stroke.
void draw_overlays(const std::vector<qiv_piece_map::Overlay>& overlays, const Camera& camera, std::vector<qiv_spec::DrawOp>& ops);

// A pin for each marker inside the viewport (enlarged by 40 points); `drawn` gets their points.
void draw_markers(const MapView::MarkerList& markers, const Camera& camera, bool dark, std::vector<qiv_spec::DrawOp>& ops,
                  std::vector<MarkerPoint>& drawn);
// The marker under a point, last drawn first.
std::optional<MarkerId> marker_at(const std::vector<MarkerPoint>& drawn, double x, double y);

// Features under a screen point, top layer first.
std::vector<FeatureHit> features_at(const Style& style, const std::vector<std::vector<Placement>>& per_layer,
                                    const Camera& camera, double x, double y, double tolerance = 3);

}  // namespace qiv_piece_map_canvas::render
