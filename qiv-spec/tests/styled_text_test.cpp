/*
 * Exercises StyledText and its helpers: tables of cases drive validate and splice, and direct
 * checks cover clamping, merging, segments, style lookup, paragraph bounds and heading sizes.
 * Offsets are bytes and ranges are half-open, so 0..5 covers "hello". Several cases use é, which
 * is two bytes in UTF-8, to place a bound inside a character.
 */
#include <gtest/gtest.h>

#include "qiv_spec/styled.hpp"
#include "styled_print.hpp"

using namespace qiv_spec;

namespace {

RunStyle bold() {
  RunStyle s;
  s.bold = true;
  return s;
}
RunStyle italic() {
  RunStyle s;
  s.italic = true;
  return s;
}

// One text with its runs; error holds the complete expected message, or nullopt when the value is
// valid.
struct ValidateCase {
  const char* name;
  std::string text;
  std::vector<TextRun> runs;
  std::vector<ParagraphRun> paragraphs;
  std::optional<std::string> error;
};

// Checks stop at the first problem, and text runs are checked before paragraph runs: in the last
// case both end at 9 in a 3-byte text, yet only run 0 is reported. Each failing case otherwise
// breaks a single rule. The overlap text, for example, is 9 bytes long so that a run ending at 8
// is still in bounds.
TEST(StyledText, ValidateReportsTheFirstViolation) {
  const std::vector<ValidateCase> cases = {
      {"valid", "hello", {{0, 2, bold()}, {2, 5, italic()}}, {{0, 5, {}}}, std::nullopt},
      {"empty run is fine", "hello", {{3, 3, bold()}}, {}, std::nullopt},
      {"overlap", "hello wor", {{0, 5, bold()}, {3, 8, italic()}}, {},
       "run 1 starts at 3 but the previous run ends at 5 — runs must be ascending and non-overlapping"},
      {"past the end", "abc", {{0, 4, bold()}}, {}, "run 0 ends at 4 but the text is 3 bytes"},
      {"inverted", "abcdef", {{4, 2, bold()}}, {}, "run 0 has an inverted range 4..2"},
      {"splits", "a\xC3\xA9z", {{0, 2, bold()}}, {}, "run 0 range 0..2 splits a multi-byte character"},
      {"paragraph overlap", "ab\ncd", {}, {{0, 3, {}}, {2, 5, {}}},
       "paragraph 1 starts at 2 but the previous ends at 3 — paragraph runs must be ascending and non-overlapping"},
      {"paragraph past the end", "ab", {}, {{0, 9, {}}}, "paragraph 0 ends at 9 but the text is 2 bytes"},
      {"paragraph inverted", "abcd", {}, {{3, 1, {}}}, "paragraph 0 has an inverted range 3..1"},
      {"paragraph splits", "\xC3\xA9", {}, {{1, 2, {}}}, "paragraph 0's range 1..2 splits a multi-byte character"},
      {"runs before paragraphs", "abc", {{0, 9, bold()}}, {{0, 9, {}}}, "run 0 ends at 9 but the text is 3 bytes"},
  };
  for (const auto& c : cases) {
    StyledText st{c.text, c.runs, c.paragraphs};
    // The message is compared in full, so a change of wording in validate must be repeated in the
    // table.
    EXPECT_EQ(st.validate(), c.error) << c.name;
  }
}

// Bytes start..end of text are replaced by replacement; the want_ fields give the state expected
// afterwards.
struct SpliceCase {
  const char* name;
  std::string text;
  std::vector<TextRun> runs;
  std::vector<ParagraphRun> paragraphs;
  std::size_t start, end;
  std::string replacement;
  std::string want_text;
  std::vector<TextRun> want_runs;
  std::vector<ParagraphRun> want_paragraphs;
};

// Bounds after the edit shift by the change in length, and bounds inside the replaced range move
// to an edge of the new text. Replacing 3..8 of "hello world" with "XY" gives "helXYrld": the bold
// end at 5 becomes 3 + 2 = 5, the italic start at 6 also becomes 5, and its end goes from 11 to 11
// - 5 + 2 = 8. At a shared bound, the earlier text run grows but the later paragraph does, since
// an insertion after a newline belongs to the next line.
TEST(StyledText, SpliceMovesRunsByTheEditRules) {
  ParagraphStyle centred;
  centred.alignment = ParagraphAlign::Center;
  ParagraphStyle listed;
  listed.list = ListMarker::bullet();
  const std::vector<SpliceCase> cases = {
      {"typing at the end of a run continues it", "hello world", {{0, 5, bold()}}, {}, 5, 5, "!",
       "hello! world", {{0, 6, bold()}}, {}},
      {"typing at the start keeps the start", "hello world", {{0, 5, bold()}}, {}, 0, 0, "!",
       "!hello world", {{0, 6, bold()}}, {}},
      {"after the run moves it", "hello world", {{6, 11, bold()}}, {}, 0, 0, "ab", "abhello world",
       {{8, 13, bold()}}, {}},
      {"deleting inside shrinks", "hello world", {{0, 11, bold()}}, {}, 2, 7, "", "heorld", {{0, 6, bold()}}, {}},
      {"replacing across a bound", "hello world", {{0, 5, bold()}, {6, 11, italic()}}, {}, 3, 8, "XY",
       "helXYrld", {{0, 5, bold()}, {5, 8, italic()}}, {}},
      {"deleting the whole text drops everything", "hello", {{0, 5, bold()}}, {{0, 5, centred}}, 0, 5, "", "", {},
       {}},
      {"between two runs the earlier takes the text", "abcd", {{0, 2, bold()}, {2, 4, italic()}}, {}, 2, 2, "X",
       "abXcd", {{0, 3, bold()}, {3, 5, italic()}}, {}},
      {"between two paragraphs the later takes the text", "ab\ncd", {}, {{0, 3, centred}, {3, 5, listed}}, 3, 3,
       "X", "ab\nXcd", {}, {{0, 3, centred}, {3, 6, listed}}},
      {"typing at the end of the last paragraph continues it", "ab", {}, {{0, 2, centred}}, 2, 2, "c", "abc", {},
       {{0, 3, centred}}},
      {"a range that splits a character is ignored", "a\xC3\xA9z", {{0, 4, bold()}}, {}, 2, 3, "", "a\xC3\xA9z",
       {{0, 4, bold()}}, {}},
      {"an inverted range is ignored", "abc", {{0, 3, bold()}}, {}, 2, 1, "x", "abc", {{0, 3, bold()}}, {}},
      {"a range past the end is ignored", "abc", {{0, 3, bold()}}, {}, 1, 9, "x", "abc", {{0, 3, bold()}}, {}},
      {"a run emptied by deletion is dropped", "abcdef", {{2, 4, bold()}}, {}, 1, 5, "", "af", {}, {}},
  };
  for (const auto& c : cases) {
    StyledText st{c.text, c.runs, c.paragraphs};
    // A range that is inverted, past the end or inside a character makes this call a no-op, so
    // those cases expect their input back.
    st.splice(c.start, c.end, c.replacement);
    EXPECT_EQ(st.text, c.want_text) << c.name;
    EXPECT_EQ(st.runs, c.want_runs) << c.name;
    EXPECT_EQ(st.paragraphs, c.want_paragraphs) << c.name;
    // Whatever the edit, the result must still meet the rules that validate enforces.
    EXPECT_EQ(st.validate(), std::nullopt) << c.name;
  }
}

TEST(StyledText, ClampPullsBoundsBackToCharacterBoundaries) {
  // The é fills bytes 1 and 2, so offset 2 lies inside it and 3 is the end of the text.
  StyledText st{"a\xC3\xA9", {{0, 2, bold()}, {2, 9, italic()}}, {}};
  st.clamp();
  // 0..2 ends inside é and becomes 0..1; 2..9 starts inside it and ends past the text: 1..3.
  EXPECT_EQ(st.runs, (std::vector<TextRun>{{0, 1, bold()}, {1, 3, italic()}}));
}

// Two runs merge only when the first ends exactly where the second starts and their styles are
// equal; a gap of one byte keeps them apart.
TEST(StyledText, CoalesceMergesTouchingEqualRunsOnly) {
  EXPECT_EQ(coalesce_runs({{0, 3, bold()}, {3, 6, bold()}}), (std::vector<TextRun>{{0, 6, bold()}}));
  EXPECT_EQ(coalesce_runs({{0, 3, bold()}, {4, 6, bold()}}), (std::vector<TextRun>{{0, 3, bold()}, {4, 6, bold()}}));
  EXPECT_EQ(coalesce_runs({{0, 3, bold()}, {3, 6, italic()}}),
            (std::vector<TextRun>{{0, 3, bold()}, {3, 6, italic()}}));
  // Empty runs (2..2 and 0..0) and the inverted 5..3 are dropped, which leaves just 0..1.
  EXPECT_EQ(coalesce_runs({{2, 2, bold()}, {0, 0, bold()}, {0, 1, bold()}, {5, 3, bold()}}),
            (std::vector<TextRun>{{0, 1, bold()}}));
}

// Segments fill the gaps between runs with the default style, so together they span all 8 bytes. A
// range that touches two styles reads as the default, while an empty range reads the style at its
// position.
TEST(StyledText, SegmentsCoverTheTextAndQueriesReadThem) {
  StyledText st{"abcdefgh", {{2, 4, bold()}, {4, 6, italic()}}, {}};
  EXPECT_EQ(st.segments(), (std::vector<StyledSegment>{
                               {{0, 2}, {}}, {{2, 4}, bold()}, {{4, 6}, italic()}, {{6, 8}, {}}}));
  EXPECT_EQ(st.style_of(3), bold());
  EXPECT_EQ(st.style_of(6), RunStyle{});
  EXPECT_EQ(st.style_of(ByteRange{2, 4}), bold());
  EXPECT_EQ(st.style_of(ByteRange{3, 5}), RunStyle{});  // mixed
  EXPECT_EQ(st.style_of(ByteRange{5, 5}), italic());
  EXPECT_TRUE(StyledText::from("").segments().empty());
}

// A newline belongs to the paragraph it ends, so "ab\n" is one paragraph with no empty one after
// it, and a blank line is a paragraph of one byte.
TEST(StyledText, ParagraphBoundsAndLookup) {
  using R = std::vector<ByteRange>;
  EXPECT_EQ(StyledText::paragraph_bounds(""), R{});
  EXPECT_EQ(StyledText::paragraph_bounds("ab"), (R{{0, 2}}));
  EXPECT_EQ(StyledText::paragraph_bounds("ab\n"), (R{{0, 3}}));
  EXPECT_EQ(StyledText::paragraph_bounds("ab\n\ncd"), (R{{0, 3}, {3, 4}, {4, 6}}));

  ParagraphStyle centred;
  centred.alignment = ParagraphAlign::Center;
  StyledText st{"ab\ncd", {}, {{3, 5, centred}}};
  EXPECT_EQ(st.paragraph_at(1), std::nullopt);
  // The result is an index into st.paragraphs, not a line number: byte 3 is on the second line but
  // in the first stored run.
  EXPECT_EQ(st.paragraph_at(3), 0u);
  EXPECT_EQ(st.paragraph_style_of(5), centred);  // the caret at the end
  EXPECT_EQ(st.paragraph_style_of(0), ParagraphStyle{});
}

// The comparison is exact, so the function has to return these very values. A level outside 1 to 6
// gets the neutral factor 1.0.
TEST(StyledText, HeadingSizeFactors) {
  const double want[] = {2.0, 1.5, 1.17, 1.0, 0.83, 0.67};
  for (int level = 1; level <= 6; ++level) EXPECT_EQ(heading_size_factor(level), want[level - 1]);
  EXPECT_EQ(heading_size_factor(7), 1.0);
}

}  // namespace
