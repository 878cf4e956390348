#pragma once
// Remembered window frames across runs: "qiv-windows.txt" in the configuration directory, one
// line per window name with six tab-separated fields — name, x, y, width, height (points, top-left
// desktop coordinates, shortest exact form) and the maximized flag ("1" or "0").
//
// On GTK the position comes back on X11 displays only (Wayland lets no client place a window);
// elsewhere size and maximized state do.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_geometry/rect.hpp"
#include "qiv_spec/platform_records.hpp"

namespace qiv_core::frames {

inline constexpr std::string_view kFileName = "qiv-windows.txt";

struct Line {
  std::string name;
  qiv_geometry::Rect rect;
  bool maximized = false;
  bool operator==(const Line&) const = default;
};

// A valid line (four numbers that parse, width and height > 0), or none.
std::optional<Line> parse_line(std::string_view text);
std::string format_line(const Line& line);

// The file, or none when the configuration directory is unknown.
std::optional<std::filesystem::path> file_path();

// The file's valid lines; empty when the directory is unknown or the file cannot be read.
std::vector<Line> read_all();
// The first valid line for the name.
std::optional<Line> load(std::string_view name);
// Replaces the name's line (other names' valid lines survive), creating the directory when
// missing. A failed write is logged at debug level.
void save(std::string_view name, qiv_geometry::Rect rect, bool maximized);

// True with no monitors; otherwise when some monitor overlaps the rectangle by at least 64
// points horizontally and 32 vertically.
bool on_screen(qiv_geometry::Rect rect, const std::vector<qiv_spec::Monitor>& monitors);

}  // namespace qiv_core::frames
