/*
 * Checks the block parser, the inline parser and the document that re-parses only part of its text
 * after an edit. The parsers are compared with hand-written results. The document is compared with
 * a full parse of the same text, which serves as the reference, and its counters show that earlier
 * work was reused. One test feeds very large inputs to catch scanning that grows faster than the
 * text.
 */
#include <gtest/gtest.h>

#include "qiv_spec/markdown.hpp"

using namespace qiv_spec;
using namespace qiv_spec::markdown;

namespace {

// Leaves every style at its default; the helpers below each set one style, and cases needing two
// set the second on the result.
InlineRun plain(std::string t) { return InlineRun{std::move(t)}; }
InlineRun em(std::string t) {
  InlineRun r{std::move(t)};
  r.emphasis = true;
  return r;
}
InlineRun strong(std::string t) {
  InlineRun r{std::move(t)};
  r.strong = true;
  return r;
}
InlineRun code(std::string t) {
  InlineRun r{std::move(t)};
  r.code = true;
  return r;
}
InlineRun link(std::string t, std::string target) {
  InlineRun r{std::move(t)};
  r.link = std::move(target);
  return r;
}

TEST(Markdown, BlocksByLine) {
  struct Case {
    const char* source;
    std::vector<Block> want;
  };
  // Closing hashes are dropped from a heading only when they stand apart, so "# a #b" keeps its
  // "#b". Each two spaces of indent add a list level, and a ten-digit number no longer starts an
  // item. A fence closes only on the same character at least as many times: inside "~~~~" the line
  // "~~~" is content and "~~~~~" closes. A backtick in the info text prevents a fence, and an
  // unclosed fence runs to the end.
  const std::vector<Case> cases = {
      {"### Title ###", {Heading{3, {plain("Title")}}}},
      {"# a #b", {Heading{1, {plain("a #b")}}}},
      {"#", {Heading{1, {}}}},
      {"####### seven", {Paragraph{{plain("####### seven")}}}},
      {"#nospace", {Paragraph{{plain("#nospace")}}}},
      {"10. ten", {ListItem{10u, 0, {plain("ten")}}}},
      {"1234567890. big", {Paragraph{{plain("1234567890. big")}}}},
      {"3) three", {ListItem{3u, 0, {plain("three")}}}},
      {"- a\n  + b\n    * c\n-", {ListItem{std::nullopt, 0, {plain("a")}}, ListItem{std::nullopt, 1, {plain("b")}},
                                    ListItem{std::nullopt, 2, {plain("c")}}, ListItem{std::nullopt, 0, {}}}},
      {"-not an item", {Paragraph{{plain("-not an item")}}}},
      {"one\ntwo\n\nthree", {Paragraph{{plain("one two")}}, Paragraph{{plain("three")}}}},
      {"para\n# head\n- item", {Paragraph{{plain("para")}}, Heading{1, {plain("head")}},
                                ListItem{std::nullopt, 0, {plain("item")}}}},
      {"```js\nlet a;\n\n# no heading\n```\nafter",
       {CodeBlock{'`', "js", {"let a;", "", "# no heading"}}, Paragraph{{plain("after")}}}},
      {"~~~~\n~~~\n~~~~~\n", {CodeBlock{'~', "", {"~~~"}}}},
      {"``` a`b\ntext", {Paragraph{{plain("``` a`b text")}}}},
      {"```\nunclosed", {CodeBlock{'`', "", {"unclosed"}}}},
      {"crlf\r\nline\r\n", {Paragraph{{plain("crlf line")}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_blocks(c.source), c.want) << c.source;
}

TEST(Markdown, InlineRuns) {
  struct Case {
    const char* source;
    Inline want;
  };
  InlineRun strong_em = strong("both");
  strong_em.emphasis = true;
  InlineRun strike{"gone"};
  strike.strikethrough = true;
  InlineRun strong_link = link("bold link", "http://x");
  strong_link.strong = true;
  // Markers that find no partner, stand between spaces or, for "_", sit inside a word stay as
  // text. Code spans keep their markers literally, and one space inside each end is dropped. Link
  // targets may hold balanced parentheses, and a title is discarded. Nested styles split into flat
  // runs that each carry the outer style too, so "*a **b** c*" gives three emphasised runs with
  // only the middle one strong.
  const std::vector<Case> cases = {
      {"plain", {plain("plain")}},
      {"a *b* c", {plain("a "), em("b"), plain(" c")}},
      {"a _b_ c", {plain("a "), em("b"), plain(" c")}},
      {"**strong** __too__", {strong("strong"), plain(" "), strong("too")}},
      {"***both***", {strong_em}},
      {"~~gone~~", {strike}},
      {"snake_case_name", {plain("snake_case_name")}},
      {"2 * 3 * 4", {plain("2 * 3 * 4")}},
      {"\\*not\\* \\[x\\]", {plain("*not* [x]")}},
      {"a\\b", {plain("a\\b")}},
      {"`co*de*`", {code("co*de*")}},
      {"`` a`b ``", {code("a`b")}},
      {"`open", {plain("`open")}},
      {"[text](http://x \"title\")", {link("text", "http://x")}},
      {"**[bold link](http://x)**", {strong_link}},
      {"[a](b(c)d)", {link("a", "b(c)d")}},
      {"[no target]", {plain("[no target]")}},
      {"[unclosed](x", {plain("[unclosed](x")}},
      {"*a **b** c*", {em("a "), [] { InlineRun r = strong("b"); r.emphasis = true; return r; }(), em(" c")}},
      {"**a*b***", {strong("a"), [] { InlineRun r = strong("b"); r.emphasis = true; return r; }()}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_inline(c.source), c.want) << c.source;
}

TEST(Markdown, HostileInlineStaysLinear) {
  // Each of these would be quadratic with naive scanning; they must simply finish.
  const std::string brackets(200000, '[');
  const std::string parens = std::string(100000, '(') + "x";
  std::string stars;
  for (int i = 0; i < 50000; ++i) stars += "*a_";
  std::string ticks;
  // The backtick runs have lengths 1 to 399, each used once, so no run can close another and every
  // one starts a search that fails.
  for (int i = 1; i < 400; ++i) ticks += std::string(static_cast<std::size_t>(i), '`') + "x";
  for (const std::string* s : std::initializer_list<const std::string*>{&brackets, &parens, &stars, &ticks}) {
    const auto runs = parse_inline(*s);
    std::size_t total = 0;
    for (const auto& r : runs) total += r.text.size();
    // Parsing removes markers but adds no text, so a larger total would mean that some text was
    // emitted twice.
    EXPECT_LE(total, s->size());
  }
}

TEST(MarkdownDocument, IncrementalParseEqualsFullParse) {
  const std::string base =
      "# Title\n\nFirst paragraph\ncontinues here.\n\n- one\n- two\n  - nested\n\n```cpp\nint x;\n\nint y;\n```\n\n"
      "Last *para*.\n";
  struct Edit {
    const char* name;
    std::size_t at;
    std::size_t remove;
    std::string insert;
  };
  // The offset counts from the first occurrence of the anchor: at("here.\n", 5) is the newline
  // itself, not the "h".
  const auto at = [&](const char* anchor, std::size_t plus = 0) { return base.find(anchor) + plus; };
  // Several edits change the meaning of lines they do not touch. Opening a fence before "First",
  // for example, turns the lines after it into code, so re-parsing just the edited line would give
  // wrong blocks.
  const std::vector<Edit> edits = {
      {"append a line", base.size(), 0, "new line\n"},
      {"append without newline", base.size(), 0, "tail"},
      {"type in the title", at("Title"), 0, "Big "},
      {"break the heading", 1, 1, ""},
      {"join a paragraph and a list", at("here.\n", 5), 2, " "},
      {"split a paragraph", at("\ncontinues"), 0, "\n"},
      {"make a line a heading", at("continues"), 0, "## "},
      {"open a fence", at("First"), 0, "```\n"},
      {"close the fence early", at("\nint y", 1), 0, "```\n"},
      {"delete the fence opener", at("```cpp"), 7, ""},
      {"delete everything", 0, base.size(), ""},
      {"replace everything", 0, base.size(), "- only\n"},
      {"edit the last line", at("para*"), 1, "X"},
      {"insert a blank line in a list", at("- two"), 0, "\n"},
      {"carriage return", at("\n\nFirst"), 0, "\r"},
      {"delete a blank line between blocks", at("\n\n- one", 1), 1, ""},
  };
  for (const auto& e : edits) {
    ASSERT_LE(e.at + e.remove, base.size()) << e.name;
    // Each edit starts from a fresh parse of the same base, so a failure in one cannot affect the
    // next.
    MarkdownDocument doc = MarkdownDocument::parse(base);
    std::string next = base;
    next.replace(e.at, e.remove, e.insert);
    const auto before = doc.version();
    EXPECT_EQ(doc.update(next), before + 1) << e.name;
    EXPECT_EQ(doc.blocks(), parse_blocks(next)) << e.name;
    // Comparing the checkpoints as well catches a difference in the saved state that the blocks
    // alone would not show.
    EXPECT_EQ(doc.checkpoints(), MarkdownDocument::parse(next).checkpoints()) << e.name;
    EXPECT_EQ(doc.source(), next);
  }
}

TEST(MarkdownDocument, ChainedEditsStayEqualToFullParses) {
  MarkdownDocument doc = MarkdownDocument::parse("");
  std::string text;
  // The pieces end in awkward places: a newline arrives separately from its line, and the fence
  // stays open for one step before the next closes it.
  const char* steps[] = {"# H", "\n", "para", "\n\n", "- a", "\n- b", "\n```\ncode", "\n```", "\n\ntail *x*"};
  for (const char* s : steps) {
    text += s;
    doc.update(text);
    // Stops at the first mismatch, because each later step builds on this state.
    ASSERT_EQ(doc.blocks(), parse_blocks(text)) << text;
  }
  // Now edit near the front: the tail is reused, not re-parsed.
  text.insert(1, "#");
  doc.update(text);
  EXPECT_EQ(doc.blocks(), parse_blocks(text));
  // Fewer parsed blocks than blocks in total proves that part of the old result was kept.
  EXPECT_LT(doc.last_parsed_blocks(), doc.blocks().size());
}

TEST(MarkdownDocument, AppendingKeepsEarlierBlocksAndBumpsOnce) {
  std::string text;
  // Each paragraph ends with a blank line, so the appended line starts a new block, the 201st, and
  // does not extend the last one.
  for (int i = 0; i < 200; ++i) text += "Paragraph " + std::to_string(i) + "\n\n";
  MarkdownDocument doc = MarkdownDocument::parse(text);
  const auto v = doc.version();
  // Updating with unchanged text must not raise the version.
  EXPECT_EQ(doc.update(text), v);  // identical text
  text += "appended\n";
  EXPECT_EQ(doc.update(text), v + 1);
  EXPECT_EQ(doc.blocks().size(), 201u);
  EXPECT_LE(doc.last_parsed_blocks(), 2u);  // the new block and at most the one before it
  // An offset above zero means that parsing resumed partway through the text.
  EXPECT_GT(doc.last_parse_offset(), 0u);
  EXPECT_EQ(doc.blocks(), parse_blocks(text));
}

}  // namespace
