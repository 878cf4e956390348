// The HTML reader (a forgiving reader of common HTML) and writer.
//
// Reader choices: white space collapses outside "pre" (entities such as &nbsp; never
// collapse); a "br" that ends its block does not add an empty line; "blockquote" and each
// nesting level of a list indent by 30 points; "pre" is monospace and keeps its white space;
// "font-size" in pt is 4/3 of the same number in px, and px are points.
//
// Section index: colours, entities, reader, writer.

#include <algorithm>
#include <cmath>

#include "qiv_spec/styled_codec.hpp"
#include "styled/utf8.hpp"
#include "styled_codec/common.hpp"

namespace qiv_spec {

using codec::lower;
using codec::trim;
using qiv_geometry::Color;

// ---- colours ----

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Accepts hex colours of 3, 6 or 8 digits and the comma-separated rgb() and rgba() forms, ignoring
// case and outer white space. Anything else, colour names included, gives none, and apply_css then
// leaves the style as it was.
std::optional<Color> parse_css_color(std::string_view text) {
  const std::string t = lower(trim(text));
  if (!t.empty() && t[0] == '#') {
    const std::string_view h = std::string_view(t).substr(1);
    for (char c : h) {
      if (hex_digit(c) < 0) return std::nullopt;
    }
    if (h.size() == 3) {
      // Multiplying by 17 doubles the digit: 8 becomes 136, which is hex 88, and f becomes 255.
      return Color{hex_digit(h[0]) * 17 / 255.0, hex_digit(h[1]) * 17 / 255.0, hex_digit(h[2]) * 17 / 255.0, 1};
    }
    if (h.size() == 6 || h.size() == 8) {
      const auto byte = [&](std::size_t i) { return (hex_digit(h[i]) * 16 + hex_digit(h[i + 1])) / 255.0; };
      return Color{byte(0), byte(2), byte(4), h.size() == 8 ? byte(6) : 1.0};
    }
    return std::nullopt;
  }
  const bool rgba = t.starts_with("rgba(");
  if (!rgba && !t.starts_with("rgb(")) return std::nullopt;
  const auto close = t.find(')');
  // The closing bracket must be the last character, so trailing text makes the colour invalid.
  if (close == std::string::npos || close + 1 != t.size()) return std::nullopt;
  std::string_view inner = std::string_view(t).substr(rgba ? 5 : 4, close - (rgba ? 5 : 4));
  // Alpha starts at 1, so three components give an opaque colour. Both function names accept three
  // or four.
  double parts[4] = {0, 0, 0, 1};
  int count = 0;
  while (true) {
    inner = trim(inner);
    std::size_t used = 0;
    auto v = codec::parse_decimal(inner, &used);
    // The count is tested before the store below, so a fifth component fails instead of writing
    // past the array.
    if (!v || count == 4) return std::nullopt;
    double value = *v;
    inner.remove_prefix(used);
    inner = trim(inner);
    if (!inner.empty() && inner[0] == '%') {
      // Percentages are brought to the scale of plain numbers: 50% is 127.5 for a colour channel
      // but 0.5 for alpha.
      value = count < 3 ? value * 2.55 : value / 100;
      inner.remove_prefix(1);
      inner = trim(inner);
    }
    parts[count++] = value;
    if (inner.empty()) break;
    if (inner[0] != ',') return std::nullopt;
    inner.remove_prefix(1);
  }
  if (count < 3) return std::nullopt;
  // Out-of-range channels are clamped rather than rejected: 300 gives 1 and -5 gives 0.
  const auto chan = [](double v) { return std::clamp(v, 0.0, 255.0) / 255.0; };
  return Color{chan(parts[0]), chan(parts[1]), chan(parts[2]), std::clamp(parts[3], 0.0, 1.0)};
}

// Apostrophes stay as they are, which is enough for attributes because the writer puts them in
// double quotes.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// ---- entities ----

namespace {

// Decodes the entity at `text[pos]` ('&'); on success appends it and advances `pos`.
bool decode_entity(std::string_view text, std::size_t& pos, std::string& out) {
  const std::size_t semi = text.find(';', pos + 1);
  // The semicolon must be within 12 bytes of the ampersand, so a stray ampersand does not pair
  // with a distant one. On any failure neither pos nor out has changed.
  if (semi == std::string_view::npos || semi - pos > 12) return false;
  const std::string_view name = text.substr(pos + 1, semi - pos - 1);
  if (name.empty()) return false;
  if (name[0] == '#') {
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    std::uint32_t v = 0;
    for (char c : digits) {
      const int d = hex ? hex_digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
      if (d < 0) return false;
      // Saturates one past U+10FFFF, so a long digit string cannot wrap round to a valid
      // character.
      v = std::min<std::uint32_t>(v * (hex ? 16 : 10) + static_cast<std::uint32_t>(d), 0x110000);
    }
    // Zero is replaced here; surrogates and the saturated value become U+FFFD inside append.
    utf8::append(out, v == 0 ? utf8::kReplacement : static_cast<char32_t>(v));
  } else if (name == "lt") {
    out.push_back('<');
  } else if (name == "gt") {
    out.push_back('>');
  } else if (name == "amp") {
    out.push_back('&');
  } else if (name == "quot") {
    out.push_back('"');
  } else if (name == "apos") {
    out.push_back('\'');
  } else if (name == "nbsp") {
    // Becomes an ordinary space. It escapes collapsing because run() emits decoded entities as
    // literal text.
    out.push_back(' ');
  } else {
    return false;
  }
  pos = semi + 1;
  return true;
}

// An ampersand that starts no known entity is copied as it is, so a query such as "?a=1&b=2"
// survives. On success decode_entity advances the index itself.
std::string decode_attr(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size();) {
    if (value[i] == '&' && decode_entity(value, i, out)) continue;
    out.push_back(value[i++]);
  }
  return out;
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Names listed here start and end paragraphs; every other element is treated as inline.
bool is_block(std::string_view name) {
  return name == "p" || name == "div" || name == "pre" || name == "li" || name == "ul" || name == "ol" ||
         name == "blockquote" ||
         (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6');
}

// These elements have no end tag, so start_tag must not push them: the text that follows would
// otherwise count as their content.
bool is_void(std::string_view name) {
  return name == "br" || name == "img" || name == "hr" || name == "meta" || name == "link" || name == "input" ||
         name == "area" || name == "base" || name == "col" || name == "embed" || name == "source" ||
         name == "track" || name == "wbr" || name == "param";
}

struct Attr {
  std::string name;
  std::string value;
};

struct Tag {
  std::string name;
  bool end = false;
  bool self_closing = false;
  std::vector<Attr> attrs;

  // The first of duplicate attributes wins. An attribute without a value gives a pointer to an
  // empty string, while a missing one gives null.
  const std::string* attr(std::string_view n) const {
    for (const auto& a : attrs) {
      if (a.name == n) return &a.value;
    }
    return nullptr;
  }
};

// A CSS length in points: px are points, pt are 4/3 of them (CSS's ratio), em are 16 points.
std::optional<double> css_length(std::string_view v) {
  std::size_t used = 0;
  auto n = codec::parse_decimal(trim(v), &used);
  // A long enough digit string overflows to infinity, which is refused here.
  if (!n || !std::isfinite(*n)) return std::nullopt;
  const std::string unit = lower(trim(trim(v).substr(used)));
  if (unit.empty() || unit == "px") return *n;
  // 12pt gives 16 points.
  if (unit == "pt") return *n * 4.0 / 3.0;
  if (unit == "em" || unit == "rem") return *n * 16.0;
  return std::nullopt;
}

// ---- reader ----

class HtmlReader {
public:
  // The unnamed bottom entry holds the default styles and is not popped by end_tag or skip_raw, so
  // stack_.back() is valid throughout.
  explicit HtmlReader(std::string_view src) : src_(src) {
    stack_.push_back(Open{"", RunStyle{}, ParagraphStyle{}, false});
  }

  // Walks the source once, and each branch moves the index forward. Tags change the stack of open
  // elements; text goes through emit and put into out_, while runs and paragraphs are recorded as
  // byte offsets into it.
  StyledText run() {
    std::size_t i = 0;
    while (i < src_.size()) {
      const char c = src_[i];
      if (c == '<') {
        i = tag(i);
      } else if (c == '&') {
        std::string decoded;
        if (decode_entity(src_, i, decoded)) {
          emit(decoded, false);
        } else {
          // An ampersand that starts no entity is ordinary text.
          emit("&", false);
          ++i;
        }
      } else {
        const std::size_t next = src_.find_first_of("<&", i);
        const std::size_t end = next == std::string_view::npos ? src_.size() : next;
        emit(src_.substr(i, end - i), true);
        i = end;
      }
    }
    // Must come before out_ is moved away, since it needs the final length. A newline still owed
    // by the last block is not written, so one paragraph holding "a" reads as just "a".
    finish_paragraph(out_.size());
    StyledText st;
    st.text = std::move(out_);
    st.runs = coalesce_runs(std::move(runs_));
    st.paragraphs = std::move(paras_);
    return st;
  }

private:
  // Each entry holds the full effective style, copied from its parent and then changed. Closing an
  // element is therefore a plain pop, with nothing to undo.
  struct Open {
    std::string name;
    RunStyle style;
    ParagraphStyle para;
    bool pre = false;
  };
  // Caps the stack, and with it the style copies that deeply nested input can cause.
  static constexpr std::size_t kMaxDepth = 512;

  // Holds the number that the next item takes; nested lists each have their own.
  struct ListContext {
    bool ordered = false;
    std::uint32_t next = 1;
  };

  // Returns the index after the markup at `i`.
  std::size_t tag(std::size_t i) {
    const std::string_view rest = src_.substr(i);
    // Tested before the general "!" case, which stops at the first '>' and would cut a comment
    // containing one.
    if (rest.starts_with("<!--")) {
      const auto e = src_.find("-->", i + 4);
      return e == std::string_view::npos ? src_.size() : e + 3;
    }
    if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?')) {
      const auto e = src_.find('>', i);
      return e == std::string_view::npos ? src_.size() : e + 1;
    }
    const bool end = rest.size() > 1 && rest[1] == '/';
    std::size_t j = i + (end ? 2 : 1);
    const auto name_char = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':';
    };
    // Without a letter after it, '<' is text, so "a < b" is kept. Only that one character is
    // consumed and reading goes on behind it.
    if (j >= src_.size() || !((src_[j] >= 'a' && src_[j] <= 'z') || (src_[j] >= 'A' && src_[j] <= 'Z'))) {
      emit("<", false);
      return i + 1;
    }
    Tag t;
    t.end = end;
    while (j < src_.size() && name_char(src_[j])) t.name.push_back(codec::ascii_lower(src_[j++]));
    // Attributes up to '>'.
    while (j < src_.size() && src_[j] != '>') {
      if (is_ws(src_[j])) {
        ++j;
        continue;
      }
      if (src_[j] == '/') {
        t.self_closing = true;
        ++j;
        continue;
      }
      // A slash counts as self-closing only if no attribute follows it.
      t.self_closing = false;
      Attr a;
      while (j < src_.size() && !is_ws(src_[j]) && src_[j] != '>' && src_[j] != '=' && src_[j] != '/') {
        a.name.push_back(codec::ascii_lower(src_[j++]));
      }
      // The character must be skipped here, or the loop would stay at the same position.
      if (a.name.empty()) {  // a stray '=' or quote
        ++j;
        continue;
      }
      while (j < src_.size() && is_ws(src_[j])) ++j;
      if (j < src_.size() && src_[j] == '=') {
        ++j;
        while (j < src_.size() && is_ws(src_[j])) ++j;
        if (j < src_.size() && (src_[j] == '"' || src_[j] == '\'')) {
          const char q = src_[j];
          const auto close = src_.find(q, j + 1);
          // An unclosed quote swallows the rest of the source, and the whole tag is then dropped
          // below.
          const std::size_t e = close == std::string_view::npos ? src_.size() : close;
          a.value = decode_attr(src_.substr(j + 1, e - j - 1));
          j = close == std::string_view::npos ? src_.size() : close + 1;
        } else {
          // An unquoted value may contain slashes, so href=/a/b is read whole.
          const std::size_t s = j;
          while (j < src_.size() && !is_ws(src_[j]) && src_[j] != '>') ++j;
          a.value = decode_attr(src_.substr(s, j - s));
        }
      }
      t.attrs.push_back(std::move(a));
    }
    if (j >= src_.size()) return src_.size();  // an unterminated tag is dropped
    ++j;
    if (t.end) {
      end_tag(t.name);
    } else {
      start_tag(t);
      // The content of these elements is not text and may contain '<', so it is skipped without
      // looking for tags.
      if ((t.name == "script" || t.name == "style") && !t.self_closing) j = skip_raw(j, t.name);
    }
    return j;
  }

