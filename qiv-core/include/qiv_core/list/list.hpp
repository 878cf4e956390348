#pragma once
// Lists, engine side: installing a list node's driver, synchronising its rows with the
// data, splices, reloads, scrolling, selection, and the automation entry points. Module
// functions take the tree themselves (one with_tree each); call them outside tree
// operations. The tree's list operations (TreeOps::list_*) are the steps inside.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_core/list/diff_rows.hpp"
#include "qiv_core/list/list_driver.hpp"
#include "qiv_spec/platform_records.hpp"

namespace qiv_core::list {

// Stores the driver, registers the section map (sectioned or supplemented lists) and hands
// the backend the list source.
void install_list(RNode node, std::shared_ptr<ListDriver> driver);
std::shared_ptr<ListDriver> list_driver(RNode node);

enum class SyncResult : std::uint8_t { Nothing, Splice, Reload };
// The list's tokens changed from `old_tokens` to `new_tokens` (data rows): a splice of the
// display rows, or a reload; then the live rows are rebound to their new indexes.
SyncResult list_sync(RNode node, std::span<const std::uint64_t> old_tokens, std::span<const std::uint64_t> new_tokens);
void list_reload(RNode node);
// Data-row deltas from the application: shifted by the lead (a sectioned list or one with
// an empty placeholder reloads instead).
void list_splice(RNode node, std::vector<RowDelta> deltas);
void list_scroll_to_row(RNode node, std::size_t row, qiv_spec::ScrollAlign align = qiv_spec::ScrollAlign::Nearest,
                        bool animated = false);
void list_scroll_to_end(RNode node, bool animated = false);
// Data rows; rows past the end are ignored.
void list_set_selected(RNode node, const std::vector<std::size_t>& rows);
void list_set_editing(RNode node, bool editing);
// Every live row rebound to its current index.
void list_refresh_rows(RNode node);
// The display index of a data row (the data index itself without a section map).
std::optional<std::size_t> display_of(RNode node, std::size_t row);
// The data index of a display row; none for headers, supplements and rows past the end.
std::optional<std::size_t> data_of(RNode node, std::size_t display_index);
// The content node built for a row's token, if any (live or pooled).
std::optional<RNode> content_of(RNode node, std::uint64_t token);
std::size_t pooled_count(RNode node);
std::size_t live_count(RNode node);

// Automation. Each answers the error text or the result.
std::expected<std::size_t, std::string> list_try_reorder(RNode node, std::size_t from, std::size_t to);
std::expected<void, std::string> list_try_delete(RNode node, std::size_t row);
std::expected<std::string, std::string> list_try_swipe(RNode node, std::size_t row, qiv_spec::SwipeEdge edge,
                                                       std::size_t action, std::optional<std::string> expected_title);
// Replaces list_try_reorder on one node, a list or not (the navigation sidebar's rules).
using ScriptedReorder = std::function<std::expected<std::size_t, std::string>(std::size_t from, std::size_t to)>;
void set_scripted_reorder(RNode node, ScriptedReorder reorder);

namespace messages {
inline constexpr std::string_view kNoList = "no list at this node";
inline constexpr std::string_view kNotReorderable = "list is not reorderable";
inline constexpr std::string_view kOutOfBounds = "row index out of bounds";
inline constexpr std::string_view kReorderDenied = "reorder denied by the guard";
inline constexpr std::string_view kLeavesSection = "reorder would leave the row's section";
inline constexpr std::string_view kNotDeletable = "list is not deletable";
inline constexpr std::string_view kDeleteDenied = "delete denied by the guard";
inline constexpr std::string_view kNoSwipe = "list has no swipe actions";
inline constexpr std::string_view kNoSuchAction = "no such action in this row's offer";
// "swipe action is \"<actual>\", not \"<expected>\""
inline constexpr std::string_view kSwipeTitlePrefix = "swipe action is ";
inline constexpr std::string_view kDuplicateKeys = " has rows that share a key; each keeps its own content";
}  // namespace messages

// Tree hooks, the native event translator and the remount reset; install_list calls it.
void install_list_hooks();
// Drops every list's state on this thread (remount).
void clear_lists();

}  // namespace qiv_core::list
