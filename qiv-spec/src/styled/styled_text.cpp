// StyledText: validation, editing (splice, reflow, clamp) and queries.

#include <algorithm>
#include <string>

#include "qiv_spec/styled.hpp"
#include "styled/utf8.hpp"

namespace qiv_spec {

namespace {

// Formats the half-open range for the messages of validate_ranges, so 3 and 7 give "3..7".
std::string range_text(std::size_t start, std::size_t end) {
  return std::to_string(start) + ".." + std::to_string(end);
}


// Stops at the first fault and returns its message. Empty runs and gaps between runs pass.
// Comparing neighbours is enough to prove the order, because each earlier run has already been
// shown not to be inverted.
template <class Run>
std::optional<std::string> validate_ranges(const std::vector<Run>& runs, std::string_view text,
                                           bool paragraphs) {
  const std::string noun = paragraphs ? "paragraph " : "run ";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& r = runs[i];
    const std::string idx = noun + std::to_string(i);
    if (i > 0 && r.start < runs[i - 1].end) {
      return idx + " starts at " + std::to_string(r.start) +
             (paragraphs ? " but the previous ends at " : " but the previous run ends at ") +
             std::to_string(runs[i - 1].end) +
             (paragraphs ? " — paragraph runs must be ascending and non-overlapping"
                         : " — runs must be ascending and non-overlapping");
    }
    if (r.end > text.size()) {
      return idx + " ends at " + std::to_string(r.end) + " but the text is " +
             std::to_string(text.size()) + " bytes";
    }
    if (r.start > r.end) return idx + " has an inverted range " + range_text(r.start, r.end);
    if (!utf8::is_boundary(text, r.start) || !utf8::is_boundary(text, r.end)) {
      return idx + (paragraphs ? "'s range " : " range ") + range_text(r.start, r.end) +
             " splits a multi-byte character";
    }
  }
  return std::nullopt;
}

// Pulls both bounds back to a character start, then drops runs left empty. In a text of one
// two-byte character, the run 0..1 becomes 0..0 and goes.
template <class Run>
void clamp_ranges(std::vector<Run>& runs, std::string_view text) {
  for (auto& r : runs) {
    r.start = utf8::floor_boundary(text, std::min(r.start, text.size()));
    r.end = utf8::floor_boundary(text, std::min(r.end, text.size()));
  }
  std::erase_if(runs, [](const Run& r) { return r.start >= r.end; });
}

// Moves the bounds of `runs` for an edit; returns which runs were extended by the "typing at
// the end of a run continues it" rule.
template <class Run>
std::vector<bool> move_ranges(std::vector<Run>& runs, std::size_t s, std::size_t removed,
                              std::size_t inserted) {
  // Saturates so that an oversized removal cannot wrap round to a bound below s.
  const std::size_t e = removed > SIZE_MAX - s ? SIZE_MAX : s + removed;
  // Bounds up to s stay, bounds inside the removed text collapse to s, and later ones shift. With
  // s = 4, three bytes removed and one inserted, 5 becomes 4 and 9 becomes 7.
  const auto move = [&](std::size_t b) -> std::size_t {
    if (b <= s) return b;
    if (b < e) return s;
    return b - removed + inserted;
  };
  std::vector<bool> extended(runs.size(), false);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    auto& r = runs[i];
    r.start = move(r.start);
    r.end = move(r.end);
    // Also catches a run whose tail was deleted: for 2..5 with 4..6 replaced by three bytes, the
    // end collapses to 4 and is then extended to 7.
    if (inserted > 0 && r.end == s && r.start < s) {
      r.end = s + inserted;
      extended[i] = true;
    }
  }
  return extended;
}

}  // namespace

// Levels outside 1 to 6 get the factor 1, which leaves the size unchanged.
double heading_size_factor(int level) {
  switch (level) {
    case 1: return 2.0;
    case 2: return 1.5;
    case 3: return 1.17;
    case 4: return 1.0;
    case 5: return 0.83;
    case 6: return 0.67;
    default: return 1.0;
  }
}

std::optional<std::string> StyledText::validate() const {
  if (auto e = validate_ranges(runs, text, false)) return e;
  return validate_ranges(paragraphs, text, true);
}

// An inverted, out-of-range or character-splitting range leaves everything untouched. The text
// changes before reflow is called, since the clamp at the end of reflow measures against the new
// text.
void StyledText::splice(std::size_t start, std::size_t end, std::string_view replacement) {
  if (start > end || end > text.size()) return;
  if (!utf8::is_boundary(text, start) || !utf8::is_boundary(text, end)) return;
  text.replace(start, end - start, replacement);
  reflow(start, end - start, replacement.size());
}

