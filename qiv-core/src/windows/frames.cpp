// The remembered-frames file.
#include "qiv_core/windows/frames.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "qiv_process/env.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/storage.hpp"

namespace qiv_core::frames {
namespace {

constexpr std::string_view kTarget = "qiv_core::frames";

// Keeps empty fields, so the count shows whether a line has the right shape: "a", tab, tab, "b"
// gives three fields. The views point into the given text and must not outlive it.
std::vector<std::string_view> split_tabs(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto tab = text.find('\t', start);
    out.push_back(text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return out;
}

std::optional<double> number(std::string_view text) {
  auto v = qiv_process::parse_number<double>(text);
  // Infinity and NaN can be parsed as numbers but would spoil the frame arithmetic, so they count
  // as malformed.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::string shortest(double v) {
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // whatever the locale: 0.1 becomes "0.1".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc{} ? std::string(buf, end) : std::string("0");
}


std::vector<std::string> raw_lines() {
  std::vector<std::string> out;
  auto path = file_path();
  if (!path) return out;
  std::ifstream in(*path, std::ios::binary);
  // A missing file is the same as an empty one, so the first run needs no special case.
  if (!in) return out;
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

}  // namespace

std::optional<Line> parse_line(std::string_view text) {
  auto fields = split_tabs(text);
  // The fields are name, x, y, width, height and the maximized flag, in the order format_line
  // writes them.
  if (fields.size() != 6) return std::nullopt;
  auto x = number(fields[1]), y = number(fields[2]), w = number(fields[3]), h = number(fields[4]);
  if (!x || !y || !w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
  return Line{std::string(fields[0]), qiv_geometry::Rect::from_xywh(*x, *y, *w, *h), fields[5] == "1"};
}

std::string format_line(const Line& line) {
  return line.name + '\t' + shortest(line.rect.x()) + '\t' + shortest(line.rect.y()) + '\t' +
         shortest(line.rect.width()) + '\t' + shortest(line.rect.height()) + '\t' + (line.maximized ? "1" : "0");
}

std::optional<std::filesystem::path> file_path() {
  auto dir = qiv_process::storage::config_dir();
  if (!dir) return std::nullopt;
  return *dir / kFileName;
}

std::vector<Line> read_all() {
  std::vector<Line> out;
  // Malformed lines are skipped here. Since save rewrites the file from this list, they also
  // vanish at the next save.
  for (const auto& raw : raw_lines())
    if (auto line = parse_line(raw)) out.push_back(std::move(*line));
  return out;
}

std::optional<Line> load(std::string_view name) {
  for (auto& line : read_all())
    if (line.name == name) return line;
  return std::nullopt;
}

// Rereads the file, drops the old line for this name and appends the new one, so other windows'
// lines survive and each name appears once after a save. Failures are only logged.
void save(std::string_view name, qiv_geometry::Rect rect, bool maximized) {
  auto path = file_path();
  if (!path) return;
  // A tab or line break in the name would split its line and lose it on the next read.
  if (name.find_first_of("\t\n\r") != std::string_view::npos) {
    qiv_process::log::debug(kTarget, "remembered window frame not saved: the name contains a tab or line break");
    return;
  }
  std::string text;
  for (const auto& line : read_all()) {
    if (line.name == name) continue;
    text += format_line(line);
    text += '\n';
  }
  text += format_line(Line{std::string(name), rect, maximized});
  text += '\n';

  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) {
    qiv_process::log::debug(kTarget, "remembered window frame not saved: {}", ec.message());
    return;
  }
  // Replace the file whole, so a crash mid-write never leaves half a file.
  auto temp = *path;
  // The process id keeps two running instances from writing the same temporary file, and staying
  // in the same directory keeps the rename within one file system.
  temp += ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Pushes the buffered text out so that a write error shows in the stream before the old file
    // is replaced.
    out.flush();
    if (!out) {
      std::filesystem::remove(temp, ec);
      qiv_process::log::debug(kTarget, "remembered window frame not saved: cannot write {}", temp.string());
      return;
    }
  }
  std::filesystem::rename(temp, *path, ec);
  if (ec) {
    // A separate code, so that the cleanup does not overwrite the rename error logged below.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    qiv_process::log::debug(kTarget, "remembered window frame not saved: {}", ec.message());
  }
}

bool on_screen(qiv_geometry::Rect rect, const std::vector<qiv_spec::Monitor>& monitors) {
  if (monitors.empty()) return true;
  return std::any_of(monitors.begin(), monitors.end(), [&](const qiv_spec::Monitor& m) {
    double h = std::min(rect.max_x(), m.frame.max_x()) - std::max(rect.x(), m.frame.x());
    double v = std::min(rect.max_y(), m.frame.max_y()) - std::max(rect.y(), m.frame.y());
    // One monitor must show at least 64 by 32 units of the window. On a monitor spanning x from 0
    // to 1920, a wide window at x 1850 shows 70 and passes, while one at 1870 shows 50 and fails.
    // The overlap is negative when the two are apart.
    return h >= 64 && v >= 32;
  });
}

}  // namespace qiv_core::frames
