#pragma once
// What assistive technology is told about a realized node: the engine derives it from the
// node's kind, what the node shows and its accessibility props, and the backend hands it to
// the platform's accessibility layer (AT-SPI on GTK).

#include <optional>
#include <string>

#include "qiv_spec/role.hpp"

namespace qiv_spec {

// A value inside its bounds (sliders, steppers, progress).
struct AccessibleRange {
  double now = 0;
  double min = 0;
  double max = 0;
  bool operator==(const AccessibleRange&) const = default;
};

struct Accessible {
  // The resolved role. None on a label is plain text; None elsewhere is a wrapper that is
  // not announced itself (its children are).
  Role role;
  bool link = false;          // a label that is a link
  std::string name;           // spoken name; empty: none
  std::string description;    // help text
  std::optional<std::string> value_text;
  std::optional<AccessibleRange> range;
  std::optional<bool> checked;
  std::optional<bool> selected;
  std::optional<bool> expanded;
  bool disabled = false;      // shown, announced as unavailable, skipped by Tab
  bool hidden = false;        // removed from the tree with its subtree
  bool operator==(const Accessible&) const = default;

  bool is_wrapper() const { return role.is_none() && !link && name.empty(); }
};

}  // namespace qiv_spec
