/*
 * Reads JSON text under a depth limit and writes it back in compact form. parse_json turns
 * exceptions from the parser or its callback into an error string and an empty result. dump_js
 * walks the value recursively, formatting floats itself and leaving integers, strings, booleans
 * and null to the library.
 */
#include <cmath>
#include "json_parse.hpp"

namespace qiv_piece_map_canvas {

namespace {
// Not derived from the library's exception, so the two handlers can give different messages.
struct TooDeep {};
}  // namespace

std::optional<nlohmann::ordered_json> parse_json(std::string_view text, std::string& error) {
  try {
    return nlohmann::ordered_json::parse(
        text, [](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
          // Throwing abandons the parse at once; returning false would only discard the value and
          // carry on.
          if (depth > kMaxJsonDepth) throw TooDeep{};
          return true;
        });
  } catch (const TooDeep&) {
    error = "JSON nested deeper than 512 levels";
  } catch (const nlohmann::json::exception& e) {
    error = e.what();
  }
  return std::nullopt;
}

}  // namespace qiv_piece_map_canvas

#include "qiv_piece_map_canvas/number_text.hpp"

namespace qiv_piece_map_canvas {

namespace {
void dump_into(const nlohmann::ordered_json& j, std::string& out) {
  using V = nlohmann::ordered_json::value_t;
  switch (j.type()) {
    case V::number_float: {
      double d = j.get<double>();
      // JSON has no NaN or infinity, so those become null.
      out += std::isfinite(d) ? js_number_to_string(d) : "null";
      break;
    }
    case V::array: {
      out += '[';
      bool first = true;
      for (const auto& e : j) {
        if (!first) out += ',';
        first = false;
        dump_into(e, out);
      }
      out += ']';
      break;
    }
    case V::object: {
      out += '{';
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ',';
        first = false;
        // Wrapping the key as a JSON value gets it quoted and escaped. The replace handler
        // substitutes invalid UTF-8 where dump would otherwise throw.
        out += nlohmann::ordered_json(it.key()).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        out += ':';
        dump_into(it.value(), out);
      }
      out += '}';
      break;
    }
    default: out += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
}
}  // namespace

std::string dump_js(const nlohmann::ordered_json& json) {
  std::string out;
  dump_into(json, out);
  return out;
}

}  // namespace qiv_piece_map_canvas
