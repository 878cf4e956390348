// fuzz-deps: qiv_geometry
// Colour and tint parsing on arbitrary text: parsed components stay finite and within 0..1,
// printing reads back, and making a colour legible always ends.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qiv_geometry/color.hpp"
#include "qiv_geometry/tint.hpp"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
bool unit(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto c = qiv_geometry::Color::parse(text)) {
    check(unit(c->r) && unit(c->g) && unit(c->b) && unit(c->a));
    std::string hex = c->to_hex_string();
    check(hex.size() == 7 || hex.size() == 9);
    auto back = qiv_geometry::Color::parse(hex);
    // An alpha just below 1 prints as "ff", which reads back as opaque and prints short.
    check(back && (back->to_hex_string() == hex || (hex.ends_with("ff") && back->to_hex_string() == hex.substr(0, 7))));
    auto legible = c->legible_on(qiv_geometry::Tint::dark_background());
    check(unit(legible.r) && unit(legible.g) && unit(legible.b));
  }
  if (auto t = qiv_geometry::Tint::parse(text)) check(t->light.a == 1 && t->dark.a == 1);
  return 0;
}
