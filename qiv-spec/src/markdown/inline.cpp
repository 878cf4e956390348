// Inline markdown: escapes, code spans, links, and emphasis by the delimiter-run rules
// (flanking, the rule of three), run in linear time even on hostile input: code-span closers
// and bracket pairs are found from precomputed tables, and emphasis spans are applied with
// difference arrays.

#include <algorithm>
#include <array>
#include <map>

#include "markdown/internal.hpp"
#include "qiv_spec/markdown.hpp"

namespace qiv_spec::markdown {

namespace {

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Backtick runs of the raw text, by length, for finding code-span closers.
class BacktickRuns {
public:
  // Start positions are added in ascending order, which the binary search in closer() depends on.
  // For "a``b`" the table holds 2 -> [1] and 1 -> [4].
  explicit BacktickRuns(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      if (text[i] != '`') {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < text.size() && text[j] == '`') ++j;
      by_length_[j - i].push_back(i);
      i = j;
    }
  }
  // The start of the first run of exactly `length` backticks at or after `from`.
  std::optional<std::size_t> closer(std::size_t from, std::size_t length) const {
    // The length must match exactly: a run of three cannot close a span opened by two.
    auto it = by_length_.find(length);
    if (it == by_length_.end()) return std::nullopt;
    auto pos = std::lower_bound(it->second.begin(), it->second.end(), from);
    if (pos == it->second.end()) return std::nullopt;
    return *pos;
  }

private:
  std::map<std::size_t, std::vector<std::size_t>> by_length_;
};

// Gives 0 when `pos` is at the end or holds another character.
std::size_t run_length(std::string_view text, std::size_t pos, char c) {
  std::size_t j = pos;
  while (j < text.size() && text[j] == c) ++j;
  return j - pos;
}

// A unit of scanned text: plain text, a code span, part of a link or a delimiter run. For a
// delimiter run `text` stays empty, and the output is built from `ch` and `count`.
struct Piece {
  std::string text;
  bool code = false;
  std::optional<std::string> link;
  // Flags carried in from a link's own text.
  bool emphasis = false, strong = false, strikethrough = false;
  // Delimiter runs.
  bool delim = false;
  char ch = 0;
  // Characters not yet used by a match; this shrinks as pairs form.
  std::size_t count = 0;
  // Length as scanned. It stays fixed, because the rule of three looks at the original lengths.
  std::size_t orig = 0;
  bool can_open = false, can_close = false;
};

// Works in two passes: scan() cuts the text into pieces, then emphasize() pairs the delimiter runs
// and builds the output. The second pass moves text out of the pieces, so a parser is good for one
// run.
class Parser {
public:
  // `ticks_` must be ready before match_brackets(), which uses it to step over code spans.
  Parser(std::string_view text, bool links) : text_(text), links_(links), ticks_(text) {
    if (links_) match_brackets();
  }

  Inline run() {
    scan();
    return emphasize();
  }

private:
  // Pairs brackets and parentheses with one stack each. Escapes and code spans are skipped just as
  // scan() does, so a ']' inside backticks cannot end a link. The separate stacks let the two
  // kinds interleave: "[a(b]c)" pairs both.
  void match_brackets() {
    std::vector<std::size_t> brackets, parens;
    for (std::size_t i = 0; i < text_.size();) {
      const char c = text_[i];
      if (c == '\\' && i + 1 < text_.size() && is_ascii_punct(text_[i + 1])) {
        i += 2;
      } else if (c == '`') {
        const std::size_t len = run_length(text_, i, '`');
        if (auto close = ticks_.closer(i + len, len)) {
          // Jumps past the whole span; without a closer the run is plain text and is stepped over
          // by itself.
          i = *close + len;
        } else {
          i += len;
        }
      } else {
        if (c == '[') brackets.push_back(i);
        // A closer with no opener is ignored, and openers left on the stack get no table entry.
        if (c == ']' && !brackets.empty()) {
          bracket_match_[brackets.back()] = i;
          brackets.pop_back();
        }
        if (c == '(') parens.push_back(i);
        if (c == ')' && !parens.empty()) {
          paren_match_[parens.back()] = i;
          parens.pop_back();
        }
        ++i;
      }
    }
  }

