#pragma once
// How a type is kept as a preference text.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qiv_part_preferences {

template <class T>
struct PrefValue;

template <class T>
concept Preference = requires(const T& value, std::string_view text) {
  { PrefValue<T>::encode(value) } -> std::same_as<std::string>;
  { PrefValue<T>::decode(text) } -> std::same_as<std::optional<T>>;
};

template <>
struct PrefValue<bool> {
  static std::string encode(const bool& value);
  static std::optional<bool> decode(std::string_view text);  // "true" or "false" only
};

// Optional "+" or "-" then at least one digit; nothing else, no overflow.
template <>
struct PrefValue<std::int32_t> {
  static std::string encode(const std::int32_t& value);
  static std::optional<std::int32_t> decode(std::string_view text);
};
template <>
struct PrefValue<std::int64_t> {
  static std::string encode(const std::int64_t& value);
  static std::optional<std::int64_t> decode(std::string_view text);
};
// Optional "+" then at least one digit.
template <>
struct PrefValue<std::uint32_t> {
  static std::string encode(const std::uint32_t& value);
  static std::optional<std::uint32_t> decode(std::string_view text);
};
template <>
struct PrefValue<std::uint64_t> {
  static std::string encode(const std::uint64_t& value);
  static std::optional<std::uint64_t> decode(std::string_view text);
};
// Shortest text that reads back as the same value.
template <>
struct PrefValue<double> {
  static std::string encode(const double& value);
  static std::optional<double> decode(std::string_view text);
};
template <>
struct PrefValue<std::string> {
  static std::string encode(const std::string& value) { return value; }
  static std::optional<std::string> decode(std::string_view text) { return std::string(text); }
};

}  // namespace qiv_part_preferences
