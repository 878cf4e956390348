#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "qiv_geometry/size.hpp"

namespace qiv_core::layout {

using qiv_geometry::Size;

// A size offer: an absent component asks for the natural length along that axis, a
// present one states how much is offered. A layout may answer with more than offered.
struct Proposal {
  std::optional<double> width;
  std::optional<double> height;

  static constexpr Proposal none() { return {}; }
  static constexpr Proposal exact(Size s) { return {s.width, s.height}; }

  constexpr bool operator==(const Proposal&) const = default;

  // The engine's reading of an offer: NaN and infinite components are unconstrained
  // (absent), negative ones offer nothing (0). Every entry point applies it, so layouts
  // never see a non-finite or negative proposal.
  Proposal sanitized() const { return {sanitize(width), sanitize(height)}; }

  static std::optional<double> sanitize(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return *v < 0 ? 0.0 : *v;
  }
};

// Cache key of one proposal component: the length in tenths of a point, rounded to the
// nearest integer and clamped at 0 below (huge lengths saturate); an absent, NaN or
// infinite component has its own key, distinct from every length.
inline constexpr std::int64_t kAbsentKey = -1;

inline std::int64_t cache_key(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return kAbsentKey;
  const double tenths = *v * 10.0;
  if (!(tenths > 0)) return 0;
  if (tenths >= 9.0e18) return INT64_MAX;
  return std::llround(tenths);
}

}  // namespace qiv_core::layout
