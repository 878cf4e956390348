#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // as in network_source.cpp
#endif
#include "qiv_piece_map_canvas/style_loader.hpp"

#include <nlohmann/json.hpp>

#include "json_parse.hpp"
#include "qiv_piece_map_canvas/network_source.hpp"
#include "qiv_process/log.hpp"

namespace qiv_piece_map_canvas {

namespace {
constexpr std::string_view kTarget = "qiv_piece_map_canvas::view";
}

std::string sprite_url(std::string_view base, std::string_view suffix) {
  auto query = base.find_first_of("?#");
  if (query == std::string_view::npos) return std::string(base) + std::string(suffix);
  return std::string(base.substr(0, query)) + std::string(suffix) + std::string(base.substr(query));
}

Result<std::map<std::string, SpriteImage>> parse_sprite_index(std::span<const std::uint8_t> bytes) {
  std::string error;
  auto json = parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
  if (!json) return fail(Error::invalid("sprite index: " + error));
  if (!json->is_object()) return fail(Error::invalid("sprite index is not an object"));
  std::map<std::string, SpriteImage> out;
  for (auto it = json->begin(); it != json->end(); ++it) {
    const Json& e = it.value();
    if (!e.is_object() || !e.contains("x") || !e["x"].is_number() || !e.contains("height") || !e["height"].is_number())
      continue;
    SpriteImage s;
    s.x = e["x"].get<double>();
    s.height = e["height"].get<double>();
    if (e.contains("y") && e["y"].is_number()) s.y = e["y"].get<double>();
    if (e.contains("width") && e["width"].is_number()) s.width = e["width"].get<double>();
    if (e.contains("pixelRatio") && e["pixelRatio"].is_number()) s.pixel_ratio = e["pixelRatio"].get<double>();
    out[it.key()] = s;
  }
  return out;
}

qiv_async::Task<void> load_style(CanvasMapView view, qiv_part_http::Client client, std::string url) {
  Result<Bytes> body = co_await http_get(client, url, false);
  if (!ok(body)) {
    view.fail("style", error_of(body).to_string());
    co_return;
  }
  auto document = StyleDocument::parse(std::string_view(reinterpret_cast<const char*>(value_of(body).data()), value_of(body).size()));
  if (!ok(document)) {
    view.fail("style", error_of(document).message);
    co_return;
  }
  auto style = Style::parse(value_of(document).json());
  if (!ok(style)) {
    view.fail("style", error_of(style).to_string());
    co_return;
  }
  std::map<std::string, std::shared_ptr<TileSource>> sources;
  for (const auto& name : value_of(style).source_order) {
    auto opened = co_await source::open(client, name, value_of(style).sources.at(name));
    if (!ok(opened)) {
      qiv_process::log::warn(kTarget, "qiv-piece-map: source {}: {}", name, error_of(opened).to_string());
      continue;
    }
    sources[name] = value_of(opened);
  }
  if (const auto& sprite = value_of(style).sprite) {
    Result<Bytes> index = co_await http_get(client, sprite_url(*sprite, "@2x.json"), false);
    if (!ok(index)) {
      qiv_process::log::warn(kTarget, "qiv-piece-map: sprite: {}", error_of(index).to_string());
    } else if (auto parsed = parse_sprite_index(value_of(index)); !ok(parsed)) {
      qiv_process::log::warn(kTarget, "qiv-piece-map: sprite: {}", error_of(parsed).to_string());
    } else {
      // Icons wait for bitmap decoding; labels and vectors draw without them.
      qiv_process::log::info(kTarget, "qiv-piece-map: sprite sheet: {} icons indexed, drawn without the sheet",
                             value_of(parsed).size());
    }
  }
  view.load(value_of(document), std::move(sources));
}

}  // namespace qiv_piece_map_canvas
