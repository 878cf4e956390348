/*
 * Checks the built-in symbol table, the reader that parses its SVG outlines, and the SVG document
 * made from them. The table test runs each outline through the reader, so a bad path in the table
 * fails here.
 */
#include <gtest/gtest.h>

#include <set>

#include "lib/svg_path.hpp"
#include "qiv_spec/icon.hpp"
#include "qiv_spec/symbol.hpp"

namespace qiv_spec {
namespace {

TEST(Symbol, TableIsCompleteUniqueAndDrawable) {
  // Adding or removing a symbol means changing this count.
  ASSERT_EQ(symbols().size(), 59u);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < symbols().size(); ++i) {
    const SymbolInfo& s = symbols()[i];
    SCOPED_TRACE(s.name);
    // The enumerator's value doubles as the table index, so both must keep the same order.
    EXPECT_EQ(static_cast<std::size_t>(s.symbol), i);
    EXPECT_TRUE(names.insert(s.name).second) << "duplicate name";
    EXPECT_EQ(symbol_from_name(s.name), s.symbol);
    EXPECT_FALSE(s.debug_name.empty());
    EXPECT_TRUE(s.gtk_icon.empty() || s.gtk_icon.ends_with("-symbolic"));
    auto path = detail::parse_svg_path(s.path);
    ASSERT_TRUE(path) << s.path;
    // Every point of the outline stays on the 24 × 24 canvas.
    for (const auto& seg : *path)
      for (auto p : seg.points) {
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, 24);
        EXPECT_GE(p.y, 0);
        EXPECT_LE(p.y, 24);
      }
  }
  EXPECT_FALSE(symbol_from_name("chevron.sideways"));
  EXPECT_EQ(symbol_info(Symbol::ChevronRight).gtk_icon, "go-next-symbolic");
  EXPECT_EQ(Icon::symbol(Symbol::Star).name, "star");
  EXPECT_EQ(symbol_info(Symbol::Share).debug_name, "Share");
}

TEST(Symbol, PathReaderRejectsMalformedData) {
  // In turn: no data, no leading move, missing coordinates, an unknown command, an arc flag other
  // than 0 or 1, and a curve with four numbers instead of six.
  for (const char* bad : {"", "L1 1", "M1", "M1 1 L", "M1 1 X2 2", "M1 1 A1 1 0 2 0 3 3", "M1 1 C1 1 2 2"})
    EXPECT_FALSE(detail::parse_svg_path(bad)) << bad;
  auto ok = detail::parse_svg_path("M1 1l2-1h.5V4z");
  ASSERT_TRUE(ok);
  // From 1,1 the relative l2-1 leads to 3,0, h.5 to 3.5,0 and the absolute V4 to 3.5,4.
  EXPECT_EQ(ok->at(1).points[0], (qiv_geometry::Point{3, 0}));
  EXPECT_EQ(ok->at(2).points[0], (qiv_geometry::Point{3.5, 0}));
  EXPECT_EQ(ok->at(3).points[0], (qiv_geometry::Point{3.5, 4}));
}

TEST(Symbol, SvgDocumentKeepsTheColourInsideItsAttribute) {
  std::string svg = symbol_svg(Symbol::Plus, "#ff0000");
  EXPECT_NE(svg.find("stroke=\"#ff0000\""), std::string::npos);
  EXPECT_NE(svg.find("d=\"M12 5v14M5 12h14\""), std::string::npos);
  // A colour that could break out of the attribute is replaced by currentColor.
  std::string hostile = symbol_svg(Symbol::Plus, "red\"/><script>");
  EXPECT_EQ(hostile.find("<script>"), std::string::npos);
  EXPECT_NE(hostile.find("stroke=\"currentColor\""), std::string::npos);
}

}  // namespace
}  // namespace qiv_spec
