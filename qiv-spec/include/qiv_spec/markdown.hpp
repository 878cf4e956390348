#pragma once
// Markdown blocks and inline runs, and the incremental document behind the markdown piece.
//
// Blocks: ATX headings, fenced code blocks, bullet and ordered list items (one line each, the
// indentation giving the nesting level) and paragraphs (consecutive other lines, joined by a
// space). Inline: backslash escapes, code spans, strong, emphasis, strikethrough and links.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qiv_spec::markdown {

// One run of inline content; flags combine (a strong link is a run with both).
struct InlineRun {
  std::string text;
  bool emphasis = false;
  bool strong = false;
  bool strikethrough = false;
  bool code = false;
  std::optional<std::string> link;  // the target

  bool operator==(const InlineRun&) const = default;
  bool is_plain() const { return !emphasis && !strong && !strikethrough && !code && !link; }
};

using Inline = std::vector<InlineRun>;

struct Heading {
  std::uint8_t level = 1;
  Inline content;
  bool operator==(const Heading&) const = default;
};

struct Paragraph {
  Inline content;
  bool operator==(const Paragraph&) const = default;
};

struct ListItem {
  std::optional<std::uint32_t> ordered;  // none: a bullet
  std::size_t level = 0;                 // nesting level from the indentation
  Inline content;
  bool operator==(const ListItem&) const = default;
};

struct CodeBlock {
  char fence = '`';  // '`' or '~'
  std::string info;
  std::vector<std::string> lines;
  bool operator==(const CodeBlock&) const = default;
};

using Block = std::variant<Heading, Paragraph, ListItem, CodeBlock>;

// Inline content of one line or paragraph.
Inline parse_inline(std::string_view text);
// The blocks of a whole text.
std::vector<Block> parse_blocks(std::string_view text);
// Same as parse_blocks.
std::vector<Block> parse(std::string_view text);

// What the line parser carries from one line to the next at a block boundary.
struct ParserState {
  std::size_t line = 0;  // lines consumed so far
  bool operator==(const ParserState&) const = default;
};

struct Checkpoint {
  std::size_t offset = 0;       // start of a line where no block is open
  std::size_t block_count = 0;  // blocks finished before it
  ParserState state;
  bool operator==(const Checkpoint&) const = default;
};

}  // namespace qiv_spec::markdown

namespace qiv_spec {

// A markdown text kept parsed across edits: `update` re-parses from the last block boundary
// before the first changed byte, and picks the old blocks up again once the parse is back in
// step with the unchanged tail.
class MarkdownDocument {
public:
  MarkdownDocument() = default;
  static MarkdownDocument parse(std::string_view text);

  // Replaces the text; returns the version (unchanged when the text is the same).
  std::uint64_t update(std::string_view text);

  const std::string& source() const { return source_; }
  const std::vector<markdown::Block>& blocks() const { return blocks_; }
  const std::vector<markdown::Checkpoint>& checkpoints() const { return checkpoints_; }
  std::uint64_t version() const { return version_; }
  // Where the last parse started and how many blocks it produced itself (the rest were reused).
  std::size_t last_parse_offset() const { return last_parse_offset_; }
  std::size_t last_parsed_blocks() const { return last_parsed_blocks_; }

private:
  std::string source_;
  std::vector<markdown::Block> blocks_;
  std::vector<markdown::Checkpoint> checkpoints_;
  std::uint64_t version_ = 0;
  std::size_t last_parse_offset_ = 0;
  std::size_t last_parsed_blocks_ = 0;
};

}  // namespace qiv_spec
