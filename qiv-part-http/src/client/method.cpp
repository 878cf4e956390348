/*
 * Maps HTTP method names to Method values and back, ignoring ASCII case when parsing; an unknown
 * name gives nullopt.
 */
#include "qiv_part_http/method.hpp"

#include <array>

#include "qiv_part_http/headers.hpp"

namespace qiv_part_http {

namespace {
// The position in this table is the numeric Method value, so the order must match the enumeration.
constexpr std::array<std::string_view, Method::count> names = {
    "GET",    "POST", "PUT",  "DELETE", "PATCH",  "HEAD",   "OPTIONS", "PROPFIND",
    "PROPPATCH", "MKCOL", "COPY", "MOVE", "LOCK", "UNLOCK", "REPORT",
};
}  // namespace

std::optional<Method> Method::parse(std::string_view name) noexcept {
  for (int i = 0; i < count; ++i)
    if (ascii_iequal(names[static_cast<std::size_t>(i)], name)) return Method(static_cast<Value>(i));
  return std::nullopt;
}

std::string_view Method::name() const noexcept { return names[value_]; }

}  // namespace qiv_part_http
