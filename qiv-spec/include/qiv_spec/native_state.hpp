#pragma once
// What the backend reports about a realized view: its native accessibility state (automation
// probes), what is on screen now (mid-animation included), and decoded image metadata.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qiv_geometry/color.hpp"
#include "qiv_geometry/point.hpp"
#include "qiv_geometry/rect.hpp"
#include "qiv_geometry/size.hpp"

namespace qiv_spec {

struct NativeSnapshot {
  std::string identifier;
  std::string role;    // the native accessibility role name
  std::string label;
  std::string value;
  std::string title;
  bool enabled = true;
  bool focused = false;
  std::optional<bool> selected;
  std::optional<bool> expanded;
  qiv_geometry::Rect frame;  // in window coordinates, top-left origin
  bool operator==(const NativeSnapshot&) const = default;
};

struct Displayed {
  qiv_geometry::Rect frame;        // in window coordinates, top-left origin
  double opacity = 1;
  qiv_geometry::Point translation;
  std::optional<qiv_geometry::Color> background;
  bool operator==(const Displayed&) const = default;
};

struct ImageProperties {
  std::optional<double> dpi;                    // only when not 72
  std::optional<std::string> original_date_time;
  std::optional<std::uint16_t> orientation;     // EXIF orientation 1..8
  std::vector<std::pair<std::string, std::string>> exif;
  bool operator==(const ImageProperties&) const = default;
};

}  // namespace qiv_spec
