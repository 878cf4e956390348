// The RTF writer and reader.
//
// Units: indents and spacing in twips (a twentieth of a point), font sizes in half points;
// a relative size factor is written against the 12-point default. "\'hh" bytes are read as
// Windows-1252 (the code page of "\ansi"). Groups nest at most 256 deep in the reader; deeper
// braces are counted but share their parent's state, so hostile nesting costs no memory.
//
// Section index: writer, reader.

#include <algorithm>
#include <array>
#include <cmath>

#include "qiv_spec/styled_codec.hpp"
#include "styled/utf8.hpp"
#include "styled_codec/common.hpp"

namespace qiv_spec {

namespace {

using qiv_geometry::Color;

// Converts styled text to RTF and back. The writer collects the colours first, because their table
// precedes the body, then emits each paragraph with its own settings and each styled run in a
// group. The reader makes one pass over the source with a stack of group states; a state's
// destination decides whether characters reach the text, a font name, the colour table or a field
// instruction. Several writer choices, such as the marker tab and the link escaping, have an exact
// counterpart in the reader, so the two halves have to change together.
constexpr double kDefaultPoints = 12;

// 36 points give 720. A non-finite value becomes 0, and the clamp keeps the result within RTF's
// 32-bit parameters.
long twips(double points) {
  const double t = std::round(points * 20);
  if (!std::isfinite(t)) return 0;
  return static_cast<long>(std::clamp(t, -2147483647.0, 2147483647.0));
}

// ---- writer ----

struct RgbKey {
  int r, g, b;
  bool operator==(const RgbKey&) const = default;
};

RgbKey rgb_of(const Ink& ink) {
  const Color c = codec::ink_color(ink);
  return {codec::byte_of(c.r), codec::byte_of(c.g), codec::byte_of(c.b)};
}

// "\uN?" with N the signed 16-bit value of each UTF-16 code unit.
void write_unit(std::string& out, std::uint32_t unit) {
  // Units above 32767 are written as negative numbers: 0xD83D is 55357 and becomes -10179. The "?"
  // is the single fallback character that readers skip by default.
  const int signed_unit = unit > 32767 ? static_cast<int>(unit) - 65536 : static_cast<int>(unit);
  out += "\\u" + std::to_string(signed_unit) + "?";
}

// A paragraph that starts "•" or "{n}." and a tab reads back as a list item; in a paragraph
// that is none, such a tab is written as a plain character.
bool looks_like_marker(std::string_view line) {
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return false;
  const std::string_view head = line.substr(0, tab);
  if (head == "\xE2\x80\xA2") return true;
  // Ten bytes allow nine digits and the dot. The test has to match the one in try_list_marker, or
  // plain text would turn into a list item on reading.
  return head.size() >= 2 && head.size() <= 10 && head.back() == '.' &&
         std::all_of(head.begin(), head.end() - 1, [](char d) { return d >= '0' && d <= '9'; });
}

void write_text(std::string& out, std::string_view text, bool plain_tab = false) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = utf8::decode(text, pos);
    if (c == '\\' || c == '{' || c == '}') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\t' && plain_tab) {
      out += "\\u9?";
      plain_tab = false;
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c >= 0x20 && c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x10000) {
      write_unit(out, c);
    } else {
      // Characters above 0xFFFF are split into a surrogate pair: U+1F600 leaves 0xF600, which
      // gives 0xD83D and 0xDE00.
      const std::uint32_t v = c - 0x10000;
      write_unit(out, 0xD800 + (v >> 10));
      write_unit(out, 0xDC00 + (v & 0x3FF));
    }
  }
}

}  // namespace

