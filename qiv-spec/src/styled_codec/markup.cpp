// Pango markup for labels. Monospace is written as <tt> and small capitals as the
// font_variant attribute: Pango knows no <code> element and no style attribute, and a label
// given either would refuse the whole text. Sizes are in 1024ths of a point (absolute) or a
// percentage (relative).

#include <cmath>

#include "qiv_spec/markup.hpp"
#include "styled_codec/common.hpp"

namespace qiv_spec {

namespace {

// Writes text with style runs as Pango markup. The runs are first fitted to the text and split
// into segments, and each segment is then written as a complete element: a span for whatever needs
// attributes, short tags inside it, and the escaped text innermost. No tag stays open from one
// segment to the next, so overlapping runs cannot produce crossed tags.
std::string markup_color(const Ink& ink) {
  const auto c = codec::ink_color(ink);
  static const char* digits = "0123456789abcdef";
  std::string out = "#";
  const auto put = [&](double v) {
    const int b = codec::byte_of(v);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  };
  put(c.r);
  put(c.g);
  put(c.b);
  // Opaque colours keep the six-digit form; the alpha pair is added just for translucent ones,
  // giving "#rrggbbaa".
  if (c.a < 1) put(c.a);
  return out;
}

}  // namespace

std::string escape_markup_in(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // Quotes are escaped because the same function also prepares attribute values, which stand
      // in double quotes.
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string runs_to_markup(std::string_view text, const std::vector<TextRun>& runs) {
  StyledText st;
  st.text = std::string(text);
  st.runs = runs;
  // Must come before the text is cut up below: the runs come from the caller and may reach past
  // its end.
  st.clamp();
  std::string out;
  for (const auto& seg : st.segments()) {
    const RunStyle& s = seg.style;
    const std::string_view piece = std::string_view(st.text).substr(seg.range.start, seg.range.size());
    if (s.is_default()) {
      out += escape_markup_in(piece);
      continue;
    }
    std::vector<std::string> close;
    std::string attrs;
    if (s.foreground) attrs += " foreground=\"" + markup_color(*s.foreground) + "\"";
    if (s.background) attrs += " background=\"" + markup_color(*s.background) + "\"";
    if (s.font && !s.font->family.empty()) attrs += " font_family=\"" + escape_markup_in(s.font->family) + "\"";
    // An absolute font size takes the factor into itself: 12 points at 1.5 gives 18 * 1024 =
    // 18432. The cap of 1e6 points keeps the result at 1024000000, within a signed 32-bit integer.
    if (s.font && s.font->size > 0 && std::isfinite(s.font->size * s.size_factor)) {
      attrs += " size=\"" + std::to_string(std::lround(std::min(s.font->size * s.size_factor, 1e6) * 1024)) + "\"";
    } else if (s.size_factor != 1 && std::isfinite(s.size_factor) && s.size_factor > 0) {
      // With no usable font size the factor is written relative to the surrounding text, so 1.5
      // becomes "150%".
      attrs += " size=\"" + codec::num(std::min(s.size_factor, 1e4) * 100) + "%\"";
    }
    if (!s.font_features.empty()) attrs += " font_features=\"" + escape_markup_in(s.font_features) + "\"";
    // Double and wavy underlines exist as attribute values alone; the single one is written
    // further down as a <u> tag.
    if (s.underline == Underline::Double) attrs += " underline=\"double\"";
    if (s.underline == Underline::Wavy) attrs += " underline=\"error\"";
    if (s.underline_color) attrs += " underline_color=\"" + markup_color(*s.underline_color) + "\"";
    if (s.strikethrough) attrs += " strikethrough=\"true\"";
    if (s.strikethrough_color) attrs += " strikethrough_color=\"" + markup_color(*s.strikethrough_color) + "\"";
    if (s.small_caps) attrs += " font_variant=\"small-caps\"";
    if (!attrs.empty()) {
      out += "<span" + attrs + ">";
      close.push_back("</span>");
    }
    const auto tag = [&](const char* name) {
      out += std::string("<") + name + ">";
      close.push_back(std::string("</") + name + ">");
    };
    if (s.link) {
      out += "<a href=\"" + escape_markup_in(*s.link) + "\">";
      close.push_back("</a>");
    }
    if (s.bold) tag("b");
    if (s.italic) tag("i");
    if (s.underline == Underline::Single) tag("u");
    if (s.strikethrough) tag("s");
    if (s.monospace) tag("tt");
    out += escape_markup_in(piece);
    // Closing in reverse order of opening keeps the elements properly nested.
    for (auto it = close.rbegin(); it != close.rend(); ++it) out += *it;
  }
  return out;
}

}  // namespace qiv_spec
