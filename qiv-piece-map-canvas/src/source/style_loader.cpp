/*
 * Loads a map style over HTTP and hands it to a CanvasMapView. load_style fetches the JSON, keeps
 * it as a StyleDocument, parses that into a Style, opens the tile sources one after another and
 * calls view.load; if the style names a sprite, load_sprite then fetches the icon index and the
 * sheet image. Style errors go to view.fail and end the load, while a failed source or sprite is
 * only logged, so the rest of the style can still load.
 */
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

// Bad JSON or a non-object root fails the whole index, but an unusable entry is just skipped.
// Optional fields that are absent keep the defaults of SpriteImage.
Result<std::map<std::string, SpriteImage>> parse_sprite_index(std::span<const std::uint8_t> bytes) {
  std::string error;
  auto json = parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
  if (!json) return fail(Error::invalid("sprite index: " + error));
  if (!json->is_object()) return fail(Error::invalid("sprite index is not an object"));
  std::map<std::string, SpriteImage> out;
  for (auto it = json->begin(); it != json->end(); ++it) {
    const Json& e = it.value();
    // contains comes first because operator[] on a const Json must not be given a missing key.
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

// Parameters are taken by value so that they live in the coroutine frame across each co_await.
qiv_async::Task<void> load_sprite(CanvasMapView view, qiv_part_http::Client client, std::string base) {
  Result<Bytes> index = co_await http_get(client, sprite_url(base, "@2x.json"), false);
  if (!ok(index)) {
    qiv_process::log::warn(kTarget, "qiv-piece-map: sprite: {}", error_of(index).to_string());
    co_return;
  }
  auto parsed = parse_sprite_index(value_of(index));
  if (!ok(parsed)) {
    qiv_process::log::warn(kTarget, "qiv-piece-map: sprite: {}", error_of(parsed).to_string());
    co_return;
  }
  std::string sheet_url = sprite_url(base, "@2x.png");
  Result<Bytes> sheet = co_await http_get(client, sheet_url, false);
  if (!ok(sheet)) {
    qiv_process::log::warn(kTarget, "qiv-piece-map: sprite sheet: {}", error_of(sheet).to_string());
    co_return;
  }
  if (qiv_core::image::image_decode_support() == qiv_spec::Support::Unsupported) {
    qiv_process::log::warn(kTarget, "qiv-piece-map: sprite sheet: {}", "decoding images is unsupported on this backend");
    co_return;
  }
  auto bitmap = co_await qiv_core::image::decode(std::move(value_of(sheet)));
  if (!bitmap) {
    qiv_process::log::warn(kTarget, "qiv-piece-map: sprite sheet: {}", bitmap.error().message());
    co_return;
  }
  auto sprite = std::make_shared<Sprite>();
  // Icons and sheet are handed over together, once both are ready, so set_sprite never gets an
  // index without its image.
  sprite->icons = std::move(value_of(parsed));
  sprite->sheet = std::move(*bitmap);
  // Has to come before the move below, which leaves sprite null.
  qiv_process::log::debug(kTarget, "qiv-piece-map: sprite: {} icons", sprite->icons.size());
  view.set_sprite(std::move(sprite));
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
    // A source that can't be opened gets no entry in sources; the loop goes on with the next one.
    if (!ok(opened)) {
      qiv_process::log::warn(kTarget, "qiv-piece-map: source {}: {}", name, error_of(opened).to_string());
      continue;
    }
    sources[name] = value_of(opened);
  }
  std::optional<std::string> sprite_base = value_of(style).sprite;
  // Runs before the sprite download, so a slow or missing sprite doesn't hold up the style.
  view.load(value_of(document), std::move(sources));
  if (sprite_base) co_await load_sprite(view, client, *sprite_base);
}

}  // namespace qiv_piece_map_canvas