std::string styled_to_rtf(const StyledText& st) {
  std::vector<RgbKey> colors;
  // Returns a one-based index, because entry 0 is the empty one written right after "\colortbl".
  // The first colour found is therefore "\cf1".
  const auto color_index = [&](const Ink& ink) {
    const RgbKey k = rgb_of(ink);
    auto it = std::find(colors.begin(), colors.end(), k);
    if (it == colors.end()) {
      colors.push_back(k);
      return colors.size();
    }
    return static_cast<std::size_t>(it - colors.begin()) + 1;
  };
  // Registers the colours before the header is written. The body calls color_index again and has
  // to find them all here: an entry added later would be missing from the table already in the
  // output.
  for (const auto& r : st.runs) {
    if (r.style.foreground) color_index(*r.style.foreground);
    if (r.style.background) color_index(*r.style.background);
  }
  std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}{\\f1 Courier New;}}{\\colortbl;";
  for (const auto& c : colors) {
    out += "\\red" + std::to_string(c.r) + "\\green" + std::to_string(c.g) + "\\blue" + std::to_string(c.b) + ";";
  }
  out += "}";
  const auto segs = st.segments();
  for (const ByteRange line : StyledText::paragraph_bounds(st.text)) {
    const bool has_newline = st.text[line.end - 1] == '\n';
    const ByteRange content{line.start, has_newline ? line.end - 1 : line.end};
    const ParagraphStyle ps = st.paragraph_style_of(line.start);
    // Paragraph settings carry over to the next paragraph in RTF, so each one starts from a reset
    // and states its own.
    out += "\\pard";
    switch (ps.alignment) {
      case ParagraphAlign::Start: out += "\\ql"; break;
      case ParagraphAlign::Center: out += "\\qc"; break;
      case ParagraphAlign::End: out += "\\qr"; break;
      case ParagraphAlign::Justified: out += "\\qj"; break;
    }
    if (ps.indent != 0) out += "\\li" + std::to_string(twips(ps.indent));
    if (ps.space_before != 0) out += "\\sb" + std::to_string(twips(ps.space_before));
    if (ps.space_after != 0) out += "\\sa" + std::to_string(twips(ps.space_after));
    if (ps.list) {
      // The blank before the number ends the preceding control word; without it "\ql" and "3."
      // would read as "\ql3". The reader turns the marker and its tab back into a list style.
      out += ps.list->kind == ListMarker::Kind::Bullet ? "\\bullet\\tab " : " " + std::to_string(ps.list->number) + ".\\tab ";
    } else {
      out += " ";
    }
    // Decided on the whole line, since the marker text may be spread over several segments.
    bool marker_tab = !ps.list && looks_like_marker(std::string_view(st.text).substr(content.start, content.size()));
    for (const auto& seg : segs) {
      const std::size_t s = std::max(seg.range.start, content.start);
      const std::size_t e = std::min(seg.range.end, content.end);
      // Segments are not cut at line ends, so each is clipped to this line and skipped when
      // nothing of it is left.
      if (s >= e) continue;
      const RunStyle& rs = seg.style;
      std::string words;
      if (rs.bold) words += "\\b";
      if (rs.italic) words += "\\i";
      if (rs.underline == Underline::Single) words += "\\ul";
      if (rs.underline == Underline::Double) words += "\\uldb";
      if (rs.underline == Underline::Wavy) words += "\\ulwave";
      if (rs.strikethrough) words += "\\strike";
      if (rs.small_caps) words += "\\scaps";
      if (rs.monospace) words += "\\f1";
      // The factor is folded into an absolute size in half points: 12 points at 1.5 give "\fs36".
      // It therefore reads back as an 18-point font and not as a factor.
      const double points = (rs.font && rs.font->size > 0 ? rs.font->size : kDefaultPoints) * rs.size_factor;
      if ((rs.font && rs.font->size > 0) || rs.size_factor != 1) {
        // At least 1 is written, because the reader takes "\fs0" as a request to drop the font
        // size.
        words += "\\fs" + std::to_string(std::max(1L, std::lround(std::clamp(points, 0.0, 1e6) * 2)));
      }
      if (rs.foreground) words += "\\cf" + std::to_string(color_index(*rs.foreground));
      if (rs.background) words += "\\highlight" + std::to_string(color_index(*rs.background));
      // Links travel as HYPERLINK fields; a quote or backslash in the target is escaped for
      // the field instruction first.
      if (rs.link) {
        std::string target;
        for (char ch : *rs.link) {
          // Two layers of escaping follow each other: a quote becomes \" for the field, then
          // write_text doubles that backslash for RTF. The reader undoes them in reverse, first in
          // symbol() and then in field_link().
          if (ch == '"' || ch == '\\') target.push_back('\\');
          target.push_back(ch);
        }
        out += "{\\field{\\*\\fldinst HYPERLINK \"";
        write_text(out, target);
        out += "\"}{\\fldrslt ";
      }
      // Each run's words are closed again by its group.
      if (!words.empty()) out += "{" + words + " ";
      const std::string_view piece = std::string_view(st.text).substr(s, e - s);
      write_text(out, piece, marker_tab);
      // write_text received the flag by value, so the first tab of the line has to clear it here.
      if (piece.find('\t') != std::string_view::npos) marker_tab = false;
      if (!words.empty()) out += "}";
      if (rs.link) out += "}}";
    }
    // The line feed after "\par" is just layout: the reader ignores bare line ends and takes the
    // newline from the control word.
    if (has_newline) out += "\\par\n";
  }
  out += "}";
  return out;
}

