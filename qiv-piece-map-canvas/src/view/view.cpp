// CanvasMapView: state, style and tiles, the frame pipeline, motions and taps.
//
// Sections: state · construction · style · tiles · frame · camera and motions · taps.
#include "qiv_piece_map_canvas/view.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <cmath>
#include <numbers>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <variant>

#include "qiv_async/executor.hpp"
#include "qiv_core/gesture/velocity.hpp"
#include "qiv_core/image/image.hpp"
#include "qiv_core/motion/frame.hpp"
#include "qiv_process/log.hpp"
#include "qiv_reactive/poster.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_piece_map_canvas/sprite.hpp"
#include "render/render.hpp"

namespace qiv_piece_map_canvas {

using qiv_piece_map::clamp_zoom;
using qiv_piece_map::normalize_bearing;
using qiv_piece_map::CameraRequest;
using qiv_spec::DrawOp;

namespace {
constexpr std::string_view kTarget = "qiv_piece_map_canvas::view";
// Held per source; evict trims back to this number once a frame, after new fetches have been
// started.
constexpr std::size_t kMaxTiles = 256;
constexpr std::size_t kMaxFetches = 8;
// A raster of 1024 by 1024 pixels takes 4 MiB at four bytes a pixel, so 32 of them fill the
// budget.
constexpr std::size_t kRasterBudget = 128u << 20;  // bytes of pixels held in rasters
constexpr double kRasterSide = 512;                 // points: a tile at its own zoom
// Compared with the average of six paints at 2x, so one slow tile alone need not lower the
// quality.
constexpr double kSlowRasterMs = 150;
// How far, in points, a second tap or the start of a drag may lie from the earlier tap and still
// count as belonging to it.
constexpr double kTapSlop = 30;
constexpr double kTapDelay = 0.3;
}  // namespace

// ---- state

struct SourceState {
  // Serves as an identity too: tasks compare this pointer after waiting, to tell whether load has
  // put another source under the same name.
  std::shared_ptr<TileSource> source;
  // Placements hold the same shared pointers, so a tile evicted here stays alive while the last
  // frame's placements still refer to it.
  std::unordered_map<TileId, std::shared_ptr<const render::TileData>, TileIdHash> tiles;
  // An entry without a handle marks a fetch that is just being started; its presence alone stops a
  // second fetch of the same tile.
  std::unordered_map<TileId, std::optional<qiv_async::TaskHandle>, TileIdHash> in_flight;
  struct Failure {
    // Zero doubles as the sign that this tile has not failed before, which is how fetch_tile picks
    // the first delay.
    double retry_at = 0;
    double delay = 1;
    bool until_reload = false;  // decode errors wait for a style reload
  };
  std::unordered_map<TileId, Failure, TileIdHash> failed;
  // A tile painted once into a bitmap, blitted while its zoom is shown. An empty tile or a
  // failed raster holds no bitmap (the first draws nothing, the second its vectors).
  struct Raster {
    std::optional<qiv_core::image::Bitmap> bitmap;
    bool empty = false;
    double scale = 2;
    std::size_t bytes = 0;
    // The frame number of the last blit, not a time; keep_budget drops the lowest first.
    std::uint64_t last_drawn = 0;
  };
  std::unordered_map<TileId, Raster, TileIdHash> rasters;
  // Mirrors raster_queue so that a tile waiting over many frames is queued once. Only the presence
  // of a key counts.
  std::unordered_map<TileId, bool, TileIdHash> queued;
  bool rasterizable = false;  // its drawn layers follow each other in the style
};

struct Momentum {
  double vx = 0, vy = 0;  // world units per second
};
struct PinchMomentum {
  double velocity = 0;  // zoom levels per second
  double x = 0, y = 0;
};
struct Flight {
  Camera start, target;
  // Negative until the first step, which puts in that frame's time, so the flight's clock starts
  // with its first drawn frame.
  double start_time = -1;
  double duration = 0;
  // Zoom levels taken off at the middle of the flight, so that a long trip zooms out and in again.
  double arc = 0;
  double dbearing = 0;
  double tx = 0, ty = 0;  // target world point (possibly shifted a world east or west)
};

struct CanvasMapView::State {
  explicit State(MapView m) : map(std::move(m)) {}
  MapView map;
  std::optional<qiv_reactive::Signal<Stats>> statistics;
  std::optional<qiv_reactive::Signal<std::vector<FeatureHit>>> feature_hits;
  std::optional<qiv_reactive::Signal<std::vector<Credit>>> credits;
  std::optional<qiv_reactive::Signal<std::optional<std::string>>> language;

  StyleDocument document;
  std::optional<Style> style;
  std::map<std::string, SourceState> sources;

  double width = 0, height = 0;
  bool dark = false;
  // The camera for the next frame. Gestures write it, camera_now prefers it to the model, and
  // draw_frame commits it to the model's signals and clears it.
  std::optional<Camera> pending;
  FrameRequester requester;
  std::function<void(std::vector<DrawOp>)> presenter;
  bool frame_pending = false;
  double last_frame_time = 0;
  std::uint64_t frames = 0;

  // Holds one motion at a time, so starting a new one replaces whatever was running.
  std::variant<std::monostate, Momentum, PinchMomentum, Flight> motion;
  qiv_core::gesture::VelocityTracker pinch_velocity;
  std::optional<qiv_core::gesture::VelocityTracker> pan_velocity;
  double pinch_x = 0, pinch_y = 0;
  double rotation_total = 0;
  bool rotating = false;
  double rotation_start_bearing = 0;

  struct Tap {
    double x = 0, y = 0, time = 0;
    std::uint64_t token = 0;
  };
  std::optional<Tap> pending_tap;
  std::optional<Tap> last_tap;  // the last tap reported or pending, for drag-zoom
  std::uint64_t tap_tokens = 0;
  struct DragZoom {
    double start_zoom = 0, x = 0, y = 0;
  };
  std::optional<DragZoom> drag_zoom;

  // Filled by draw_markers in each frame and used for tap hits, so a tap is tested against the
  // markers as last drawn.
  std::vector<MarkerPoint> markers_drawn;
  std::vector<std::vector<render::Placement>> placements;  // per style layer, of the last frame
  Camera frame_camera;                                      // of the last frame

  // Labels: placed by a task after a frame, painted at their anchors until the next placement.
  std::shared_ptr<const Sprite> sprite;
  std::optional<render::PlacedLabels> labels;
  std::uint64_t generation = 0;  // bumped whenever what labels are placed from changes
  // Starts at the highest value, far from generation's zero, so it does not match before a first
  // placement has run.
  std::uint64_t labels_generation = ~std::uint64_t{0};
  bool placing = false;
  // The highest request serial handled so far; apply_request ignores that one and lower ones.
  std::uint64_t applied_serial = 0;
  std::optional<CameraRequest> unsized_bounds;  // a fit made before the viewport was known
  bool alive = true;

