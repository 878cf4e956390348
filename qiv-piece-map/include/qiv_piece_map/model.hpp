/*
 * Plain value types that the map's signals carry, compared member by member so that a change can
 * be told from a repeat. Markers and overlays are built from a static factory followed by chained
 * setters, while status values come from factories alone. A camera request names either a view or
 * bounds to fit, never both.
 */
#pragma once
// The values a map model holds: markers, overlays, interaction flags, status, taps and camera
// requests.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qiv_geometry/color.hpp"
#include "qiv_piece_map/coordinates.hpp"

namespace qiv_piece_map {

using qiv_geometry::Color;

// Unique within one MapView; the first is 1.
using MarkerId = std::uint64_t;

struct Marker {
  LngLat position;
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<Color> color;
  std::string tag;  // the application's own

  bool operator==(const Marker&) const = default;

  //   Marker::at({2.35, 48.86}).titled("Paris").tagged("0").colored(red)
  static Marker at(LngLat position) { return Marker{position}; }
  static Marker title_at(std::string title, LngLat position) { return Marker{position, std::move(title)}; }
  // The setters work only on temporaries or moved values and pass the marker on by move, so a
  // chain does not copy its strings. A named marker needs std::move first.
  Marker titled(std::string t) && { title = std::move(t); return std::move(*this); }
  Marker subtitled(std::string s) && { subtitle = std::move(s); return std::move(*this); }
  Marker colored(Color c) && { color = c; return std::move(*this); }
  Marker tagged(std::string t) && { tag = std::move(t); return std::move(*this); }
};

// One struct serves all three shapes, and kind tells which of the geometry fields count; the
// others keep their defaults.
struct Overlay {
  enum class Kind : std::uint8_t { Polygon, Polyline, Circle };
  Kind kind = Kind::Polygon;
  std::vector<LngLat> points;  // polygon and polyline
  LngLat center;               // circle
  double radius = 0;           // circle, metres
  std::optional<Color> fill;
  std::optional<Color> stroke;
  double width = 1;

  bool operator==(const Overlay&) const = default;

  static Overlay polygon(std::vector<LngLat> points) { return Overlay{Kind::Polygon, std::move(points)}; }
  static Overlay polyline(std::vector<LngLat> points) { return Overlay{Kind::Polyline, std::move(points)}; }
  // Fields are filled by position, so the empty list stands in for points. Reordering the members
  // would break these factories.
  static Overlay circle(LngLat center, double metres) { return Overlay{Kind::Circle, {}, center, metres}; }
  Overlay filled(Color c) && { fill = c; return std::move(*this); }
  Overlay stroked(Color c, double w) && { stroke = c; width = w; return std::move(*this); }
};

struct Interaction {
  bool pan = true;
  bool zoom = true;
  bool rotate = true;
  bool operator==(const Interaction&) const = default;
};

struct MapStatus {
  enum class Kind : std::uint8_t { Loading, Ready, Failed };
  Kind kind = Kind::Loading;
  std::string code;  // failed only

  bool operator==(const MapStatus&) const = default;

  // The default value is the loading state, so a fresh status needs no setup.
  static MapStatus loading() { return {}; }
  static MapStatus ready() { return {Kind::Ready, {}}; }
  static MapStatus failed(std::string code) { return {Kind::Failed, std::move(code)}; }
  bool is_loading() const { return kind == Kind::Loading; }
  bool is_ready() const { return kind == Kind::Ready; }
  bool is_failed() const { return kind == Kind::Failed; }
};

struct MapTap {
  LngLat position;
  double x = 0;  // view coordinates, origin top left
  double y = 0;
  // An id, not a copy of the marker; MapView::marker looks it up and may find nothing.
  std::optional<MarkerId> marker;
  bool operator==(const MapTap&) const = default;
};

// The serial takes part in equality, so two requests for the same place with serials 4 and 5
// differ and the second still counts as a change.
struct CameraRequest {
  struct View {
    LngLat center;
    double zoom = 0;
    std::optional<double> bearing;
    bool operator==(const View&) const = default;
  };
  struct Bounds {
    LngLat sw;
    LngLat ne;
    double padding = 0;
    bool operator==(const Bounds&) const = default;
  };
  std::variant<View, Bounds> target;
  double duration = 0;  // seconds
  std::uint64_t serial = 0;

  bool operator==(const CameraRequest&) const = default;
  bool is_view() const { return std::holds_alternative<View>(target); }
};

}  // namespace qiv_piece_map
