// Markdown to styled text and back. Each block becomes one line (a code block one line per
// source line); the writer separates consecutive plain paragraphs by a blank line so that they
// do not join, and escapes whatever would read back as syntax.

#include <algorithm>
#include <cmath>

#include "qiv_spec/markdown.hpp"
#include "qiv_spec/styled_codec.hpp"
#include "styled/utf8.hpp"
#include "styled_codec/common.hpp"

namespace qiv_spec {

namespace {

// Turns Markdown into styled text and styled text back into Markdown. Reading walks the parsed
// blocks and feeds a Builder, which grows one text buffer and records run and paragraph ranges as
// byte offsets into it. Writing goes line by line: the paragraph style picks a prefix, the
// segments that overlap the line become inline marks around escaped text, and a plain line gets a
// last check on how it starts. Both directions measure list nesting in the same indent unit, so
// levels up to 63 survive the round trip.
RunStyle style_of_run(const markdown::InlineRun& r) {
  RunStyle s;
  s.italic = r.emphasis;
  s.bold = r.strong;
  s.strikethrough = r.strikethrough;
  s.monospace = r.code;
  s.link = r.link;
  return s;
}

// Each line() or code_line() call starts a new paragraph, and finish() closes the last one.
// finish() moves the text out, so a Builder serves one conversion.
class Builder {
public:
  void line(const markdown::Inline& content, const ParagraphStyle& ps, double factor) {
    begin(ps);
    for (const auto& r : content) {
      RunStyle s = style_of_run(r);
      s.size_factor = factor;
      append(r.text, s);
    }
  }
  void code_line(std::string_view text) {
    begin(ParagraphStyle{});
    RunStyle s;
    s.monospace = true;
    append(text, s);
  }
  StyledText finish() {
    close_paragraph();
    st_.runs = coalesce_runs(std::move(st_.runs));
    return std::move(st_);
  }

private:
  void begin(const ParagraphStyle& ps) {
    if (started_) {
      // The newline goes in before the previous paragraph is closed, so that paragraph's range
      // covers its own newline: a styled "ab" followed by "c" gives the range 0..3, and the next
      // paragraph starts at 3.
      st_.text.push_back('\n');
      close_paragraph();
    }
    started_ = true;
    para_start_ = st_.text.size();
    para_ = ps;
  }
  void close_paragraph() {
    // An empty last paragraph has no bytes to cover and gets no entry; an empty one with a
    // successor still owns its newline.
    if (started_ && !para_.is_default() && st_.text.size() > para_start_) {
      st_.paragraphs.push_back(ParagraphRun{para_start_, st_.text.size(), para_});
    }
    para_ = ParagraphStyle{};
  }
  void append(std::string_view text, const RunStyle& s) {
    const std::size_t start = st_.text.size();
    st_.text.append(text);
    if (!s.is_default() && st_.text.size() > start) st_.runs.push_back(TextRun{start, st_.text.size(), s});
  }