// ---- reader ----

namespace {

// Windows-1252 bytes 0x80..0x9F; the rest of the page is Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Bytes outside 0x80..0x9F have the same number as their code point, so 0xE9 is U+00E9.
char32_t cp1252(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b; }

enum class Dest : std::uint8_t { Text, FontTable, ColorTable, FieldInst, Skip };

// What a group inherits when it opens and loses when it closes. Paragraph settings are not in
// here, so in this reader they outlive the group that set them.
struct State {
  RunStyle style;
  Dest dest = Dest::Text;
  int uc = 1;  // characters to skip after "\u"
};

// A reader handles one source: run() moves the collected text out. It keeps a view of the source,
// which must stay alive until run() returns.
class RtfReader {
public:
  explicit RtfReader(std::string_view src) : src_(src) { states_.push_back(State{}); }

  StyledText run() {
    std::size_t i = 0;
    while (i < src_.size()) {
      const char c = src_[i];
      if (c == '{') {
        open_group();
        ++i;
      } else if (c == '}') {
        close_group();
        ++i;
      } else if (c == '\\') {
        i = control(i);
      } else if (c == '\r' || c == '\n') {
        // Line ends do not clear group_start_, so a "\*" on the line after its brace still counts
        // as the first thing in the group.
        ++i;
      } else {
        // Bytes beyond ASCII are not RTF, but writers send UTF-8: take it as such.
        group_start_ = false;
        std::size_t next = i;
        const char32_t ch = utf8::decode(src_, next);
        if (ch == '\t') {
          // Calling word_ and not text_char gives the raw tab the same list marker check.
          word_("tab", std::nullopt, false);  // a raw tab reads like \tab
        } else {
          text_char(ch);
        }
        i = next;
      }
    }
    // A high surrogate may still be waiting at the end of input, and the last paragraph has no
    // newline to close it.
    flush_pending_unit();
    end_paragraph();
    StyledText st;
    st.text = std::move(out_);
    st.runs = coalesce_runs(std::move(runs_));
    st.paragraphs = std::move(paras_);
    return st;
  }

private:
  static constexpr std::size_t kMaxDepth = 256;

  State& state() { return states_.back(); }

  void open_group() {
    // Comes before the stack changes, so that a replacement character gets the style and
    // destination of the group it was read in.
    flush_pending_unit();
    if (states_.size() < kMaxDepth) {
      // Pushes a copy, so the new group starts with its parent's style, destination and fallback
      // count.
      states_.push_back(state());
    } else {
      ++overflow_;
    }
    group_start_ = true;
  }

  void close_group() {
    flush_pending_unit();
    // Braces beyond the depth limit are paid back first, which keeps the later closing braces
    // matched to their real groups.
    if (overflow_ > 0) {
      --overflow_;
      return;
    }
    // The base state stays on the stack even with surplus closing braces; state() depends on there
    // being one.
    if (states_.size() <= 1) return;
    const Dest was = state().dest;
    states_.pop_back();
    // Checked after the pop, so the link lands on the enclosing field group and the result group
    // opened next inherits it. Leaving a group nested inside the instruction does not trigger it,
    // as the parent is still part of the instruction.
    if (was == Dest::FieldInst && state().dest != Dest::FieldInst) field_link();
    if (was == Dest::FontTable) finish_font_entry();
    group_start_ = false;
  }

