#pragma once
// The planner's pages: its route type. A page's key is its route segment ("discover",
// "city-7", "trip", "settings"); `from_key` reads one back and refuses anything else.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qivapp {

// How many destinations the planner offers (indexes 0 … 27).
inline constexpr std::size_t kCityCount = 28;

class Page {
 public:
  enum class Kind : std::uint8_t { Discover, City, Trip, Settings };

  constexpr Page() = default;  // Discover
  static constexpr Page discover() { return Page(Kind::Discover, 0); }
  // An index past the last city names Paris (index 0), as every destination lookup does.
  static constexpr Page city(std::size_t index) { return Page(Kind::City, index < kCityCount ? index : 0); }
  static constexpr Page trip() { return Page(Kind::Trip, 0); }
  static constexpr Page settings() { return Page(Kind::Settings, 0); }

  constexpr Kind kind() const { return kind_; }
  constexpr bool is_city() const { return kind_ == Kind::City; }
  // The city's index; 0 for the other pages.
  constexpr std::size_t city_index() const { return index_; }

  std::string key() const;
  // The chrome title in the current locale (tracked): empty for Discover and the cities, whose
  // sidebar rows carry their own titles.
  std::string title() const;
  // "discover", "trip", "settings", or "city-" and decimal digits (one leading "+" allowed)
  // worth less than 28; anything else is no page.
  static std::optional<Page> from_key(std::string_view key);

  friend constexpr bool operator==(const Page&, const Page&) = default;

 private:
  constexpr Page(Kind kind, std::size_t index) : kind_(kind), index_(index) {}
  Kind kind_ = Kind::Discover;
  std::size_t index_ = 0;
};

}  // namespace qivapp
