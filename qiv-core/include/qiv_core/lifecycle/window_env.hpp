#pragma once
// QIV_WINDOW: the primary window's initial content size, "<width>x<height>".

#include <optional>
#include <string_view>

#include "qiv_geometry/size.hpp"
#include "qiv_spec/window.hpp"

namespace qiv_core {

// Split at the first "x"; both halves, trimmed of white space, must be decimal numbers greater
// than 0. Anything else is none.
std::optional<qiv_geometry::Size> parse_window_size(std::string_view text);
// Applies QIV_WINDOW to the options' size when it parses.
void apply_window_env(qiv_spec::WindowOptions& options);

}  // namespace qiv_core