  // Rasters: one painted at a time, from a queue; the scale drops to 1 when they paint slowly.
  double raster_scale = 2;
  std::deque<std::pair<std::string, TileId>> raster_queue;
  bool raster_in_flight = false;
  std::optional<qiv_async::TaskHandle> raster_task;
  std::vector<double> paint_samples;
  // The sum of bytes over the rasters of all sources. Code that adds, erases or clears rasters
  // must adjust it as well, or keep_budget drops too much or too little.
  std::size_t raster_bytes = 0;
};

// ---- construction

CanvasMapView::CanvasMapView(double lng, double lat, double zoom) : CanvasMapView(MapView(lng, lat, zoom)) {}

CanvasMapView CanvasMapView::with_view(MapView view) { return CanvasMapView(std::move(view)); }

CanvasMapView::CanvasMapView(MapView view)
    : map_(std::move(view)),
      language_(std::optional<std::string>{}),
      statistics_(Stats{}),
      feature_hits_(std::vector<FeatureHit>{}),
      credits_(std::vector<Credit>{}),
      state_(std::make_shared<State>(map_)) {
  state_->statistics = statistics_;
  state_->feature_hits = feature_hits_;
  state_->credits = credits_;
  state_->language = language_;
}

// A new requester (a new canvas showing the view) owes nothing for frames asked of the old
// one, which may be gone with its node and never answer.
void CanvasMapView::set_frame_requester(FrameRequester requester) const {
  state_->requester = std::move(requester);
  state_->frame_pending = false;
}
void CanvasMapView::set_presenter(std::function<void(std::vector<DrawOp>)> presenter) const {
  state_->presenter = std::move(presenter);
}
void CanvasMapView::set_dark(bool dark) const {
  if (state_->dark == dark) return;
  state_->dark = dark;
  redraw();
}

void CanvasMapView::redraw() const {
  auto& st = *state_;
  // Many changes between two frames share one request. With no requester nothing is marked as
  // pending, so a redraw after one is set can still ask.
  if (st.frame_pending || !st.requester) return;
  st.frame_pending = true;
  std::weak_ptr<State> weak = state_;
  CanvasMapView self = *this;
  st.requester([weak, self](double time) {
    auto s = weak.lock();
    if (!s) return;
    // Cleared before drawing, because draw_frame calls redraw itself while a motion runs, and that
    // call would be swallowed if the flag were still set.
    s->frame_pending = false;
    // The page that showed the map may have gone with its scope (and the model's signals)
    // while this frame was pending: there is nothing left to draw.
    if (!self.map().center().try_get_untracked()) return;
    auto ops = self.draw_frame(time);
    if (s->presenter) s->presenter(std::move(ops));
  });
}

// ---- style

namespace {

std::vector<Credit> credits_of(const std::map<std::string, SourceState>& sources) {
  std::vector<Credit> out;
  for (const auto& [name, s] : sources)
    if (auto a = s.source->attribution(); a && !a->empty())
      if (std::none_of(out.begin(), out.end(), [&](const Credit& c) { return c.text == *a; })) out.push_back({*a, std::nullopt});
  return out;
}

}  // namespace

namespace {

// Every raster released and the queue emptied (a raster in flight is abandoned).
void drop_rasters(CanvasMapView::State& st) {
  for (auto& [name, s] : st.sources) {
    s.rasters.clear();
    s.queued.clear();
  }
  st.raster_queue.clear();
  // Goes to zero together with the cleared rasters, as the running total must match what is held.
  st.raster_bytes = 0;
  if (st.raster_task) st.raster_task->abort();
  st.raster_task.reset();
  // The aborted task does not come back to clear this flag, and pump_rasters starts nothing while
  // it is set.
  st.raster_in_flight = false;
}

// The kinds that go into a tile's raster. Layers of other kinds do not split a source's run in
// mark_rasterizable.
bool drawn_kind(style::LayerKind k) {
  return k == style::LayerKind::Fill || k == style::LayerKind::Line || k == style::LayerKind::Circle;
}

// A tile's raster holds all of its source's drawn layers, so it keeps the style's order only
// when no other source draws between them.
void mark_rasterizable(CanvasMapView::State& st) {
  std::vector<std::string> runs;
  for (const auto& layer : st.style->layers)
    if (drawn_kind(layer.kind) && (runs.empty() || runs.back() != layer.source)) runs.push_back(layer.source);
  for (auto& [name, s] : st.sources) s.rasterizable = std::count(runs.begin(), runs.end(), name) == 1;
}

}  // namespace

void CanvasMapView::load(StyleDocument document, std::map<std::string, std::shared_ptr<TileSource>> sources) const {
  auto& st = *state_;
  st.document = std::move(document);
  // Has to come before the sources are cleared, since it empties the rasters through them and
  // resets the shared byte count and queue along with them.
  drop_rasters(st);
  st.sources.clear();
  for (auto& [name, source] : sources) st.sources[name].source = std::move(source);
  std::optional<std::string> lang = language_.get_untracked();
  auto parsed = Style::parse(lang ? style::localize(st.document.json(), *lang) : st.document.json());
  if (!ok(parsed)) {
    // Without a style draw_frame leaves out tiles and labels, but still draws the overlays and
    // markers.
    st.style.reset();
    fail("style", error_of(parsed).to_string());
    return;
  }
  st.style = std::move(value_of(parsed));
  st.labels.reset();
  ++st.generation;
  mark_rasterizable(st);
  credits_.set_if_changed(credits_of(st.sources));
  if (!map_.status().get_untracked().is_failed()) map_.status().set(qiv_piece_map::MapStatus::ready());
  redraw();
}

void CanvasMapView::set_language(std::optional<std::string> tag) const {
  if (language_.get_untracked() == tag) return;
  language_.set(tag);
  auto& st = *state_;
  // With nothing loaded yet the tag is only remembered; load reads it when a document arrives.
  if (st.document.empty()) return;
  // The document as loaded, localized afresh: languages never stack.
  auto parsed = Style::parse(tag ? style::localize(st.document.json(), *tag) : st.document.json());
  if (!ok(parsed)) {
    // Returns with the earlier style still in place, so the map goes on showing it while the
    // status reports the failure.
    fail("style", error_of(parsed).to_string());
    return;
  }
  // The rewrite touches only symbol layers' text fields: layers keep their order and filters,
  // so the decoded tiles' buckets stay as they are; labels read the new field next frame.
  st.style = std::move(value_of(parsed));
  ++st.generation;
  redraw();
}

void CanvasMapView::set_sprite(std::shared_ptr<const Sprite> sprite) const {
  state_->sprite = std::move(sprite);
  // Icons come from the sprite during label placement, so the labels now held count as stale and
  // the next frame places them again.
  ++state_->generation;
  redraw();
}

void CanvasMapView::fail(std::string_view what, std::string_view error) const {
  qiv_process::log::warn(kTarget, "qiv-piece-map: {}: {}", what, error);
  map_.status().set(qiv_piece_map::MapStatus::failed(std::string(what) + ": " + std::string(error)));
  redraw();
}

// ---- tiles

namespace {

// Fetches, decodes and buckets one tile, then stores it and asks for a frame. After the wait
// nothing from before can be relied on: the view's state, the source's name and the source object
// are looked up again, and a result for a replaced source is dropped.
qiv_async::Task<void> fetch_tile(std::weak_ptr<CanvasMapView::State> weak, CanvasMapView view, std::string name,
                                 std::shared_ptr<TileSource> source, TileId id) {
  auto started = std::chrono::steady_clock::now();
  Result<Bytes> bytes = co_await source->fetch(id);
  auto st = weak.lock();
  if (!st || !st->alive) co_return;
  auto it = st->sources.find(name);
  if (it == st->sources.end() || it->second.source != source) co_return;
  SourceState& s = it->second;
  // Frees one of the source's kMaxFetches slots, whether the fetch succeeded or failed.
  s.in_flight.erase(id);
  double now = qiv_core::frame::now_secs();
  if (!ok(bytes)) {
    auto& failure = s.failed[id];
    bool first = failure.retry_at == 0;
    // The wait doubles with each failure in a row: 1, 2, 4 seconds and so on up to 60. A tile that
    // loads erases its record, so a later failure starts again at 1.
    if (!first) failure.delay = std::min(failure.delay * 2, 60.0);
    failure.retry_at = now + failure.delay;
    qiv_process::log::warn(kTarget, "qiv-piece-map: tile {} {}: {}", name, id.to_string(), error_of(bytes).to_string());
    auto ms = static_cast<std::uint32_t>(failure.delay * 1000);
    // The retry itself happens in draw_frame, so a frame has to come once the wait is over.
    // Without a delayed poster the tile waits for the first frame drawn later for another reason.
    if (qiv_reactive::has_delayed_poster())
      qiv_reactive::on_main_delayed(ms, [weak, view] {
        if (auto alive = weak.lock()) view.redraw();
      });
    co_return;
  }
  double fetched_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  auto decode_start = std::chrono::steady_clock::now();
  std::shared_ptr<const mvt::Tile> tile;
  // An empty answer is a valid tile with nothing in it. Storing it like the others keeps
  // draw_frame from fetching it again.
  if (value_of(bytes).empty()) {
    tile = std::make_shared<const mvt::Tile>();
  } else {
    auto decoded = mvt::decode(value_of(bytes));
    if (!ok(decoded)) {
      // The last field bars this tile from new fetches, as the same bytes would fail to decode
      // again; load clears the record by rebuilding the sources.
      s.failed[id] = SourceState::Failure{now, 1, true};
      qiv_process::log::warn(kTarget, "qiv-piece-map: tile {} {}: {}", name, id.to_string(), error_of(decoded).to_string());
      co_return;
    }
    tile = std::make_shared<const mvt::Tile>(std::move(value_of(decoded)));
  }
  if (!st->style) co_return;
  auto data = std::make_shared<const render::TileData>(render::TileData::bucket(id, tile, *st->style, name));
  double bucket_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - decode_start).count();
  qiv_process::log::debug(kTarget, "qiv-piece-map: tile {} {}: {} bytes, fetched in {:.0f} ms, decoded and bucketed in {:.1f} ms {}",
                          name, id.to_string(), value_of(bytes).size(), fetched_ms, bucket_ms, "");
  s.failed.erase(id);
  s.tiles[id] = std::move(data);
  // A new tile may bring new labels, so the present placement counts as stale.
  ++st->generation;
  view.redraw();
}

// Drops the tiles whose zoom lies farthest from the one on screen until kMaxTiles remain. At zoom
// 12 a tile of zoom 8, four levels off, goes before one of zoom 11, and the stable sort leaves
// equal distances in the order they were collected.
void evict(CanvasMapView::State& st, SourceState& s, int zoom) {
  if (s.tiles.size() <= kMaxTiles) return;
  ++st.generation;
  std::vector<std::pair<int, TileId>> order;
  for (const auto& [id, data] : s.tiles) order.emplace_back(std::abs(id.z - zoom), id);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; s.tiles.size() > kMaxTiles && i < order.size(); ++i) {
    s.tiles.erase(order[i].second);
    // The raster goes with its tile, and its bytes leave the total in the same step.
    if (auto r = s.rasters.find(order[i].second); r != s.rasters.end()) {
      st.raster_bytes -= r->second.bytes;
      s.rasters.erase(r);
    }
  }
}

}  // namespace

