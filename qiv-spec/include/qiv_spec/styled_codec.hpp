#pragma once
// Readers and writers of styled text: HTML, RTF and Markdown. The readers never fail: unknown
// elements, attributes and control words are skipped, malformed syntax keeps its text, and the
// result is valid UTF-8 whatever bytes came in.

#include <optional>
#include <string>
#include <string_view>

#include "qiv_geometry/color.hpp"
#include "qiv_spec/styled.hpp"

namespace qiv_spec {

StyledText html_to_styled(std::string_view html);
std::string styled_to_html(const StyledText& styled);

StyledText rtf_to_styled(std::string_view rtf);
std::string styled_to_rtf(const StyledText& styled);

StyledText markdown_to_styled(std::string_view markdown);
std::string styled_to_markdown(const StyledText& styled);

// "&amp;", "&lt;", "&gt;" and "&quot;" in place of & < > and ".
std::string escape_html(std::string_view text);

// "#rgb", "#rrggbb", "rgb(r, g, b)"; also "#rrggbbaa" and "rgba(r, g, b, a)", which the HTML
// writer uses for translucent colours.
std::optional<qiv_geometry::Color> parse_css_color(std::string_view text);

}  // namespace qiv_spec