  // Reads the control word or symbol at `i` (a backslash); returns the index after it.
  std::size_t control(std::size_t i) {
    ++i;
    if (i >= src_.size()) return i;
    const char c = src_[i];
    const bool starts_group = group_start_;
    group_start_ = false;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      symbol(c, i, starts_group);
      // Skips the quote and its two hex digits, stopping at the end of a truncated source.
      if (c == '\'') return std::min(src_.size(), i + 3);
      return i + 1;
    }
    std::size_t j = i;
    while (j < src_.size() && j - i < 32 && ((src_[j] >= 'a' && src_[j] <= 'z') || (src_[j] >= 'A' && src_[j] <= 'Z'))) ++j;
    const std::string word(src_.substr(i, j - i));
    std::optional<long> param;
    bool neg = false;
    // A minus sign belongs to the word just when a digit follows; otherwise it is left to be read
    // as text.
    if (j < src_.size() && src_[j] == '-' && j + 1 < src_.size() && src_[j + 1] >= '0' && src_[j + 1] <= '9') {
      neg = true;
      ++j;
    }
    if (j < src_.size() && src_[j] >= '0' && src_[j] <= '9') {
      long v = 0;
      std::size_t digits = 0;
      while (j < src_.size() && src_[j] >= '0' && src_[j] <= '9') {
        // Digits past the tenth are consumed but not added, so an overlong number cannot spill
        // into the text.
        if (digits++ < 10) v = v * 10 + (src_[j] - '0');
        ++j;
      }
      // Parameters are 32-bit in RTF; anything larger is clamped.
      param = std::clamp(neg ? -v : v, -2147483647L, 2147483647L);
    }
    // One blank after a control word is its delimiter; a second one is text.
    if (j < src_.size() && src_[j] == ' ') ++j;
    word_(word, param, starts_group);
    // "\u" is followed by its fallback characters, which are skipped.
    if (word == "u" && param) {
      // Skipping happens here so that fallbacks never reach text_char: the "?" between two halves
      // of a surrogate pair would otherwise break the pair. A "\'hh" counts as one character, and
      // braces end the skipping early, so groups stay balanced.
      for (int k = 0; k < state().uc && j < src_.size(); ++k) {
        if (src_[j] == '\\') {
          if (j + 1 < src_.size() && src_[j + 1] == '\'') {
            j = std::min(src_.size(), j + 4);
          } else {
            break;  // a control word is no fallback character
          }
        } else if (src_[j] == '{' || src_[j] == '}') {
          break;
        } else {
          utf8::decode(src_, j);
        }
      }
    }
    return j;
  }

  void symbol(char c, std::size_t i, bool starts_group) {
    switch (c) {
      case '\\': case '{': case '}': text_char(static_cast<unsigned char>(c)); break;
      case '~': text_char(0xA0); break;
      case '_': text_char(0x2011); break;
      case '-': break;
      case '*':
        // Marks the group as one to ignore until a known word says otherwise: in "{\*\fldinst" the
        // second word replaces Skip with FieldInst, while an unknown word leaves the group
        // skipped.
        if (starts_group) state().dest = Dest::Skip;
        break;
      // A backslash at a line end means the same as "\par".
      case '\n': case '\r': paragraph(); break;
      case '\'': {
        if (i + 2 < src_.size()) {
          const auto hex = [](char h) {
            if (h >= '0' && h <= '9') return h - '0';
            if (h >= 'a' && h <= 'f') return h - 'a' + 10;
            if (h >= 'A' && h <= 'F') return h - 'A' + 10;
            return -1;
          };
          const int hi = hex(src_[i + 1]), lo = hex(src_[i + 2]);
          // A code with an invalid digit adds no character, though control() still steps over it.
          if (hi >= 0 && lo >= 0) text_char(cp1252(static_cast<unsigned char>(hi * 16 + lo)));
        }
        break;
      }
      default: break;
    }
  }