// ---- rasters

namespace {

void pump_rasters(const std::shared_ptr<CanvasMapView::State>& state, const CanvasMapView& view);

// Drops the least recently drawn rasters until the budget holds.
void keep_budget(CanvasMapView::State& st) {
  while (st.raster_bytes > kRasterBudget) {
    SourceState* oldest_source = nullptr;
    const TileId* oldest = nullptr;
    std::uint64_t when = ~std::uint64_t{0};
    for (auto& [name, s] : st.sources)
      for (auto& [id, r] : s.rasters)
        if (r.bytes > 0 && r.last_drawn < when) {
          when = r.last_drawn;
          oldest = &id;
          oldest_source = &s;
        }
    if (!oldest) return;
    auto it = oldest_source->rasters.find(*oldest);
    st.raster_bytes -= it->second.bytes;
    oldest_source->rasters.erase(it);
  }
}

// The operations to paint, with counts that serve only the debug log.
struct Recorded {
  std::vector<DrawOp> ops;
  std::size_t fills = 0, strokes = 0, segments = 0, images = 0;
};

// The drawn layers of one source's tile at its own zoom, on a 512-point square.
Recorded record_tile(const Style& style, const std::string& source, const std::shared_ptr<const render::TileData>& data) {
  const TileId id = data->id;
  // The camera sits on the tile's centre at the tile's own zoom, so the tile fills the square
  // exactly. For z = 2 and x = 1 the side is 128 and the centre 192, and tile_rect gives a left
  // edge of (128 - 192) * 4 + 256 = 0 and a width of 512.
  double side = 512.0 / std::ldexp(1.0, id.z);
  Camera camera(LngLat::from_world((id.x + 0.5) * side, (id.y + 0.5) * side), kRasterSide, kRasterSide, id.z, 0);
  std::vector<render::Placement> placement{{data, camera.tile_rect(id, 0), camera.tile_rect(id, 0), false}};
  Recorded out;
  render::Counters counters;
  for (std::size_t i = 0; i < style.layers.size(); ++i) {
    const auto& layer = style.layers[i];
    // Visibility is judged at the tile's whole zoom, not the camera's, since one raster serves the
    // camera for the full level.
    if (layer.source != source || !drawn_kind(layer.kind) || !layer.shows_at(id.z)) continue;
    render::draw_layer(layer, i, placement, camera, out.ops, counters);
  }
  for (const auto& op : out.ops) {
    const qiv_spec::Shape* shape = nullptr;
    if (const auto* f = std::get_if<DrawOp::Fill>(&op.op)) ++out.fills, shape = &f->shape;
    else if (const auto* k = std::get_if<DrawOp::Stroke>(&op.op)) ++out.strokes, shape = &k->shape;
    else if (std::holds_alternative<DrawOp::Image>(op.op)) ++out.images;
    if (const auto* p = shape ? std::get_if<qiv_spec::Shape::PathShape>(&shape->form) : nullptr) out.segments += p->path.segs.size();
  }
  return out;
}

// Paints one recorded tile into a bitmap, stores the result and starts the next in the queue. The
// scale is passed in so that a paint finished after a change of scale can be recognised and left
// out.
qiv_async::Task<void> rasterize(std::weak_ptr<CanvasMapView::State> weak, CanvasMapView view, std::string name,
                                std::shared_ptr<TileSource> source, TileId id, Recorded recorded, double recorded_ms,
                                double scale) {
  double started = qiv_core::frame::now_secs();
  // Counted before the operations are moved into the painter.
  std::size_t op_count = recorded.ops.size();
  auto result = co_await qiv_core::image::render_bitmap(std::move(recorded.ops), kRasterSide, kRasterSide, scale);
  auto st = weak.lock();
  // A raster nobody waits for any more is released with its handle.
  if (!st || !st->alive) co_return;
  st->raster_in_flight = false;
  st->raster_task.reset();
  double paint_ms = (qiv_core::frame::now_secs() - started) * 1000;
  auto it = st->sources.find(name);
  // Much can change during the paint: the source may be replaced, the tile evicted or the scale
  // lowered. In those cases the bitmap is not stored, but the queue still moves on.
  if (it != st->sources.end() && it->second.source == source && it->second.tiles.contains(id) && scale == st->raster_scale) {
    SourceState& s = it->second;
    SourceState::Raster raster;
    raster.scale = scale;
    // Stamped with the present frame, so that keep_budget does not take a raster that has not been
    // drawn yet for the oldest.
    raster.last_drawn = st->frames;
    // A failure is stored as a raster without a bitmap. draw_frame then goes on drawing the
    // vectors, and does not queue the tile again because an entry exists.
    if (!result) {
      qiv_process::log::warn(kTarget, "qiv-piece-map: raster {}: {}", id.to_string(), result.error().message());
    } else {
      qiv_process::log::debug(kTarget,
                              "qiv-piece-map: raster {}: recorded in {:.1f} ms, painted in {:.1f} ms at {}x ({} ops, {} fills, {} "
                              "strokes, {} segments, {} images)",
                              id.to_string(), recorded_ms, paint_ms, scale, op_count, recorded.fills, recorded.strokes,
                              recorded.segments, recorded.images);
      const auto& px = result->info().pixels;
      raster.bytes = static_cast<std::size_t>(px.width) * px.height * 4;
      raster.bitmap = std::move(*result);
      st->raster_bytes += raster.bytes;
    }
    s.rasters[id] = std::move(raster);
    keep_budget(*st);
    if (result && scale == 2) {
      st->paint_samples.push_back(paint_ms);
      // Six paints are judged together and then forgotten, so each verdict rests on fresh samples.
      if (st->paint_samples.size() >= 6) {
        double average = 0;
        for (double v : st->paint_samples) average += v;
        average /= static_cast<double>(st->paint_samples.size());
        st->paint_samples.clear();
        if (average > kSlowRasterMs) {
          qiv_process::log::info(kTarget, "qiv-piece-map: rasters average {:.0f} ms to paint at 2x; switching to 1x", average);
          // The bitmaps held were painted at 2x and no longer match the scale, so they go, this
          // one included. The redraw that follows queues visible tiles again at 1x.
          drop_rasters(*st);
          st->raster_scale = 1;
        }
      }
    }
    view.redraw();
  }
  // Reached whether or not the bitmap was kept, as otherwise the remaining queue would wait for
  // another frame.
  pump_rasters(st, view);
}

// Starts at most one paint, taking tiles from the front of the queue until one has something to
// paint. It runs after each frame and after each finished paint.
void pump_rasters(const std::shared_ptr<CanvasMapView::State>& state, const CanvasMapView& view) {
  auto& st = *state;
  if (st.raster_in_flight || !st.style) return;
  while (!st.raster_queue.empty()) {
    // Copied out of the queue, because pop_front destroys the entry.
    auto [name, id] = st.raster_queue.front();
    st.raster_queue.pop_front();
    auto it = st.sources.find(name);
    if (it == st.sources.end()) continue;
    SourceState& s = it->second;
    s.queued.erase(id);
    auto tile = s.tiles.find(id);
    // The tile may have been evicted, or have gained a raster, since it was queued.
    if (tile == s.tiles.end() || s.rasters.contains(id)) continue;
    auto begun = std::chrono::steady_clock::now();
    Recorded recorded = record_tile(*st.style, name, tile->second);
    double recorded_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    if (recorded.ops.empty()) {
      SourceState::Raster empty;
      // Remembering that there is nothing to paint spares both a bitmap and another recording;
      // draw_frame skips such a tile.
      empty.empty = true;
      empty.scale = st.raster_scale;
      s.rasters[id] = std::move(empty);
      continue;
    }
    // Set before the task starts, since the task may finish at once and clear it. Setting it
    // afterwards would block the queue for good.
    st.raster_in_flight = true;
    auto handle = qiv_async::task(rasterize(state, view, name, s.source, id, std::move(recorded), recorded_ms, st.raster_scale));
    // An answer given at once has already finished the task.
    if (st.raster_in_flight) st.raster_task = handle;
    return;
  }
}

}  // namespace

