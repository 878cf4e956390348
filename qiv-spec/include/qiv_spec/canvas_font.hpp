#pragma once
// Fonts and anchors of canvas text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv_spec {

// The nine weights; the value w is CSS weight 100 × (w + 1).
enum class FontWeight : std::uint8_t {
  Thin, ExtraLight, Light, Regular, Medium, Semibold, Bold, ExtraBold, Black,
};

namespace font_weight {
// The nearest weight to a CSS weight clamped to 100..900 (halfway rounds up; NaN is regular).
FontWeight from_css(double css);
}  // namespace font_weight

struct CanvasFont {
  // Family names in order of preference, separated by U+001F (U+001E is read the same way).
  std::optional<std::string> family;
  std::optional<std::uint8_t> weight;  // FontWeight value
  std::uint8_t style = 0;              // 0 normal, otherwise italic

  bool operator==(const CanvasFont&) const = default;

  static constexpr char kSeparator = '\x1f';

  // A font whose family list is `names`.
  static CanvasFont families(const std::vector<std::string>& names);
  std::vector<std::string> family_names() const;

  // 100 × (w + 1), or 0 without a weight.
  std::uint32_t css_weight() const { return weight ? 100u * (*weight + 1u) : 0u; }
  bool has_style() const { return style != 0 || family.has_value() || weight.has_value(); }
};

// A horizontal (0 start, 1 centre, 2 end) and a vertical (0..3) alignment, packed as h × 4 + v.
struct TextAnchor {
  std::uint8_t horizontal = 0;
  std::uint8_t vertical = 0;

  bool operator==(const TextAnchor&) const = default;

  double pack() const { return horizontal * 4.0 + vertical; }
  // Rounds, clamps to 0..11 (NaN is 0) and splits; a horizontal value beyond 2 becomes 0.
  static TextAnchor unpack(double packed);
};

}  // namespace qiv_spec