// Expects the text to hold the edit already; only the bounds are moved here.
void StyledText::reflow(std::size_t start, std::size_t removed, std::size_t inserted) {
  const std::size_t s = start;
  const std::size_t after = s + inserted;
  // Text inserted where one range ends and the next begins would be claimed by both. Styled
  // runs give it to the earlier run (typing continues the style before the caret); paragraph
  // runs give it to the later one (the earlier paragraph already ends with its newline).
  const auto ext_runs = move_ranges(runs, s, removed, inserted);
  if (std::find(ext_runs.begin(), ext_runs.end(), true) != ext_runs.end()) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      // With runs 0..3 and 3..6 and two bytes inserted at 3, the first is extended to 0..5 and the
      // second, moved to 3..8, is cut to 5..8.
      if (!ext_runs[i] && runs[i].start == s && runs[i].end > s) runs[i].start = std::min(after, runs[i].end);
    }
  }
  const auto ext_paras = move_ranges(paragraphs, s, removed, inserted);
  bool later_claims = false;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (!ext_paras[i] && paragraphs[i].start == s && paragraphs[i].end > s) later_claims = true;
  }
  // Undoes the extension only if a later paragraph starts at the edit. Paragraphs 0..3 and 3..6
  // with two bytes inserted at 3 become 0..3 and 3..8; with no second paragraph the first keeps
  // 0..5.
  if (later_claims) {
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
      if (ext_paras[i]) paragraphs[i].end = s;
    }
  }
  clamp();
}

void StyledText::clamp() {
  clamp_ranges(runs, text);
  clamp_ranges(paragraphs, text);
}

// Covers the whole text without gaps by filling uncovered stretches with the default style: a run
// 2..5 in ten bytes gives 0..2, 2..5 and 5..10. The cursor gives overlapping bytes to the earlier
// run. Empty text gives no segments.
std::vector<StyledSegment> StyledText::segments() const {
  std::vector<StyledSegment> out;
  std::size_t cursor = 0;
  const std::size_t len = text.size();
  for (const auto& r : runs) {
    const std::size_t s = std::max(r.start, cursor);
    const std::size_t e = std::min(r.end, len);
    if (s >= e) continue;
    if (s > cursor) out.push_back({{cursor, s}, RunStyle{}});
    out.push_back({{s, e}, r.style});
    cursor = e;
  }
  if (cursor < len) out.push_back({{cursor, len}, RunStyle{}});
  return out;
}

RunStyle StyledText::style_of(std::size_t pos) const {
  for (const auto& r : runs) {
    if (r.start <= pos && pos < r.end) return r.style;
  }
  return {};
}

// Gives the style shared by the whole range, or the default style when it is mixed. Unstyled gaps
// count as a style of their own, because segments() reports them.
RunStyle StyledText::style_of(ByteRange range) const {
  if (range.empty()) return style_of(range.start);
  std::optional<RunStyle> shared;
  for (const auto& seg : segments()) {
    if (seg.range.end <= range.start || seg.range.start >= range.end) continue;
    if (!shared) {
      shared = seg.style;
    } else if (*shared != seg.style) {
      return {};
    }
  }
  return shared.value_or(RunStyle{});
}

// Returns an index into the stored paragraph runs, so a position in an unstyled paragraph gives
// none.
std::optional<std::size_t> StyledText::paragraph_at(std::size_t pos) const {
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const auto& p = paragraphs[i];
    if (p.start <= pos && pos < p.end) return i;
  }
  // A caret at the very end of the text belongs to a paragraph that reaches the end.
  if (pos == text.size()) {
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
      if (paragraphs[i].end == pos && paragraphs[i].start < pos) return i;
    }
  }
  return std::nullopt;
}

ParagraphStyle StyledText::paragraph_style_of(std::size_t pos) const {
  if (auto i = paragraph_at(pos)) return paragraphs[*i].style;
  return {};
}

// Each line keeps its newline: "a\nb" gives 0..2 and 2..3. A final newline does not start another,
// empty line.
std::vector<ByteRange> StyledText::paragraph_bounds(std::string_view text) {
  std::vector<ByteRange> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    out.push_back({start, end});
    start = end;
  }
  return out;
}

// Merges only neighbours that touch and share a style, so the input must be in ascending order.
std::vector<TextRun> coalesce_runs(std::vector<TextRun> runs) {
  std::vector<TextRun> out;
  out.reserve(runs.size());
  for (auto& r : runs) {
    if (r.start >= r.end) continue;
    if (!out.empty() && out.back().end == r.start && out.back().style == r.style) {
      out.back().end = r.end;
    } else {
      out.push_back(std::move(r));
    }
  }
  return out;
}

}  // namespace qiv_spec
