// CSS colour strings: the level-3 names, hex forms and the rgb/hsl functions.
#include <algorithm>
#include <cmath>
#include <string>

#include "qiv_piece_map_canvas/expression.hpp"
#include "qiv_piece_map_canvas/number_text.hpp"

namespace qiv_piece_map_canvas {

namespace {

// rgb packs the colour as 0xRRGGBB, with no alpha.
struct Named {
  const char* name;
  std::uint32_t rgb;
};

// Sorted by name for binary search.
constexpr Named kNames[] = {
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff}, {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff}, {"beige", 0xf5f5dc}, {"bisque", 0xffe4c4}, {"black", 0x000000},
    {"blanchedalmond", 0xffebcd}, {"blue", 0x0000ff}, {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887}, {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00}, {"chocolate", 0xd2691e},
    {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed}, {"cornsilk", 0xfff8dc}, {"crimson", 0xdc143c},
    {"cyan", 0x00ffff}, {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b}, {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400}, {"darkgrey", 0xa9a9a9}, {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b}, {"darkolivegreen", 0x556b2f}, {"darkorange", 0xff8c00}, {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000}, {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f}, {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f}, {"darkturquoise", 0x00ced1}, {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493}, {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff}, {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0}, {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc}, {"ghostwhite", 0xf8f8ff}, {"gold", 0xffd700},
    {"goldenrod", 0xdaa520}, {"gray", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xadff2f},
    {"grey", 0x808080}, {"honeydew", 0xf0fff0}, {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082}, {"ivory", 0xfffff0}, {"khaki", 0xf0e68c}, {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5}, {"lawngreen", 0x7cfc00}, {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080}, {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2}, {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90}, {"lightgrey", 0xd3d3d3}, {"lightpink", 0xffb6c1}, {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa}, {"lightskyblue", 0x87cefa}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de}, {"lightyellow", 0xffffe0}, {"lime", 0x00ff00}, {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6}, {"magenta", 0xff00ff}, {"maroon", 0x800000}, {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd}, {"mediumorchid", 0xba55d3}, {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee}, {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa}, {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead}, {"navy", 0x000080}, {"oldlace", 0xfdf5e6},
    {"olive", 0x808000}, {"olivedrab", 0x6b8e23}, {"orange", 0xffa500}, {"orangered", 0xff4500},
    {"orchid", 0xda70d6}, {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98}, {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5}, {"peachpuff", 0xffdab9}, {"peru", 0xcd853f},
    {"pink", 0xffc0cb}, {"plum", 0xdda0dd}, {"powderblue", 0xb0e0e6}, {"purple", 0x800080},
    {"rebeccapurple", 0x663399}, {"red", 0xff0000}, {"rosybrown", 0xbc8f8f}, {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513}, {"salmon", 0xfa8072}, {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee}, {"sienna", 0xa0522d}, {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd}, {"slategray", 0x708090}, {"slategrey", 0x708090}, {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4}, {"tan", 0xd2b48c}, {"teal", 0x008080},
    {"thistle", 0xd8bfd8}, {"tomato", 0xff6347}, {"turquoise", 0x40e0d0}, {"violet", 0xee82ee},
    {"wheat", 0xf5deb3}, {"white", 0xffffff}, {"whitesmoke", 0xf5f5f5}, {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

// Accepts lower case only, which is enough because parse_css_color lowers its text first. -1 marks
// a character that is not a hex digit.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<double> number_of(std::string_view s) {
  // js_string_to_number reads empty text as 0, so a missing component has to be caught here.
  // Infinity is refused below because it parses as a valid number.
  if (s.empty()) return std::nullopt;
  auto v = js_string_to_number(s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// An rgb component: 0..255, or a percentage of it.
std::optional<double> channel(std::string_view s) {
  bool percent = !s.empty() && s.back() == '%';
  auto v = number_of(percent ? s.substr(0, s.size() - 1) : s);
  if (!v) return std::nullopt;
  // Plain numbers are rounded to a whole step and percentages are not: 127.6 becomes 128 / 255,
  // while 50% is 127.5 / 255 = 0.5. Out-of-range input is clamped, so 300 gives 1.
  return std::clamp(percent ? *v / 100 * 255 : std::round(*v), 0.0, 255.0) / 255;
}

// Reads alpha, saturation and lightness. 50% and 0.5 both give 0.5, and values outside 0 to 1 are
// clamped.
std::optional<double> fraction(std::string_view s) {
  bool percent = !s.empty() && s.back() == '%';
  auto v = number_of(percent ? s.substr(0, s.size() - 1) : s);
  if (!v) return std::nullopt;
  return std::clamp(percent ? *v / 100 : *v, 0.0, 1.0);
}

// Gives one channel from a hue measured in turns. m1 is the lowest and m2 the highest channel
// value: the result climbs over the first sixth, stays at m2 until one half, falls until two
// thirds and then stays at m1. The callers shift a hue in 0..1 by at most a third, so a single
// wrap is enough.
double hue_to_rgb(double m1, double m2, double h) {
  if (h < 0) h += 1;
  else if (h > 1) h -= 1;
  if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
  if (h * 2 < 1) return m2;
  if (h * 3 < 2) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
  return m1;
}

}  // namespace

// Tries the forms in turn: transparent, a colour name, hex digits after #, then a function call.
// Channels come back in 0..1 and are not multiplied by alpha. Text that fits no form gives
// nullopt.
std::optional<Color> parse_css_color(std::string_view text) {
  std::string s;
  // Removing spaces and lowering ASCII letters up front lets the later steps compare exact text,
  // so RGB( 1, 2, 3 ) is handled as rgb(1,2,3).
  for (char c : text)
    if (c != ' ') s += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (s == "transparent") return Color{0, 0, 0, 0};
  auto named = std::lower_bound(std::begin(kNames), std::end(kNames), s,
                                [](const Named& n, const std::string& k) { return std::string_view(n.name) < k; });
  // lower_bound returns the first name not below s, which need not be equal: bluf lands on brown.
  // Without this test an unknown word would take a neighbour's colour.
  if (named != std::end(kNames) && s == named->name)
    return Color{((named->rgb >> 16) & 255) / 255.0, ((named->rgb >> 8) & 255) / 255.0, (named->rgb & 255) / 255.0, 1};
  if (!s.empty() && s[0] == '#') {
    std::string_view h = std::string_view(s).substr(1);
    // With every digit checked here, the hex calls below can't return -1.
    if (!std::all_of(h.begin(), h.end(), [](char c) { return hex(c) >= 0; })) return std::nullopt;
    if (h.size() == 3 || h.size() == 4) {
      // Multiplying by 17 repeats the digit, as the short form requires: 8 becomes 136 = 0x88 and
      // f becomes 255.
      double a = h.size() == 4 ? hex(h[3]) * 17 / 255.0 : 1;
      return Color{hex(h[0]) * 17 / 255.0, hex(h[1]) * 17 / 255.0, hex(h[2]) * 17 / 255.0, a};
    }
    if (h.size() == 6 || h.size() == 8) {
      // Joins the two digits at i and i + 1, so 80 gives 128 / 255.
      auto byte = [&](std::size_t i) { return (hex(h[i]) * 16 + hex(h[i + 1])) / 255.0; };
      return Color{byte(0), byte(2), byte(4), h.size() == 8 ? byte(6) : 1};
    }
    return std::nullopt;
  }
  auto open = s.find('(');
  // An empty s has no parenthesis, so the first test returns before back() is called.
  if (open == std::string::npos || s.back() != ')') return std::nullopt;
  std::string fn = s.substr(0, open);
  std::vector<std::string_view> params;
  // Takes the text between the first parenthesis and the last character: for rgb(1,2,3), open is 3
  // and 10 - 3 - 2 = 5 characters remain. The pieces are views into s, which has to stay unchanged
  // while they are used.
  std::string_view inner = std::string_view(s).substr(open + 1, s.size() - open - 2);
  for (std::size_t start = 0;;) {
    auto comma = inner.find(',', start);
    // Empty pieces are kept, so rgb(1,,3) still has three parameters and then fails in number_of.
    params.push_back(inner.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  double alpha = 1;
  // The count decides whether there is an alpha, not the function name: rgb and rgba both take
  // three or four parameters.
  if (params.size() == 4) {
    if (fn != "rgba" && fn != "hsla" && fn != "rgb" && fn != "hsl") return std::nullopt;
    auto a = fraction(params[3]);
    if (!a) return std::nullopt;
    alpha = *a;
  } else if (params.size() != 3) {
    return std::nullopt;
  }
  if (fn == "rgb" || fn == "rgba") {
    auto r = channel(params[0]), g = channel(params[1]), b = channel(params[2]);
    if (!r || !g || !b) return std::nullopt;
    return Color{*r, *g, *b, alpha};
  }
  if (fn == "hsl" || fn == "hsla") {
    auto h = number_of(params[0]);
    auto sat = fraction(params[1]), l = fraction(params[2]);
    // Saturation and lightness must be written as percentages. The back() calls come last because
    // a successful fraction proves that its text is not empty.
    if (!h || !sat || !l || params[1].back() != '%' || params[2].back() != '%') return std::nullopt;
    // fmod keeps the sign, so 360 is added and the remainder taken again: -90 becomes 270, which
    // is 0.75 of a turn.
    double hue = std::fmod(std::fmod(*h, 360) + 360, 360) / 360;
    // For hsl(0,100%,50%) this gives m2 = 0.5 * 2 = 1 and m1 = 0. Red, a third of a turn ahead,
    // gets 1, while green and blue get 0.
    double m2 = *l <= 0.5 ? *l * (*sat + 1) : *l + *sat - *l * *sat, m1 = *l * 2 - m2;
    return Color{hue_to_rgb(m1, m2, hue + 1.0 / 3), hue_to_rgb(m1, m2, hue), hue_to_rgb(m1, m2, hue - 1.0 / 3), alpha};
  }
  return std::nullopt;
}

}  // namespace qiv_piece_map_canvas
