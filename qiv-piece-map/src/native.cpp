// The native map engine: JSON properties, change-only patches and events from the view.
#include "qiv_piece_map/native.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/bind.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_spec/kinds.hpp"

namespace qiv_piece_map {

namespace {

using Json = nlohmann::ordered_json;

Json position(LngLat p) { return Json::array({p.lng, p.lat}); }
Json colour(const Color& c) { return Json::array({c.r, c.g, c.b, c.a}); }
// A NaN or infinite number would be dumped as null, so those become 0 along with the negatives.
double non_negative(double v) { return std::isfinite(v) && v > 0 ? v : 0.0; }
double pitch(double p) { return std::isfinite(p) ? std::clamp(p, 0.0, 80.0) : 0.0; }

// Json is an ordered_json, so keys are written in the order given here and equal cameras give
// equal strings. The camera binding and receive() compare cameras as strings and depend on that.
Json camera(LngLat center, double zoom, double bearing) {
  return Json{{"center", position(center)}, {"zoom", zoom}, {"bearing", bearing}};
}

Json markers(const MapView::MarkerList& list) {
  Json out = Json::array();
  for (const auto& [id, m] : list) {
    // Ids travel as strings; receive() parses them back into a MarkerId when a tap names a marker.
    Json j{{"id", std::to_string(id)}, {"position", position(m.position)}, {"title", m.title}};
    if (m.subtitle) j["subtitle"] = *m.subtitle;
    if (m.color) j["color"] = colour(*m.color);
    out.push_back(std::move(j));
  }
  return out;
}

Json overlays(const std::vector<Overlay>& list) {
  Json out = Json::array();
  for (const auto& o : list) {
    Json j;
    // A circle sends a centre and a radius, the other kinds a point list. The colours are left out
    // when unset, but the width is sent for each kind.
    if (o.kind == Overlay::Kind::Circle) {
      j = Json{{"kind", "circle"}, {"center", position(o.center)}, {"radius", non_negative(o.radius)}};
    } else {
      Json points = Json::array();
      for (const auto& p : o.points) points.push_back(position(p));
      j = Json{{"kind", o.kind == Overlay::Kind::Polygon ? "polygon" : "polyline"}, {"points", std::move(points)}};
    }
    if (o.fill) j["fill"] = colour(*o.fill);
    if (o.stroke) j["stroke"] = colour(*o.stroke);
    j["width"] = non_negative(o.width);
    out.push_back(std::move(j));
  }
  return out;
}

Json interaction(const Interaction& i) { return Json{{"pan", i.pan}, {"zoomGesture", i.zoom}, {"rotate", i.rotate}}; }

Json request(const CameraRequest& r) {
  Json j;
  if (const auto* v = std::get_if<CameraRequest::View>(&r.target)) {
    j = Json{{"kind", "view"}, {"center", position(v->center)}, {"zoom", clamp_zoom(v->zoom)}};
    if (v->bearing) j["bearing"] = *v->bearing;
  } else {
    const auto& b = std::get<CameraRequest::Bounds>(r.target);
    j = Json{{"kind", "bounds"}, {"sw", position(b.sw)}, {"ne", position(b.ne)}, {"padding", b.padding}};
  }
  // Since the serial is part of the JSON, a second request for the same place is a different
  // string.
  j["serial"] = std::to_string(r.serial);
  j["duration"] = r.duration;
  return j;
}

// Builds the object by joining text, so the key must need no escaping and the value must already
// be valid JSON: "zoom" and "4" give {"zoom":4}.
std::string one_key(std::string_view key, const std::string& value_json) {
  std::string out = "{\"";
  out += key;
  out += "\":";
  out += value_json;
  out += '}';
  return out;
}

void send(qiv_core::RNode node, std::string json) {
  qiv_core::with_tree(
      [&](qiv_core::TreeOps& t) { t.patch(node, qiv_spec::Props::of(NativeMapJson{std::move(json)}), false); });
}

// A change-only binding from a signal's JSON form to a one-key patch.
template <class Compute>
void bind_key(qiv_core::RNode node, std::string_view key, std::string seed, Compute compute) {
  // The seed is the JSON the creation properties already carry, so nothing is sent until the
  // computed string differs from it. The key is copied because the binding outlives the
  // string_view argument.
  qiv_reactive::bind_seeded(std::move(seed), std::move(compute),
                            [node, key = std::string(key)](const std::string& json) { send(node, one_key(key, json)); });
}

// Accepts integers as well as floating-point numbers. A missing key, another type and a non-finite
// value all give nullopt, which makes receive() drop the whole event.
std::optional<double> finite_number(const Json& event, const char* key) {
  auto it = event.find(key);
  if (it == event.end() || !it->is_number()) return std::nullopt;
  double v = it->get<double>();
  return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

const char* map_type_name(AppleOptions::MapType t) {
  switch (t) {
    case AppleOptions::MapType::Satellite: return "Satellite";
    case AppleOptions::MapType::Hybrid: return "Hybrid";
    default: return "Standard";
  }
}
const char* map_type_name(GoogleOptions::MapType t) {
  switch (t) {
    case GoogleOptions::MapType::Satellite: return "Satellite";
    case GoogleOptions::MapType::Terrain: return "Terrain";
    case GoogleOptions::MapType::Hybrid: return "Hybrid";
    case GoogleOptions::MapType::None: return "None";
    default: return "Normal";
  }
}

// Turns either form of the options into one JSON producer. A plain value is copied and gives the
// same string each time; a function is called again on each run, so the signals it reads are
// tracked by whichever binding runs the producer.
template <class O>
std::function<std::string()> options_source(const OptionsFn<O>& options) {
  if (const auto* value = std::get_if<O>(&options)) return [o = *value] { return __native::options_json(o); };
  return [f = std::get<std::function<O()>>(options)] { return __native::options_json(f()); };
}

}  // namespace

namespace __native {

std::string options_json(const AppleOptions& o) {
  return Json{{"mapType", map_type_name(o.map_type)}, {"traffic", o.traffic},       {"buildings", o.buildings},
              {"compass", o.compass},                 {"pointsOfInterest", o.points_of_interest}, {"pitch", pitch(o.pitch)}}
      .dump();
}

// The pitch passes through the same clamp as the Apple one, so 90 is sent as 80 and NaN as 0.
std::string options_json(const GoogleOptions& o) {
  return Json{{"mapType", map_type_name(o.map_type)}, {"traffic", o.traffic}, {"buildings", o.buildings},
              {"compass", o.compass}, {"pitch", pitch(o.pitch)}, {"indoor", o.indoor},
              {"zoomControls", o.zoom_controls}, {"style", o.style}}
      .dump();
}

std::string camera_json(LngLat center, double zoom, double bearing) { return camera(center, zoom, bearing).dump(); }
std::string markers_json(const MapView::MarkerList& list) { return markers(list).dump(); }
std::string overlays_json(const std::vector<Overlay>& list) { return overlays(list).dump(); }
std::string interaction_json(const Interaction& i) { return interaction(i).dump(); }
std::string request_json(const CameraRequest& r) { return request(r).dump(); }

// The options must be valid JSON text, since this parse throws on anything else; build() passes
// the output of options_json. Untracked reads keep the code that builds the piece from subscribing
// to these signals and running again on each camera move.
std::string props_json(const MapView& view, const std::string& options) {
  return qiv_reactive::untrack([&] {
    Json j{{"camera", camera(view.center().get(), view.zoom().get(), view.bearing().get())},
           {"markers", markers(view.markers().get())},
           {"overlays", overlays(view.overlays().get())},
           {"interaction", interaction(view.interaction().get())},
           {"options", Json::parse(options)}};
    return j.dump();
  });
}

// Creates the leaf with complete properties, then gives each signal its own binding, so a later
// change sends one key and not the whole object. The status is decided before the leaf exists, and
// the seeds are computed from the same signals as the properties. The bindings capture the view by
// value because they outlive this call.
qiv_core::RNode build(qiv_core::BuildCx& cx, std::string_view kind, const MapView& view,
                      std::function<std::string()> options, bool options_reactive) {
  // The MapView may have been built before, so a tap left over from that time is cleared.
  view.tap().set(std::nullopt);
  bool rendered = qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.renders_kind(kind); });
  // A failed status does not end the build: the leaf and its bindings are still made, and the
  // application decides what to show instead.
  view.status().set(rendered ? MapStatus::loading() : MapStatus::failed(std::string(kUnsupportedPlatform)));

