/*
 * Builds ids of the form family:key and reads the family back. Keys are percent-encoded byte by
 * byte, so a colon in a key becomes %3A and can't pass for the separator. Integer keys are turned
 * into decimal text and take the same path.
 */
#include "qiv_core/element_id.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>

#include "qiv_process/panic.hpp"

namespace qiv_core {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

template <class Int>
std::string decimal(Int value) {
  // A 64-bit integer needs at most 20 characters, sign included, so the conversion fits and its
  // error code can be ignored.
  std::array<char, 24> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  (void)ec;
  return std::string(buf.data(), end);
}

}  // namespace

std::string encode_id_key(std::string_view key) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(key.size());
  // The unsigned type matters: bytes from 0x80 up would be negative as signed char, and c >> 4
  // would index outside the table.
  for (unsigned char c : key) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

ElementId ElementId::with_key(std::string_view family, std::string_view key) {
  std::string text(family);
  text.push_back(':');
  text += encode_id_key(key);
  return ElementId(std::move(text));
}
ElementId ElementId::with_key(std::string_view family, std::int64_t key) {
  return with_key(family, std::string_view(decimal(key)));
}
ElementId ElementId::with_key(std::string_view family, std::uint64_t key) {
  return with_key(family, std::string_view(decimal(key)));
}

std::string_view ElementId::family() const { return family_of(text_); }

// Ends at the first single colon, so "a::b:k" gives "a::b". An id without one is returned whole.
std::string_view family_of(std::string_view id) {
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (id[i] != ':') continue;
    if (i + 1 < id.size() && id[i + 1] == ':') {
      ++i;  // skip the whole "::"
      continue;
    }
    return id.substr(0, i);
  }
  return id;
}

}  // namespace qiv_core
