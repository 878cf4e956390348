#pragma once
// Accessibility properties attached to any node.

#include <optional>
#include <string>
#include <string_view>

#include "qiv_spec/role.hpp"

namespace qiv_spec {

struct A11yProps {
  std::optional<std::string> label;
  std::optional<std::string> hint;
  std::optional<std::string> value;
  std::optional<std::string> identifier;
  Role role;  // None: use the kind's default
  // Flags are states like `selected`: absent leaves the merged value as it was, so a record
  // that sets only an identifier keeps a hidden node hidden, and false shows it again.
  std::optional<bool> hidden;
  // Leaves the element as a sibling group for assistive tools (children stay reachable but the
  // node itself is not announced); carried and merged like `hidden`, read by no backend yet.
  std::optional<bool> ignored;
  std::optional<bool> selected;
  std::optional<bool> expanded;

  bool operator==(const A11yProps&) const = default;

  // `role` when set, else the kind's default role.
  Role resolved_role(std::string_view kind) const;
  bool is_hidden() const { return hidden.value_or(false); }
  bool is_ignored() const { return ignored.value_or(false); }
  // Overlays `other`: present texts replace, a set role replaces, present flags and states
  // replace.
  void merge(const A11yProps& other);
};

}  // namespace qiv_spec