  // Evaluated once and used both in the properties and as the seed of the options binding, so the
  // two cannot differ.
  std::string initial_options = qiv_reactive::untrack([&] { return options(); });
  qiv_core::RNode node = cx.leaf(kind, qiv_spec::Props::of(NativeMapJson{props_json(view, initial_options)}));

  // Shared by the camera binding, which reads it, and the event handler, which writes it; it lives
  // as long as either of them.
  auto state = std::make_shared<State>();
  std::string seed_camera = qiv_reactive::untrack(
      [&] { return camera_json(view.center().get(), view.zoom().get(), view.bearing().get()); });
  qiv_reactive::bind_seeded(
      seed_camera, [view] { return camera_json(view.center().get(), view.zoom().get(), view.bearing().get()); },
      [node, state](const std::string& json) {
        if (state->reported_camera == json) return;  // the native view's own move
        send(node, one_key("camera", json));
      });
  bind_key(node, "markers", qiv_reactive::untrack([&] { return markers_json(view.markers().get()); }),
           [view] { return markers_json(view.markers().get()); });
  bind_key(node, "overlays", qiv_reactive::untrack([&] { return overlays_json(view.overlays().get()); }),
           [view] { return overlays_json(view.overlays().get()); });
  bind_key(node, "interaction", qiv_reactive::untrack([&] { return interaction_json(view.interaction().get()); }),
           [view] { return interaction_json(view.interaction().get()); });
  // Options given as a plain value cannot change, so they need no binding after creation.
  if (options_reactive) bind_key(node, "options", initial_options, options);
  // Requests are not part of the creation properties, so this binding has no seed; as long as none
  // has been made there is nothing to send.
  qiv_reactive::bind(
      [view] { return view.request().get(); },
      [node](const std::optional<CameraRequest>& r) {
        if (r) send(node, one_key("request", request_json(*r)));
      });

