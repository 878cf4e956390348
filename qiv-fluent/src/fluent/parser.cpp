// Fluent syntax 1.0 parser with the reference parser's junk recovery.
//
// Sections: error texts, character classes, Parser (entries, patterns and dedentation,
// expressions, literals), Resource.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "fluent/ast.hpp"

namespace qiv_localization::fluent {

using namespace ast;

namespace {

// --- error texts (the reference parser's codes and wording) ---------------------------------

struct Failure {
  // Byte offset in the normalised source; record() turns it into a line and column.
  std::size_t pos;
  const char* code;
  std::string message;
};

// Nested placeables and selects recurse; past this depth the entry becomes junk instead of
// growing the stack without bound.
constexpr int kMaxNesting = 64;

bool is_id_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_id_char(char c) { return is_id_start(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters that end a run of pattern text.
struct TextStops {
  // Indexed by unsigned byte, so the bytes of multi-byte UTF-8 characters are valid indexes and
  // count as ordinary text.
  bool stop[256] = {};
  constexpr TextStops() {
    stop[static_cast<unsigned char>('{')] = true;
    stop[static_cast<unsigned char>('}')] = true;
    stop[static_cast<unsigned char>('\n')] = true;
  }
};
constexpr TextStops kTextStops;
// Returns -1 for anything else, including the '\0' that cur() gives at the end, which is how the
// escape loop notices a short sequence.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Surrogates and values past U+10FFFF become U+FFFD; six hex digits can reach 0xFFFFFF, so the
// check is needed. As an example, U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A pattern element before dedentation: text from the source, an indent (newlines followed by
// spaces) or a placeable.
struct RawElem {
  enum Kind : std::uint8_t { Text, Indent, Place } kind;
  std::uint32_t a;  // Text: offset; Indent: newlines; Place: expression
  std::uint32_t b;  // Text: length; Indent: spaces
};

// Recursive descent over the source with i_ as the only cursor: the peek_ methods return a
// position without moving it, the others advance. Nodes refer to each other by index, and lists
// are stored as a first index and a count, so every list must be contiguous in its array. Since
// nested constructs append to the same arrays, children wait on the scratch stacks until their
// parent is complete. Errors are thrown as Failure and caught once per entry in parse().
class Parser {
 public:
  explicit Parser(Data& d) : d_(d), s_(d.source.data()), n_(d.source.size()) {}

  void parse() {
    // Skips a UTF-8 byte order mark, which would otherwise fail as an entry start.
    if (n_ >= 3 && std::memcmp(s_, "\xEF\xBB\xBF", 3) == 0) i_ = 3;
    skip_blank_block();
    while (i_ < n_) {
      const std::size_t start = i_;
      // Messages and terms need no mark: they are pushed after their last pattern, which stops at
      // a line end or the end of the source, so expect_line_end() cannot fail after the push.
      const Mark mark = mark_arrays();
      try {
        entry();
        expect_line_end();
      } catch (Failure& f) {
        rollback(mark);
        // Must run before record(), which takes everything from start up to the new i_ as the junk
        // text.
        skip_to_next_entry_start(start);
        record(start, f);
      }
      skip_blank_block();
    }
  }

 private:
  Data& d_;
  const char* s_;
  std::size_t n_;
  std::size_t i_ = 0;
  int nesting_ = 0;
  // Scratch stacks shared by nested constructs, so that parsing allocates only while they grow.
  std::vector<RawElem> raw_;
  std::vector<Variant> variant_stack_;
  std::vector<Attribute> attr_scratch_;
  std::vector<std::uint32_t> positional_stack_;
  std::vector<NamedArg> named_stack_;

  struct Mark {
    std::size_t elements, exprs, positional, named, variants, attrs, built;
  };
  Mark mark_arrays() const {
    return {d_.elements.size(), d_.exprs.size(), d_.positional.size(), d_.named.size(),
            d_.variants.size(), d_.attrs.size(), d_.built.size()};
  }
  // Drops whatever the failed entry added to the shared arrays, so no half-built nodes remain. The
  // scratch stacks are cleared too, because the exception skipped the code that trims them;
  // attr_scratch_ is left alone since attributes() clears it on entry.
  void rollback(const Mark& m) {
    d_.elements.resize(m.elements);
    d_.exprs.resize(m.exprs);
    d_.positional.resize(m.positional);
    d_.named.resize(m.named);
    d_.variants.resize(m.variants);
    d_.attrs.resize(m.attrs);
    d_.built.resize(m.built);
    nesting_ = 0;
    raw_.clear();
    variant_stack_.clear();
    positional_stack_.clear();
    named_stack_.clear();
  }

  // Lines count from 1. This scans from the start of the source, a cost paid only when an error is
  // recorded.
  std::uint32_t line_of(std::size_t pos) const {
    return 1 + static_cast<std::uint32_t>(std::count(s_, s_ + std::min(pos, n_), '\n'));
  }

  void record(std::size_t start, const Failure& f) {
    SyntaxError e;
    // line is where the junk begins, while error_line is where parsing stopped; they differ when
    // an entry spans several lines.
    e.line = line_of(start);
    e.error_line = line_of(f.pos);
    std::size_t line_start = f.pos;
    while (line_start > 0 && s_[line_start - 1] != '\n') --line_start;
    // The column counts bytes from 1, so a multi-byte character earlier on the line adds more than
    // one.
    e.error_column = 1 + static_cast<std::uint32_t>(std::min(f.pos, n_) - line_start);
    e.code = f.code;
    e.message = f.message;
    e.junk.assign(s_ + start, i_ - start);
    d_.errors.push_back(std::move(e));
  }

  // Reports the current i_, so a caller must leave the cursor on the offending character before
  // calling.
  [[noreturn]] void fail(const char* code, std::string message) const {
    throw Failure{i_, code, std::move(message)};
  }
  [[noreturn]] void expected_token(const char* token) const {
    fail("E0003", std::string("Expected token: \"") + token + "\"");
  }

  // Gives '\0' past the end, so comparing with a syntax character simply fails there and needs no
  // bounds check. A NUL byte in the source looks the same, which is why end tests use eof() or i_.
  char cur() const { return i_ < n_ ? s_[i_] : '\0'; }
  char at(std::size_t k) const { return k < n_ ? s_[k] : '\0'; }
  bool eof() const { return i_ >= n_; }

  // --- blanks -------------------------------------------------------------------------------

  std::size_t peek_blank_inline(std::size_t k) const {
    while (k < n_ && s_[k] == ' ') ++k;
    return k;
  }
  std::size_t skip_blank_inline() {
    const std::size_t from = i_;
    i_ = peek_blank_inline(i_);
    return i_ - from;
  }
  std::size_t peek_blank(std::size_t k) const {
    while (k < n_ && (s_[k] == ' ' || s_[k] == '\n')) ++k;
    return k;
  }
  void skip_blank() { i_ = peek_blank(i_); }

  // Skips whole blank lines from k (which is at a line end or at the start of a line); returns
  // the start of the first non-blank line, or n_ at the end, and counts the line ends passed.
  std::size_t peek_blank_block(std::size_t k, std::uint32_t& newlines) const {
    // For "\n\n  x" from position 0 this counts 2 line ends and returns 2, the start of the third
    // line.
    newlines = 0;
    for (;;) {
      const std::size_t q = peek_blank_inline(k);
      if (q < n_ && s_[q] == '\n') {
        ++newlines;
        k = q + 1;
        continue;
      }
      // Trailing spaces with no line end after them count as blank as well.
      if (q >= n_) return n_;
      // Returns k rather than q, so the caller can still measure the indentation of the line.
      return k;
    }
  }
  void skip_blank_block() {
    std::uint32_t nl;
    i_ = peek_blank_block(i_, nl);
  }

  // A line start k continues a pattern when it is indented and does not begin a variant, an
  // attribute or the end of a placeable.
  bool is_value_continuation(std::size_t k) const {
    const std::size_t q = peek_blank_inline(k);
    // q == k means no indentation: text in the first column ends the pattern and may start the
    // next entry.
    if (q == k || q >= n_) return false;
    const char c = s_[q];
    if (c == '{') return true;
    return c != '}' && c != '.' && c != '[' && c != '*' && c != '\n';
  }

  void expect_char(char c, const char* token) {
    if (cur() != c) expected_token(token);
    ++i_;
  }
  void expect_line_end() {
    // The end of the source is accepted as a line end, so the last entry needs no newline.
    if (eof()) return;
    if (s_[i_] == '\n') {
      ++i_;
      return;
    }
    expected_token("\u2424");
  }

  void skip_to_next_entry_start(std::size_t junk_start) {
    // Resume from the last line end already passed, unless that would re-enter the junk.
    if (n_ > 0) {
      // Blank skipping may have carried i_ into a later entry. In "a = {\nb = 1" the failure is at
      // the '=' on the second line (offset 8); going back to the newline at offset 5 lets b be
      // parsed as its own message instead of vanishing into the junk.
      for (std::size_t k = std::min(i_, n_ - 1);; --k) {
        if (s_[k] == '\n') {
          if (junk_start < k) i_ = k;
          break;
        }
        if (k == 0) break;
      }
    }
    // Consumes at least one byte unless the source has ended, so parse() makes progress even if
    // entry() failed on its first character.
    while (i_ < n_) {
      if (s_[i_] != '\n') {
        ++i_;
        continue;
      }
      ++i_;
      const char first = cur();
      // Only a first-column character can resume parsing; indented lines stay in the junk.
      if (is_id_start(first) || first == '-' || first == '#') break;
    }
  }

  // --- entries ------------------------------------------------------------------------------

  void entry() {
    const char c = cur();
    if (c == '#') return comment();
    if (c == '-') return term();
    if (is_id_start(c)) return message();
    // An indented line also ends up here, because skip_blank_block() stops at the start of the
    // line and cur() is then a space.
    fail("E0002", "Expected an entry start");
  }

  // Checks and skips a comment line without storing it. One to three '#' are taken; a fourth fails
  // below because a space or line end must follow.
  void comment() {
    int level = 0;
    while (level < 3 && cur() == '#') {
      ++i_;
      ++level;
    }
    if (eof() || cur() == '\n') return;
    if (cur() != ' ') expected_token(" ");
    const void* nl = std::memchr(s_ + i_, '\n', n_ - i_);
    i_ = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - s_) : n_;
  }

  // Returns an offset and length into the source rather than a copy; on success the length is at
  // least 1.
  Str identifier() {
    if (!is_id_start(cur())) fail("E0004", "Expected a character from range: \"a-zA-Z\"");
    const std::size_t start = i_++;
    while (i_ < n_ && is_id_char(s_[i_])) ++i_;
    return Str{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(i_ - start)};
  }

  void message() {
    Entry e;
    e.id = identifier();
    skip_blank_inline();
    expect_char('=', "=");
    // With no value i_ stays where it was, so attributes() can still find a '.' on a following
    // line.
    e.value = maybe_pattern();
    attributes(e);
    if (!e.value.present && e.attrs_count == 0) {
      fail("E0005", "Expected message \"" + std::string(d_.view(e.id)) +
                        "\" to have a value or attributes");
    }
    d_.messages.push_back(e);
  }

  void term() {
    // Steps over the '-', so the stored id lacks it and the error text below adds it back.
    ++i_;
    Entry e;
    e.id = identifier();
    skip_blank_inline();
    expect_char('=', "=");
    e.value = maybe_pattern();
    // Unlike a message, a term cannot consist of attributes alone, so this is checked before they
    // are read.
    if (!e.value.present) {
      fail("E0006", "Expected term \"-" + std::string(d_.view(e.id)) + "\" to have a value");
    }
    attributes(e);
    d_.terms.push_back(e);
  }

  void attributes(Entry& e) {
    std::vector<Attribute>& local = attr_scratch_;
    local.clear();
    for (;;) {
      const std::size_t k = peek_blank(i_);
      // Only peeked so far: when no attribute follows, i_ stays at the line end that
      // expect_line_end() wants.
      if (at(k) != '.') break;
      i_ = k + 1;
      Attribute a;
      a.id = identifier();
      skip_blank_inline();
      expect_char('=', "=");
      a.value = maybe_pattern();
      if (!a.value.present) fail("E0012", "Expected value");
      local.push_back(a);
    }
    // Appended in one go so that the entry's attributes form a single contiguous range.
    e.attrs_first = static_cast<std::uint32_t>(d_.attrs.size());
    e.attrs_count = static_cast<std::uint32_t>(local.size());
    d_.attrs.insert(d_.attrs.end(), local.begin(), local.end());
  }

  // --- patterns -----------------------------------------------------------------------------

  Pattern maybe_pattern() {
    // Text on the same line gives an inline pattern; otherwise an indented continuation line gives
    // a block pattern; otherwise the result has present unset and i_ is unmoved.
    const std::size_t k = peek_blank_inline(i_);
    if (k < n_ && s_[k] != '\n') {
      i_ = k;
      return pattern(false);
    }
    std::uint32_t nl;
    const std::size_t line = peek_blank_block(k, nl);
    if (line < n_ && is_value_continuation(line)) {
      // Set to the start of the line, not its text, because pattern() measures the indentation
      // itself.
      i_ = line;
      return pattern(true);
    }
    return Pattern{};
  }

  std::size_t text_end(std::size_t k) const {
    const char* p = s_ + k;
    const char* end = s_ + n_;
    while (p < end && !kTextStops.stop[static_cast<unsigned char>(*p)]) ++p;
    return static_cast<std::size_t>(p - s_);
  }

  // Reads one pattern and leaves i_ on the line end after it, or at the end of the source. A
  // single line of plain text takes the short path; anything else is gathered in raw_ and handed
  // to dedent(), since the common indent is known only after the last line.
  Pattern pattern(bool block) {
    if (!block) {
      // Most patterns are one line of plain text: no dedentation, no joining.
      const std::size_t start = i_;
      const std::size_t end = text_end(start);
      if (end >= n_ || s_[end] == '\n') {
        std::uint32_t nl;
        const std::size_t line = end >= n_ ? n_ : peek_blank_block(end, nl);
        // The short path holds only if the next non-blank line does not continue this pattern.
        if (line >= n_ || !is_value_continuation(line)) {
          i_ = end;
          std::size_t len = end - start;
          while (len > 0 && (s_[start + len - 1] == ' ' || s_[start + len - 1] == '\r')) --len;
          Pattern p;
          p.present = true;
          p.first = static_cast<std::uint32_t>(d_.elements.size());
          if (len > 0) {
            d_.elements.push_back(Element{ElemKind::Text,
                                          Str{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(len)}, 0});
          }
          p.count = static_cast<std::uint32_t>(d_.elements.size() - p.first);
          return p;
        }
      }
    }
    // Patterns nest through select variants and share raw_, so each one works only above its own
    // base and cuts back to it at the end.
    const std::size_t base = raw_.size();
    std::vector<RawElem>& raw = raw_;
    // The maximum means no indented line was seen.
    std::size_t common = std::numeric_limits<std::size_t>::max();
    if (block) {
      // In a block pattern the first line counts towards the common indent; the first line of an
      // inline pattern has no indent to measure. Its newline count is 0, so the text does not
      // begin with a line break.
      const std::size_t indent = skip_blank_inline();
      raw.push_back({RawElem::Indent, 0, static_cast<std::uint32_t>(indent)});
      common = indent;
    }
    while (i_ < n_) {
      const char c = s_[i_];
      if (c == '\n') {
        std::uint32_t nl;
        const std::size_t line = peek_blank_block(i_, nl);
        if (line < n_ && is_value_continuation(line)) {
          i_ = line;
          const std::size_t indent = skip_blank_inline();
          // Blank lines in between were passed by peek_blank_block(), so they do not lower the
          // common indent.
          common = std::min(common, indent);
          raw.push_back({RawElem::Indent, nl, static_cast<std::uint32_t>(indent)});
          continue;
        }
        break;
      }
      if (c == '{') {
        // placeable() may run pattern() again, but that call trims raw_ to its own base before
        // returning, so this element lands right after its predecessors.
        raw.push_back({RawElem::Place, placeable(), 0});
        continue;
      }
      // text_end() stops at '}' without advancing, so without this the loop would not move on. It
      // also means that the brace closing a select must come on a later line than the last
      // variant's text.
      if (c == '}') fail("E0027", "Unbalanced closing brace in TextElement.");
      const std::size_t start = i_;
      i_ = text_end(i_);
      raw.push_back({RawElem::Text, static_cast<std::uint32_t>(start),
                     static_cast<std::uint32_t>(i_ - start)});
    }
    const Pattern p = dedent(base, common == std::numeric_limits<std::size_t>::max() ? 0 : common);
    raw_.resize(base);
    return p;
  }

  // Strips the common indent, joins adjacent texts and trims trailing blanks of the last text.
  // Nothing nested is parsed any more, so the elements go straight into the resource.
  Pattern dedent(std::size_t base, std::size_t common) {
    // With indents of 4 and 6 the common indent is 4, so lines "one" and "two" become "one\n
    // two", copied into the built buffer. The text before a placeable is flushed untrimmed,
    // because its trailing blanks are part of the output.
    Pattern p;
    p.present = true;
    p.first = static_cast<std::uint32_t>(d_.elements.size());
    // A text run stays a view of the source while it is one source text; once it is joined
    // with anything it is copied into the built buffer.
    bool run_open = false;
    bool run_built = false;
    Str run{};
    auto flush = [&] {
      if (run_open) d_.elements.push_back(Element{ElemKind::Text, run, 0});
      run_open = false;
    };
    // Moves the open run to the end of the built buffer. While a built run is open it must stay
    // the last thing there, as later text is appended and only run.len grows.
    auto to_built = [&] {
      if (run_built) return;
      const std::size_t off = d_.built.size();
      d_.built.append(d_.view(run));
      // kBuilt is a flag in the offset that marks text held in the built buffer instead of the
      // source.
      run = Str{static_cast<std::uint32_t>(off) | kBuilt, run.len};
      run_built = true;
    };
    // Used when a line break or extra indent comes before any text, for example right after a
    // placeable, so there is no source text to copy first.
    auto start_built = [&] {
      run_open = true;
      run_built = true;
      run = Str{static_cast<std::uint32_t>(d_.built.size()) | kBuilt, 0};
    };
    for (std::size_t k = base; k < raw_.size(); ++k) {
      const RawElem& e = raw_[k];
      if (e.kind == RawElem::Place) {
        flush();
        d_.elements.push_back(Element{ElemKind::Placeable, Str{}, e.a});
        continue;
      }
      if (e.kind == RawElem::Text) {
        const Str str{e.a, e.b};
        if (!run_open) {
          run_open = true;
          run_built = false;
          run = str;
          continue;
        }
        to_built();
        d_.built.append(d_.view(str));
        run.len += str.len;
        continue;
      }
      const std::size_t spaces = e.b - std::min<std::size_t>(e.b, common);
      // The first line of a block at the common indent adds nothing; skipping it here lets a
      // one-line block stay a view of the source.
      if (e.a + spaces == 0) continue;
      if (!run_open) {
        start_built();
      } else {
        to_built();
      }
      d_.built.append(e.a, '\n');
      d_.built.append(spaces, ' ');
      run.len += static_cast<std::uint32_t>(e.a + spaces);
    }
    // A run is still open only if the pattern does not end in a placeable, so just the final text
    // is trimmed.
    if (run_open) {
      std::string_view v = d_.view(run);
      std::size_t len = v.size();
      while (len > 0 && (v[len - 1] == ' ' || v[len - 1] == '\n' || v[len - 1] == '\r')) --len;
      run.len = static_cast<std::uint32_t>(len);
      // Gives back the trimmed bytes, which works because this run is the tail of the built
      // buffer.
      if (run_built) d_.built.resize((run.off & ~kBuilt) + len);
      // Trimming can leave nothing, as with spaces after a final placeable; no empty element is
      // stored then.
      if (len > 0) d_.elements.push_back(Element{ElemKind::Text, run, 0});
    }
    p.count = static_cast<std::uint32_t>(d_.elements.size() - p.first);
    return p;
  }

  // --- expressions --------------------------------------------------------------------------

  std::uint32_t push_expr(const Expr& e) {
    d_.exprs.push_back(e);
    return static_cast<std::uint32_t>(d_.exprs.size() - 1);
  }

  // Counts nesting for the lifetime of a placeable or a call's argument list; both share the one
  // limit of 64.
  struct NestGuard {
    int& depth;
    explicit NestGuard(int& d, const Parser& p) : depth(d) {
      if (++depth > kMaxNesting) {
        // The destructor does not run when a constructor throws, so the count is undone by hand.
        --depth;
        p.fail("E0001", "Placeables are nested too deeply");
      }
    }
    ~NestGuard() { --depth; }
  };

  std::uint32_t placeable() {
    expect_char('{', "{");
    NestGuard guard(nesting_, *this);
    skip_blank();
    const std::uint32_t e = expression();
    expect_char('}', "}");
    return e;
  }

  // Parses the inside of a placeable: an inline expression, which becomes a selector if "->"
  // follows. Literals, variables, function calls and term attributes may select; the checks reject
  // the rest.
  std::uint32_t expression() {
    const std::uint32_t sel = inline_expression();
    skip_blank();
    if (cur() == '-' && at(i_ + 1) == '>') {
      const Expr& s = d_.exprs[sel];
      if (s.kind == ExprKind::Message) {
        if (!s.has_attr) fail("E0016", "Message references cannot be used as selectors");
        fail("E0018", "Attributes of messages cannot be used as selectors");
      }
      if (s.kind == ExprKind::Term && !s.has_attr) fail("E0017", "Terms cannot be used as selectors");
      if (s.kind == ExprKind::Placeable) fail("E0029", "Expected simple expression as selector");
      i_ += 2;
      skip_blank_inline();
      expect_line_end();
      return variants(sel);
    }
    // A '-' without '>' returns early so that placeable() reports the missing '}' rather than the
    // term attribute error below.
    if (cur() == '-') return sel;
    const Expr& s = d_.exprs[sel];
    if (s.kind == ExprKind::Term && s.has_attr) {
      fail("E0019", "Attributes of terms cannot be used as placeables");
    }
    return sel;
  }

  // Variants gather on variant_stack_ above base, because a select nested in a variant's value
  // stores its own variants first. The finished list is then copied as one contiguous block and
  // the stack is cut back for the enclosing select.
  std::uint32_t variants(std::uint32_t selector) {
    const std::size_t base = variant_stack_.size();
    bool has_default = false;
    std::uint32_t default_index = 0;
    skip_blank();
    for (;;) {
      const bool star = cur() == '*';
      // A '*' must be directly followed by '['; anything else ends the list.
      if (!(cur() == '[' || (star && at(i_ + 1) == '['))) break;
      if (star) {
        if (has_default) fail("E0015", "Only one variant can be marked as default (*)");
        has_default = true;
        // Relative to base, so it matches the position within this select's own list.
        default_index = static_cast<std::uint32_t>(variant_stack_.size() - base);
        ++i_;
      }
      expect_char('[', "[");
      skip_blank();
      Variant v;
      if (is_number_start()) {
        const std::uint32_t num = number_literal();
        v.numeric = true;
        v.key = d_.exprs[num].str;
        v.number = d_.exprs[num].number;
        // number_literal() pushed an expression, but a key is not one; its text and value are
        // copied out first and the entry is removed.
        d_.exprs.pop_back();
      } else if (is_id_start(cur())) {
        v.key = identifier();
      } else {
        fail("E0013", "Expected variant key");
      }
      skip_blank();
      expect_char(']', "]");
      v.value = maybe_pattern();
      if (!v.value.present) fail("E0012", "Expected value");
      variant_stack_.push_back(v);
      expect_line_end();
      skip_blank();
    }
    if (variant_stack_.size() == base) fail("E0011", "Expected at least one variant after \"->\"");
    if (!has_default) fail("E0010", "Expected one of the variants to be marked as default (*)");
    // Checked before the counts are narrowed to 16 bits below.
    if (variant_stack_.size() - base > kMaxListLength) fail("E0001", "Too many variants");
    Expr e{};
    e.kind = ExprKind::Select;
    e.selector = selector;
    e.variants_first = static_cast<std::uint32_t>(d_.variants.size());
    e.variants_count = static_cast<std::uint16_t>(variant_stack_.size() - base);
    e.default_variant = static_cast<std::uint16_t>(default_index);
    d_.variants.insert(d_.variants.end(), variant_stack_.begin() + static_cast<std::ptrdiff_t>(base),
                       variant_stack_.end());
    variant_stack_.resize(base);
    return push_expr(e);
  }

  // A '-' starts a number only before a digit. A term reference also begins with '-', so
  // inline_expression() has to ask this first.
  bool is_number_start() const {
    return is_digit(cur()) || (cur() == '-' && is_digit(at(i_ + 1)));
  }

  void digits() {
    if (!is_digit(cur())) fail("E0004", "Expected a character from range: \"0-9\"");
    while (i_ < n_ && is_digit(s_[i_])) ++i_;
  }

  std::uint32_t number_literal() {
    const std::size_t start = i_;
    if (cur() == '-') ++i_;
    digits();
    std::uint8_t frac = 0;
    if (cur() == '.') {
      ++i_;
      const std::size_t f = i_;
      // Requires at least one digit after the dot, so "1." fails.
      digits();
      // Records the fraction digits as written, which the double cannot keep: "1.50" gives 2. The
      // cap makes the count fit in a byte.
      frac = static_cast<std::uint8_t>(std::min<std::size_t>(i_ - f, 255));
    }
    Expr e{};
    e.kind = ExprKind::Number;
    e.frac = frac;
    e.str = Str{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(i_ - start)};
    double value = 0;
    std::from_chars(s_ + start, s_ + i_, value);
    e.number = value;
    return push_expr(e);
  }

  // Called with i_ on the opening quote. Without escapes the result is a view of the source;
  // otherwise the decoded text is assembled in value and copied into the built buffer.
  std::uint32_t string_literal() {
    ++i_;
    const std::size_t start = i_;
    bool escaped = false;
    std::string value;
    std::size_t plain_from = start;
    // A line end stops the scan, so a string cannot span lines and fails as unterminated.
    while (i_ < n_ && s_[i_] != '"' && s_[i_] != '\n') {
      if (s_[i_] != '\\') {
        ++i_;
        continue;
      }
      if (!escaped) value.reserve(64);
      escaped = true;
      // Copies the plain text since the previous escape, while plain_from marks where the next
      // stretch begins.
      value.append(s_ + plain_from, i_ - plain_from);
      ++i_;
      const char c = cur();
      if (c == '\\' || c == '"') {
        value += c;
        ++i_;
      } else if (c == 'u' || c == 'U') {
        const int count = c == 'u' ? 4 : 6;
        ++i_;
        std::uint32_t cp = 0;
        for (int k = 0; k < count; ++k) {
          const int h = hex_value(cur());
          if (h < 0) {
            std::string seq(s_ + i_ - k - 1, static_cast<std::size_t>(k + 1));
            if (!eof() && cur() != '\n') seq += cur();
            fail("E0026", "Invalid Unicode escape sequence: \\" + seq + ".");
          }
          // Each digit shifts the value by 16: 0041 ends as 4 * 16 + 1 = 65, the letter A.
          cp = cp * 16 + static_cast<std::uint32_t>(h);
          ++i_;
        }
        append_utf8(value, cp);
      } else {
        std::string shown = eof() || c == '\n' ? std::string() : std::string(1, c);
        fail("E0025", "Unknown escape sequence: \\" + shown + ".");
      }
      plain_from = i_;
    }
    if (cur() != '"') fail("E0020", "Unterminated string expression");
    Expr e{};
    e.kind = ExprKind::String;
    if (!escaped) {
      e.str = Str{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(i_ - start)};
    } else {
      value.append(s_ + plain_from, i_ - plain_from);
      e.str = Str{static_cast<std::uint32_t>(d_.built.size()) | kBuilt,
                  static_cast<std::uint32_t>(value.size())};
      d_.built.append(value);
    }
    ++i_;
    return push_expr(e);
  }

  // Dispatches on the next character. A compound expression is pushed after its parts, so its
  // index is higher than theirs, and e stays a local until then.
  std::uint32_t inline_expression() {
    const char c = cur();
    if (c == '{') {
      const std::uint32_t inner = placeable();
      Expr e{};
      e.kind = ExprKind::Placeable;
      e.selector = inner;
      return push_expr(e);
    }
    if (is_number_start()) return number_literal();
    if (c == '"') return string_literal();
    if (c == '$') {
      ++i_;
      Expr e{};
      e.kind = ExprKind::Variable;
      e.str = identifier();
      return push_expr(e);
    }
    if (c == '-') {
      ++i_;
      Expr e{};
      e.kind = ExprKind::Term;
      e.str = identifier();
      if (cur() == '.') {
        ++i_;
        e.attr = identifier();
        e.has_attr = true;
      }
      // Blanks, even line ends, may come before '('. They are only peeked at, so i_ does not move
      // when there is no argument list.
      const std::size_t k = peek_blank(i_);
      if (at(k) == '(') {
        i_ = k;
        e.args = call_arguments();
      }
      return push_expr(e);
    }
    if (is_id_start(c)) {
      Expr e{};
      e.str = identifier();
      const std::size_t k = peek_blank(i_);
      if (at(k) == '(') {
        const std::string_view name = d_.view(e.str);
        // The first character must be an upper-case letter; digits, '_' and '-' are allowed after
        // it. identifier() guarantees that name[0] exists.
        bool upper = name[0] >= 'A' && name[0] <= 'Z';
        for (char ch : name) {
          if (!((ch >= 'A' && ch <= 'Z') || is_digit(ch) || ch == '_' || ch == '-')) upper = false;
        }
        if (!upper) fail("E0008", "The callee has to be an upper-case identifier or a term");
        i_ = k;
        e.kind = ExprKind::Function;
        e.args = call_arguments();
        return push_expr(e);
      }
      e.kind = ExprKind::Message;
      if (cur() == '.') {
        ++i_;
        e.attr = identifier();
        e.has_attr = true;
      }
      return push_expr(e);
    }
    fail("E0028", "Expected an inline expression");
  }

  // Positional and named arguments gather on their stacks above pbase and nbase, since an argument
  // may itself be a call, and are copied out as contiguous ranges at the end.
  CallArgs call_arguments() {
    NestGuard guard(nesting_, *this);
    expect_char('(', "(");
    skip_blank();
    const std::size_t pbase = positional_stack_.size();
    const std::size_t nbase = named_stack_.size();
    while (cur() != ')') {
      const std::uint32_t arg = inline_expression();
      skip_blank();
      if (cur() == ':') {
        // The name before ':' was read as an ordinary message reference, so it must be a plain one
        // without an attribute.
        const Expr& a = d_.exprs[arg];
        if (a.kind != ExprKind::Message || a.has_attr) {
          fail("E0009", "The argument name has to be a simple identifier");
        }
        const Str name = a.str;
        // That reference was the last expression pushed, so it can be dropped. The name is copied
        // first because a refers into the array.
        d_.exprs.pop_back();
        ++i_;
        skip_blank();
        std::uint32_t value;
        if (is_number_start()) {
          value = number_literal();
        } else if (cur() == '"') {
          value = string_literal();
        } else {
          fail("E0014", "Expected literal");
        }
        // Starts at nbase so that names of an enclosing call are not compared.
        for (std::size_t k = nbase; k < named_stack_.size(); ++k) {
          if (d_.view(named_stack_[k].name) == d_.view(name)) fail("E0022", "Named arguments must be unique");
        }
        named_stack_.push_back(NamedArg{name, value});
      } else {
        if (named_stack_.size() > nbase) fail("E0021", "Positional arguments must not follow named arguments");
        positional_stack_.push_back(arg);
      }
      skip_blank();
      if (cur() == ',') {
        // The loop then tests for ')' again, so a trailing comma is accepted.
        ++i_;
        skip_blank();
        continue;
      }
      break;
    }
    expect_char(')', ")");
    if (positional_stack_.size() - pbase > kMaxListLength || named_stack_.size() - nbase > kMaxListLength) {
      fail("E0001", "Too many arguments");
    }
    CallArgs a;
    a.present = true;
    a.positional_first = static_cast<std::uint32_t>(d_.positional.size());
    a.positional_count = static_cast<std::uint16_t>(positional_stack_.size() - pbase);
    a.named_first = static_cast<std::uint32_t>(d_.named.size());
    a.named_count = static_cast<std::uint16_t>(named_stack_.size() - nbase);
    d_.positional.insert(d_.positional.end(), positional_stack_.begin() + static_cast<std::ptrdiff_t>(pbase),
                         positional_stack_.end());
    d_.named.insert(d_.named.end(), named_stack_.begin() + static_cast<std::ptrdiff_t>(nbase), named_stack_.end());
    positional_stack_.resize(pbase);
    named_stack_.resize(nbase);
    return a;
  }
};

// Copies the source, normalising CRLF to LF so that the parser sees one kind of line end.
void copy_normalized(std::string_view source, std::pmr::string& out) {
  if (source.find('\r') == std::string_view::npos) {
    out.assign(source);
    return;
  }
  out.reserve(source.size());
  for (std::size_t k = 0; k < source.size(); ++k) {
    if (source[k] == '\r' && k + 1 < source.size() && source[k + 1] == '\n') continue;
    out += source[k];
  }
}

// Declared ahead because patterns and expressions call each other.
void collect_variables(const Data& d, const Pattern& p, std::vector<std::string_view>& vars,
                       std::vector<std::string_view>& seen_messages);

// Adds the variables an expression uses to vars in order of first appearance, without duplicates,
// following message references into their patterns.
void collect_expr(const Data& d, std::uint32_t idx, std::vector<std::string_view>& vars,
                  std::vector<std::string_view>& seen) {
  const Expr& e = d.exprs[idx];
  switch (e.kind) {
    case ExprKind::Variable: {
      const std::string_view name = d.view(e.str);
      if (std::find(vars.begin(), vars.end(), name) == vars.end()) vars.push_back(name);
      break;
    }
    case ExprKind::Message: {
      const std::string_view id = d.view(e.str);
      // Ids already seen are not entered again, so a cycle such as a to b to a ends.
      if (std::find(seen.begin(), seen.end(), id) != seen.end()) break;
      seen.push_back(id);
      for (const Entry& m : d.messages) {
        if (d.view(m.id) != id) continue;
        if (e.has_attr) {
          for (std::uint32_t k = 0; k < m.attrs_count; ++k) {
            const Attribute& a = d.attrs[m.attrs_first + k];
            if (d.view(a.id) == d.view(e.attr)) collect_variables(d, a.value, vars, seen);
          }
        } else {
          collect_variables(d, m.value, vars, seen);
        }
        // The first message with the id is used; later duplicates are ignored.
        break;
      }
      break;
    }
    case ExprKind::Term:
    case ExprKind::Function:
      // Term arguments are evaluated in the caller's scope; the term body is not.
      for (std::uint32_t k = 0; k < e.args.positional_count; ++k) {
        // Named arguments are skipped because the parser admits only string and number literals
        // there.
        collect_expr(d, d.positional[e.args.positional_first + k], vars, seen);
      }
      break;
    case ExprKind::Select:
      collect_expr(d, e.selector, vars, seen);
      for (std::uint32_t k = 0; k < e.variants_count; ++k) {
        collect_variables(d, d.variants[e.variants_first + k].value, vars, seen);
      }
      break;
    case ExprKind::Placeable:
      collect_expr(d, e.selector, vars, seen);
      break;
    case ExprKind::String:
    case ExprKind::Number:
      break;
  }
}

void collect_variables(const Data& d, const Pattern& p, std::vector<std::string_view>& vars,
                       std::vector<std::string_view>& seen) {
  for (std::uint32_t k = 0; k < p.count; ++k) {
    const Element& el = d.elements[p.first + k];
    if (el.kind == ElemKind::Placeable) collect_expr(d, el.expr, vars, seen);
  }
}

}  // namespace

// The source must be complete before the Parser is built, since its constructor keeps the data
// pointer and size, and every offset refers to the normalised copy rather than the caller's text.
Resource::Resource(std::string_view source) : data_(std::make_unique<Data>(source.size())) {
  copy_normalized(source, data_->source);
  // Generous reserves from the source size, so that the arrays rarely regrow: regrowth touches
  // fresh memory twice, while reserved but unused pages cost nothing.
  const std::size_t size = data_->source.size();
  data_->elements.reserve(size / 16 + 4);
  data_->exprs.reserve(size / 32 + 4);
  data_->messages.reserve(size / 48 + 4);
  data_->variants.reserve(size / 128 + 4);
  Parser(*data_).parse();
}

Resource::~Resource() = default;

const std::vector<SyntaxError>& Resource::errors() const { return data_->errors; }

// Ids come in source order with duplicates kept. They are views into data_, so they must not
// outlive the resource.
std::vector<std::string_view> Resource::message_ids() const {
  std::vector<std::string_view> ids;
  ids.reserve(data_->messages.size());
  for (const Entry& m : data_->messages) ids.push_back(data_->view(m.id));
  return ids;
}

// Covers the message's value and then its attributes; an unknown id gives an empty list. seen
// starts with id itself, so a reference back to this message is not followed.
std::vector<std::string_view> Resource::variables_of(std::string_view id) const {
  std::vector<std::string_view> vars;
  std::vector<std::string_view> seen{id};
  for (const Entry& m : data_->messages) {
    if (data_->view(m.id) != id) continue;
    collect_variables(*data_, m.value, vars, seen);
    for (std::uint32_t k = 0; k < m.attrs_count; ++k) {
      collect_variables(*data_, data_->attrs[m.attrs_first + k].value, vars, seen);
    }
    break;
  }
  return vars;
}

}  // namespace qiv_localization::fluent