  // Searches for the end tag in any letter case and returns the index after its '>'. Since end_tag
  // does not see that tag, the element is popped here. The name is checked first because an
  // element past the depth limit was not pushed.
  std::size_t skip_raw(std::size_t j, std::string_view name) {
    const std::string closing = "</" + std::string(name);
    for (std::size_t k = j; k + closing.size() <= src_.size(); ++k) {
      if (src_[k] == '<' && lower(src_.substr(k, closing.size())) == closing) {
        const auto gt = src_.find('>', k);
        if (stack_.size() > 1 && stack_.back().name == name) stack_.pop_back();
        return gt == std::string_view::npos ? src_.size() : gt + 1;
      }
    }
    if (stack_.size() > 1 && stack_.back().name == name) stack_.pop_back();
    return src_.size();
  }

  // Copies the parent's styles, applies what the tag means, then its style attribute, so CSS
  // overrides the tag. The boundary comes before the push; the new paragraph takes its style
  // later, when its first text is written.
  void start_tag(const Tag& t) {
    const std::string& n = t.name;
    if (n == "br") {
      line_break();
      return;
    }
    // Refers into stack_, so it must not be used after the push below, which may move the entries.
    const Open& parent = stack_.back();
    Open o{n, parent.style, parent.para, parent.pre};
    const bool block = is_block(n);
    // Past the depth limit elements only count for their paragraph breaks.
    const bool push = !is_void(n) && !t.self_closing && stack_.size() < kMaxDepth;
    if (n == "b" || n == "strong") o.style.bold = true;
    if (n == "i" || n == "em") o.style.italic = true;
    if (n == "u") o.style.underline = Underline::Single;
    if (n == "s" || n == "strike" || n == "del") o.style.strikethrough = true;
    if (n == "code" || n == "samp" || n == "kbd" || n == "tt") o.style.monospace = true;
    if (n == "a") {
      // An anchor without href keeps the inherited link, if there is one.
      if (const auto* href = t.attr("href")) o.style.link = *href;
    }
    if (block) {
      // Alignment, indent, list and heading carry into nested blocks; spacing is each block's own.
      o.para.space_before = 0;
      o.para.space_after = 0;
      // A list context is added only when the element is pushed, because end_tag removes one
      // context for each list element it pops. Otherwise the two stacks would drift apart.
      if ((n == "ul" || n == "ol") && push) {
        ListContext lc{n == "ol", 1};
        if (const auto* start = t.attr("start")) lc.next = parse_count(*start).value_or(1);
        lists_.push_back(lc);
      } else if (n == "li") {
        // An item outside any list uses the loose context, which is unordered, so it gets a
        // bullet.
        ListContext& lc = lists_.empty() ? loose_list_ : lists_.back();
        if (const auto* value = t.attr("value")) {
          // An explicit value also renumbers what follows: after an item with value 5, the next
          // one is 6.
          if (auto v = parse_count(*value)) lc.next = *v;
        }
        o.para.list = lc.ordered ? ListMarker::ordered(lc.next) : ListMarker::bullet();
        if (lc.ordered && lc.next < UINT32_MAX) ++lc.next;
        // Items of an outermost list add no indent; each deeper list adds one step to that of its
        // parent.
        o.para.indent = parent.para.indent + (lists_.size() > 1 ? kListLevelIndent : 0);
      } else if (n == "blockquote") {
        o.para.indent += kListLevelIndent;
      } else if (n == "pre") {
        o.pre = true;
        o.style.monospace = true;
      } else if (n[0] == 'h') {
        // Among the names is_block accepts, only h1 to h6 start with 'h', so the second character
        // is a digit from 1 to 6.
        const int level = n[1] - '0';
        o.para.heading = static_cast<std::uint8_t>(level);
        // Set rather than multiplied, so a heading's size does not build on an inherited factor.
        o.style.size_factor = heading_size_factor(level);
      }
    }
    if (const auto* style = t.attr("style")) apply_css(*style, o, block);
    if (block) boundary();
    if (push) stack_.push_back(std::move(o));
    // Must follow boundary(), which clears the flag. A newline directly after the opening tag is
    // not part of the text.
    if (n == "pre") skip_newline_ = true;
  }

