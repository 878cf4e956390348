#pragma once
// Light markup (Pango's span language) for backends whose labels take markup.

#include <string>
#include <string_view>
#include <vector>

#include "qiv_spec/styled.hpp"

namespace qiv_spec {

// The text with each run wrapped in its markup; text outside the runs is only escaped.
std::string runs_to_markup(std::string_view text, const std::vector<TextRun>& runs);

// "&amp;", "&lt;", "&gt;" and "&quot;" in place of & < > and ".
std::string escape_markup_in(std::string_view text);

}  // namespace qiv_spec
