/*
 * Checks the readers and writers that convert StyledText to and from HTML, RTF and Markdown. The
 * text is UTF-8, with character runs and paragraph runs laid over it by byte offset. Reader tests
 * look up styles at positions in the resulting text, writer tests pin exact output, and round
 * trips require that writing and reading back restores the value. The last test gives malformed
 * and random bytes to each reader and checks that the result is still well formed.
 */
#include <gtest/gtest.h>

#include <random>

#include "qiv_spec/styled_codec.hpp"
#include "styled_print.hpp"
#include "styled/utf8.hpp"

using namespace qiv_spec;

namespace {

// Lets a style be built in one expression for the constants below; a lambda without captures
// converts to the plain function pointer.
RunStyle with(void (*f)(RunStyle&)) {
  RunStyle s;
  f(s);
  return s;
}
const RunStyle kBold = with([](RunStyle& s) { s.bold = true; });
const RunStyle kItalic = with([](RunStyle& s) { s.italic = true; });
const RunStyle kMono = with([](RunStyle& s) { s.monospace = true; });

TEST(StyledCodec, HtmlCentredParagraphWithBoldAndEntity) {
  // Offsets refer to the decoded text: the entity shrinks to one byte, so the paragraph is five
  // bytes long.
  const StyledText st = html_to_styled("<p style=\"text-align:center\"><b>A</b> &amp; B</p>");
  EXPECT_EQ(st.text, "A & B");
  EXPECT_EQ(st.runs, (std::vector<TextRun>{{0, 1, kBold}}));
  ParagraphStyle centred;
  centred.alignment = ParagraphAlign::Center;
  EXPECT_EQ(st.paragraphs, (std::vector<ParagraphRun>{{0, 5, centred}}));
}

TEST(StyledCodec, HtmlReaderElementsAndStyles) {
  // Style and script content must vanish, including the '<' in the script that could pass for a
  // tag. Each block or line break starts a new line, and an unknown entity stays as typed.
  const StyledText st = html_to_styled(
      "<html><head><style>p{color:red}</style><script>if (a<b) x();</script></head><body>"
      "<h2>Head</h2><ul><li>one</li><li>two<ul><li>deep</li></ul></li></ul>"
      "<ol start=\"4\"><li>four</li></ol><p>x<br>y &#x1F600; &#233;&nbsp;&unknown; <code>c</code></p>"
      "<pre>  keep\n  this</pre><p><span style=\"color:#f00; font-size:1.5em; font-family:Menlo\">r</span>"
      "<a href=\"http://x\">l</a></p></body></html>");
  EXPECT_EQ(st.text,
            "Head\none\ntwo\ndeep\nfour\nx\ny \xF0\x9F\x98\x80 \xC3\xA9 &unknown; c\n  keep\n  this\nrl");
  EXPECT_EQ(st.validate(), std::nullopt);
  const auto para = [&](std::size_t pos) { return st.paragraph_style_of(pos); };
  EXPECT_EQ(para(0).heading, 2);
  EXPECT_EQ(st.style_of(0).size_factor, 1.5);
  // Position 5 is the first byte after "Head" and its newline, the start of the first list item.
  EXPECT_EQ(para(5).list, ListMarker::bullet());
  EXPECT_EQ(para(5).indent, 0);
  EXPECT_EQ(para(st.text.find("deep")).indent, kListLevelIndent);
  EXPECT_EQ(para(st.text.find("four")).list, ListMarker::ordered(4));
  // Searching with the leading space and stepping over it finds the code element's letter rather
  // than an earlier c.
  EXPECT_TRUE(st.style_of(st.text.find(" c") + 1).monospace);
  EXPECT_TRUE(st.style_of(st.text.find("keep")).monospace);
  // Searches from the end because "four" holds an r as well.
  const RunStyle r = st.style_of(st.text.rfind('r'));
  ASSERT_TRUE(r.foreground.has_value());
  EXPECT_EQ(r.foreground->resolve(), (qiv_geometry::Color{1, 0, 0, 1}));
  EXPECT_EQ(r.size_factor, 1.5);
  // The style names only a font family, from which the reader infers monospace.
  EXPECT_TRUE(r.monospace);
  EXPECT_EQ(st.style_of(st.text.size() - 1).link, "http://x");
}

TEST(StyledCodec, CssColours) {
  using C = qiv_geometry::Color;
  EXPECT_EQ(parse_css_color("#fff"), (C{1, 1, 1, 1}));
  EXPECT_EQ(parse_css_color(" #00FF00 "), (C{0, 1, 0, 1}));
  // Channels are divided by 255, so 51 gives 0.2.
  EXPECT_EQ(parse_css_color("rgb(255, 0, 51)"), (C{1, 0, 0.2, 1}));
  EXPECT_EQ(parse_css_color("rgba(0, 0, 255, 0.5)"), (C{0, 0, 1, 0.5}));
  // Wrong digit count, non-hex digits, missing channels, colour names, an unclosed bracket and
  // empty input are all refused rather than guessed at.
  for (const char* bad : {"#ff", "#ggg", "rgb(1,2)", "red", "rgb(1,2,3", ""}) {
    EXPECT_EQ(parse_css_color(bad), std::nullopt) << bad;
  }
}

TEST(StyledCodec, HtmlWriterEscapesTextAndAttributes) {
  RunStyle linked;
  // Left raw, the quote would end the href value early and turn the rest into another attribute.
  linked.link = "x\" onclick=\"alert(1)&<";
  const StyledText st{"<a> & \"q\"", {{0, 3, linked}}, {}};
  const std::string html = styled_to_html(st);
  EXPECT_EQ(html, "<p><a href=\"x&quot; onclick=&quot;alert(1)&amp;&lt;\">&lt;a&gt;</a> &amp; &quot;q&quot;</p>");
  EXPECT_EQ(html_to_styled(html), st);
}

TEST(StyledCodec, HtmlRoundTrip) {
  ParagraphStyle centred;
  centred.alignment = ParagraphAlign::Center;
  centred.space_before = 4;
  ParagraphStyle item;
  item.list = ListMarker::ordered(3);
  item.indent = 30;
  RunStyle coloured;
  coloured.foreground = Ink(qiv_geometry::Color{1, 0, 0, 1});
  coloured.size_factor = 2;
  // Covers what HTML tends to lose: a double space, an empty paragraph and a final newline.
  // Paragraph ranges include their newline, so the first is 0 to 9 for eight characters.
  const StyledText st{"one  two\n\nthree\nfour\n",
                      {{0, 3, kBold}, {5, 8, coloured}, {10, 15, kItalic}, {16, 20, kMono}},
                      {{0, 9, centred}, {16, 21, item}}};
  ASSERT_EQ(st.validate(), std::nullopt);
  EXPECT_EQ(html_to_styled(styled_to_html(st)), st) << styled_to_html(st);
}

// The bold run ends inside the gap of three spaces, and two unstyled spaces close the paragraph.
TEST(StyledCodec, HtmlSpacesSurviveAcrossRuns) {
  // Collapsible white space is judged across elements: the writer must too.
  const StyledText st{"x   y  ", {{0, 2, kBold}, {2, 5, kItalic}}, {}};
  EXPECT_EQ(html_to_styled(styled_to_html(st)), st) << styled_to_html(st);
}

TEST(StyledCodec, RtfListMarkers) {
  // The marker belongs to the paragraph's text, so a later \pard keeps it.
  const StyledText read = rtf_to_styled("{\\rtf1 3.\\tab x\\pard y\\par z}");
  EXPECT_EQ(read.text, "xy\nz");
  ASSERT_EQ(read.paragraphs.size(), 1u);
  EXPECT_EQ(read.paragraphs[0].style.list, ListMarker::ordered(3));
  // A paragraph that only looks like a list item stays text.
  for (const char* text : {"6.\tsix", "\xE2\x80\xA2\tdot\n12.\t"}) {
    const StyledText plain = StyledText::from(text);
    // The writer has to make literal numbers and bullets distinguishable from real markers, or the
    // reader would swallow them.
    EXPECT_EQ(rtf_to_styled(styled_to_rtf(plain)), plain) << styled_to_rtf(plain);
  }
}

TEST(StyledCodec, RtfWriterEscapesAndWritesSignedUnits) {
  // RTF writes a character outside ASCII as signed 16-bit units, so 65533 becomes 65533 - 65536 =
  // -3. The emoji takes two surrogate units, and each '?' is the substitute for programs that
  // can't show the character.
  const StyledText st = StyledText::from("a\\b{c}d \xC3\xA9 \xEF\xBF\xBD \xF0\x9F\x98\x80");
  const std::string rtf = styled_to_rtf(st);
  EXPECT_NE(rtf.find("a\\\\b\\{c\\}d"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\u233?"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\u-3?"), std::string::npos) << rtf;              // U+FFFD is 65533
  EXPECT_NE(rtf.find("\\u-10179?\\u-8704?"), std::string::npos) << rtf;  // D83D DE00
  EXPECT_EQ(rtf_to_styled(rtf), st);
}

TEST(StyledCodec, RtfDocumentShape) {
  RunStyle red;
  red.foreground = Ink(qiv_geometry::Color{1, 0, 0, 1});
  ParagraphStyle ps;
  ps.alignment = ParagraphAlign::Center;
  // Indents are written in twentieths of a point, so 10 becomes 200. In the expected text, red is
  // colour 1 because the table's first entry is left empty.
  ps.indent = 10;
  ps.list = ListMarker::bullet();
  const StyledText st{"ab\ncd", {{0, 1, red}, {3, 4, kBold}}, {{0, 3, ps}}};
  EXPECT_EQ(styled_to_rtf(st),
            "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}{\\f1 Courier New;}}{\\colortbl;\\red255\\green0\\blue0;}"
            "\\pard\\qc\\li200\\bullet\\tab {\\cf1 a}b\\par\n\\pard\\ql {\\b c}d}");
  EXPECT_EQ(rtf_to_styled(styled_to_rtf(st)), st);
}

TEST(StyledCodec, RtfReaderControlWords) {
  // Font, info, picture and unknown starred groups add no text. The paired surrogates join into
  // one emoji, while the one without a partner becomes U+FFFD. The marker before "item" is
  // recognised despite its leading space.
  const StyledText st = rtf_to_styled(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}{\\f2\\fmodern Menlo Regular;}}{\\info{\\title skipped}}"
      "{\\*\\unknowndest skipped}{\\pict 0102}Plain \\b bold\\b0  \\f2 mono\\f0 \\plain "
      "\\emdash\\endash\\lquote\\rquote\\bullet\\line x\\'e9\\u-10179?\\u-8704? \\u55357?lone\\tab t\\par"
      " 12.\\tab item}");
  EXPECT_EQ(st.text,
            "Plain bold mono\xE2\x80\x94\xE2\x80\x93\xE2\x80\x98\xE2\x80\x99\xE2\x80\xA2\nx\xC3\xA9\xF0\x9F\x98\x80 "
            "\xEF\xBF\xBDlone\tt\nitem");
  EXPECT_TRUE(st.style_of(st.text.find("bold")).bold);
  EXPECT_TRUE(st.style_of(st.text.find("mono")).monospace);
  // The plain control word has ended the monospace font by this point.
  EXPECT_FALSE(st.style_of(st.text.find("lone")).monospace);
  EXPECT_EQ(st.paragraph_style_of(st.text.find("item")).list, ListMarker::ordered(12));
}