  // Closes the innermost element of that name together with all that were opened inside it: with
  // "b" and then "i" open, the end of "b" closes both. An end tag that matches nothing is ignored.
  void end_tag(std::string_view name) {
    if (name == "br") {
      line_break();
      return;
    }
    for (std::size_t k = stack_.size(); k-- > 1;) {
      if (stack_[k].name != name) continue;
      bool block = false;
      while (stack_.size() > k) {
        const std::string& top = stack_.back().name;
        if (is_block(top)) block = true;
        // The name is a reference into the top entry, so it is used before the pop.
        if ((top == "ul" || top == "ol") && !lists_.empty()) lists_.pop_back();
        stack_.pop_back();
      }
      // One boundary serves for all the blocks closed here.
      if (block) boundary();
      return;
    }
  }

  // Takes digits only, so signs and fractions give none. Large values stop at UINT32_MAX, and the
  // 64-bit accumulator has room for the multiplication before that limit is applied.
  static std::optional<std::uint32_t> parse_count(std::string_view s) {
    s = trim(s);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      v = std::min<std::uint64_t>(v * 10 + static_cast<std::uint64_t>(c - '0'), UINT32_MAX);
    }
    return static_cast<std::uint32_t>(v);
  }

  // Applies declarations from left to right, so a later one overrides an earlier one. Values that
  // cannot be read leave the inherited style in place, and declarations without a colon are
  // skipped.
  void apply_css(std::string_view css, Open& o, bool block) {
    std::size_t pos = 0;
    while (pos <= css.size()) {
      const auto semi = css.find(';', pos);
      const std::string_view decl = css.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
      // One past the length ends the loop; a position equal to the length is still read as a last,
      // empty declaration.
      pos = semi == std::string_view::npos ? css.size() + 1 : semi + 1;
      const auto colon = decl.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string prop = lower(trim(decl.substr(0, colon)));
      std::string_view raw = trim(decl.substr(colon + 1));
      // Cuts off a trailing "!important", which has no effect here.
      if (const auto bang = raw.find('!'); bang != std::string_view::npos) raw = trim(raw.substr(0, bang));
      // Keywords are compared in lower case, while raw keeps the letter case that a font family
      // name needs.
      const std::string value = lower(raw);
      RunStyle& s = o.style;
      ParagraphStyle& p = o.para;
      if (prop == "color") {
        if (auto c = parse_css_color(value)) s.foreground = Ink(*c);
      } else if (prop == "background-color" || prop == "background") {
        if (auto c = parse_css_color(value)) {
          s.background = Ink(*c);
        } else {
          std::size_t k = 0;
          while (k < value.size()) {  // the colour among the shorthand's words
            const auto e = value.find(' ', k);
            const std::string word = value.substr(k, e == std::string::npos ? std::string::npos : e - k);
            if (auto wc = parse_css_color(word)) {
              s.background = Ink(*wc);
              break;
            }
            if (e == std::string::npos) break;
            k = e + 1;
          }
        }
      } else if (prop == "font-weight") {
        if (value == "bold" || value == "bolder") {
          s.bold = true;
        } else if (value == "normal" || value == "lighter") {
          s.bold = false;
        } else if (auto w = codec::parse_decimal(value)) {
          // Numeric weights count as bold from 600: 500 is not, 700 is.
          s.bold = *w >= 600;
        }
      } else if (prop == "font-style") {
        s.italic = value == "italic" || value == "oblique" || value.starts_with("oblique ");
      } else if (prop == "text-decoration" || prop == "text-decoration-line") {
        // Handled first, so "none" clears inherited lines before the other keywords can set them.
        if (value.find("none") != std::string::npos) {
          s.underline = Underline::None;
          s.strikethrough = false;
        }
        if (value.find("underline") != std::string::npos) s.underline = Underline::Single;
        if (value.find("line-through") != std::string::npos) s.strikethrough = true;
      } else if (prop == "font-family") {
        // Only the first family of the list is kept as the font name, without its quotes.
        std::string_view first = trim(std::string_view(raw).substr(0, raw.find(',')));
        if (first.size() >= 2 && (first.front() == '"' || first.front() == '\'') && first.back() == first.front()) {
          first = first.substr(1, first.size() - 2);
        }
        // Tests the whole list, so a fallback to "monospace" sets the flag even when the first
        // family has another name.
        if (codec::is_monospace_family(raw)) s.monospace = true;
        const std::string generic = lower(first);
        // Generic names do not denote a real font, so they leave the font unset.
        if (!first.empty() && generic != "monospace" && generic != "serif" && generic != "sans-serif" &&
            generic != "system-ui" && generic != "cursive" && generic != "fantasy") {
          Font f = s.font.value_or(Font{});
          f.family = std::string(first);
          s.font = f;
        }
      } else if (prop == "font-size") {
        std::size_t used = 0;
        if (auto n = codec::parse_decimal(value, &used); n && std::isfinite(*n) && *n > 0) {
          const std::string unit(trim(std::string_view(value).substr(used)));
          // Relative units are caught before css_length, which would turn em into a fixed 16
          // points. They multiply the inherited factor: 2em inside a factor of 1.5 gives 3.
          if (unit == "em" || unit == "rem") {
            s.size_factor *= *n;
          } else if (unit == "%") {
            s.size_factor *= *n / 100;
          } else if (auto len = css_length(value)) {
            Font f = s.font.value_or(Font{});
            f.size = *len;
            s.font = f;
          }
        }
      } else if (!block) {
        // The properties below belong to paragraphs, so inline elements ignore them.
        continue;
      } else if (prop == "text-align") {
        if (value == "left" || value == "start") p.alignment = ParagraphAlign::Start;
        if (value == "right" || value == "end") p.alignment = ParagraphAlign::End;
        if (value == "center") p.alignment = ParagraphAlign::Center;
        if (value == "justify") p.alignment = ParagraphAlign::Justified;
      } else if (prop == "margin-top" || prop == "margin-block-start") {
        if (auto len = css_length(value)) p.space_before = *len;
      } else if (prop == "margin-bottom" || prop == "margin-block-end") {
        if (auto len = css_length(value)) p.space_after = *len;
      } else if (prop == "margin-left" || prop == "margin-inline-start" || prop == "padding-inline-start") {
        // Adds to the indent already inherited or set by the tag, so nested margins accumulate.
        if (auto len = css_length(value)) p.indent += *len;
      }
    }
  }

