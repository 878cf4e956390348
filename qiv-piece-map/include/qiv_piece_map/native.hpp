#pragma once
// The native map pieces: a leaf of a custom kind whose backend shows the map. The engine and
// the native view speak JSON: properties at creation, one-key patches when a signal changes,
// and events reported back as ev::Control{name "map", value: the event JSON}.
//
//   AppleMap(view, AppleOptions{.map_type = AppleOptions::MapType::Hybrid})
//
// Where the backend does not render the kind, the status is failed "unsupported-platform" as
// soon as the piece is built, so applications can show their own fallback.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qiv_core/build/build_cx.hpp"
#include "qiv_piece_map/map_view.hpp"

namespace qiv_piece_map {

// Props and patches of a native map node: one JSON object.
struct NativeMapJson {
  std::string json;
  bool operator==(const NativeMapJson&) const = default;
};

inline constexpr std::string_view kMapEventName = "map";
inline constexpr std::string_view kUnsupportedPlatform = "unsupported-platform";
inline constexpr std::string_view kNativeMapError = "native-map-error";

struct AppleOptions {
  enum class MapType : std::uint8_t { Standard, Satellite, Hybrid };
  MapType map_type = MapType::Standard;
  bool traffic = false;
  bool buildings = true;
  bool compass = true;
  bool points_of_interest = true;
  double pitch = 0;  // degrees, sent clamped to [0, 80]
  bool operator==(const AppleOptions&) const = default;
};

struct GoogleOptions {
  enum class MapType : std::uint8_t { Normal, Satellite, Terrain, Hybrid, None };
  MapType map_type = MapType::Normal;
  bool traffic = false;
  bool buildings = true;
  bool compass = true;
  double pitch = 0;
  bool indoor = true;
  bool zoom_controls = true;
  std::string style;
  bool operator==(const GoogleOptions&) const = default;
};

// Options given as a value or as a reactive function.
template <class O>
using OptionsFn = std::variant<O, std::function<O()>>;

class AppleMap {
 public:
  explicit AppleMap(MapView view, OptionsFn<AppleOptions> options = AppleOptions{})
      : view_(std::move(view)), options_(std::move(options)) {}
  qiv_core::RNode build(qiv_core::BuildCx& cx) &&;

 private:
  MapView view_;
  OptionsFn<AppleOptions> options_;
};

class GoogleMap {
 public:
  explicit GoogleMap(MapView view, OptionsFn<GoogleOptions> options = GoogleOptions{})
      : view_(std::move(view)), options_(std::move(options)) {}
  qiv_core::RNode build(qiv_core::BuildCx& cx) &&;

 private:
  MapView view_;
  OptionsFn<GoogleOptions> options_;
};

namespace __native {

// The wire forms (compact JSON).
std::string options_json(const AppleOptions& options);
std::string options_json(const GoogleOptions& options);
std::string camera_json(LngLat center, double zoom, double bearing);
std::string markers_json(const MapView::MarkerList& markers);
std::string overlays_json(const std::vector<Overlay>& overlays);
std::string interaction_json(const Interaction& interaction);
std::string request_json(const CameraRequest& request);
// Properties at creation, read without tracking.
std::string props_json(const MapView& view, const std::string& options);

// What the engine keeps per node: the camera the native view last reported, so that a move
// made there is not sent back.
struct State {
  std::optional<std::string> reported_camera;
};

// Builds the leaf of `kind` and binds every signal to its patch.
qiv_core::RNode build(qiv_core::BuildCx& cx, std::string_view kind, const MapView& view,
                      std::function<std::string()> options, bool options_reactive);
// Applies one event JSON from the native view.
void receive(const MapView& view, State& state, std::string_view event_json);

}  // namespace __native

}  // namespace qiv_piece_map