  // Returns the last piece if it is plain text, otherwise a new one. This keeps neighbouring
  // characters together and stops them leaking into a code, link or delimiter piece.
  Piece& literal() {
    if (pieces_.empty() || pieces_.back().delim || pieces_.back().code || pieces_.back().link ||
        pieces_.back().emphasis || pieces_.back().strong || pieces_.back().strikethrough) {
      pieces_.emplace_back();
    }
    return pieces_.back();
  }

  void scan() {
    std::size_t i = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      if (c == '\\') {
        if (i + 1 < text_.size() && is_ascii_punct(text_[i + 1])) {
          literal().text.push_back(text_[i + 1]);
          i += 2;
        } else {
          literal().text.push_back('\\');
          ++i;
        }
      } else if (c == '`') {
        const std::size_t len = run_length(text_, i, '`');
        if (auto close = ticks_.closer(i + len, len)) {
          std::string content(text_.substr(i + len, *close - i - len));
          std::replace(content.begin(), content.end(), '\n', ' ');
          const bool all_space = content.find_first_not_of(' ') == std::string::npos;
          // One space is dropped from each side, so a span can begin or end with a backtick: "``
          // `a` ``" yields "`a`". Content made of spaces alone is kept as it is.
          if (!all_space && content.size() >= 2 && content.front() == ' ' && content.back() == ' ') {
            content = content.substr(1, content.size() - 2);
          }
          Piece p;
          p.text = std::move(content);
          p.code = true;
          pieces_.push_back(std::move(p));
          i = *close + len;
        } else {
          // The whole run becomes literal at once, so a shorter part of it is not tried as an
          // opener.
          literal().text.append(len, '`');
          i += len;
        }
      } else if (c == '[' && links_ && try_link(i)) {
        // try_link advanced i
      } else if (c == '*' || c == '_' || c == '~') {
        const std::size_t len = run_length(text_, i, c);
        // The start and end of the text count as spaces, so a run at the very start can open and
        // one at the very end can close.
        const unsigned char before = i == 0 ? ' ' : static_cast<unsigned char>(text_[i - 1]);
        const unsigned char after = i + len >= text_.size() ? ' ' : static_cast<unsigned char>(text_[i + len]);
        const bool before_space = is_space(before), after_space = is_space(after);
        const bool before_punct = before < 0x80 && is_ascii_punct(static_cast<char>(before));
        const bool after_punct = after < 0x80 && is_ascii_punct(static_cast<char>(after));
        // A run is left-flanking when it leans on the text after it, and right-flanking when it
        // leans on the text before it. In "*a" the run is left-flanking; in "a*b" it is both.
        const bool left = !after_space && (!after_punct || before_space || before_punct);
        const bool right = !before_space && (!before_punct || after_space || after_punct);
        Piece p;
        p.delim = true;
        p.ch = c;
        p.count = p.orig = len;
        if (c == '_') {
          // Underscores inside a word do not count: in "snake_case" the run flanks both ways with
          // no punctuation around it, so it can neither open nor close. An asterisk in the same
          // place could do both.
          p.can_open = left && (!right || before_punct);
          p.can_close = right && (!left || after_punct);
        } else {
          p.can_open = left;
          p.can_close = right;
        }
        // A single tilde can neither open nor close and is output as text.
        if (c == '~' && len < 2) p.can_open = p.can_close = false;
        pieces_.push_back(std::move(p));
        i += len;
      } else {
        literal().text.push_back(c);
        ++i;
      }
    }
  }

