#pragma once
// Styled text: a UTF-8 text with styled runs and paragraph runs over byte ranges, its
// validation and its editing rules. The readers and writers are in styled_codec.hpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_spec/ink.hpp"

namespace qiv_spec {

// A half-open byte range [start, end).
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
  std::size_t size() const { return end > start ? end - start : 0; }
  bool empty() const { return end <= start; }
};

enum class Underline : std::uint8_t { None, Single, Double, Wavy };

// A font by family and size; an empty family means the system family, size 0 the default size.
struct Font {
  std::string family;
  double size = 0;
  bool operator==(const Font&) const = default;
};

struct RunStyle {
  bool bold = false;
  bool italic = false;
  Underline underline = Underline::None;
  bool strikethrough = false;
  bool monospace = false;
  std::optional<Ink> foreground;
  std::optional<Ink> background;
  std::optional<Font> font;
  double size_factor = 1.0;
  bool small_caps = false;
  std::optional<Ink> underline_color;
  std::optional<Ink> strikethrough_color;
  std::string font_features;
  std::optional<std::string> link;

  bool operator==(const RunStyle&) const = default;
  bool is_default() const { return *this == RunStyle{}; }
};

struct TextRun {
  std::size_t start = 0;
  std::size_t end = 0;
  RunStyle style;
  bool operator==(const TextRun&) const = default;
  ByteRange range() const { return {start, end}; }
};

enum class ParagraphAlign : std::uint8_t { Start = 0, Center = 1, End = 2, Justified = 3 };

struct ListMarker {
  enum class Kind : std::uint8_t { Bullet, Ordered };
  Kind kind = Kind::Bullet;
  std::uint32_t number = 0;  // ordered items only
  bool operator==(const ListMarker&) const = default;
  static ListMarker bullet() { return {Kind::Bullet, 0}; }
  static ListMarker ordered(std::uint32_t n) { return {Kind::Ordered, n}; }
};

struct ParagraphStyle {
  ParagraphAlign alignment = ParagraphAlign::Start;
  double indent = 0;        // leading indent, points
  double space_before = 0;  // points
  double space_after = 0;   // points
  std::optional<ListMarker> list;
  std::optional<std::uint8_t> heading;  // 1..6

  bool operator==(const ParagraphStyle&) const = default;
  bool is_default() const { return *this == ParagraphStyle{}; }
};

struct ParagraphRun {
  std::size_t start = 0;
  std::size_t end = 0;
  ParagraphStyle style;
  bool operator==(const ParagraphRun&) const = default;
  ByteRange range() const { return {start, end}; }
};

// One piece of `StyledText::segments`.
struct StyledSegment {
  ByteRange range;
  RunStyle style;
  bool operator==(const StyledSegment&) const = default;
};

// The relative size of a heading's runs: 1 → 2.0, 2 → 1.5, 3 → 1.17, 4 → 1.0, 5 → 0.83, 6 → 0.67;
// 1.0 for any other level.
double heading_size_factor(int level);

// Indent given to each nesting level of a list by the readers (and read back by the writers).
inline constexpr double kListLevelIndent = 30;

struct StyledText {
  std::string text;
  std::vector<TextRun> runs;
  std::vector<ParagraphRun> paragraphs;

  bool operator==(const StyledText&) const = default;

  static StyledText from(std::string_view plain) { return {std::string(plain), {}, {}}; }

  // The first violation of the run rules, or none.
  std::optional<std::string> validate() const;

  // Replaces [start, end) with `replacement` and reflows the runs. A range whose ends are not
  // both character boundaries of the text (or that is inverted) changes nothing.
  void splice(std::size_t start, std::size_t end, std::string_view replacement);
  // Moves the run bounds for an edit at `start` that removed `removed` bytes and inserted
  // `inserted`, then clamps.
  void reflow(std::size_t start, std::size_t removed, std::size_t inserted);
  // Limits every bound to the text and to character boundaries; drops empty runs.
  void clamp();

  // The text cut into pieces covering it, each with its run style (the default between runs).
  std::vector<StyledSegment> segments() const;
  // The style of the run holding the byte at `pos` (the default outside every run).
  RunStyle style_of(std::size_t pos) const;
  // The style shared by the whole range; the default when the range mixes styles. An empty
  // range gives the style at its start.
  RunStyle style_of(ByteRange range) const;
  // The index of the paragraph run holding `pos`, if any.
  std::optional<std::size_t> paragraph_at(std::size_t pos) const;
  ParagraphStyle paragraph_style_of(std::size_t pos) const;

  // The byte ranges of the lines of `text`: split after every "\n" (each line keeps its
  // newline), the last line runs to the end; an empty text has no lines.
  static std::vector<ByteRange> paragraph_bounds(std::string_view text);

  // Codecs (see styled_codec.hpp).
  static StyledText html(std::string_view source);
  std::string to_html() const;
  static StyledText rtf(std::string_view source);
  std::string to_rtf() const;
  static StyledText markdown(std::string_view source);
  std::string to_markdown() const;
};

// Drops empty runs and merges touching runs of equal style.
std::vector<TextRun> coalesce_runs(std::vector<TextRun> runs);

}  // namespace qiv_spec
