#pragma once
// The navigation sidebar's reorder and regroup rules. Its display sequence puts a header
// before every row that starts a section; a row may be fixed (never moves), free, or sorted
// (may change section but keeps its section's sorted order).

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv_core::list {

struct SidebarRow {
  bool header = false;
  std::size_t item = 0;                // data rows: the item's index
  std::string key;                     // data rows: the item's key
  std::optional<std::string> section;  // the section it is in (a header: its own)
  bool fixed = false;
  bool sorted = false;
  bool operator==(const SidebarRow&) const = default;
};

// A regroup's result: the row's key, the target section and the key of the row it now stands
// before (none: the section's end).
struct RegroupMove {
  std::string key;
  std::optional<std::string> section;
  std::optional<std::string> before;
  bool operator==(const RegroupMove&) const = default;
};

// A scripted move from display row a to b: `move` hears the keys of both rows when they
// differ; the answer is b.
std::expected<std::size_t, std::string> sidebar_reorder(
    const std::vector<SidebarRow>& rows, std::size_t a, std::size_t b,
    const std::function<void(const std::string& from_key, const std::string& to_key)>& move);

struct RegroupRows {
  // A drag of display row `dragged` dropped at position `drop` (0 ... rows): the move, none
  // when nothing changes, or the refusal.
  static std::expected<std::optional<RegroupMove>, std::string> display_drop(const std::vector<SidebarRow>& rows,
                                                                             std::size_t dragged, std::size_t drop);
  // The row moves into the section whose header is at `section_header`, before `before`.
  static std::expected<std::optional<RegroupMove>, std::string> drop_at(const std::vector<SidebarRow>& rows,
                                                                        std::size_t dragged,
                                                                        std::size_t section_header,
                                                                        std::optional<std::size_t> before);
};

namespace regroup_messages {
inline constexpr std::string_view kReorderFixed = "reorder denied: the row is fixed or the target is out of range";
inline constexpr std::string_view kReorderInTheWay = "reorder denied: a fixed row or a section header is in the way";
inline constexpr std::string_view kNotARow = "regroup denied: the row is a section header or out of range";
inline constexpr std::string_view kTargetOut = "regroup denied: the target is out of range";
inline constexpr std::string_view kNoSectionAbove = "regroup denied: no section above the first header";
inline constexpr std::string_view kRowFixed = "regroup denied: the row is fixed or out of range";
inline constexpr std::string_view kNoSectionStarts = "regroup denied: no section starts at that row";
inline constexpr std::string_view kBeforeElsewhere = "regroup denied: the row it lands before is not in that section";
inline constexpr std::string_view kFixedHolds = "regroup denied: a fixed row holds that section";
inline constexpr std::string_view kSortedOrder = "regroup denied: the row keeps its section's sorted order";
}  // namespace regroup_messages

}  // namespace qiv_core::list