  // On failure `i` is untouched and nothing has been added, so scan() can treat the '[' as a
  // literal. On success `i` ends just past the ')'.
  bool try_link(std::size_t& i) {
    auto close = bracket_match_.find(i);
    if (close == bracket_match_.end()) return false;
    const std::size_t rb = close->second;
    // The '(' must follow the ']' directly; "[a] (b)" is not a link.
    if (rb + 1 >= text_.size() || text_[rb + 1] != '(') return false;
    auto paren = paren_match_.find(rb + 1);
    if (paren == paren_match_.end()) return false;
    const std::size_t rp = paren->second;
    const std::string target = link_target(text_.substr(rb + 2, rp - rb - 2));
    // Links are switched off for the inner text, so links do not nest and the recursion stops at
    // one level. Emphasis inside is resolved here, on its own, so a delimiter within the link text
    // cannot pair with one outside.
    Inline inner = Parser(text_.substr(i + 1, rb - i - 1), false).run();
    if (inner.empty()) inner.push_back(InlineRun{});
    for (auto& run : inner) {
      Piece p;
      p.text = std::move(run.text);
      p.code = run.code;
      p.emphasis = run.emphasis;
      p.strong = run.strong;
      p.strikethrough = run.strikethrough;
      p.link = target;
      pieces_.push_back(std::move(p));
    }
    i = rp + 1;
    return true;
  }

  static std::string link_target(std::string_view raw) {
    std::size_t a = 0, b = raw.size();
    while (a < b && is_space(static_cast<unsigned char>(raw[a]))) ++a;
    while (b > a && is_space(static_cast<unsigned char>(raw[b - 1]))) --b;
    raw = raw.substr(a, b - a);
    // The angle form keeps inner spaces: "<a b>" gives "a b". Without the brackets the target ends
    // at the first white space.
    if (!raw.empty() && raw.front() == '<') {
      const auto gt = raw.find('>');
      if (gt != std::string_view::npos) raw = raw.substr(1, gt - 1);
    } else {
      std::size_t end = 0;
      while (end < raw.size() && !is_space(static_cast<unsigned char>(raw[end]))) ++end;
      raw = raw.substr(0, end);  // anything after white space is a title
    }
    std::string out;
    for (std::size_t k = 0; k < raw.size(); ++k) {
      // Drops the backslash of an escape, so "a\)b" gives "a)b". Before other characters the
      // backslash stays.
      if (raw[k] == '\\' && k + 1 < raw.size() && is_ascii_punct(raw[k + 1])) ++k;
      out.push_back(raw[k]);
    }
    return out;
  }

  // Walks the delimiter runs from left to right; each one that can close looks back for the
  // nearest opener that fits. Matches are noted as ranges over the pieces and applied in one sweep
  // at the end, leaving the pieces in place.
  Inline emphasize() {
    // Delimiters as a doubly linked list over their piece indices.
    std::vector<std::size_t> delims;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (pieces_[i].delim) delims.push_back(i);
    }
    const long n = static_cast<long>(delims.size());
    std::vector<long> prev(delims.size()), next(delims.size());
    for (long k = 0; k < n; ++k) {
      prev[k] = k - 1;
      next[k] = k + 1;
    }
    // Joins the neighbours of `k`. The entry keeps its own links, so next[k] is still readable
    // afterwards.
    const auto unlink = [&](long k) {
      if (prev[k] >= 0) next[prev[k]] = next[k];
      if (next[k] < n) prev[next[k]] = prev[k];
    };
    // Lowest opener worth trying again, by delimiter character, closer length mod 3 and
    // whether the closer can open.
    std::array<std::array<std::array<long, 2>, 3>, 3> bottom{};
    // -1 means no limit yet; 0 would wrongly shut out the first delimiter.
    for (auto& a : bottom)
      for (auto& b : a) b.fill(-1);
    const auto char_slot = [](char c) { return c == '*' ? 0 : c == '_' ? 1 : 2; };

    // One slot more than there are pieces, so a range may begin right after the last piece.
    std::vector<int> diff_em(pieces_.size() + 1, 0), diff_strong(pieces_.size() + 1, 0),
        diff_strike(pieces_.size() + 1, 0);

