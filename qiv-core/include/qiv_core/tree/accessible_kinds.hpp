#pragma once
// How a node of each kind is presented to assistive technology: its role, name, value and
// states, derived from what the node shows (its probe) and overlaid by its accessibility
// props. The tree derives the record for every realized node at creation, after every patch,
// accessibility change and native report, and tells the backend when it changed.
//
// The built-in kinds are known from the start; a kind added elsewhere registers its
// presentation in one line, a static in the .cpp that builds its piece:
//
//   const qiv_core::AccessibleKind kStepper{"qiv.piece.stepper", [](const AccessibleFacts& f,
//       qiv_spec::Accessible& a) { a.role = qiv_spec::Role::Kind::Slider; a.range = ...; }};
//
// A kind's function fills what its props say; the accessibility props (label, hint, value,
// role, hidden, selected, expanded) are laid over it afterwards, so they always win.

#include <functional>
#include <string>
#include <string_view>

#include "qiv_core/tree/node_probe.hpp"
#include "qiv_spec/a11y.hpp"
#include "qiv_spec/accessible.hpp"

namespace qiv_core {

struct AccessibleFacts {
  std::string_view kind;
  const NodeProbe& probe;
  const qiv_spec::A11yProps& a11y;
  bool disabled = false;  // the node or a subtree above it is disabled
};

using AccessibleFn = std::function<void(const AccessibleFacts& facts, qiv_spec::Accessible& out)>;

// Process wide; a later registration for a kind replaces the earlier.
void register_accessible_kind(std::string kind, AccessibleFn fn);
struct AccessibleKind {
  AccessibleKind(std::string kind, AccessibleFn fn) { register_accessible_kind(std::move(kind), std::move(fn)); }
};

// The record for a node: the kind's default role, the kind's function (a kind without one is
// named by its probed text), then the accessibility props.
qiv_spec::Accessible derive_accessible(const AccessibleFacts& facts);

// Controls that must have a name to be usable (an icon-only button needs a label).
bool needs_accessible_name(std::string_view kind, const qiv_spec::Accessible& accessible);
// Roles whose node, when nothing names it, is named by the labels inside it (a button with
// custom content, a tab).
bool names_from_content(qiv_spec::Role role);

}  // namespace qiv_core
