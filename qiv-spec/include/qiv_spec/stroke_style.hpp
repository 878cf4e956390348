#pragma once

#include <cstdint>
#include <vector>

namespace qiv_spec {

enum class LineCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : std::uint8_t { Miter = 0, Round = 1, Bevel = 2 };

struct StrokeStyle {
  std::vector<double> dashes;
  double width = 1;
  double miter_limit = 10;
  double dash_phase = 0;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;

  bool operator==(const StrokeStyle&) const = default;

  // Solid, that width, miter limit 10, butt caps, miter joins.
  static StrokeStyle plain(double width) { return StrokeStyle{{}, width}; }
  // The given dashes and width, phase 0, miter limit 10, butt caps, miter joins.
  static StrokeStyle dashed(std::vector<double> dashes, double width) {
    return StrokeStyle{std::move(dashes), width};
  }

  // Everything but the width at its default: such a style needs no record of its own.
  bool is_plain() const {
    return cap == LineCap::Butt && join == LineJoin::Miter && dashes.empty() && miter_limit == 10;
  }
};

}  // namespace qiv_spec