  // Text, collapsing white space unless it is literal (entities) or inside "pre".
  void emit(std::string_view text, bool collapsible) {
    // Works byte by byte. The bytes of a multi-byte character match none of the tests below, so
    // they are passed on in order, and add_run joins the pieces again.
    const Open& cur = stack_.back();
    for (std::size_t k = 0; k < text.size(); ++k) {
      const char c = text[k];
      if (cur.pre && collapsible) {
        // Dropped so that a CR LF pair gives a single line break.
        if (c == '\r') continue;
        if (c == '\n') {
          if (skip_newline_) {
            skip_newline_ = false;
            continue;
          }
          line_break();
          continue;
        }
        skip_newline_ = false;
        put(std::string_view(&c, 1), cur.style);
        continue;
      }
      if (collapsible && is_ws(c)) {
        // White space at the start of a line vanishes; elsewhere it is only noted, and one space
        // is written once more text follows. Thus "a", two spaces, a newline and "b" give "a b".
        if (!line_start_) {
          pending_space_ = true;
          // The space keeps the style of the element it stood in, so one at the end of bold text
          // stays bold.
          space_style_ = cur.style;
        }
        continue;
      }
      skip_newline_ = false;
      if (pending_space_) {
        pending_space_ = false;
        put(" ", space_style_);
      }
      put(text.substr(k, 1), cur.style);
    }
  }

