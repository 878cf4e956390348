/*
 * Maps a cursor to its name by using the enum value as an index, so the table must keep the order
 * of Cursor; values past the table give "arrow".
 */
#include "qiv_spec/platform_records.hpp"

namespace qiv_spec {

std::string_view cursor_name(Cursor cursor) noexcept {
  static constexpr std::string_view names[] = {
      "arrow",         "ibeam",        "vertical_ibeam",   "crosshair",       "open_hand",
      "closed_hand",   "pointing_hand", "resize_left_right", "resize_up_down", "column_resize",
      "row_resize",    "contextual_menu", "disappearing_item", "drag_copy",     "drag_link",
      "not_allowed",   "zoom_in",      "zoom_out"};
  auto i = static_cast<std::size_t>(cursor);
  return i < std::size(names) ? names[i] : "arrow";
}

}  // namespace qiv_spec
