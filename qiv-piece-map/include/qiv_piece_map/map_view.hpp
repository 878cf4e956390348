/*
 * Gathers a map's camera, markers, overlays, gestures, status and last tap in signals that every
 * copy of the handle shares. Readers take a signal from an accessor, while the application changes
 * markers and moves the camera through the commands. The short camera commands are inline and pass
 * through the longer ones with a fixed duration or bearing. The commands are const because they
 * act on the shared signals, not on the handle.
 */
#pragma once
// MapView: one reactive model of an interactive map, read and written by every map piece.
// A cheap handle: copies share the signals, which live in the scope that created the view.
//
//   qiv_piece_map::MapView map(15, 22, 0.7);
//   auto id = map.add_marker(Marker::at({2.35, 48.86}).titled("Paris"));
//   map.fly_to(2.35, 48.86, 5);

#include <optional>
#include <utility>
#include <vector>

#include "qiv_piece_map/model.hpp"
#include "qiv_reactive/signal.hpp"

namespace qiv_piece_map {

struct JumpOptions {
  std::optional<double> bearing;
  double duration = 0;
};

class MapView {
 public:
  using MarkerList = std::vector<std::pair<MarkerId, Marker>>;

  MapView(double lng, double lat, double zoom);

  // The accessors return the signal itself, not its present value, so a caller can go on following
  // it.
  qiv_reactive::Signal<LngLat> center() const { return center_; }
  qiv_reactive::Signal<double> zoom() const { return zoom_; }
  qiv_reactive::Signal<double> bearing() const { return bearing_; }
  qiv_reactive::Signal<std::optional<CameraRequest>> request() const { return request_; }
  qiv_reactive::Signal<MarkerList> markers() const { return markers_; }
  qiv_reactive::Signal<std::vector<Overlay>> overlays() const { return overlays_; }
  qiv_reactive::Signal<Interaction> interaction() const { return interaction_; }
  qiv_reactive::Signal<MapStatus> status() const { return status_; }
  qiv_reactive::Signal<std::optional<MapTap>> tap() const { return tap_; }

  MarkerId add_marker(Marker marker) const;
  // Unknown ids change nothing.
  void update_marker(MarkerId id, Marker marker) const;
  void remove_marker(MarkerId id) const;
  void clear_markers() const;
  // A copy, read without tracking.
  std::optional<Marker> marker(MarkerId id) const;

  // Differs from jump_to in its duration: one second here, against the zero of a default
  // JumpOptions.
  void fly_to(double lng, double lat, double zoom) const { fly_to_with(lng, lat, zoom, 1.0); }
  void fly_to_with(double lng, double lat, double zoom, double duration) const;
  void jump_to(double lng, double lat, double zoom) const { jump_to_with(lng, lat, zoom, {}); }
  void jump_to_with(double lng, double lat, double zoom, const JumpOptions& options) const;
  void fit_bounds(LngLat sw, LngLat ne, double padding) const;
  void zoom_by(double delta) const;
  void rotate_to(double bearing) const;
  void reset_north() const { rotate_to(0); }

  // Looks at the centre signal alone, as copies of one view share all their signals together.
  bool operator==(const MapView& other) const { return center_ == other.center_; }

 private:
  void push_request(CameraRequest::View view, double duration) const;
  void push(CameraRequest request) const;

  qiv_reactive::Signal<LngLat> center_;
  qiv_reactive::Signal<double> zoom_;
  qiv_reactive::Signal<double> bearing_;
  qiv_reactive::Signal<std::optional<CameraRequest>> request_;
  qiv_reactive::Signal<MarkerList> markers_;
  qiv_reactive::Signal<std::vector<Overlay>> overlays_;
  qiv_reactive::Signal<Interaction> interaction_;
  qiv_reactive::Signal<MapStatus> status_;
  qiv_reactive::Signal<std::optional<MapTap>> tap_;
  // Held in a signal so that copies count on together; a plain integer would be copied with the
  // handle, and two copies could give out the same id.
  qiv_reactive::Signal<MarkerId> next_id_;
};

}  // namespace qiv_piece_map