  void put(std::string_view s, const RunStyle& style) {
    // Must come before the start offset is taken, since it may append the newline owed by the
    // previous paragraph.
    open_line();
    const std::size_t start = out_.size();
    out_.append(s);
    add_run(start, out_.size(), style);
    line_start_ = false;
  }

  void add_run(std::size_t start, std::size_t end, const RunStyle& style) {
    // Default-styled text gets no run; gaps between runs stand for it. Three calls for bold "abc"
    // extend one run to 0..3.
    if (style.is_default() || start >= end) return;
    if (!runs_.empty() && runs_.back().end == start && runs_.back().style == style) {
      runs_.back().end = end;
    } else {
      runs_.push_back(TextRun{start, end, style});
    }
  }

  // Before anything is written: the newline owed by the previous paragraph, and the style of
  // the paragraph that starts here.
  void open_line() {
    // The owed newline belongs to the paragraph before it, so that paragraph is finished after the
    // append. For two paragraphs "a" and "b" the text is "a\nb", the first covering 0..2 and the
    // second starting at 2.
    if (pending_break_) {
      pending_break_ = false;
      out_.push_back('\n');
      finish_paragraph(out_.size());
    }
    if (!para_has_text_) {
      para_has_text_ = true;
      para_start_ = out_.size();
      // Taken at the first text, when the innermost element is known: text in a list item gets the
      // item's style, not that of the list around it.
      para_style_ = stack_.back().para;
    }
  }

