#pragma once
// Label placement: the collision index, anchors along lines and point-label wrapping.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qiv_piece_map_canvas::symbol {

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Placed boxes and a hash grid of 64 × 64-point cells listing the boxes over each.
class CollisionIndex {
 public:
  static constexpr double kCell = 64;
  // Open intervals overlap on both axes with a box listed in a cell the candidate covers.
  bool collides(const Box& box) const;
  void insert(const Box& box);
  std::size_t size() const { return boxes_.size(); }

 private:
  template <class F>
  void each_cell(const Box& box, F&& f) const;
  std::vector<Box> boxes_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
};

struct Offset {
  double x = 0, y = 0;
};
// +w/2 for "left" anchors, −w/2 for "right", +h/2 for "top", −h/2 for "bottom".
Offset anchor_offset(std::string_view anchor, double width, double height);

struct Point {
  double x = 0, y = 0;
};
struct Anchor {
  double x = 0, y = 0, angle = 0;  // radians, of the segment the anchor lies on
  double distance = 0;             // along the line
};
// Candidates every `spacing` along the line (the first at spacing/2, or at L/2 when L < 2 ×
// spacing) whose stretch of label length turns by at most `max_angle` (radians) in total.
std::vector<Anchor> line_anchors(const std::vector<Point>& line, double label, double spacing, double max_angle);
std::optional<Anchor> line_center_anchor(const std::vector<Point>& line, double label, double max_angle);
bool fits_angle(const std::vector<Point>& line, double centre, double half, double max_angle);

// Greedy word wrap (single spaces): a word joins the line while the measured width stays
// within `max_width`; text of one word, or a non-positive width, stays one trimmed line.
std::vector<std::string> wrap(std::string_view text, double max_width, const std::function<double(std::string_view)>& measure);

}  // namespace qiv_piece_map_canvas::symbol
