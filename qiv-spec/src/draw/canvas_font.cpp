/*
 * Converts font settings between their loose and compact forms: CSS weights to enum steps, family
 * lists to one joined string, and packed anchors to two fields.
 */
#include <algorithm>
#include <cmath>

#include "qiv_spec/canvas_font.hpp"

namespace qiv_spec {

FontWeight font_weight::from_css(double css) {
  if (std::isnan(css)) return FontWeight::Regular;
  const double c = std::clamp(css, 100.0, 900.0);
  // Weights 100 to 900 map to 0 to 8, halves going up: 450 gives 4.
  return static_cast<FontWeight>(static_cast<int>(std::floor((c - 100) / 100 + 0.5)));
}

CanvasFont CanvasFont::families(const std::vector<std::string>& names) {
  CanvasFont f;
  if (names.empty()) return f;
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined.push_back(kSeparator);
    joined += names[i];
  }
  f.family = std::move(joined);
  return f;
}

std::vector<std::string> CanvasFont::family_names() const {
  std::vector<std::string> out;
  if (!family) return out;
  std::string cur;
  for (char c : *family) {
    // Either separator splits, and empty names are kept, so an empty family string yields one
    // empty name.
    if (c == '\x1e' || c == '\x1f') {
      out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  out.push_back(std::move(cur));
  return out;
}

TextAnchor TextAnchor::unpack(double packed) {
  double r = std::round(packed);
  if (std::isnan(r)) r = 0;
  const int n = static_cast<int>(std::clamp(r, 0.0, 11.0));
  // The packed number is 4 · h plus the second field: 6 unpacks to 1 and 2.
  const int h = n / 4;
  return {static_cast<std::uint8_t>(h <= 2 ? h : 0), static_cast<std::uint8_t>(n % 4)};
}

}  // namespace qiv_spec
