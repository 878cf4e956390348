#include "qivapp/page.hpp"

#include "qivapp/res/str.hpp"

namespace qivapp {

namespace {

constexpr std::string_view kCityPrefix = "city-";

// Decimal digits after an optional "+", worth less than kCityCount. Leading zeros are
// digits like any other; the value stops growing once it is out of range, so a key of any
// length is read without overflow.
std::optional<std::size_t> city_number(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value < kCityCount) value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (value >= kCityCount) return std::nullopt;
  return value;
}

}  // namespace

std::string Page::key() const {
  switch (kind_) {
    case Kind::Discover: return "discover";
    case Kind::City: return std::string(kCityPrefix) + std::to_string(index_);
    case Kind::Trip: return "trip";
    case Kind::Settings: return "settings";
  }
  return "discover";
}

std::string Page::title() const {
  switch (kind_) {
    case Kind::Trip: return res::str::my_trip().format();
    case Kind::Settings: return res::str::preferences().format();
    case Kind::Discover:
    case Kind::City: break;
  }
  return {};
}

std::optional<Page> Page::from_key(std::string_view key) {
  if (key == "discover") return discover();
  if (key == "trip") return trip();
  if (key == "settings") return settings();
  if (!key.starts_with(kCityPrefix)) return std::nullopt;
  auto index = city_number(key.substr(kCityPrefix.size()));
  if (!index) return std::nullopt;
  return city(*index);
}

}  // namespace qivapp