  StyledText st_;
  bool started_ = false;
  std::size_t para_start_ = 0;
  ParagraphStyle para_;
};

// ---- writer ----

bool md_special(char c) {
  // Escaping '*' and '#' wherever they occur also keeps plain text from opening a bullet or a
  // heading, which leaves '-', '+' and numbers to escape_line_start.
  return c == '\\' || c == '`' || c == '*' || c == '_' || c == '~' || c == '[' || c == ']' || c == '#';
}

void escape_text(std::string& out, std::string_view text) {
  for (char c : text) {
    if (md_special(c)) out.push_back('\\');
    out.push_back(c);
  }
}

std::string link_destination(std::string_view target) {
  // A target with a blank must stand in angle brackets, or it would end at the blank; then '<' and
  // '>' need escaping too. "a b(c" becomes "<a b\(c>".
  const bool spaced = target.find_first_of(" \t") != std::string_view::npos;
  std::string out = spaced ? "<" : "";
  for (char c : target) {
    if (c == '\\' || c == '(' || c == ')' || (spaced && (c == '<' || c == '>'))) out.push_back('\\');
    out.push_back(c);
  }
  if (spaced) out.push_back('>');
  return out;
}

void write_code(std::string& out, std::string_view code) {
  // The fence must be longer than any run of backticks inside, since nothing can be escaped in a
  // code span: "a`b" has a longest run of 1 and is fenced by two.
  std::size_t longest = 0, run = 0;
  for (char c : code) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  // A backtick at either edge would merge with the fence, so a space is put on both sides; the
  // Markdown reader strips one such pair.
  const bool pad = !code.empty() && (code.front() == '`' || code.back() == '`' ||
                                     (code.front() == ' ' && code.back() == ' '));
  out += fence;
  if (pad) out.push_back(' ');
  out.append(code);
  if (pad) out.push_back(' ');
  out += fence;
}

enum class Mark : std::uint8_t { Link, Bold, Italic, Strike };

struct OpenMark {
  Mark mark;
  std::string target;
  bool operator==(const OpenMark&) const = default;
};

// The fixed order, link outermost and strikethrough innermost, is what lets write_inline compare
// two styles as prefixes of each other.
std::vector<OpenMark> marks_of(const RunStyle& s) {
  std::vector<OpenMark> m;
  if (s.link) m.push_back({Mark::Link, *s.link});
  if (s.bold) m.push_back({Mark::Bold, {}});
  if (s.italic) m.push_back({Mark::Italic, {}});
  if (s.strikethrough) m.push_back({Mark::Strike, {}});
  return m;
}

void open_mark(std::string& out, const OpenMark& m) {
  switch (m.mark) {
    case Mark::Link: out += "["; break;
    case Mark::Bold: out += "**"; break;
    case Mark::Italic: out += "*"; break;
    case Mark::Strike: out += "~~"; break;
  }
}

void close_mark(std::string& out, const OpenMark& m) {
  switch (m.mark) {
    case Mark::Link: out += "](" + link_destination(m.target) + ")"; break;
    case Mark::Bold: out += "**"; break;
    case Mark::Italic: out += "*"; break;
    case Mark::Strike: out += "~~"; break;
  }
}

// Keeps a stack of open marks across segments and changes just the part that differs. Blanks at a
// segment's edges are moved outside the marks that open or close there, because "** a**" would not
// read back as bold.
std::string write_inline(const StyledText& st, ByteRange content, const std::vector<StyledSegment>& segs) {
  std::string out;
  std::vector<OpenMark> open;
  std::string pending_ws;
  for (const auto& seg : segs) {
    const std::size_t s = std::max(seg.range.start, content.start);
    const std::size_t e = std::min(seg.range.end, content.end);
    if (s >= e) continue;
    const std::string_view text = std::string_view(st.text).substr(s, e - s);
    const std::size_t a = text.find_first_not_of(" \t");
    const std::vector<OpenMark> want = marks_of(seg.style);
    // Marks shared from the outside in stay open. Going from bold italic to bold keeps one mark
    // and closes the italic; going from bold italic to italic shares no prefix, so both close and
    // italic opens again.
    std::size_t keep = 0;
    while (keep < open.size() && keep < want.size() && open[keep] == want[keep]) ++keep;
    while (open.size() > keep) {
      close_mark(out, open.back());
      open.pop_back();
    }
    // White space alone closes what it lacks but opens nothing: markers must touch text.
    if (a == std::string_view::npos) {
      pending_ws += text;
      continue;
    }
    const std::size_t b = text.find_last_not_of(" \t");
    // The held blanks come after the closing marks and before the opening ones: a bold "a "
    // followed by a plain "b" gives "**a** b".
    out += pending_ws;
    out += text.substr(0, a);
    for (std::size_t k = keep; k < want.size(); ++k) {
      open_mark(out, want[k]);
      open.push_back(want[k]);
    }
    const std::string_view core = text.substr(a, b - a + 1);
    if (seg.style.monospace) {
      write_code(out, core);
    } else {
      escape_text(out, core);
    }
    pending_ws = std::string(text.substr(b + 1));
  }
  while (!open.empty()) {
    close_mark(out, open.back());
    open.pop_back();
  }
  out += pending_ws;
  return out;
}

// A plain paragraph line must not read back as a list item.
void escape_line_start(std::string& line) {
  const std::size_t a = line.find_first_not_of(" \t");
  if (a == std::string::npos) return;
  if (line[a] == '-' || line[a] == '+') {
    line.insert(a, 1, '\\');
    return;
  }
  // Digits followed by '.' or ')' would read as an ordered item, so "12. x" becomes "12\. x",
  // while "12 x" is left alone.
  std::size_t d = a;
  while (d < line.size() && line[d] >= '0' && line[d] <= '9') ++d;
  if (d > a && d < line.size() && (line[d] == '.' || line[d] == ')')) line.insert(d, 1, '\\');
}

}  // namespace

StyledText markdown_to_styled(std::string_view md) {
  Builder b;
  for (const auto& block : markdown::parse_blocks(md)) {
    if (const auto* h = std::get_if<markdown::Heading>(&block)) {
      ParagraphStyle ps;
      ps.heading = h->level;
      b.line(h->content, ps, heading_size_factor(h->level));
    } else if (const auto* p = std::get_if<markdown::Paragraph>(&block)) {
      b.line(p->content, ParagraphStyle{}, 1.0);
    } else if (const auto* item = std::get_if<markdown::ListItem>(&block)) {
      ParagraphStyle ps;
      ps.list = item->ordered ? ListMarker::ordered(*item->ordered) : ListMarker::bullet();
      ps.indent = static_cast<double>(item->level) * kListLevelIndent;
      b.line(item->content, ps, 1.0);
    } else if (const auto* code = std::get_if<markdown::CodeBlock>(&block)) {
      for (const auto& l : code->lines) b.code_line(l);
    }
  }
  return b.finish();
}

std::string styled_to_markdown(const StyledText& st) {
  std::string out;
  const auto segs = st.segments();
  bool prev_plain = false;
  bool first = true;
  for (const ByteRange line : StyledText::paragraph_bounds(st.text)) {
    // Reading the byte before the end relies on paragraph_bounds giving ranges of at least one
    // byte.
    const bool has_newline = st.text[line.end - 1] == '\n';
    const ByteRange content{line.start, has_newline ? line.end - 1 : line.end};
    const ParagraphStyle ps = st.paragraph_style_of(line.start);
    std::string prefix;
    // Markdown has six heading levels; a level outside 1..6 falls through to the list or plain
    // case.
    const bool heading = ps.heading && *ps.heading >= 1 && *ps.heading <= 6;
    if (heading) {
      prefix = std::string(*ps.heading, '#') + " ";
    } else if (ps.list) {
      const double lv = std::round(ps.indent / kListLevelIndent);
      // A negative, NaN or huge indent counts as level 0, which also bounds the spaces written.
      const std::size_t level = lv > 0 && lv < 64 ? static_cast<std::size_t>(lv) : 0;
      prefix = std::string(level * 2, ' ');
      prefix += ps.list->kind == ListMarker::Kind::Bullet ? "- " : std::to_string(ps.list->number) + ". ";
    }
    std::string body = write_inline(st, content, segs);
    const bool plain = !heading && !ps.list;
    // Runs on the finished body, since marks and escapes may already have changed how the line
    // begins.
    if (plain) escape_line_start(body);
    if (!first) out += (plain && prev_plain) ? "\n\n" : "\n";
    out += prefix + body;
    prev_plain = plain;
    first = false;
  }
  return out;
}

StyledText StyledText::markdown(std::string_view source) { return markdown_to_styled(source); }
std::string StyledText::to_markdown() const { return styled_to_markdown(*this); }

}  // namespace qiv_spec
