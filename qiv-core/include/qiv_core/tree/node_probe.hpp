#pragma once
// What a node currently shows, kept from its props and patches so automation and
// accessibility can read it without asking the backend.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qiv_core {

struct NodeProbe {
  std::optional<std::string> text;
  std::vector<std::string> options;
  std::optional<std::size_t> selected_index;
  std::optional<double> value;
  std::optional<bool> on;       // toggles
  bool enabled = true;
  bool focused = false;
  bool selected = false;
  bool secure = false;          // a secure text field: automation never shows its text
  // What accessibility names and bounds controls by: a field's placeholder, a range's bounds,
  // a label whose whole text is one link.
  std::optional<std::string> placeholder;
  std::optional<double> min;
  std::optional<double> max;
  bool link = false;
  bool operator==(const NodeProbe&) const = default;
};

}  // namespace qiv_core
