/*
 * Holds the state of a map in signals that the application and the native piece both read and
 * write. Most camera commands leave the camera signals alone: they put a sanitized request into
 * request_, and the signals follow once the native view reports its move. zoom_by is different and
 * sets the zoom signal itself. Marker operations edit one list, keyed by ids from next_id_.
 */
#include "qiv_piece_map/map_view.hpp"

#include <algorithm>
#include <cmath>

namespace qiv_piece_map {

MapView::MapView(double lng, double lat, double zoom)
    : center_(LngLat{lng, lat}.wrapped()),
      zoom_(clamp_zoom(zoom)),
      bearing_(0.0),
      request_(std::nullopt),
      markers_(MarkerList{}),
      overlays_(std::vector<Overlay>{}),
      interaction_(Interaction{}),
      status_(MapStatus::loading()),
      tap_(std::nullopt),
      next_id_(MarkerId{1}) {}

MarkerId MapView::add_marker(Marker marker) const {
  // The counter is separate from the list, so removing a marker frees no id; reading it untracked
  // keeps a calling effect from subscribing to a value it then changes.
  MarkerId id = next_id_.get_untracked();
  next_id_.set(id + 1);
  markers_.update([&](MarkerList& list) { list.emplace_back(id, std::move(marker)); });
  return id;
}

void MapView::update_marker(MarkerId id, Marker marker) const {
  bool known = markers_.with_untracked([&](const MarkerList& list) {
    return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.first == id; });
  });
  // An unknown id returns before the signal is written.
  if (!known) return;
  markers_.update([&](MarkerList& list) {
    for (auto& e : list)
      if (e.first == id) e.second = std::move(marker);
  });
}

void MapView::remove_marker(MarkerId id) const {
  bool known = markers_.with_untracked([&](const MarkerList& list) {
    return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.first == id; });
  });
  if (!known) return;
  markers_.update([&](MarkerList& list) { std::erase_if(list, [&](const auto& e) { return e.first == id; }); });
}

void MapView::clear_markers() const {
  if (markers_.with_untracked([](const MarkerList& l) { return l.empty(); })) return;
  markers_.set({});
}

std::optional<Marker> MapView::marker(MarkerId id) const {
  return markers_.with_untracked([&](const MarkerList& list) -> std::optional<Marker> {
    for (const auto& e : list)
      if (e.first == id) return e.second;
    return std::nullopt;
  });
}

void MapView::push(CameraRequest request) const {
  auto previous = request_.get_untracked();
  // The serial makes two requests for the same target differ, so repeating a command still
  // produces a new value.
  request.serial = previous ? previous->serial + 1 : 1;
  request_.set(std::move(request));
}

void MapView::push_request(CameraRequest::View view, double duration) const {
  view.center = view.center.wrapped();
  view.zoom = clamp_zoom(view.zoom);
  // An absent bearing stays absent and is left out of the JSON, rather than turning the map to 0.
  if (view.bearing) view.bearing = normalize_bearing(*view.bearing);
  push(CameraRequest{view, std::isfinite(duration) ? std::max(duration, 0.0) : 0.0});
}

void MapView::fly_to_with(double lng, double lat, double zoom, double duration) const {
  push_request({{lng, lat}, zoom, std::nullopt}, duration);
}

void MapView::jump_to_with(double lng, double lat, double zoom, const JumpOptions& options) const {
  push_request({{lng, lat}, zoom, options.bearing}, options.duration);
}

void MapView::fit_bounds(LngLat sw, LngLat ne, double padding) const {
  double pad = std::isfinite(padding) ? std::max(padding, 0.0) : 0.0;
  // The corners are wrapped one by one, so a box from 170 to 190 is stored with sw.lng 170 and
  // ne.lng -170.
  push(CameraRequest{CameraRequest::Bounds{sw.wrapped(), ne.wrapped(), pad}, 1.0});
}

void MapView::zoom_by(double delta) const { zoom_.set(clamp_zoom(zoom_.get_untracked() + delta)); }

void MapView::rotate_to(double bearing) const {
  push_request({center_.get_untracked(), zoom_.get_untracked(), bearing}, 0.5);
}

}  // namespace qiv_piece_map
