#pragma once
// What a zoom curve ("step" or "interpolate" on ["zoom"]) tells about itself, so that a
// renderer can tell which stops a zoom falls between.

#include <cstddef>
#include <vector>

namespace qiv_piece_map_canvas {

class CurveInfo {
 public:
  virtual ~CurveInfo() = default;
  // The stop inputs, ascending (a step's first is −infinity).
  virtual const std::vector<double>& stops() const = 0;
  virtual bool interpolated() const = 0;
  // The interpolation factor of `input` between stops i and i + 1.
  virtual double factor(double input, std::size_t i) const = 0;
};

}  // namespace qiv_piece_map_canvas