  void line_break() {
    // White space before a break is dropped, not written at the end of the line.
    pending_space_ = false;
    // Opens the paragraph even without text, so a block holding just a "br" still yields a line.
    open_line();
    out_.push_back('\n');
    line_start_ = true;
  }

  // A block starts or ends here.
  void boundary() {
    pending_space_ = false;
    line_start_ = true;
    skip_newline_ = false;
    // Blocks without text owe no newline, so empty ones leave no blank lines.
    if (!para_has_text_) return;
    // A break at the end of the block already serves as the paragraph's newline, so no second one
    // is owed.
    if (!out_.empty() && out_.back() == '\n') {
      finish_paragraph(out_.size());
    } else {
      // A flag, not a count: an item and its list ending together owe one newline.
      pending_break_ = true;
    }
  }

  void finish_paragraph(std::size_t end) {
    if (!para_has_text_) return;
    // Paragraphs with the default style are not recorded, in the same way as runs.
    if (!para_style_.is_default() && end > para_start_) paras_.push_back(ParagraphRun{para_start_, end, para_style_});
    para_has_text_ = false;
  }

  // A view only; the caller must keep the source alive until run() returns.
  std::string_view src_;
  std::string out_;
  std::vector<TextRun> runs_;
  std::vector<ParagraphRun> paras_;
  std::vector<Open> stack_;
  std::vector<ListContext> lists_;
  ListContext loose_list_;
  bool pending_space_ = false;
  // Style for the pending space, which may be written after its element has closed.
  RunStyle space_style_;
  bool line_start_ = true;
  bool pending_break_ = false;
  // True from the first write of a paragraph until finish_paragraph, also while its newline is
  // still owed.
  bool para_has_text_ = false;
  bool skip_newline_ = false;
  std::size_t para_start_ = 0;
  ParagraphStyle para_style_;
};

