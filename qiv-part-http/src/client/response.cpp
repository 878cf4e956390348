/*
 * Looks up headers on full responses and on bare heads, giving nullopt when the name is absent,
 * and converts a body to text.
 */
#include "qiv_part_http/response.hpp"

#include "qiv_process/env.hpp"

namespace qiv_part_http {

std::string lossy_utf8(std::string_view in) { return qiv_process::lossy_utf8(in); }

// The view refers to the stored header, so it must not outlive this object.
std::optional<std::string_view> ResponseHead::header(std::string_view name) const noexcept {
  if (const auto* v = find_header(headers, name)) return *v;
  return std::nullopt;
}

std::optional<std::string_view> Response::header(std::string_view name) const noexcept {
  if (const auto* v = find_header(headers, name)) return *v;
  return std::nullopt;
}

std::string Response::text() const { return lossy_utf8(as_text(body)); }

}  // namespace qiv_part_http
