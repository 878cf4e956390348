// Text encodings of the preference types.
#include "qiv_part_preferences/pref_value.hpp"

#include <charconv>
#include <limits>
#include <type_traits>

namespace qiv_part_preferences {

namespace {

template <class T>
std::string to_text(T value) {
  // 64 bytes hold the longest result, 20 characters for a 64-bit integer and 24 for a
  // shortest-form double, so ec needs no check.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, end);
}

// Optional sign (only "+" for unsigned types), then digits to the end, within range.
template <class T>
std::optional<T> integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    // Refuses even "-0" for an unsigned type.
    if (negative && std::is_unsigned_v<T>) return std::nullopt;
    text.remove_prefix(1);
  }
  // Catches both an empty text and a lone sign.
  if (text.empty()) return std::nullopt;
  using U = std::make_unsigned_t<T>;
  U magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    U digit = static_cast<U>(c - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap unnoticed. With 32 bits and
    // magnitude 429496729, digit 5 passes and gives 4294967295, while digit 6 lowers the bound to
    // 429496728 and is refused.
    if (magnitude > (std::numeric_limits<U>::max() - digit) / 10) return std::nullopt;
    magnitude = static_cast<U>(magnitude * 10 + digit);
  }
  if constexpr (std::is_signed_v<T>) {
    // The negative range reaches one further: for 32 bits the limit is 2147483647, or 2147483648
    // after a minus sign.
    const U limit = static_cast<U>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
    if (magnitude > limit) return std::nullopt;
    // Negates while still unsigned, since the magnitude of the lowest value does not fit in T:
    // 2147483648 wraps to itself and converts to -2147483648.
    return negative ? static_cast<T>(U(0) - magnitude) : static_cast<T>(magnitude);
  } else {
    return magnitude;
  }
}

}  // namespace

std::string PrefValue<bool>::encode(const bool& value) {
  return value ? "true" : "false";
}
std::optional<bool> PrefValue<bool>::decode(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

std::string PrefValue<std::int32_t>::encode(const std::int32_t& v) {
  return to_text(v);
}
std::optional<std::int32_t> PrefValue<std::int32_t>::decode(std::string_view t) {
  return integer<std::int32_t>(t);
}
std::string PrefValue<std::int64_t>::encode(const std::int64_t& v) {
  return to_text(v);
}
std::optional<std::int64_t> PrefValue<std::int64_t>::decode(std::string_view t) {
  return integer<std::int64_t>(t);
}
std::string PrefValue<std::uint32_t>::encode(const std::uint32_t& v) {
  return to_text(v);
}
std::optional<std::uint32_t> PrefValue<std::uint32_t>::decode(std::string_view t) {
  return integer<std::uint32_t>(t);
}
std::string PrefValue<std::uint64_t>::encode(const std::uint64_t& v) {
  return to_text(v);
}
std::optional<std::uint64_t> PrefValue<std::uint64_t>::decode(std::string_view t) {
  return integer<std::uint64_t>(t);
}

std::string PrefValue<double>::encode(const double& v) {
  return to_text(v);
}
std::optional<double> PrefValue<double>::decode(std::string_view text) {
  // Like the usual text-to-number reading: an optional sign, decimal or exponent form, inf
  // and nan; the whole text must be the number.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars takes a leading "-" but no "+", hence the stripping by hand. Without this check
    // "+-1" would read as -1.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // ec reports text that is no number or is out of range, such as "1e999"; the pointer test
  // refuses trailing characters, as in "1.5x".
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

}  // namespace qiv_part_preferences