// ---- writer ----

std::string css_color(const Ink& ink) {
  const Color c = codec::ink_color(ink);
  const int r = codec::byte_of(c.r), g = codec::byte_of(c.g), b = codec::byte_of(c.b);
  // Opaque colours are written as six hex digits, others as rgba(); parse_css_color reads both. A
  // channel of 200 gives "c8".
  if (c.a >= 1) {
    static const char* digits = "0123456789abcdef";
    std::string out = "#";
    for (int v : {r, g, b}) {
      out.push_back(digits[v >> 4]);
      out.push_back(digits[v & 15]);
    }
    return out;
  }
  return "rgba(" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ", " +
         codec::num(std::max(0.0, c.a)) + ")";
}

// Line text, escaped; spaces that HTML would collapse are written as &nbsp;.
// `after_space` carries across the segments of a line.
void write_text(std::string& out, std::string_view text, bool line_start, bool line_end, bool& after_space) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == ' ') {
      // Only the outer edges of the line count, not those of a segment. Within a line the second
      // of two spaces is the protected one, so "a  b" becomes "a &nbsp;b".
      const bool first = k == 0 && line_start;
      const bool last = k + 1 == text.size() && line_end;
      out += (first || last || after_space) ? "&nbsp;" : " ";
      after_space = true;
      continue;
    }
    after_space = false;
    // Where char is signed, the bytes of multi-byte characters are negative; the lower limit keeps
    // them from being written as references. A tab becomes "&#9;".
    if (c > 0 && c < 0x20) {
      // Controls are written as references: white space among them would collapse.
      out += "&#" + std::to_string(static_cast<int>(c)) + ";";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out.push_back(c);
    }
  }
}

void write_segment(std::string& out, std::string_view text, const RunStyle& s, bool line_start, bool line_end,
                   bool& after_space) {
  // End tags are collected while opening and written in reverse, so the elements nest properly.
  std::vector<std::string> close;
  const auto open = [&](const std::string& tag, const std::string& attrs = {}) {
    out += "<" + tag + attrs + ">";
    close.push_back("</" + tag + ">");
  };
  if (s.link) open("a", " href=\"" + escape_html(*s.link) + "\"");
  if (s.bold) open("b");
  if (s.italic) open("i");
  if (s.underline != Underline::None) open("u");
  if (s.strikethrough) open("s");
  if (s.monospace) open("code");
  std::string css;
  if (s.foreground) css += "color:" + css_color(*s.foreground) + ";";
  if (s.background) css += "background-color:" + css_color(*s.background) + ";";
  // Escaped because the CSS ends up inside a double-quoted attribute.
  if (s.font && !s.font->family.empty()) css += "font-family:" + escape_html(s.font->family) + ";";
  if (s.font && s.font->size > 0) {
    // With a fixed size the factor is multiplied in, so 20 at 1.5 gives 30px; without one, the
    // factor alone is written as em.
    css += "font-size:" + codec::num(s.font->size * s.size_factor) + "px;";
  } else if (s.size_factor != 1) {
    css += "font-size:" + codec::num(s.size_factor) + "em;";
  }
  if (!css.empty()) open("span", " style=\"" + css + "\"");
  write_text(out, text, line_start, line_end, after_space);
  for (auto it = close.rbegin(); it != close.rend(); ++it) out += *it;
}

}  // namespace

