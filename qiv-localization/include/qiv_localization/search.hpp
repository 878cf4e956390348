// Case-insensitive word-prefix search: "york" and "NEW" find "New York", "ork" does not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qiv_localization::search {

// Full Unicode case folding; Turkic folding for tr and az.
std::string fold(std::string_view locale, std::string_view text);
// Byte offsets where words start: 0, then every boundary that begins a word-like segment.
std::vector<std::size_t> word_starts(std::string_view text);
bool matches_search_in(std::string_view locale, std::string_view text, std::string_view query);
bool matches_search(std::string_view text, std::string_view query);

}  // namespace qiv_localization::search
