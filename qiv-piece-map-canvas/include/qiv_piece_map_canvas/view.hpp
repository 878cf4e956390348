#pragma once
// CanvasMapView: a MapView drawn by this program: tiles from sources, styled by a style, with
// the camera, gestures, momentum, flights, markers and taps. Frames are lists of drawing
// operations (`draw_frame`); the CanvasMap piece replays them on a "qiv.canvas".
//
//   CanvasMapView view(15, 22, 0.7);
//   view.load(world::style(false), {{"world", world::source()}});

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qiv_piece_map/map_view.hpp"
#include "qiv_piece_map_canvas/camera.hpp"
#include "qiv_piece_map_canvas/source.hpp"
#include "qiv_piece_map_canvas/style.hpp"
#include "qiv_piece_map_canvas/style_document.hpp"
#include "qiv_reactive/signal.hpp"
#include "qiv_spec/draw_op.hpp"

namespace qiv_piece_map_canvas {

using qiv_piece_map::MapView;
struct Sprite;
using qiv_piece_map::MarkerId;

struct Stats {
  std::uint64_t layers = 0, features = 0, labels = 0, icons = 0, collided = 0, bitmaps = 0;
  bool operator==(const Stats&) const = default;
};

struct FeatureHit {
  std::string layer;
  std::string source_layer;
  ValueObject properties;
  bool operator==(const FeatureHit&) const = default;
};

struct Credit {
  std::string text;
  std::optional<std::string> link;
  bool operator==(const Credit&) const = default;
};

// Where a marker is on screen: the pin's tip and the centre of its head (where a tap hits).
struct MarkerPoint {
  MarkerId id = 0;
  double x = 0, y = 0;
  double head_x = 0, head_y = 0;
  bool operator==(const MarkerPoint&) const = default;
};

class CanvasMapView {
 public:
  struct State;

  CanvasMapView(double lng, double lat, double zoom);
  static CanvasMapView with_view(MapView view);

  const MapView& map() const { return map_; }
  qiv_reactive::Signal<std::optional<std::string>> language() const { return language_; }
  qiv_reactive::Signal<Stats> statistics() const { return statistics_; }
  qiv_reactive::Signal<std::vector<FeatureHit>> feature_hits() const { return feature_hits_; }
  qiv_reactive::Signal<std::vector<Credit>> credits() const { return credits_; }

  // A style and its sources, opened by the caller (the offline world needs no network). The
  // document is kept as given so that language changes localize it afresh.
  void load(StyleDocument document, std::map<std::string, std::shared_ptr<TileSource>> sources) const;
  void set_language(std::optional<std::string> tag) const;
  // The style's icons (the style loader sets them once the sheet is decoded); none draws text only.
  void set_sprite(std::shared_ptr<const Sprite> sprite) const;

  // How the view asks for a display frame (the piece: TreeOps::request_frame on the canvas);
  // the callback gets the frame time in seconds.
  using FrameRequester = std::function<void(std::function<void(double)>)>;
  void set_frame_requester(FrameRequester requester) const;
  // The frame's drawing list goes here.
  void set_presenter(std::function<void(std::vector<qiv_spec::DrawOp>)> presenter) const;
  void set_viewport(double width, double height) const;
  void set_dark(bool dark) const;
  // Asks for a frame (a request already pending is not repeated).
  void redraw() const;

  Camera camera_now() const;
  void move_to(const Camera& camera) const;
  void begin_touch() const;
  void pan_by(double dx, double dy) const;
  void end_touch(double vx, double vy) const;
  void zoomed_about(double zoom, double x, double y) const;
  void end_pinch() const;
  void rotate_by(int phase, double radians) const;  // 0 began, 1 changed, 2 ended
  void tap_at(double x, double y) const;
  // A vertical drag right after a tap: true while it zooms (the drag is taken).
  bool tap_zoom_by(int phase, double x, double y, double dy) const;
  void animate_to(const Camera& camera, double duration) const;
  // A camera request of the model, applied once by serial: view → animate_to, bounds →
  // fitting. Without a viewport it moves at once, and a fit is made again at the first size.
  void apply_request(const qiv_piece_map::CameraRequest& request) const;
  void stop_motion() const;
  void fail(std::string_view what, std::string_view error) const;

  // One frame at `time` (seconds): commits the pending camera, runs motions, fetches tiles
  // and returns the drawing list.
  std::vector<qiv_spec::DrawOp> draw_frame(double time) const;
  // Markers' screen points in the last drawn frame (automation taps them by id).
  std::vector<MarkerPoint> marker_points() const;
  std::optional<MarkerPoint> marker_point(MarkerId id) const;
  // Decoded tiles held (for tests and benchmarks).
  std::size_t tile_count() const;
  std::size_t tile_bytes() const;
  // Rasters: the scale they are painted at (2, or 1 once they paint slowly) and the bytes of
  // pixels they hold.
  double raster_scale() const;
  std::size_t raster_bytes() const;

  explicit CanvasMapView(MapView view);

 private:
  MapView map_;
  qiv_reactive::Signal<std::optional<std::string>> language_;
  qiv_reactive::Signal<Stats> statistics_;
  qiv_reactive::Signal<std::vector<FeatureHit>> feature_hits_;
  qiv_reactive::Signal<std::vector<Credit>> credits_;
  std::shared_ptr<State> state_;
};

namespace render {
// The weight (0–8) and italics the first font name asks for: "black"/"heavy" 8,
// "extrabold"/"extra bold" 7, "semibold"/"semi bold" 5, "bold" 6, "medium" 4, "light" 2,
// "thin" 1; "italic" or "oblique" for italics. The family is the system's.
qiv_spec::CanvasFont font_for(const std::vector<std::string>& text_font);
}  // namespace render

}  // namespace qiv_piece_map_canvas