double CanvasMapView::raster_scale() const { return state_->raster_scale; }
std::size_t CanvasMapView::raster_bytes() const { return state_->raster_bytes; }
// Counts the decoded tiles only; the bitmaps are counted by raster_bytes.
std::size_t CanvasMapView::tile_bytes() const {
  std::size_t n = 0;
  for (const auto& [name, s] : state_->sources)
    for (const auto& [id, data] : s.tiles) n += data->bytes;
  return n;
}

std::size_t CanvasMapView::tile_count() const {
  std::size_t n = 0;
  for (const auto& [name, s] : state_->sources) n += s.tiles.size();
  return n;
}

// ---- frame

namespace {

// Advances the running motion by one frame, changing the camera in place. A motion that has
// finished resets itself, which is what stops draw_frame from asking for further frames.
void step_motion(CanvasMapView::State& st, Camera& camera, double time, double dt) {
  if (auto* m = std::get_if<Momentum>(&st.motion)) {
    // The decay depends on elapsed time rather than on the number of frames: after 16 ms about 97
    // % of the speed is left, after a second about 14 %.
    double decay = std::pow(0.998, 1000 * dt);
    m->vx *= decay;
    m->vy *= decay;
    // Measured in points per second on screen, so the glide ends at the same visible speed at any
    // zoom.
    double speed = std::hypot(m->vx, m->vy) * camera.scale();
    if (speed < 2) {
      st.motion = std::monostate{};
      return;
    }
    WorldPoint c = camera.center_world();
    double x = std::fmod(c.x + m->vx * dt, 512.0);
    if (x < 0) x += 512;
    double y = std::clamp(c.y + m->vy * dt, 0.0, 512.0);
    camera = Camera(LngLat::from_world(x, y), camera.width(), camera.height(), camera.zoom(), camera.bearing());
  } else if (auto* p = std::get_if<PinchMomentum>(&st.motion)) {
    p->velocity *= std::pow(0.992, 1000 * dt);
    if (std::fabs(p->velocity) < 0.02) {
      st.motion = std::monostate{};
      return;
    }
    double before = camera.zoom();
    camera = camera.zoomed_about(camera.zoom() + p->velocity * dt, p->x, p->y);
    // An unchanged zoom means the camera has reached the limit of its range, so the motion ends
    // instead of running on without effect.
    if (camera.zoom() == before) st.motion = std::monostate{};
  } else if (auto* f = std::get_if<Flight>(&st.motion)) {
    if (f->start_time < 0) f->start_time = time;
    double t = std::clamp((time - f->start_time) / f->duration, 0.0, 1.0);
    if (t >= 1) {
      // The target itself is taken at the end, so rounding in the steps leaves no trace in the
      // final camera.
      camera = f->target;
      st.motion = std::monostate{};
      return;
    }
    // Slow at both ends and fast between: t = 0.25 gives e = 0.0625, 0.5 gives 0.5 and 0.75 gives
    // 0.9375.
    double e = t < 0.5 ? 4 * t * t * t : 1 - std::pow(2 - 2 * t, 3) / 2;
    WorldPoint a = f->start.center_world();
    double x = a.x + (f->tx - a.x) * e, y = a.y + (f->ty - a.y) * e;
    // The target may lie one world to the east or west, so the path can leave the range 0 to 512
    // and is folded back into it.
    x = std::fmod(x, 512.0);
    if (x < 0) x += 512;
    // The sine is 0 at both ends and 1 in the middle. Flying from zoom 10 to 12 with an arc of 3
    // passes through 11 - 3 = 8 halfway.
    double zoom = f->start.zoom() + (f->target.zoom() - f->start.zoom()) * e - f->arc * std::sin(std::numbers::pi * e);
    double bearing = f->start.bearing() + e * f->dbearing;
    camera = Camera(LngLat::from_world(x, y), camera.width(), camera.height(), zoom, bearing);
  }
}

bool animating(const CanvasMapView::State& st) { return !std::holds_alternative<std::monostate>(st.motion); }

}  // namespace

