/*
 * Makes light/dark colour pairs, either from one colour, whose dark half is adjusted to be legible
 * on the dark background, or from "#light/#dark" text. Both routes force the two inputs opaque.
 */
#include "qiv_geometry/tint.hpp"

#include <ostream>

namespace qiv_geometry {
namespace {

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<Color> hash_colour(std::string_view s) {
  s = trim(s);
  // Color::parse also takes bare hex and space-separated components, so the '#' has to be demanded
  // here.
  if (s.empty() || s.front() != '#') return std::nullopt;
  auto c = Color::parse(s);
  if (!c) return std::nullopt;
  return c->with_alpha(1);
}

}  // namespace

Tint Tint::make(const Color& c) {
  Color light = c.with_alpha(1);
  return {light, light.legible_on(dark_background())};
}

std::optional<Tint> Tint::parse(std::string_view text) {
  // Splits at the first slash; a second one stays in the dark half, which then fails to parse.
  if (auto slash = text.find('/'); slash != std::string_view::npos) {
    auto light = hash_colour(text.substr(0, slash));
    auto dark = hash_colour(text.substr(slash + 1));
    if (!light || !dark) return std::nullopt;
    return Tint{*light, *dark};
  }
  auto c = hash_colour(text);
  if (!c) return std::nullopt;
  return make(*c);
}

std::string Tint::to_string() const { return light.to_hex_string() + "/" + dark.to_hex_string(); }

std::ostream& operator<<(std::ostream& out, const Tint& t) { return out << t.to_string(); }

}  // namespace qiv_geometry
