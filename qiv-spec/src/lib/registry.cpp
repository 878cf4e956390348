/*
 * Logs a warning when a piece kind gets a second renderer, with the kind quoted and its control
 * characters escaped so that they show in the log.
 */
#include "qiv_spec/registry.hpp"

#include <qiv_process/log.hpp>

namespace qiv_spec {

std::string quoted_kind(std::string_view kind) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : kind) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 16) out += hex[c >> 4];
          out += hex[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

namespace detail {
void warn_duplicate_renderer(std::string_view kind) {
  qiv_process::log::warn("qiv_spec", "duplicate renderer for piece kind {} — later registration wins", quoted_kind(kind));
}
}  // namespace detail

}  // namespace qiv_spec
