// Markdown blocks, read line by line. The line parser is shared by the full parse and the
// incremental document: it records a checkpoint at the start of every line where no block is
// open, and parsing from such a point depends only on the text after it.

#include "markdown/blocks.hpp"

#include "styled/utf8.hpp"

namespace qiv_spec::markdown {

namespace {

// An empty line is blank too, because the search then finds nothing.
bool is_blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// The result is a view into `s`, so it lives no longer than the text behind it.
std::string_view trim(std::string_view s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  const auto b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Leading white space measured twice: columns decide the block structure, bytes say where to cut
// the line. They differ when there are tabs.
struct Indent {
  std::size_t columns = 0;
  std::size_t bytes = 0;
};

Indent indent_of(std::string_view line) {
  Indent in;
  while (in.bytes < line.size() && (line[in.bytes] == ' ' || line[in.bytes] == '\t')) {
    // A tab moves to the next multiple of 4. A space and then a tab is 2 bytes but 4 columns: (1 /
    // 4 + 1) * 4.
    in.columns = line[in.bytes] == '\t' ? (in.columns / 4 + 1) * 4 : in.columns + 1;
    ++in.bytes;
  }
  return in;
}

struct Fence {
  char ch = 0;
  std::size_t length = 0;
  std::string info;
};

std::optional<Fence> fence_of(std::string_view line) {
  const Indent in = indent_of(line);
  // Four or more columns of indent rule out a fence; the heading and closing-fence tests use the
  // same limit.
  if (in.columns > 3 || in.bytes >= line.size()) return std::nullopt;
  const char c = line[in.bytes];
  if (c != '`' && c != '~') return std::nullopt;
  std::size_t len = 0;
  while (in.bytes + len < line.size() && line[in.bytes + len] == c) ++len;
  if (len < 3) return std::nullopt;
  const std::string_view info = trim(line.substr(in.bytes + len));
  // A backtick later in the line means inline code, so ```a``` on one line stays paragraph text.
  // Tilde fences have no such limit.
  if (c == '`' && info.find('`') != std::string_view::npos) return std::nullopt;
  return Fence{c, len, std::string(info)};
}

// The closing run needs the same character, at least the opening length and nothing but white
// space after it. Three backticks therefore do not close a fence of four.
bool closes(std::string_view line, char ch, std::size_t length) {
  const Indent in = indent_of(line);
  if (in.columns > 3) return false;
  std::size_t len = 0;
  while (in.bytes + len < line.size() && line[in.bytes + len] == ch) ++len;
  return len >= length && is_blank(line.substr(in.bytes + len));
}

// `h` is written on success alone.
bool heading_of(std::string_view line, Heading& h) {
  const Indent in = indent_of(line);
  if (in.columns > 3) return false;
  std::size_t level = 0;
  while (in.bytes + level < line.size() && line[in.bytes + level] == '#') ++level;
  if (level < 1 || level > 6) return false;
  const std::size_t after = in.bytes + level;
  // Rejects "#tag". A bare "##" passes, as a heading with empty content.
  if (after < line.size() && line[after] != ' ' && line[after] != '\t') return false;
  std::string_view content = trim(line.substr(after));
  // A closing run of '#' counts only when white space precedes it (or it is all there is).
  std::size_t run = content.size();
  while (run > 0 && content[run - 1] == '#') --run;
  if (run < content.size()) {
    if (run == 0) {
      content = {};
    } else if (content[run - 1] == ' ' || content[run - 1] == '\t') {
      content = trim(content.substr(0, run));
    }
  }
  h.level = static_cast<std::uint8_t>(level);
  h.content = parse_inline(content);
  return true;
}

// On failure `item` may already hold a level, so pass a fresh one for each line.
bool item_of(std::string_view line, ListItem& item) {
  const Indent in = indent_of(line);
  if (in.bytes >= line.size()) return false;
  const std::string_view rest = line.substr(in.bytes);
  // Two columns make one nesting level: four spaces or one tab give level 2.
  item.level = in.columns / 2;
  std::size_t marker = 0;
  const char c = rest[0];
  if (c == '-' || c == '+' || c == '*') {
    if (rest.size() > 1 && rest[1] != ' ' && rest[1] != '\t') return false;
    marker = 1;
  } else {
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // Nine digits at most keep the number within 32 bits. Something must follow the delimiter, so
    // "1." alone is not an item, although "-" alone is.
    if (digits < 1 || digits > 9 || digits + 1 >= rest.size()) return false;
    if (rest[digits] != '.' && rest[digits] != ')') return false;
    if (rest[digits + 1] != ' ' && rest[digits + 1] != '\t') return false;
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < digits; ++k) n = n * 10 + static_cast<std::uint32_t>(rest[k] - '0');
    item.ordered = n;
    marker = digits + 1;
  }
  item.content = parse_inline(trim(rest.substr(marker)));
  return true;
}

}  // namespace

// Appends to `blocks` and `checkpoints`, which may already hold entries from before `pos`. Every
// block that starts after a paragraph flushes that paragraph first, which keeps `blocks` in
// document order.
std::size_t LineParser::run(std::string_view text, std::size_t pos, ParserState state,
                            const StopFn& stop) {
  std::optional<Fence> fence;
  CodeBlock code;
  std::string para;
  bool para_open = false;

  const auto flush_para = [&] {
    if (!para_open) return;
    blocks.push_back(Paragraph{parse_inline(para)});
    para.clear();
    para_open = false;
  };

  while (pos < text.size()) {
    if (!fence && !para_open) {
      // Taken before the line is consumed, so the offset, block count and state describe the text
      // before it. A checkpoint that stops the parse is not recorded, which leaves the caller free
      // to add its own.
      const Checkpoint cp{pos, blocks.size(), state};
      if (stop && stop(cp)) return pos;
      checkpoints.push_back(cp);
    }
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    ++state.line;

    // An open fence is handled before the other tests, so blank lines, '#' and list markers inside
    // it stay code.
    if (fence) {
      if (closes(line, fence->ch, fence->length)) {
        blocks.push_back(std::move(code));
        code = CodeBlock{};
        fence.reset();
      } else {
        code.lines.emplace_back(line);
      }
      continue;
    }
    if (is_blank(line)) {
      flush_para();
      continue;
    }
    if (Heading h; heading_of(line, h)) {
      flush_para();
      blocks.emplace_back(std::move(h));
      continue;
    }
    if (auto f = fence_of(line)) {
      flush_para();
      // The info string is copied here, before the next line moves `f` away.
      code = CodeBlock{f->ch, f->info, {}};
      fence = std::move(f);
      continue;
    }
    if (ListItem item; item_of(line, item)) {
      flush_para();
      blocks.emplace_back(std::move(item));
      continue;
    }
    // Lines of one paragraph are joined by a single space, so line breaks do not reach the inline
    // parser.
    if (para_open) para.push_back(' ');
    para += trim(line);
    para_open = true;
  }
  flush_para();
  if (fence) blocks.push_back(std::move(code));  // an unclosed fence runs to the end
  return pos;
}

std::vector<Block> parse_blocks(std::string_view text) {
  // Repaired first, because the parser expects valid UTF-8. This string must outlive the run,
  // which reads it through views.
  const std::string repaired = utf8::repair(text);
  LineParser p;
  p.run(repaired, 0, {}, {});
  return std::move(p.blocks);
}

std::vector<Block> parse(std::string_view text) { return parse_blocks(text); }

}  // namespace qiv_spec::markdown
