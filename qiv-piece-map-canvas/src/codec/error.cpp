/*
 * Puts errors into words, adds context to their messages, and writes tile ids as z/x/y.
 */
#include "qiv_piece_map_canvas/error.hpp"

namespace qiv_piece_map_canvas {

std::string Error::to_string() const {
  switch (kind) {
    case Kind::Invalid: return "invalid: " + message;
    case Kind::RequestFailed: return "request failed: " + message;
    case Kind::Status: return message + " answered " + std::to_string(status);
    case Kind::Unsupported: return "unsupported: " + message;
  }
  return message;
}

Error Error::prefixed(std::string_view prefix) const {
  Error e = *this;
  // A Status message is the subject of the sentence to_string builds, as in "x answered 404", so a
  // prefix leaves it unchanged.
  if (kind != Kind::Status) e.message = std::string(prefix) + message;
  return e;
}

}  // namespace qiv_piece_map_canvas

#include "qiv_piece_map_canvas/tile_id.hpp"

namespace qiv_piece_map_canvas {
std::string TileId::to_string() const {
  return std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
}
}  // namespace qiv_piece_map_canvas