Camera CanvasMapView::camera_now() const {
  const auto& st = *state_;
  // A waiting camera comes first, so that gestures between two frames build on each other. It
  // takes the latest viewport size, which may have changed since it was stored.
  if (st.pending) return st.pending->resized(st.width, st.height);
  return Camera(map_.center().get_untracked(), st.width, st.height, map_.zoom().get_untracked(), map_.bearing().get_untracked());
}

// Builds one frame: it moves the camera and commits it, starts and drops fetches, picks tile data,
// and then draws the layers, labels, overlays and markers in that order. Painting rasters and
// placing labels start after the drawing, and their results show in later frames.
std::vector<DrawOp> CanvasMapView::draw_frame(double time) const {
  auto& st = *state_;
  auto frame_start = std::chrono::steady_clock::now();
  // The first frame has no earlier time to measure from. The limit of 0.1 s keeps a glide from
  // leaping after a pause.
  double dt = st.frames == 0 ? 0 : std::clamp(time - st.last_frame_time, 0.0, 0.1);
  st.last_frame_time = time;
  ++st.frames;

  Camera camera = camera_now();
  if (animating(st)) {
    step_motion(st, camera, time, dt);
    st.pending = camera;
  }
  // The pending camera becomes the model's.
  if (st.pending) {
    Camera c = *st.pending;
    st.pending.reset();
    // The signals change inside one batch, so whoever follows the camera does not react to a new
    // centre with an old zoom.
    qiv_reactive::batch([&] {
      map_.center().set_if_changed(c.center());
      map_.zoom().set_if_changed(c.zoom());
      if (map_.bearing().get_untracked() != c.bearing()) map_.bearing().set(c.bearing());
    });
    camera = c;
  }

  std::vector<DrawOp> ops;
  Stats stats;
  render::Counters counters;
  double bucket_ms = 0;
  if (st.style && st.width > 0 && st.height > 0) {
    const Style& style = *st.style;
    // Tiles wanted per source at this frame.
    struct Wanted {
      int z = 0;
      std::vector<CoveredTile> covering;
      bool drawn = false;
    };
    std::map<std::string, Wanted> wanted;
    for (auto& [name, s] : st.sources) {
      int min = s.source->min_zoom(), max = s.source->max_zoom();
      Wanted w;
      // tile_zoom throws when the minimum is above the maximum, so such a source is passed over
      // with nothing to cover.
      if (min > max) {
        wanted[name] = w;
        continue;
      }
      w.z = camera.tile_zoom(min, max);
      // Below the source's minimum zoom nothing is drawn.
      w.drawn = std::floor(camera.zoom() + 0.001) >= min;
      if (w.drawn) w.covering = camera.covering_tiles(w.z);
      wanted[name] = std::move(w);
    }
    // Fetch what is missing (at most kMaxFetches at a time per source), drop fetches whose
    // tiles left the view.
    double now = qiv_core::frame::now_secs();
    for (auto& [name, s] : st.sources) {
      const Wanted& w = wanted[name];
      std::unordered_map<TileId, bool, TileIdHash> needed;
      for (const auto& c : w.covering) needed[c.tile] = true;
      for (auto it = s.in_flight.begin(); it != s.in_flight.end();) {
        // Fetches for tiles that scrolled away are aborted first, which frees their slots for the
        // tiles needed now.
        if (!needed.contains(it->first)) {
          if (it->second) it->second->abort();
          it = s.in_flight.erase(it);
        } else {
          ++it;
        }
      }
      for (const auto& c : w.covering) {
        if (s.in_flight.size() >= kMaxFetches) break;
        if (s.tiles.contains(c.tile) || s.in_flight.contains(c.tile)) continue;
        if (auto f = s.failed.find(c.tile); f != s.failed.end() && (f->second.until_reload || now < f->second.retry_at)) continue;
        // The entry is made before the task starts. A fetch answered at once removes it again,
        // which is why the handle is stored only if the entry is still there.
        s.in_flight.emplace(c.tile, std::nullopt);
        auto handle = qiv_async::task(fetch_tile(state_, *this, name, s.source, c.tile));
        if (auto it = s.in_flight.find(c.tile); it != s.in_flight.end()) it->second = handle;
      }
      evict(st, s, w.z);
    }
    // Placements: each covered tile's own data, else a loaded parent standing in.
    std::map<std::string, std::vector<render::Placement>> placements;
    for (auto& [name, s] : st.sources) {
      auto& list = placements[name];
      std::vector<std::pair<TileId, std::int64_t>> seen;
      for (const auto& c : wanted[name].covering) {
        ScreenRect clip = camera.tile_rect(c.tile, c.wrap);
        TileId t = c.tile;
        bool stand_in = false;
        for (;;) {
          if (auto it = s.tiles.find(t); it != s.tiles.end()) {
            if (stand_in && std::find(seen.begin(), seen.end(), std::pair{t, c.wrap}) != seen.end() && false) break;
            // The clip is the covered tile's own area, even when the data comes from a parent.
            // Four missing children thus draw the same parent four times, each showing only its
            // own quarter.
            list.push_back({it->second, camera.tile_rect(t, c.wrap), clip, stand_in});
            break;
          }
          // Looks no further up than the source's lowest zoom, as there is no coarser tile to
          // find.
          if (t.z == 0 || t.z <= s.source->min_zoom()) break;
          t = t.parent();
          stand_in = true;
        }
      }
    }
    // Tiles with a raster at the current scale are blitted; the others draw their vectors and
    // wait in the queue for one. Overzoomed tiles and stand-ins always draw vectors.
    bool rasters_on = qiv_core::image::support(qiv_spec::Cap::CanvasBitmap) != qiv_spec::Support::Unsupported;
    std::map<std::string, std::vector<render::Placement>> vectors;
    std::map<std::string, std::vector<DrawOp>> blits;
    for (auto& [name, s] : st.sources) {
      const auto& all = placements[name];
      auto& drawn = vectors[name];
      // With a source that ends at zoom 14, a camera at 15.2 stretches its tiles to more than
      // twice their size. A bitmap would look coarse there, so vectors are used.
      if (!rasters_on || !s.rasterizable || camera.zoom() >= wanted[name].z + 1) {
        drawn = all;
        continue;
      }
      for (const auto& p : all) {
        const TileId id = p.data->id;
        auto r = p.stand_in ? s.rasters.end() : s.rasters.find(id);
        if (r != s.rasters.end() && r->second.scale == st.raster_scale && (r->second.bitmap || r->second.empty)) {
          // Counts as use for empty rasters as well as for bitmaps.
          r->second.last_drawn = st.frames;
          if (r->second.bitmap) {
            // Whole points, so neighbouring tiles meet without a seam.
            double x0 = std::round(p.rect.x), y0 = std::round(p.rect.y);
            double x1 = std::round(p.rect.x + p.rect.width), y1 = std::round(p.rect.y + p.rect.height);
            DrawOp::Image blit;
            blit.dest = qiv_geometry::Rect::from_xywh(x0, y0, x1 - x0, y1 - y0);
            blit.bitmap = r->second.bitmap->id();
            blits[name].push_back(DrawOp{blit});
            ++stats.bitmaps;
          }
          continue;
        }
        drawn.push_back(p);
        // Only a tile with no raster entry is queued; one that failed to paint has an entry and
        // stays with its vectors.
        if (!p.stand_in && r == s.rasters.end() && !s.queued.contains(id)) {
          s.queued[id] = true;
          st.raster_queue.emplace_back(name, id);
        }
      }
    }
    auto bucket_start = std::chrono::steady_clock::now();
    if (camera.bearing() != 0) {
      double w = camera.width() / 2, h = camera.height() / 2;
      // tile_rect knows nothing of the bearing, so the canvas is turned about the viewport's
      // centre: centre to the origin, rotate, and back. The overlays, labels and markers come
      // after the restore and get the camera itself.
      auto t = qiv_geometry::Transform::translation(-w, -h)
                   .then(qiv_geometry::Transform::rotation(-camera.bearing() * std::numbers::pi / 180))
                   .then(qiv_geometry::Transform::translation(w, h));
      ops.push_back(DrawOp::save());
      ops.push_back(DrawOp::concat(t));
    }
    // Kept in the state after the frame, one list per style layer, because label placement and
    // taps on features read it.
    st.placements.assign(style.layers.size(), {});
    for (std::size_t i = 0; i < style.layers.size(); ++i) {
      const auto& layer = style.layers[i];
      if (!layer.shows_at(camera.zoom())) continue;
      if (layer.kind == style::LayerKind::Background) {
        render::draw_background(layer, camera, ops);
        ++counters.layers;
        continue;
      }
      auto it = placements.find(layer.source);
      if (it == placements.end()) continue;
      st.placements[i] = it->second;
      // The blits go out once, at the source's first drawn layer that is visible, since a bitmap
      // holds all its drawn layers. The later layers add only the tiles still drawn as vectors.
      if (auto b = blits.find(layer.source); b != blits.end() && drawn_kind(layer.kind)) {
        ops.insert(ops.end(), std::make_move_iterator(b->second.begin()), std::make_move_iterator(b->second.end()));
        blits.erase(b);
      }
      render::draw_layer(layer, i, vectors[layer.source], camera, ops, counters);
    }
    if (camera.bearing() != 0) ops.push_back(DrawOp::restore());
    // Stored next to the placements it belongs to, as place_labels needs the two to match.
    st.frame_camera = camera;
    if (st.labels) {
      render::paint_labels(*st.labels, camera, ops);
      stats.labels = st.labels->labels_placed;
      stats.icons = st.labels->icons;
      stats.collided = st.labels->collided;
    }
    bucket_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - bucket_start).count();
  }
  if (st.width > 0 && st.height > 0) render::draw_overlays(map_.overlays().get_untracked(), camera, ops);
  render::draw_markers(map_.markers().get_untracked(), camera, st.dark, ops, st.markers_drawn);
  if (map_.status().get_untracked().is_loading() && st.width > 0) {
    DrawOp::Text t;
    t.text = "Loading";
    t.x = st.width / 2;
    t.y = st.height / 2;
    t.size = 13;
    t.color = Color{0.4, 0.4, 0.4, 1};
    t.anchor = qiv_spec::TextAnchor{1, 2};
    ops.push_back(DrawOp{std::move(t)});
  }
  stats.layers = counters.layers;
  stats.features = counters.features;
  statistics_.set_if_changed(stats);
  double frame_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frame_start).count();
  qiv_process::log::debug(kTarget, "qiv-piece-map: frame {:.1f} ms ({:.1f} ms in buckets), {} ops, {} blits, {} tiles", frame_ms,
                          bucket_ms, ops.size(), stats.bitmaps, tile_count());
  pump_rasters(state_, *this);
  // One placement at a time, and only when the camera or the generation differs from those of the
  // labels held; a still map therefore comes to rest.
  if (st.style && st.width > 0 && st.height > 0 && !st.placing &&
      (!st.labels || st.labels->camera != camera || st.labels_generation != st.generation)) {
    // Placement runs after the frame; its result shows from the next frame on.
    st.placing = true;
    std::weak_ptr<State> weak = state_;
    CanvasMapView self = *this;
    std::uint64_t frame = st.frames;
    auto place = [weak, self, frame] {
      auto s = weak.lock();
      if (!s || !s->alive) return;
      s->placing = false;
      if (!s->style) return;
      auto placed = render::place_labels(*s->style, s->placements, s->frame_camera, s->sprite.get());
      qiv_process::log::debug(kTarget, "qiv-piece-map: labels at frame {}: placed in {:.1f} ms, painted in {:.1f} ms, {} labels, {} icons, {} collided",
                              frame, placed.place_ms, placed.paint_ms, placed.labels_placed, placed.icons, placed.collided);
      // Nothing to show before and after: no frame needed.
      bool changed = !placed.labels.empty() || (s->labels && !s->labels->labels.empty());
      s->labels = std::move(placed);
      // Read when the placement runs, not when it was asked for, as tiles that arrive in between
      // bump the generation again.
      s->labels_generation = s->generation;
      if (changed) self.redraw();
    };
    if (qiv_reactive::has_main_poster()) qiv_reactive::on_main(std::move(place));
    else place();
  }
  // This request for the next frame is what keeps a motion going.
  if (animating(st)) redraw();
  return ops;
}