TEST(StyledCodec, MarkdownReaderStylesBlocks) {
  // The resulting lines start at bytes 0, 7, 11 and 13, which the positions below rely on.
  const StyledText st = markdown_to_styled("# Big *it*\n\n- a **b**\n  1. n\n\n```\ncode\n```");
  EXPECT_EQ(st.text, "Big it\na b\nn\ncode");
  RunStyle head;
  head.size_factor = 2.0;
  // Emphasis inside a heading adds to the heading's size instead of replacing it.
  RunStyle head_it = head;
  head_it.italic = true;
  EXPECT_EQ(st.style_of(0), head);
  EXPECT_EQ(st.style_of(4), head_it);
  EXPECT_EQ(st.paragraph_style_of(0).heading, 1);
  EXPECT_EQ(st.paragraph_style_of(7).list, ListMarker::bullet());
  EXPECT_TRUE(st.style_of(9).bold);
  EXPECT_EQ(st.paragraph_style_of(11).list, ListMarker::ordered(1));
  EXPECT_EQ(st.paragraph_style_of(11).indent, kListLevelIndent);
  EXPECT_TRUE(st.style_of(13).monospace);
}

TEST(StyledCodec, RoundTripsOfSyntaxCharacters) {
  RunStyle linked;
  linked.link = "http://e.com/a_(b)";
  RunStyle bold_italic = kBold;
  bold_italic.italic = true;
  ParagraphStyle heading;
  heading.heading = 2;
  ParagraphStyle bullet;
  bullet.list = ListMarker::bullet();
  ParagraphStyle ordered;
  ordered.list = ListMarker::ordered(7);
  // Puts the syntax characters of the formats into plain text, styled runs and links, where
  // missing escapes would change the result.
  const std::vector<StyledText> texts = {
      StyledText::from("back\\slash {brace} *star* [bracket] _under_ `tick` ~tilde~ #hash"),
      StyledText::from("- not a list\n1. not ordered\n+ plus\n# not a heading"),
      {"bold [x] *y*", {{0, 4, kBold}, {5, 8, linked}}, {}},
      {"ab cd ef", {{0, 2, kBold}, {3, 5, bold_italic}, {6, 8, kMono}}, {}},
      {"code `with` ticks", {{0, 17, kMono}}, {}},
      {"link", {{0, 4, [] { RunStyle s; s.link = "http://x/\xC3\xA9?q=\"a\\b\""; return s; }()}}, {}},
  };
  for (const auto& st : texts) {
    ASSERT_EQ(st.validate(), std::nullopt);
    EXPECT_EQ(rtf_to_styled(styled_to_rtf(st)), st) << styled_to_rtf(st);
    // Markdown is held to text and runs only here, while RTF must restore the whole value.
    const StyledText back = markdown_to_styled(styled_to_markdown(st));
    EXPECT_EQ(back.text, st.text) << styled_to_markdown(st);
    EXPECT_EQ(back.runs, st.runs) << styled_to_markdown(st);
  }
  // Headings and list items keep their paragraph style through Markdown.
  RunStyle h2;
  // The reader gives a level 2 heading this size itself, so the input must carry it as a run to
  // compare equal.
  h2.size_factor = 1.5;
  const StyledText blocks{"Title *\na\nb", {{0, 7, h2}}, {{0, 8, heading}, {8, 10, bullet}, {10, 11, ordered}}};
  EXPECT_EQ(markdown_to_styled(styled_to_markdown(blocks)), blocks) << styled_to_markdown(blocks);
}

