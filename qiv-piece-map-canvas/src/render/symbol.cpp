/*
 * Places labels for a map: it finds points along a line where a label fits, breaks text into
 * lines, and keeps a grid of boxes already taken. line_anchors and line_center_anchor measure the
 * line, reject spots where it bends too much under the label, then turn the remaining distances
 * into points with an angle. The grid stores each box under the cells it covers, so a query
 * compares only boxes filed in the same cells. Inserting does not test for overlap, so a caller
 * that wants none must query first.
 */
#include "qiv_piece_map_canvas/symbol.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qiv_piece_map_canvas::symbol {

template <class F>
void CollisionIndex::each_cell(const Box& b, F&& f) const {
  // floor, not truncation, keeps cells left of or above zero distinct: -0.5 falls in cell -1, not
  // 0.
  auto c0 = static_cast<std::int64_t>(std::floor(b.x0 / kCell)), c1 = static_cast<std::int64_t>(std::floor(b.x1 / kCell));
  auto r0 = static_cast<std::int64_t>(std::floor(b.y0 / kCell)), r1 = static_cast<std::int64_t>(std::floor(b.y1 / kCell));
  if (c1 - c0 > 256 || r1 - r0 > 256) c1 = c0 + 256, r1 = r0 + 256;  // a huge box still ends
  // The row fills the high 32 bits and the column the low 32. Casting the column to 32 bits first
  // stops a negative one from spilling its sign into the row.
  for (auto r = r0; r <= r1; ++r)
    for (auto c = c0; c <= c1; ++c) f((static_cast<std::uint64_t>(r) << 32) ^ static_cast<std::uint32_t>(c));
}

bool CollisionIndex::collides(const Box& b) const {
  bool hit = false;
  each_cell(b, [&](std::uint64_t key) {
    // Returning from the lambda does not stop each_cell, so this flag makes the remaining cells
    // cheap.
    if (hit) return;
    auto it = cells_.find(key);
    if (it == cells_.end()) return;
    for (auto i : it->second) {
      const Box& o = boxes_[i];
      // Strict comparisons let boxes that merely share an edge stand side by side.
      if (b.x0 < o.x1 && o.x0 < b.x1 && b.y0 < o.y1 && o.y0 < b.y1) {
        hit = true;
        return;
      }
    }
  });
  return hit;
}

void CollisionIndex::insert(const Box& b) {
  auto index = static_cast<std::uint32_t>(boxes_.size());
  boxes_.push_back(b);
  each_cell(b, [&](std::uint64_t key) { cells_[key].push_back(index); });
}

// Gives the shift from the anchor point to the box centre: "top-left" with w 100 and h 20 yields
// (50, 10).
Offset anchor_offset(std::string_view anchor, double w, double h) {
  Offset o;
  if (anchor.find("left") != std::string_view::npos) o.x = w / 2;
  else if (anchor.find("right") != std::string_view::npos) o.x = -w / 2;
  if (anchor.find("top") != std::string_view::npos) o.y = h / 2;
  else if (anchor.find("bottom") != std::string_view::npos) o.y = -h / 2;
  return o;
}

namespace {

// Folds the difference into 0 to pi, so headings 3.0 and -3.0 differ by about 0.28, not 6.
double turn(double a, double b) {
  double d = std::fabs(b - a);
  while (d > std::numbers::pi) d = std::fabs(d - 2 * std::numbers::pi);
  return d;
}

std::optional<Anchor> point_at(const std::vector<Point>& line, double distance) {
  double walked = 0;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    double dx = line[i + 1].x - line[i].x, dy = line[i + 1].y - line[i].y, len = std::hypot(dx, dy);
    if (walked + len >= distance && len > 0) {
      double t = (distance - walked) / len;
      return Anchor{line[i].x + dx * t, line[i].y + dy * t, std::atan2(dy, dx), distance};
    }
    walked += len;
  }
  return std::nullopt;
}

double length_of(const std::vector<Point>& line) {
  double l = 0;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) l += std::hypot(line[i + 1].x - line[i].x, line[i + 1].y - line[i].y);
  return l;
}

}  // namespace

bool fits_angle(const std::vector<Point>& line, double centre, double half, double max_angle) {
  double from = centre - half, to = centre + half, walked = 0, total = 0;
  std::optional<double> previous;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    double dx = line[i + 1].x - line[i].x, dy = line[i + 1].y - line[i].y, len = std::hypot(dx, dy);
    double start = walked, end = walked + len;
    walked = end;
    // Zero-length segments have no heading and are skipped. walked has already advanced, so later
    // segments keep their true distances.
    if (len == 0 || end < from || start > to) continue;
    double angle = std::atan2(dy, dx);
    if (previous) total += turn(*previous, angle);
    previous = angle;
    if (total > max_angle) return false;
  }
  return true;
}

std::vector<Anchor> line_anchors(const std::vector<Point>& line, double label, double spacing, double max_angle) {
  std::vector<Anchor> out;
  double L = length_of(line);
  if (label > L) return out;
  // The floor of 1 keeps the loop below advancing when spacing is zero or negative.
  double s = std::max(spacing, 1.0);
  // With spacing 250, a line of 1000 and a label of 100 gets 125, 375, 625 and 875; a line of 400
  // gets only its middle, 200.
  double d = L < 2 * s ? L / 2 : s / 2;
  for (; d + label / 2 <= L + 1e-9; d += s) {
    if (!fits_angle(line, d, label / 2, max_angle)) continue;
    if (auto a = point_at(line, d)) out.push_back(*a);
    if (L < 2 * s) break;
  }
  return out;
}

std::optional<Anchor> line_center_anchor(const std::vector<Point>& line, double label, double max_angle) {
  double L = length_of(line);
  if (label > L || !fits_angle(line, L / 2, label / 2, max_angle)) return std::nullopt;
  return point_at(line, L / 2);
}

std::vector<std::string> wrap(std::string_view text, double max_width, const std::function<double(std::string_view)>& measure) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
  };
  std::vector<std::string> words;
  for (std::size_t start = 0; start <= text.size();) {
    auto space = text.find(' ', start);
    std::string_view w = text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
    if (!w.empty()) words.emplace_back(w);
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  // Without wrapping, inner runs of spaces survive; the loop below joins words with single spaces.
  // Empty text gives one empty line.
  if (max_width <= 0 || words.size() < 2) return {trim(text)};
  std::vector<std::string> lines{words[0]};
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string candidate = lines.back() + " " + words[i];
    // Greedy fill: a single word wider than max_width still gets a line of its own.
    if (measure(candidate) <= max_width) lines.back() = std::move(candidate);
    else lines.push_back(words[i]);
  }
  return lines;
}

}  // namespace qiv_piece_map_canvas::symbol