    long cur = n > 0 ? 0 : n;
    while (cur < n) {
      Piece& d = pieces_[delims[cur]];
      if (!d.can_close || d.count == 0) {
        cur = next[cur];
        continue;
      }
      // A reference, so the assignment after a failed search updates the table itself.
      long& floor = bottom[char_slot(d.ch)][d.orig % 3][d.can_open ? 1 : 0];
      long op = prev[cur];
      bool found = false;
      while (op >= 0 && op > floor) {
        Piece& o = pieces_[delims[op]];
        if (o.ch == d.ch && o.can_open && o.count > 0) {
          // The rule of three: if either run can both open and close, lengths that add up to a
          // multiple of 3 do not match unless both are multiples of 3. Lengths 1 and 2 are
          // refused, 3 and 3 are accepted.
          const bool odd = d.ch != '~' && (o.can_close || d.can_open) && (o.orig + d.orig) % 3 == 0 &&
                           !(o.orig % 3 == 0 && d.orig % 3 == 0);
          const bool tilde_ok = d.ch != '~' || (o.count >= 2 && d.count >= 2);
          if (!odd && tilde_ok) {
            found = true;
            break;
          }
        }
        op = prev[op];
      }
      if (found) {
        Piece& o = pieces_[delims[op]];
        // Strikethrough uses two characters, strong uses two when both runs have them, and
        // emphasis uses one. "***a***" matches twice, first with 2 and then with 1, so "a" is both
        // strong and emphasised.
        const std::size_t use = d.ch == '~' ? 2 : (o.count >= 2 && d.count >= 2 ? 2 : 1);
        auto& diff = d.ch == '~' ? diff_strike : use == 2 ? diff_strong : diff_em;
        // Covers the pieces strictly between opener and closer: +1 just after the opener, -1 at
        // the closer.
        diff[delims[op] + 1] += 1;
        diff[delims[cur]] -= 1;
        o.count -= use;
        d.count -= use;
        // Removes the runs between opener and closer from the list, since pairs must not cross.
        // They remain as pieces and their unused characters print as text.
        next[op] = cur;
        prev[cur] = op;
        if (o.count == 0) unlink(op);
        // A closer with characters left stays current and searches again for another opener.
        if (d.count == 0) {
          const long nx = next[cur];
          unlink(cur);
          cur = nx;
        }
      } else {
        // The search found no opener for this class up to here, so later closers of the same class
        // stop at this point and do not repeat it.
        floor = prev[cur];
        const long nx = next[cur];
        // A run that can still open stays in the list for later closers.
        if (!d.can_open) unlink(cur);
        cur = nx;
      }
    }

    Inline out;
    int em = 0, strong = 0, strike = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      // The running sums give the number of ranges covering this piece, so nested spans of one
      // kind need no special handling.
      em += diff_em[i];
      strong += diff_strong[i];
      strike += diff_strike[i];
      Piece& p = pieces_[i];
      // Unused delimiter characters come out as text: "**a*" yields a plain "*" and then an
      // emphasised "a". A fully used run is empty and gets skipped.
      std::string text = p.delim ? std::string(p.count, p.ch) : std::move(p.text);
      if (text.empty()) continue;
      InlineRun run;
      run.text = std::move(text);
      run.emphasis = em > 0 || p.emphasis;
      run.strong = strong > 0 || p.strong;
      run.strikethrough = strike > 0 || p.strikethrough;
      run.code = p.code;
      run.link = p.link;
      // Neighbouring runs with identical formatting are merged, so leftover delimiters join the
      // text beside them.
      if (!out.empty()) {
        InlineRun& last = out.back();
        if (last.emphasis == run.emphasis && last.strong == run.strong &&
            last.strikethrough == run.strikethrough && last.code == run.code && last.link == run.link) {
          last.text += run.text;
          continue;
        }
      }
      out.push_back(std::move(run));
    }
    return out;
  }

  // A view, not a copy: the text must outlive the parser.
  std::string_view text_;
  bool links_;
  BacktickRuns ticks_;
  // Both map the position of an opening character to that of its closer, and stay empty when links
  // are off.
  std::map<std::size_t, std::size_t> bracket_match_, paren_match_;
  std::vector<Piece> pieces_;
};

}  // namespace

Inline parse_inline(std::string_view text) { return Parser(text, true).run(); }

}  // namespace qiv_spec::markdown