// Repairing first lets the reader copy bytes without checking them. The repaired string is a local
// that outlives the reader, which holds only a view of it.
StyledText html_to_styled(std::string_view html) {
  const std::string repaired = utf8::repair(html);
  return HtmlReader(repaired).run();
}

// Writes one element per line of text, a list item or a paragraph, and opens or closes the
// surrounding list as the marker kind changes from line to line.
std::string styled_to_html(const StyledText& st) {
  std::string out;
  const auto lines = StyledText::paragraph_bounds(st.text);
  const auto segs = st.segments();
  int open_list = -1;  // -1 none, else the ListMarker::Kind
  std::uint32_t expected = 1;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const ByteRange line = lines[li];
    const bool has_newline = line.end > line.start && st.text[line.end - 1] == '\n';
    // The newline is left out because the end of the element stands for it.
    const ByteRange content{line.start, has_newline ? line.end - 1 : line.end};
    // The style at the line's first byte decides for the whole line.
    const ParagraphStyle ps = st.paragraph_style_of(line.start);
    const int kind = ps.list ? static_cast<int>(ps.list->kind) : -1;
    const int ordered = static_cast<int>(ListMarker::Kind::Ordered);
    // A line without a marker has kind -1, so it closes the list too.
    if (open_list >= 0 && kind != open_list) {
      out += open_list == ordered ? "</ol>" : "</ul>";
      open_list = -1;
    }
    if (kind >= 0 && open_list < 0) {
      out += kind == ordered ? "<ol>" : "<ul>";
      open_list = kind;
      expected = 1;
    }
    std::string tag = kind >= 0 ? "li" : "p";
    out += "<" + tag;
    if (kind == ordered) {
      // The number is written only where counting would give another: for items 1, 2 and 5 only
      // the third gets a value.
      if (ps.list->number != expected) out += " value=\"" + std::to_string(ps.list->number) + "\"";
      expected = ps.list->number + 1;
    }
    std::string css;
    if (ps.alignment == ParagraphAlign::Center) css += "text-align:center;";
    if (ps.alignment == ParagraphAlign::End) css += "text-align:end;";
    if (ps.alignment == ParagraphAlign::Justified) css += "text-align:justify;";
    if (ps.indent != 0) css += "margin-inline-start:" + codec::num(ps.indent) + "px;";
    if (ps.space_before != 0) css += "margin-block-start:" + codec::num(ps.space_before) + "px;";
    if (ps.space_after != 0) css += "margin-block-end:" + codec::num(ps.space_after) + "px;";
    if (!css.empty()) out += " style=\"" + css + "\"";
    out += ">";
    // Starts afresh on each line but carries over between its segments, so spaces on both sides of
    // a style change do not collapse.
    bool after_space = false;
    for (const auto& seg : segs) {
      // Clips the segment to this line; one that spans several lines is written once in each.
      const std::size_t s = std::max(seg.range.start, content.start);
      const std::size_t e = std::min(seg.range.end, content.end);
      if (s >= e) continue;
      write_segment(out, std::string_view(st.text).substr(s, e - s), seg.style, s == content.start,
                    e == content.end, after_space);
    }
    // An empty line, or a final newline, needs a break to survive reading.
    if (content.start == content.end || (has_newline && li + 1 == lines.size())) out += "<br>";
    out += "</" + tag + ">";
  }
  // A list that runs to the last line has not been closed in the loop.
  if (open_list >= 0) out += open_list == static_cast<int>(ListMarker::Kind::Ordered) ? "</ol>" : "</ul>";
  return out;
}

StyledText StyledText::html(std::string_view source) { return html_to_styled(source); }
std::string StyledText::to_html() const { return styled_to_html(*this); }

}  // namespace qiv_spec
