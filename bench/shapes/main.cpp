// 10 000 seeded shapes of every kind (framed in a 1000 × 1000 piece, rotated, scaled, offset
// and inset) tested at 1 000 seeded points through the tap path's hit test, every point against
// every shape. Prints JSON: the shapes' parameters, the points, nanoseconds per test (best of
// several runs) and per point the count, sum and sum of squares of the shapes it hits.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qiv_pieces/shapes.hpp"

namespace {

using namespace qiv_pieces::shapes;

constexpr std::size_t kShapes = 10000, kPoints = 1000;
constexpr double kSide = 1000;

struct Spec {
  std::vector<double> params;  // form, x, y, w, h (unit), inset, rotation, scale, dx, dy, extra…
  ShapeStyle style;
};

std::vector<Spec> make_shapes() {
  std::mt19937_64 rng(44);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Spec> out;
  for (std::size_t i = 0; i < kShapes; ++i) {
    Spec s;
    const auto form = static_cast<ShapeKind::Form>(i % 8);
    const double w = 0.02 + 0.15 * u(rng), h = 0.02 + 0.15 * u(rng);
    const double x = u(rng) * (1 - w), y = u(rng) * (1 - h);
    const double inset = 4 * u(rng), rotation = 360 * u(rng) - 180, scale = 0.5 + u(rng), dx = 40 * u(rng) - 20,
                 dy = 40 * u(rng) - 20;
    s.params = {static_cast<double>(form), x, y, w, h, inset, rotation, scale, dx, dy};
    switch (form) {
      case ShapeKind::Form::RoundedRectangle: s.style.kind = ShapeKind::rounded(Corner::of_fraction(u(rng))); break;
      case ShapeKind::Form::Circle: s.style.kind = ShapeKind::circle(); break;
      case ShapeKind::Form::Ellipse: s.style.kind = ShapeKind::ellipse(); break;
      case ShapeKind::Form::Capsule: s.style.kind = ShapeKind::capsule(); break;
      case ShapeKind::Form::Arc: s.style.kind = ShapeKind::arc(90 * u(rng), 180); break;
      case ShapeKind::Form::Line: s.style.kind = ShapeKind::line({u(rng), u(rng)}, {u(rng), u(rng)}); break;
      case ShapeKind::Form::Polygon: {
        std::vector<Point> points;
        const std::size_t n = 3 + i % 6;
        for (std::size_t k = 0; k < n; ++k) {
          points.push_back({u(rng), u(rng)});
          s.params.push_back(points.back().x);
          s.params.push_back(points.back().y);
        }
        s.style.kind = ShapeKind::polygon(std::move(points));
        break;
      }
      default: s.style.kind = ShapeKind::rectangle(); break;
    }
    s.style.unit_frame = Rect::from_xywh(x, y, w, h);
    s.style.inset = inset;
    s.style.rotation = rotation;
    s.style.scale = scale;
    s.style.dx = dx;
    s.style.dy = dy;
    s.style.fill = qiv_spec::Paint(qiv_geometry::Color::black());
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

int main() {
  const auto shapes = make_shapes();
  std::mt19937_64 rng(45);
  std::uniform_real_distribution<double> u(0, kSide);
  std::vector<Point> points(kPoints);
  for (auto& p : points) p = {u(rng), u(rng)};

  std::vector<std::array<double, 3>> digest(kPoints);
  double best = 1e300;
  for (int run = 0; run < 5; ++run) {
    auto start = std::chrono::steady_clock::now();
    // The tap path: each shape's test prepared for the piece's size, then every point.
    std::vector<HitTest> tests;
    tests.reserve(shapes.size());
    for (const auto& s : shapes) tests.emplace_back(s.style, qiv_geometry::Size{kSide, kSide});
    for (auto& d : digest) d = {0, 0, 0};
    for (std::size_t i = 0; i < tests.size(); ++i) {
      const HitTest& test = tests[i];
      for (std::size_t p = 0; p < kPoints; ++p) {
        if (!test.contains(points[p])) continue;
        digest[p][0] += 1;
        digest[p][1] += static_cast<double>(i);
        digest[p][2] += static_cast<double>(i) * static_cast<double>(i);
      }
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ns / static_cast<double>(kShapes * kPoints));
  }

  std::string out = fmt::format("{{\"ns_per_test\":{},\"side\":{},\"shapes\":[", best, kSide);
  for (std::size_t i = 0; i < shapes.size(); ++i) out += fmt::format("{}[{}]", i ? "," : "", fmt::join(shapes[i].params, ","));
  out += "],\"points\":[";
  for (std::size_t p = 0; p < kPoints; ++p) out += fmt::format("{}[{},{}]", p ? "," : "", points[p].x, points[p].y);
  out += "],\"digest\":[";
  for (std::size_t p = 0; p < kPoints; ++p) out += fmt::format("{}[{}]", p ? "," : "", fmt::join(digest[p], ","));
  out += "]}\n";
  std::fputs(out.c_str(), stdout);
}