  void word_(const std::string& w, std::optional<long> param, bool starts_group) {
    State& s = state();
    // A toggle without a number switches on, and a 0 switches it off: "\b" and "\b0".
    const bool on = !param || *param != 0;
    if (w == "fonttbl") {
      s.dest = Dest::FontTable;
      return;
    }
    if (w == "colortbl") {
      s.dest = Dest::ColorTable;
      colors_.clear();
      color_ = {};
      color_has_ = false;
      return;
    }
    if (w == "info" || w == "pict" || w == "object" || w == "stylesheet" || w == "header" || w == "footer" ||
        w == "headerl" || w == "headerr" || w == "headerf" || w == "footerl" || w == "footerr" ||
        w == "footerf" || w == "footnote" || w == "listtable" || w == "listoverridetable" ||
        w == "themedata" || w == "colorschememapping" || w == "latentstyles" || w == "datastore" ||
        w == "xmlnstbl" || w == "rsidtbl" || w == "generator" || w == "bkmkstart" || w == "bkmkend") {
      s.dest = Dest::Skip;
      return;
    }
    (void)starts_group;
    if (w == "fldinst") {
      s.dest = Dest::FieldInst;
      // Drops the previous field's instruction, which would otherwise run into this one.
      field_inst_.clear();
      return;
    }
    if (w == "uc") {
      s.uc = static_cast<int>(std::clamp(param.value_or(1), 0L, 8L));
      return;
    }
    if (w == "u") {
      // Undoes the signed notation: -10179 & 0xFFFF is 0xD83D again.
      if (param && s.dest != Dest::Skip) unit(static_cast<std::uint16_t>(static_cast<std::int32_t>(*param) & 0xFFFF));
      return;
    }
    if (s.dest == Dest::Skip || s.dest == Dest::FieldInst) return;
    if (s.dest == Dest::FontTable) {
      if (w == "f" && param) font_number_ = *param;
      return;
    }
    if (s.dest == Dest::ColorTable) {
      // Clamped to a byte and then scaled to 0..1; the entry is stored when put() meets its ';'.
      const int v = static_cast<int>(std::clamp(param.value_or(0), 0L, 255L));
      if (w == "red") color_.r = v / 255.0, color_has_ = true;
      if (w == "green") color_.g = v / 255.0, color_has_ = true;
      if (w == "blue") color_.b = v / 255.0, color_has_ = true;
      return;
    }
    RunStyle& r = s.style;
    if (w == "par") {
      paragraph();
    } else if (w == "line") {
      paragraph();  // a line break is a newline, and every newline ends a paragraph here
    } else if (w == "tab") {
      // After a list marker the tab is swallowed together with the marker; elsewhere it is text.
      if (!try_list_marker()) text_char('\t');
    } else if (w == "pard") {
      para_ = ParagraphStyle{};
    } else if (w == "plain") {
      r = RunStyle{};
    } else if (w == "b") {
      r.bold = on;
    } else if (w == "i") {
      r.italic = on;
    } else if (w == "ul") {
      r.underline = on ? Underline::Single : Underline::None;
    } else if (w == "uldb") {
      r.underline = on ? Underline::Double : Underline::None;
    } else if (w == "ulwave") {
      r.underline = on ? Underline::Wavy : Underline::None;
    } else if (w == "ulnone") {
      r.underline = Underline::None;
    } else if (w == "strike" || w == "striked") {
      r.strikethrough = on;
    } else if (w == "scaps") {
      r.small_caps = on;
    } else if (w == "f") {
      const long n = param.value_or(0);
      const auto it = std::find_if(fonts_.begin(), fonts_.end(), [&](const auto& f) { return f.first == n; });
      // The family name decides monospace and is not stored in the style. An unknown font number
      // counts as not monospace.
      r.monospace = it != fonts_.end() && codec::is_monospace_family(it->second);
    } else if (w == "fs") {
      if (param && *param > 0) {
        // Starts from the font already set, so its other properties survive a change of size.
        Font f = r.font.value_or(Font{});
        f.size = static_cast<double>(std::min(*param, 2000000L)) / 2;
        r.font = f;
      } else {
        r.font.reset();
      }
    } else if (w == "cf") {
      r.foreground = color_at(param.value_or(0));
    } else if (w == "highlight" || w == "cb") {
      r.background = color_at(param.value_or(0));
    } else if (w == "ql") {
      para_.alignment = ParagraphAlign::Start;
    } else if (w == "qc") {
      para_.alignment = ParagraphAlign::Center;
    } else if (w == "qr") {
      para_.alignment = ParagraphAlign::End;
    } else if (w == "qj") {
      para_.alignment = ParagraphAlign::Justified;
    } else if (w == "li") {
      para_.indent = static_cast<double>(param.value_or(0)) / 20;
    } else if (w == "sb") {
      para_.space_before = static_cast<double>(param.value_or(0)) / 20;
    } else if (w == "sa") {
      para_.space_after = static_cast<double>(param.value_or(0)) / 20;
    } else if (w == "emdash") {
      text_char(0x2014);
    } else if (w == "endash") {
      text_char(0x2013);
    } else if (w == "lquote") {
      text_char(0x2018);
    } else if (w == "rquote") {
      text_char(0x2019);
    } else if (w == "ldblquote") {
      text_char(0x201C);
    } else if (w == "rdblquote") {
      text_char(0x201D);
    } else if (w == "bullet") {
      text_char(0x2022);
    }
  }

