#pragma once
// What a list shows: display rows (section headers, data rows, supplementary rows) solved
// from the data rows, their section keys and the supplements, and the per-list SectionMap
// that answers index questions about them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "qiv_core/rnode.hpp"

namespace qiv_core::list {

enum class DisplayKind : std::uint8_t { Header = 0, Data = 1, Supplement = 2 };

// Supplementary sub-kinds.
enum class Supplement : std::uint8_t { TopSpacer = 0, Header = 1, Empty = 2, Footer = 3, BottomSpacer = 4 };

// payload: a header's first data row, a data row's index, a supplement's sub-kind.
struct DisplayRow {
  DisplayKind kind = DisplayKind::Data;
  std::uint64_t payload = 0;
  bool operator==(const DisplayRow&) const = default;
};

// Which supplements a list has.
struct SolveFlags {
  bool top_spacer = false;
  bool header = false;
  bool empty = false;
  bool footer = false;
  bool bottom_spacer = false;
  bool any() const { return top_spacer || header || empty || footer || bottom_spacer; }
  bool operator==(const SolveFlags&) const = default;
};

using SectionKeyFn = std::function<std::uint64_t(std::size_t row)>;

struct DisplayLayout {
  std::vector<DisplayRow> rows;
  std::vector<std::size_t> display_of_data;                   // data index -> display index
  std::vector<std::pair<std::size_t, std::uint64_t>> sections;  // (display index, section token)

  // With a section function a header starts every run of equal section keys.
  static DisplayLayout solve(std::size_t row_count, const SectionKeyFn* section_key, SolveFlags flags);
  // Display tokens: data rows their row token, headers their section token, supplements
  // kSupplementTokenBase plus the sub-kind.
  std::vector<std::uint64_t> tokens(const std::function<std::uint64_t(std::size_t row)>& row_token) const;
};

// First and last display index of a data row's section, and display minus data index inside it.
struct SectionSpan {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t offset = 0;
  bool operator==(const SectionSpan&) const = default;
};

// One per sectioned or supplemented list: a DisplayLayout recomputed lazily after mark_dirty.
class SectionMap {
 public:
  SectionMap(std::function<std::size_t()> row_count, std::optional<SectionKeyFn> section_key, SolveFlags flags)
      : row_count_(std::move(row_count)), section_key_(std::move(section_key)), flags_(flags) {}

  void mark_dirty() { dirty_ = true; }
  const DisplayLayout& ensure();
  bool has_sections() const { return section_key_.has_value(); }
  SolveFlags flags() const { return flags_; }

  std::optional<DisplayRow> row(std::size_t display_index);
  std::optional<std::size_t> display_of(std::size_t data_index);
  // The first data row's display index; with no data rows, the display rows before the first
  // trailing supplement (footer or bottom spacer).
  std::size_t lead();
  std::optional<SectionSpan> span(std::size_t data_index);
  std::optional<std::size_t> supplement_row(Supplement sub_kind);
  std::optional<std::uint64_t> header_token_at(std::size_t display_index);
  std::size_t len();

 private:
  std::function<std::size_t()> row_count_;
  std::optional<SectionKeyFn> section_key_;
  SolveFlags flags_;
  DisplayLayout layout_;
  bool dirty_ = true;
};

// The thread's section maps, by list node.
void register_sections(RNode list, std::shared_ptr<SectionMap> map);
std::shared_ptr<SectionMap> section_map(RNode list);
void drop_sections(RNode list);
void clear_sections();

}  // namespace qiv_core::list