std::vector<MarkerPoint> CanvasMapView::marker_points() const { return state_->markers_drawn; }

std::optional<MarkerPoint> CanvasMapView::marker_point(MarkerId id) const {
  for (const auto& m : state_->markers_drawn)
    if (m.id == id) return m;
  return std::nullopt;
}

// ---- camera and motions

void CanvasMapView::set_viewport(double width, double height) const {
  auto& st = *state_;
  // A size that is not finite is ignored and the last good one stays.
  if (!std::isfinite(width) || !std::isfinite(height)) return;
  bool first = st.width <= 0 || st.height <= 0;
  if (st.width == width && st.height == height) return;
  st.width = std::max(width, 0.0);
  st.height = std::max(height, 0.0);
  if (first && st.width > 0 && st.height > 0 && st.unsized_bounds) {
    const auto& b = std::get<CameraRequest::Bounds>(st.unsized_bounds->target);
    st.unsized_bounds.reset();
    move_to(Camera::fitting(b.sw, b.ne, st.width, st.height, b.padding));
  }
  redraw();
}

void CanvasMapView::move_to(const Camera& camera) const {
  // The last camera set before a frame wins. A running motion is not stopped here; begin_touch and
  // stop_motion do that.
  state_->pending = camera;
  redraw();
}

void CanvasMapView::stop_motion() const {
  auto& st = *state_;
  st.motion = std::monostate{};
  // Also ends a drag-zoom, which begin_touch leaves alone.
  st.drag_zoom.reset();
}