  std::optional<Ink> color_at(long index) const {
    // Entry 0 is the "auto" colour (the table starts with its empty entry).
    if (index <= 0 || static_cast<std::size_t>(index) >= colors_.size()) return std::nullopt;
    const auto& c = colors_[static_cast<std::size_t>(index)];
    if (!c) return std::nullopt;
    return Ink(*c);
  }

  // A paragraph that begins "•" or "{n}." and a tab carries a list marker.
  bool try_list_marker() {
    // Later tabs in a list item are ordinary text.
    if (marker_) return false;
    const std::string_view line = std::string_view(out_).substr(para_start_);
    if (line == "\xE2\x80\xA2") {
      marker_ = ListMarker::bullet();
    } else if (line.size() >= 2 && line.size() <= 10 && line.back() == '.' &&
               std::all_of(line.begin(), line.end() - 1, [](char d) { return d >= '0' && d <= '9'; })) {
      std::uint32_t n = 0;
      // At most nine digits get here, so n stays below 1000000000 and fits 32 bits.
      for (char d : line.substr(0, line.size() - 1)) n = n * 10 + static_cast<std::uint32_t>(d - '0');
      marker_ = ListMarker::ordered(n);
    } else {
      return false;
    }
    // The marker now lives in marker_, so its characters leave the text. Runs recorded for them
    // have to go too, or they would cover whatever is appended next.
    out_.resize(para_start_);
    std::erase_if(runs_, [&](const TextRun& r) { return r.start >= para_start_; });
    for (auto& r : runs_) r.end = std::min(r.end, para_start_);
    return true;
  }

  // UTF-16 units arrive one by one; a high surrogate waits for its partner.
  void unit(std::uint16_t u) {
    if (u >= 0xD800 && u <= 0xDBFF) {
      // Two high surrogates in a row: the first has lost its partner and becomes a replacement
      // character.
      flush_pending_unit();
      pending_high_ = u;
      return;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) {
      if (pending_high_) {
        // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        const char32_t c = 0x10000 + ((static_cast<char32_t>(*pending_high_) - 0xD800) << 10) + (u - 0xDC00);
        pending_high_.reset();
        put(c);
      } else {
        put(utf8::kReplacement);
      }
      return;
    }
    text_char(u);
  }

  void flush_pending_unit() {
    if (pending_high_) {
      pending_high_.reset();
      put(utf8::kReplacement);
    }
  }

  void text_char(char32_t c) {
    flush_pending_unit();
    if (c == '\n' && state().dest == Dest::Text) {
      paragraph();
      return;
    }
    put(c);
  }

