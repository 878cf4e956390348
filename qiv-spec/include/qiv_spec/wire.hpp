#pragma once
// The flat numeric encoding of an operation list: records of nine numbers (an op code and
// eight arguments) plus a table of texts, so that a renderer in another process or language
// can replay a canvas.
//
// Settled details:
// - Numbers in records are passed through as they are (NaN and infinities included); texts
//   write them with push_wire_num.
// - push_wire_num writes a value whose rounded micro-units are not a number or reach 9e15 in
//   the shortest form that reads back exactly ("1e+16"), infinities as "inf" and "-inf" and
//   NaN as "nan" (what strtod reads). The sign comes from the rounded value, so -0 and
//   -0.0000004 are written "0".
// - Colour components that are NaN count as 0.
// - Gradient stop offsets are written as normalized_offsets gives them.
// - Several font families are joined by ", " (the CSS and Pango list form) instead of a bare
//   space, which would make "Noto Sans" and "Sans" one name.
// - Bitmap ids are converted to the nearest 64-bit float (exact up to 2^53).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qiv_spec/draw_op.hpp"

namespace qiv_spec {

enum class OpCode : std::uint8_t {
  RectFill = 0, RectStroke = 1, RoundedRectFill = 2, EllipseFill = 3, EllipseStroke = 4, Arc = 5,
  Line = 6, Text = 7, Save = 8, Restore = 9, Transform = 10, PolygonFill = 11, PolygonStroke = 12,
  RoundedRectStroke = 13, Gradient = 14, PathFill = 15, PathStroke = 16, Clip = 17,
  StrokeStyle = 18, Font = 19, StampHeader = 20, StampPoints = 21, Image = 22, ImageSource = 23,
  Shadow = 24, Blend = 25,
};

namespace op_code {
// The op code for a record's first number; none for anything but an integer 0..25.
std::optional<OpCode> from_wire(double number);
}  // namespace op_code

inline constexpr std::size_t kRecordSize = 9;

struct EncodedOps {
  std::vector<double> numbers;
  std::vector<std::string> strings;
  std::vector<double> geometry;  // only filled by encode_ops_with_geometry
  bool operator==(const EncodedOps&) const = default;
};

EncodedOps encode_ops(std::span<const DrawOp> ops);
// As encode_ops, with polygon points and path segments in the geometry list.
EncodedOps encode_ops_with_geometry(std::span<const DrawOp> ops);

// A colour as the 32-bit number A·2²⁴ + R·2¹⁶ + G·2⁸ + B (components clamped, ×255, truncated).
std::uint32_t wire_color(const Color& color);

void push_wire_num(std::string& out, double value);
std::string encode_path(const Path& path);
std::string encode_points(std::span<const Point> points);
void path_numbers(const Path& path, std::vector<double>& geometry);
void point_numbers(std::span<const Point> points, std::vector<double>& geometry);
// A cache key for polygon and path geometry (FNV-1a over its content, low 53 bits, never 0);
// 0 for every other shape.
double geometry_key(const Shape& shape);

}  // namespace qiv_spec
