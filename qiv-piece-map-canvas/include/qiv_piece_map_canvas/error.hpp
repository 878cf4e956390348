#pragma once
// The error of tile sources, styles and the renderer, with its display texts.

#include <cstdint>
#include <string>
#include <utility>

#include "qiv_spec/event.hpp"  // qiv_spec::Result

namespace qiv_piece_map_canvas {

struct Error {
  enum class Kind : std::uint8_t { Invalid, RequestFailed, Status, Unsupported };
  Kind kind = Kind::Invalid;
  std::string message;  // the URL for Status
  int status = 0;

  bool operator==(const Error&) const = default;

  static Error invalid(std::string m) { return {Kind::Invalid, std::move(m)}; }
  static Error request_failed(std::string m) { return {Kind::RequestFailed, std::move(m)}; }
  static Error status_of(std::string url, int code) { return {Kind::Status, std::move(url), code}; }
  static Error unsupported(std::string m) { return {Kind::Unsupported, std::move(m)}; }

  // "invalid: {}", "request failed: {}", "{} answered {}", "unsupported: {}".
  std::string to_string() const;
  // The same error with its message prefixed ("TileJSON: " + message).
  Error prefixed(std::string_view prefix) const;
};

template <class T>
using Result = qiv_spec::Result<T, Error>;

inline auto fail(Error e) { return qiv_spec::result_error(std::move(e)); }

// Accessors that read both forms of qiv_spec::Result (std::expected, or the variant that
// clang 14 builds for the fuzz targets).
template <class T, class E>
bool ok(const qiv_spec::Result<T, E>& r) {
#if defined(__cpp_lib_expected)
  return r.has_value();
#else
  return r.index() == 0;
#endif
}
template <class T, class E>
T& value_of(qiv_spec::Result<T, E>& r) {
#if defined(__cpp_lib_expected)
  return *r;
#else
  return std::get<0>(r);
#endif
}
template <class T, class E>
const T& value_of(const qiv_spec::Result<T, E>& r) {
#if defined(__cpp_lib_expected)
  return *r;
#else
  return std::get<0>(r);
#endif
}
template <class T, class E>
const E& error_of(const qiv_spec::Result<T, E>& r) {
#if defined(__cpp_lib_expected)
  return r.error();
#else
  return std::get<1>(r);
#endif
}

}  // namespace qiv_piece_map_canvas