  // The one place where characters are stored, sorted by the current group's destination. It does
  // not look at a waiting surrogate; text_char does that before calling it.
  void put(char32_t c) {
    const State& s = state();
    if (s.dest == Dest::Skip || s.dest == Dest::ColorTable) {
      if (s.dest == Dest::ColorTable && c == ';') {
        // Each ';' ends an entry. One without any component is stored as empty, which keeps the
        // numbering right: in "\colortbl;\red255;" the red is entry 1.
        colors_.push_back(color_has_ ? std::optional(color_) : std::nullopt);
        color_ = Color{0, 0, 0, 1};
        color_has_ = false;
      }
      return;
    }
    if (s.dest == Dest::FieldInst) {
      // Instructions and font names are capped, so a huge group cannot grow them without limit.
      if (field_inst_.size() < 65536) utf8::append(field_inst_, c);
      return;
    }
    if (s.dest == Dest::FontTable) {
      if (c == ';') {
        finish_font_entry();
      } else if (font_name_.size() < 256) {
        utf8::append(font_name_, c);
      }
      return;
    }
    const std::size_t start = out_.size();
    utf8::append(out_, c);
    if (!s.style.is_default()) {
      // Neighbouring characters of equal style extend one run. paragraph() adds its newline
      // without a run, so runs end at line breaks.
      if (!runs_.empty() && runs_.back().end == start && runs_.back().style == s.style) {
        runs_.back().end = out_.size();
      } else {
        runs_.push_back(TextRun{start, out_.size(), s.style});
      }
    }
  }

  // A HYPERLINK instruction makes the rest of the field (its result) a link.
  void field_link() {
    std::string_view inst = codec::trim(field_inst_);
    if (!inst.starts_with("HYPERLINK")) return;
    inst = codec::trim(inst.substr(9));
    std::string target;
    if (!inst.empty() && inst[0] == '"') {
      for (std::size_t k = 1; k < inst.size() && inst[k] != '"'; ++k) {
        // A backslash makes the next character literal, so \" is a quote in the target and not its
        // end.
        if (inst[k] == '\\' && k + 1 < inst.size()) ++k;
        target.push_back(inst[k]);
      }
    } else {
      target = std::string(inst.substr(0, inst.find(' ')));
    }
    if (!target.empty()) state().style.link = std::move(target);
  }

  void finish_font_entry() {
    // Called at ';' and again when a font group closes. The first call clears the number, so the
    // second adds no duplicate, while an entry without ';' is still picked up.
    if (font_number_) {
      std::string name(codec::trim(font_name_));
      fonts_.emplace_back(*font_number_, std::move(name));
    }
    font_number_.reset();
    font_name_.clear();
  }

  void paragraph() {
    flush_pending_unit();
    // Paragraph ends inside tables, instructions and skipped groups leave the text alone.
    if (state().dest != Dest::Text) return;
    out_.push_back('\n');
    end_paragraph();
  }

  // The list marker comes from the paragraph's own text, so "\pard" cannot take it away.
  void end_paragraph() {
    const std::size_t end = out_.size();
    // The settings in force when the paragraph ends apply to all of it. para_ itself is kept, so
    // the next paragraph inherits them until "\pard".
    ParagraphStyle style = para_;
    style.list = marker_;
    if (end > para_start_ && !style.is_default()) paras_.push_back(ParagraphRun{para_start_, end, style});
    para_start_ = end;
    marker_.reset();
  }

  std::string_view src_;
  std::vector<State> states_;
  std::size_t overflow_ = 0;
  // True from an opening brace until the next control or character; "\*" depends on it.
  bool group_start_ = false;
  std::string out_;
  std::vector<TextRun> runs_;
  std::vector<ParagraphRun> paras_;
  ParagraphStyle para_;
  std::optional<ListMarker> marker_;
  // Byte offset in out_ where the current paragraph begins; try_list_marker checks the text from
  // here on.
  std::size_t para_start_ = 0;
  std::optional<std::uint16_t> pending_high_;
  std::vector<std::optional<Color>> colors_;
  Color color_{0, 0, 0, 1};
  // Tells an entry with components, black included, from an empty one.
  bool color_has_ = false;
  std::vector<std::pair<long, std::string>> fonts_;
  std::optional<long> font_number_;
  std::string font_name_;
  std::string field_inst_;
};

}  // namespace

StyledText rtf_to_styled(std::string_view rtf) { return RtfReader(rtf).run(); }

StyledText StyledText::rtf(std::string_view source) { return rtf_to_styled(source); }
std::string StyledText::to_rtf() const { return styled_to_rtf(*this); }

}  // namespace qiv_spec
