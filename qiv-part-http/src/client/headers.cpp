/*
 * Finds and removes headers by name, ignoring ASCII case whatever the locale. Lookup runs from the
 * front, so the first of several equal names wins, while removal takes them all.
 */
#include "qiv_part_http/headers.hpp"

#include <algorithm>

namespace qiv_part_http {

namespace {
constexpr char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
}  // namespace

bool ascii_iequal(std::string_view a, std::string_view b) noexcept {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// The result points into the list, so a later insertion or removal can invalidate it.
const std::string* find_header(const Headers& headers, std::string_view name) noexcept {
  for (const auto& [n, v] : headers)
    if (ascii_iequal(n, name)) return &v;
  return nullptr;
}

bool has_header(const Headers& headers, std::string_view name) noexcept {
  return find_header(headers, name) != nullptr;
}

std::size_t remove_headers(Headers& headers, std::string_view name) {
  return std::erase_if(headers, [&](const Header& h) { return ascii_iequal(h.first, name); });
}

}  // namespace qiv_part_http
