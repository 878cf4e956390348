/*
 * Works out which display rows a list shows around its data rows, and maps between the two
 * numberings. solve builds the whole layout in one pass, and tokens turns it into one identity per
 * display row. SectionMap keeps a solved layout and answers its queries through ensure, which
 * solves again only after the map was marked dirty, so a change of data has to mark it first. A
 * thread-local table at the end finds the map of a list by its node.
 */
#include "qiv_core/list/display_layout.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "qiv_core/list/key_token.hpp"

namespace qiv_core::list {

// The order is fixed: top spacer, header, the empty row when there is no data, data with section
// headers, footer, bottom spacer. A null section_key gives a layout without sections.
DisplayLayout DisplayLayout::solve(std::size_t row_count, const SectionKeyFn* section_key, SolveFlags flags) {
  DisplayLayout out;
  auto supplement = [&](Supplement s) {
    out.rows.push_back({DisplayKind::Supplement, static_cast<std::uint64_t>(s)});
  };
  out.rows.reserve(row_count + 8);
  out.display_of_data.reserve(row_count);
  if (flags.top_spacer) supplement(Supplement::TopSpacer);
  if (flags.header) supplement(Supplement::Header);
  if (row_count == 0 && flags.empty) supplement(Supplement::Empty);
  // Counts the runs of each key, since a key may come back after another one. Keys A A B A give
  // headers at display rows 0, 3 and 5, and the second run of A gets its token from n = 1, so the
  // two A headers are told apart by their run number.
  std::unordered_map<std::uint64_t, std::uint64_t> occurrences;
  std::optional<std::uint64_t> previous;
  for (std::size_t j = 0; j < row_count; ++j) {
    if (section_key) {
      std::uint64_t key = (*section_key)(j);
      if (!previous || *previous != key) {
        std::uint64_t n = occurrences[key]++;
        out.sections.emplace_back(out.rows.size(), section_token(key, n));
        out.rows.push_back({DisplayKind::Header, j});
        previous = key;
      }
    }
    out.display_of_data.push_back(out.rows.size());
    out.rows.push_back({DisplayKind::Data, j});
  }
  if (flags.footer) supplement(Supplement::Footer);
  if (flags.bottom_spacer) supplement(Supplement::BottomSpacer);
  return out;
}

std::vector<std::uint64_t> DisplayLayout::tokens(const std::function<std::uint64_t(std::size_t)>& row_token) const {
  std::vector<std::uint64_t> out;
  out.reserve(rows.size());
  // Rows and sections both ascend by display index, so one forward cursor serves the whole pass.
  std::size_t section = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const DisplayRow& r = rows[i];
    switch (r.kind) {
      case DisplayKind::Data: out.push_back(row_token(r.payload)); break;
      case DisplayKind::Header:
        while (section < sections.size() && sections[section].first < i) ++section;
        out.push_back(section < sections.size() ? sections[section].second : 0);
        break;
      case DisplayKind::Supplement: out.push_back(supplement_token(static_cast<std::uint8_t>(r.payload))); break;
    }
  }
  return out;
}

// The reference points at the map's own layout, whose contents are replaced by the first call
// after the map turns dirty.
const DisplayLayout& SectionMap::ensure() {
  if (dirty_) {
    layout_ = DisplayLayout::solve(row_count_(), section_key_ ? &*section_key_ : nullptr, flags_);
    dirty_ = false;
  }
  return layout_;
}

std::optional<DisplayRow> SectionMap::row(std::size_t display_index) {
  const auto& l = ensure();
  if (display_index >= l.rows.size()) return std::nullopt;
  return l.rows[display_index];
}

std::optional<std::size_t> SectionMap::display_of(std::size_t data_index) {
  const auto& l = ensure();
  if (data_index >= l.display_of_data.size()) return std::nullopt;
  return l.display_of_data[data_index];
}

// The number of display rows before the first data row. Without data it counts up to the footer or
// bottom spacer, which is where a first row would go.
std::size_t SectionMap::lead() {
  const auto& l = ensure();
  if (!l.display_of_data.empty()) return l.display_of_data.front();
  std::size_t n = 0;
  for (const auto& r : l.rows) {
    if (r.kind == DisplayKind::Supplement &&
        (r.payload == static_cast<std::uint64_t>(Supplement::Footer) ||
         r.payload == static_cast<std::uint64_t>(Supplement::BottomSpacer)))
      break;
    ++n;
  }
  return n;
}

// First and last are display rows and leave out headers and supplements. For keys A A B A without
// supplements, data row 2 is at display row 4, between headers 3 and 5, so the span is 4 to 4 with
// offset 4 - 2 = 2.
std::optional<SectionSpan> SectionMap::span(std::size_t data_index) {
  const auto& l = ensure();
  if (data_index >= l.display_of_data.size()) return std::nullopt;
  const std::size_t at = l.display_of_data[data_index];
  std::size_t first = l.display_of_data.front(), last = l.display_of_data.back();
  // The header at or before the row starts its section; the next header ends it.
  auto next = std::upper_bound(l.sections.begin(), l.sections.end(), at,
                               [](std::size_t v, const auto& s) { return v < s.first; });
  if (next != l.sections.begin()) first = std::prev(next)->first + 1;
  if (next != l.sections.end()) last = next->first - 1;
  return SectionSpan{first, last, at - data_index};
}

std::optional<std::size_t> SectionMap::supplement_row(Supplement sub_kind) {
  const auto& l = ensure();
  for (std::size_t i = 0; i < l.rows.size(); ++i)
    if (l.rows[i].kind == DisplayKind::Supplement && l.rows[i].payload == static_cast<std::uint64_t>(sub_kind))
      return i;
  return std::nullopt;
}

std::optional<std::uint64_t> SectionMap::header_token_at(std::size_t display_index) {
  const auto& l = ensure();
  for (const auto& [index, token] : l.sections)
    if (index == display_index) return token;
  return std::nullopt;
}

std::size_t SectionMap::len() { return ensure().rows.size(); }

namespace {
thread_local std::unordered_map<RNode, std::shared_ptr<SectionMap>> t_section_maps;
}

void register_sections(RNode list, std::shared_ptr<SectionMap> map) { t_section_maps[list] = std::move(map); }
std::shared_ptr<SectionMap> section_map(RNode list) {
  auto it = t_section_maps.find(list);
  return it == t_section_maps.end() ? nullptr : it->second;
}
void drop_sections(RNode list) { t_section_maps.erase(list); }
void clear_sections() { t_section_maps.clear(); }

}  // namespace qiv_core::list
