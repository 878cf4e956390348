// The offline world's style: ocean, land, country boundaries and coasts; no labels (the
// application's pins carry localized names). An invisible country layer answers taps.
#include <nlohmann/json.hpp>

#include "qiv_piece_map_canvas/expression.hpp"
#include "qiv_piece_map_canvas/world.hpp"

namespace qiv_piece_map_canvas::world {

StyleDocument style(bool dark) {
  const char* ocean = dark ? "#17212c" : "#cddfee";
  const char* land = dark ? "#2b3037" : "#f3efe6";
  const char* coast = dark ? "#3d4a58" : "#a9c2d6";
  const char* border = dark ? "#5b636e" : "#b8ae9c";
  // Linear in zoom between at0 at zoom 0 and at6 at zoom 6, holding the end values outside that
  // range: the coast's 0.6 and 1.2 give 0.9 at zoom 3.
  auto width = [](double at0, double at6) {
    return Json::array({"interpolate", Json::array({"linear"}), Json::array({"zoom"}), 0, at0, 6, at6});
  };
  // Layers paint in array order, so the background comes first, land covers it and the lines go on
  // top. The vector layers find their tiles through kSourceName, so whoever loads this style must
  // register the tile source under the same name. Feature hits report the layer id, so renaming
  // "countries" breaks code that looks for it there.
  return StyleDocument::from_json(Json{
      {"version", 8},
      {"name", dark ? "World (dark)" : "World"},
      {"sources", {{kSourceName, {{"type", "vector"}, {"url", "qiv-world://natural-earth"}, {"maxzoom", kMaxZoom},
                                  {"attribution", kCredit}}}}},
      {"layers",
       Json::array({
           {{"id", "ocean"}, {"type", "background"}, {"paint", {{"background-color", ocean}}}},
           {{"id", "land"}, {"type", "fill"}, {"source", kSourceName}, {"source-layer", "land"},
            {"paint", {{"fill-color", land}}}},
           {{"id", "countries"}, {"type", "fill"}, {"source", kSourceName}, {"source-layer", "countries"},
            {"paint", {{"fill-color", land}, {"fill-opacity", 0}}}},
           {{"id", "coast"}, {"type", "line"}, {"source", kSourceName}, {"source-layer", "land"},
            {"layout", {{"line-join", "round"}}}, {"paint", {{"line-color", coast}, {"line-width", width(0.6, 1.2)}}}},
           {{"id", "boundaries"}, {"type", "line"}, {"source", kSourceName}, {"source-layer", "boundaries"},
            {"layout", {{"line-join", "round"}, {"line-cap", "round"}}},
            {"paint", {{"line-color", border}, {"line-width", width(0.5, 1.1)}}}},
       })},
  });
}

}  // namespace qiv_piece_map_canvas::world