TEST(StyledCodec, MarkdownWriterForms) {
  RunStyle linked;
  linked.link = "u";
  // The heading marks come from the paragraph's level alone; no size run is set on "H".
  const StyledText st{"H\nb i c l", {{2, 3, kBold}, {4, 5, kItalic}, {6, 7, kMono}, {8, 9, linked}},
                      {{0, 2, [] { ParagraphStyle p; p.heading = 3; return p; }()}}};
  EXPECT_EQ(styled_to_markdown(st), "### H\n**b** *i* `c` [l](u)");
}

// Hostile input: every reader must finish, stay in bounds and give valid UTF-8 with valid runs.
TEST(StyledCodec, ReadersSurviveHostileBytes) {
  // Truncated tags, escapes and groups sit beside invalid UTF-8, lone surrogates and numbers too
  // large to fit. The long inputs nest very deeply, where a reader that recursed per level could
  // run out of stack.
  std::vector<std::string> inputs = {
      "", "<", "&", "&#", "&#x;", "&#99999999999;", "&#xD800;", "&#0;", "<p", "<a href=\"", "<!--", "<script>",
      "\xff\xfe\xfd", "\xed\xa0\x80", "\xc3", "\xf4\x90\x80\x80", "{\\", "{\\u", "\\u-1", "\\u99999999999999?",
      "\\'", "\\'g", "{\\*", "{\\fonttbl", "{\\colortbl;\\red999", "\\cf99999", "\\uc99 \\u65 abc", "# \\",
      "```", "[", "](", "*", "**", "~~~", "\\", "1.", "-",
      std::string(100000, '{') + "x" + std::string(50000, '}'),
      std::string(100000, '<') + "b>",
      [] {
        std::string s;
        for (int i = 0; i < 20000; ++i) s += "<b><i><ul><li>";
        return s;
      }(),
      [] {
        std::string s;
        // None of these links is ever closed, so looking ahead to the end for each one would take
        // quadratic time.
        for (int i = 0; i < 20000; ++i) s += "[a](";
        return s;
      }(),
      "\\u55357\\u55357{\\u56832}",
      std::string("a\0b", 3),
  };
  // A fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Mixing syntax characters with stray high bytes makes broken constructs far likelier than
  // uniform random bytes would.
  const std::string alphabet = "<>&#;{}\\*_`[]()~-+1. \n\r\t'\"=/abpliu\xc3\xa9\xff\xed";
  for (int i = 0; i < 300; ++i) {
    std::string s;
    const int n = static_cast<int>(rng() % 200);
    for (int k = 0; k < n; ++k) s.push_back(alphabet[rng() % alphabet.size()]);
    inputs.push_back(std::move(s));
  }
  for (const auto& in : inputs) {
    for (const StyledText& st : {html_to_styled(in), rtf_to_styled(in), markdown_to_styled(in)}) {
      // Only the first 60 bytes are printed, as some inputs run to hundreds of thousands.
      EXPECT_TRUE(utf8::is_valid(st.text)) << in.substr(0, 60);
      EXPECT_EQ(st.validate(), std::nullopt) << in.substr(0, 60);
      // Links are stored apart from the text, so they need their own UTF-8 check.
      for (const auto& r : st.runs) EXPECT_TRUE(!r.style.link || utf8::is_valid(*r.style.link));
    }
  }
}

}  // namespace
