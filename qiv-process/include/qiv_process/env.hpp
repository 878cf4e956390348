#pragma once
// Environment helpers. Configuration variables are read at the point that uses them; a value
// that does not parse leaves the caller's default.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace qiv_process {

// The variable's value; none when unset or not valid UTF-8.
std::optional<std::string> env(const char* name);
// Set and exactly equal to `value`.
bool env_is(const char* name, std::string_view value);
// Set to a non-empty value.
bool env_nonempty(const char* name);

bool valid_utf8(std::string_view text) noexcept;
// UTF-8 with every invalid sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string lossy_utf8(std::string_view bytes);

// The whole text as a decimal number of type T (no white space, no sign for unsigned types,
// no overflow); none otherwise.
template <class T>
std::optional<T> parse_number(std::string_view text) noexcept {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  T value{};
  const char* end = text.data() + text.size();
  std::from_chars_result result;
  if constexpr (std::is_floating_point_v<T>) {
    result = std::from_chars(text.data(), end, value, std::chars_format::general);
  } else {
    result = std::from_chars(text.data(), end, value, 10);
  }
  if (result.ec != std::errc{} || result.ptr != end) return std::nullopt;
  return value;
}

// The variable parsed as a number, or `fallback` when unset or unparsable.
template <class T>
T env_number_or(const char* name, T fallback) {
  if (auto text = env(name)) {
    if (auto value = parse_number<T>(*text)) return *value;
  }
  return fallback;
}

}  // namespace qiv_process