void CanvasMapView::begin_touch() const {
  auto& st = *state_;
  st.motion = std::monostate{};
}

void CanvasMapView::pan_by(double dx, double dy) const {
  if (dx == 0 && dy == 0) return;
  move_to(camera_now().panned(dx, dy));
}

void CanvasMapView::end_touch(double vx, double vy) const {
  auto& st = *state_;
  double speed = std::hypot(vx, vy);
  // Below 60 points per second the map simply stays put. Faster releases are limited to 5000: a
  // speed of 10000 gives a factor of 0.5, which keeps the direction.
  if (!std::isfinite(speed) || speed < 60) return;
  double factor = std::min(5000 / speed, 1.0);
  Camera c = camera_now();
  // Screen velocity to world velocity: content follows the pointer, so the centre moves the
  // other way, rotated by the bearing.
  double a = c.bearing() * std::numbers::pi / 180, cs = std::cos(a), sn = std::sin(a);
  double sx = -vx * factor, sy = -vy * factor;
  double wx = (sx * cs - sy * sn) / c.scale(), wy = (sx * sn + sy * cs) / c.scale();
  st.motion = Momentum{wx, wy};
  redraw();
}

void CanvasMapView::zoomed_about(double zoom, double x, double y) const {
  auto& st = *state_;
  st.pinch_x = x;
  st.pinch_y = y;
  // The tracker follows the zoom as if it were an x position. The clamped value is pushed, so
  // pinching on beyond the limit builds up no speed.
  st.pinch_velocity.push(qiv_core::frame::now_secs(), {clamp_zoom(zoom), 0});
  move_to(camera_now().zoomed_about(zoom, x, y));
}

void CanvasMapView::end_pinch() const {
  auto& st = *state_;
  double v = st.pinch_velocity.velocity(qiv_core::frame::now_secs()).x;
  // A fresh tracker, so the next pinch does not inherit samples from this one.
  st.pinch_velocity = qiv_core::gesture::VelocityTracker{};
  if (!std::isfinite(v) || std::fabs(v) < 0.4) return;
  st.motion = PinchMomentum{std::clamp(v, -6.0, 6.0), st.pinch_x, st.pinch_y};
  redraw();
}