  cx.on(node, [view, state](const qiv_spec::Event& e) {
    const auto* control = e.get<qiv_spec::ev::Control>();
    if (!control || control->name != kMapEventName) return;
    receive(view, *state, control->value);
  });
  return node;
}

// Malformed text causes no exception: this form of parse returns a discarded value, which is not
// an object. Each branch checks the fields it needs before it writes a signal, so an incomplete
// camera or tap event changes nothing, and an unknown event name is ignored.
void receive(const MapView& view, State& state, std::string_view event_json) {
  Json event = Json::parse(event_json, nullptr, false);
  if (!event.is_object()) return;
  auto kind = event.find("event");
  if (kind == event.end() || !kind->is_string()) return;
  const std::string& name = kind->get_ref<const std::string&>();
  if (name == "ready") {
    view.status().set(MapStatus::ready());
  } else if (name == "error") {
    auto code = event.find("code");
    // A missing code, or one that is not a string, still fails the map, with the general error
    // code.
    bool has_code = code != event.end() && code->is_string();
    view.status().set(MapStatus::failed(has_code ? code->get<std::string>() : std::string(kNativeMapError)));
  } else if (name == "camera") {
    auto lng = finite_number(event, "lng"), lat = finite_number(event, "lat");
    auto zoom = finite_number(event, "zoom"), bearing = finite_number(event, "bearing");
    if (!lng || !lat || !zoom || !bearing) return;
    LngLat center = LngLat{*lng, *lat}.wrapped();
    double z = clamp_zoom(*zoom), b = normalize_bearing(*bearing);
    // Built from the cleaned values, as the signals are: a reported bearing of 270 is stored as
    // -90, and the raw number would not match what the camera binding computes. It must be set
    // before the signals, because the binding compares against it when they change.
    state.reported_camera = camera_json(center, z, b);
    // Without the batch the camera binding could see the new centre with the old zoom, a mixed
    // camera that differs from the reported one and would be sent back to the view.
    qiv_reactive::batch([&] {
      view.center().set_if_changed(center);
      view.zoom().set_if_changed(z);
      view.bearing().set_if_changed(b);
    });
  } else if (name == "tap") {
    auto lng = finite_number(event, "lng"), lat = finite_number(event, "lat");
    auto x = finite_number(event, "x"), y = finite_number(event, "y");
    if (!lng || !lat || !x || !y) return;
    MapTap tap{LngLat{*lng, *lat}.wrapped(), *x, *y, std::nullopt};
    if (auto m = event.find("marker"); m != event.end()) {
      // No marker key means a tap on the map itself, but a key of the wrong type drops the whole
      // event.
      if (!m->is_string()) return;
      const std::string& text = m->get_ref<const std::string&>();
      MarkerId id = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
      // The whole text must be a number that fits: "12x" stops before the end, and an empty or
      // overflowing one sets ec.
      if (ec != std::errc{} || end != text.data() + text.size()) return;
      tap.marker = id;
    }
    view.tap().set(tap);
  }
}

}  // namespace __native

// Building consumes the piece, while the bindings keep their own copies of the view and the
// options.
qiv_core::RNode AppleMap::build(qiv_core::BuildCx& cx) && {
  bool reactive = std::holds_alternative<std::function<AppleOptions()>>(options_);
  return __native::build(cx, qiv_spec::kinds::map_apple, view_, options_source(options_), reactive);
}

qiv_core::RNode GoogleMap::build(qiv_core::BuildCx& cx) && {
  bool reactive = std::holds_alternative<std::function<GoogleOptions()>>(options_);
  return __native::build(cx, qiv_spec::kinds::map_google, view_, options_source(options_), reactive);
}

}  // namespace qiv_piece_map