void CanvasMapView::rotate_by(int phase, double radians) const {
  auto& st = *state_;
  if (phase == 0) {
    st.rotation_total = 0;
    st.rotating = false;
    st.rotation_start_bearing = camera_now().bearing();
    return;
  }
  double degrees = radians * 180 / std::numbers::pi;
  // The angle counts from the start of the gesture, so it replaces the total instead of adding to
  // it.
  st.rotation_total = degrees;
  // Small twists during a pinch are ignored: 3 degrees do nothing, and at 5 the map turns by the
  // full 5. Once passed, the threshold no longer applies until the gesture ends.
  if (!st.rotating && std::fabs(st.rotation_total) >= 4) st.rotating = true;
  if (st.rotating) {
    Camera c = camera_now();
    move_to(c.turned_about(st.rotation_start_bearing + st.rotation_total, c.width() / 2, c.height() / 2));
  }
  if (phase == 2) st.rotating = false;
}

void CanvasMapView::animate_to(const Camera& target_in, double duration) const {
  auto& st = *state_;
  stop_motion();
  Camera start = camera_now();
  Camera target = target_in.resized(start.width(), start.height());
  bool same = target.center() == start.center() && target.zoom() == start.zoom() && target.bearing() == start.bearing();
  // Written as a negation so that a NaN duration also jumps straight to the target. A flight needs
  // a viewport, because the arc is worked out from its size.
  if (!(duration > 0) || same || start.width() <= 0 || start.height() <= 0) {
    move_to(target);
    return;
  }
  Flight f;
  f.start = start;
  f.target = target;
  f.duration = duration;
  WorldPoint a = start.center_world(), b = target.center_world();
  // Takes the shorter way round the world: from x = 500 to x = 10 the target becomes 522, a trip
  // of 22 to the east instead of 490 to the west.
  if (b.x - a.x > 256) b.x -= 512;
  else if (a.x - b.x > 256) b.x += 512;
  f.tx = b.x;
  f.ty = b.y;
  double d = std::hypot(b.x - a.x, b.y - a.y);
  double span = std::min(start.width(), start.height());
  // log2(span / d) is the zoom at which the whole trip fits the viewport. With 512 points and a
  // distance of 4 that is 7, so a flight whose lower end is at zoom 10 gets an arc of 3.
  f.arc = d > 0 ? std::clamp(std::min(start.zoom(), target.zoom()) - std::log2(span / d), 0.0, 6.0) : 0;
  f.dbearing = normalize_bearing(target.bearing() - start.bearing());
  st.motion = f;
  redraw();
}

void CanvasMapView::apply_request(const CameraRequest& request) const {
  auto& st = *state_;
  if (request.serial <= st.applied_serial) return;
  st.applied_serial = request.serial;
  Camera now = camera_now();
  bool sized = st.width > 0 && st.height > 0;
  if (const auto* v = std::get_if<CameraRequest::View>(&request.target)) {
    // A request without a bearing keeps the present one.
    Camera target(v->center, st.width, st.height, v->zoom, v->bearing.value_or(now.bearing()));
    animate_to(target, sized ? request.duration : 0);
    return;
  }
  const auto& b = std::get<CameraRequest::Bounds>(request.target);
  // Without a size the fit can only centre the bounds at zoom 0, so the request is kept until a
  // size is known.
  if (!sized) st.unsized_bounds = request;
  animate_to(Camera::fitting(b.sw, b.ne, st.width, st.height, b.padding), sized ? request.duration : 0);
}

// ---- taps

namespace {

void report_tap(CanvasMapView::State& st, const CanvasMapView& view, double x, double y) {
  Camera c = view.camera_now();
  qiv_piece_map::MapTap tap{c.unproject(x, y), x, y, std::nullopt};
  // A marker wins over the features beneath it, and the feature hits are then emptied.
  if (auto id = render::marker_at(st.markers_drawn, x, y)) {
    tap.marker = *id;
    st.feature_hits->set({});
  } else if (st.style) {
    st.feature_hits->set(render::features_at(*st.style, st.placements, c, x, y));
  }
  // Set last, so that whoever reacts to the tap already finds the feature hits that belong to it.
  st.map.tap().set(tap);
}

}  // namespace

// Holds a tap back for kTapDelay to see whether a second one follows. A second tap close by
// cancels the report and zooms in instead; otherwise the delayed call reports the tap.
void CanvasMapView::tap_at(double x, double y) const {
  auto& st = *state_;
  double now = qiv_core::frame::now_secs();
  if (st.pending_tap && std::hypot(x - st.pending_tap->x, y - st.pending_tap->y) <= kTapSlop &&
      now - st.pending_tap->time <= kTapDelay) {
    st.pending_tap.reset();
    if (map_.interaction().get_untracked().zoom) {
      Camera c = camera_now();
      // Goes to a whole zoom level: 10.4 leads to 11 and 10.6 to 12.
      animate_to(c.zoomed_about(std::round(c.zoom() + 1), x, y), 0.3);
    }
    return;
  }
  State::Tap tap{x, y, now, ++st.tap_tokens};
  st.pending_tap = tap;
  st.last_tap = tap;
  std::weak_ptr<State> weak = state_;
  CanvasMapView self = *this;
  auto fire = [weak, self, token = tap.token] {
    auto s = weak.lock();
    // The token ties the delayed call to its own tap, so it does nothing if that tap was used up
    // by a double tap or a drag, or replaced by a newer one.
    if (!s || !s->pending_tap || s->pending_tap->token != token) return;
    auto t = *s->pending_tap;
    s->pending_tap.reset();
    report_tap(*s, self, t.x, t.y);
  };
  if (qiv_reactive::has_delayed_poster()) qiv_reactive::on_main_delayed(static_cast<std::uint32_t>(kTapDelay * 1000), fire);
  else fire();
}

bool CanvasMapView::tap_zoom_by(int phase, double x, double y, double dy) const {
  auto& st = *state_;
  (void)x;
  (void)y;
  if (phase == 0) {
    double now = qiv_core::frame::now_secs();
    // The drag has to start within half a second of the last tap and close to it. Returning false
    // leaves the drag to ordinary panning.
    if (!st.last_tap || !map_.interaction().get_untracked().zoom || now - st.last_tap->time > 0.5 ||
        std::hypot(x - st.last_tap->x, y - st.last_tap->y) > kTapSlop)
      return false;
    st.pending_tap.reset();
    // Must come before drag_zoom is set, since stop_motion clears it.
    stop_motion();
    st.drag_zoom = State::DragZoom{camera_now().zoom(), st.last_tap->x, st.last_tap->y};
    st.last_tap.reset();
    return true;
  }
  if (!st.drag_zoom) return false;
  auto dz = *st.drag_zoom;
  // Worked out from the zoom at the start and the total distance, so nothing adds up over events:
  // dragging down 120 points zooms out by one level, and dragging up zooms in about the tapped
  // point.
  move_to(camera_now().zoomed_about(dz.start_zoom - dy / 120, dz.x, dz.y));
  if (phase == 2) st.drag_zoom.reset();
  return true;
}

}  // namespace qiv_piece_map_canvas
