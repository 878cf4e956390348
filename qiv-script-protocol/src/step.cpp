/*
 * Answers questions about steps by their kind: the operation name, the element IDs they refer to
 * and the class of evidence they give. A kind is the index of the alternative held in the step's
 * variant, and kOps ties that index to a name in both directions. The other answers come from
 * visiting the variant, with the tables in fields.hpp supplying the members to look at.
 */
#include "qiv_script_protocol/step.hpp"

#include <array>

#include "fields.hpp"

namespace qiv_script_protocol {
namespace {

// The order must match the alternatives of the step variant, since op() indexes this list with
// kind.index(): position 2 is "wait_for". Moving a name without its alternative would silently
// rename steps. Too many names fail to compile, but too few leave empty ones at the end.
constexpr std::array<std::string_view, kStepKinds> kOps = {
    "id_catalog", "id_mounted", "wait_for", "wait_idle", "memory_usage", "memory_watch", "scroll_to", "tap", "key",
    "press", "long_press", "double_tap", "touches", "pointer", "drop", "drag", "hover", "pan", "pinch", "rotate",
    "submit", "input", "set_value", "toggle", "activate", "select", "reorder", "undo", "redo", "expand",
    "tree_move", "delete_row", "swipe_row", "web_eval", "context_menu", "menu", "toolbar", "assert_visible",
    "assert_missing", "assert_hidden", "assert_text", "assert_value", "assert_frame", "assert_displayed",
    "sample_pixel", "assert_opened_url", "assert_announced", "assert_native", "assert_no_placeholders",
    "close_window", "screenshot", "pause", "deep_link", "open_url", "navigate", "nav_back", "assert_route",
    "dialog_mode", "assert_not_presented", "assert_presented", "respond", "a11y_audit", "tests", "run_tests",
    "focus", "assert_focused", "expect_exit", "size_class", "resize",
};

// Called for fields of differing types, so the choice is made at compile time; a plain push_back
// would not compile for a number. A string is added even if empty, an optional one only if set,
// and other types add nothing.
template <class T>
void add_reference(std::vector<std::string>& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    out.push_back(value);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (value) out.push_back(*value);
  }
}

}  // namespace

std::string_view evidence_class_name(EvidenceClass c) {
  switch (c) {
    case EvidenceClass::Interaction: return "interaction";
    case EvidenceClass::Assertion: return "assertion";
    case EvidenceClass::Observed: return "observed";
    case EvidenceClass::Negative: return "negative";
  }
  // Reached only for a value outside the enumerators, for instance one made by a cast.
  return "interaction";
}

std::string_view dialog_mode_name(DialogMode m) { return m == DialogMode::Scripted ? "scripted" : "native"; }

std::string_view shot_policy_name(ShotPolicy p) {
  switch (p) {
    case ShotPolicy::Never: return "never";
    case ShotPolicy::OnFailure: return "on-failure";
    case ShotPolicy::Always: return "always";
  }
  return "on-failure";
}

// An index out of range gives an empty view, unlike op(), which relies on the variant's index
// being valid.
std::string_view op_name(std::size_t kind) { return kind < kOps.size() ? kOps[kind] : std::string_view(); }

// The reverse of op_name. The match is exact and case-sensitive, and an unknown name gives
// nullopt.
std::optional<std::size_t> kind_of_op(std::string_view op) {
  for (std::size_t i = 0; i < kOps.size(); ++i)
    if (kOps[i] == op) return i;
  return std::nullopt;
}

std::string_view Step::op() const { return kOps[kind.index()]; }

std::vector<std::string> Step::element_references() const {
  std::vector<std::string> out;
  std::visit(
      [&](const auto& s) {
        using S = std::remove_cvref_t<decltype(s)>;
        // The outer loop runs over the keys, so the result has "id" first, then "relative_to",
        // then "item_id", whatever the table order. Repeated IDs are kept.
        for (std::string_view key : {"id", "relative_to", "item_id"}) {
          fields::each<S>([&](const auto& field) {
            if (field.key == key) add_reference(out, s.*(field.member));
          });
        }
        // A toolbar step names its element in item, which is not among the keys above, so it is
        // added here.
        if constexpr (std::is_same_v<S, Step::Toolbar>) out.push_back(s.item);
      },
      kind);
  return out;
}

// Chosen at compile time from the step type, except for WebEval, where the values count too.
std::optional<EvidenceClass> Step::evidence_class() const {
  using E = EvidenceClass;
  return std::visit(
      [](const auto& s) -> std::optional<E> {
        using S = std::remove_cvref_t<decltype(s)>;
        if constexpr (std::is_same_v<S, WebEval>) {
          // With an expected text to compare, the step asserts something; without one it only
          // observes.
          return s.contains || s.text ? E::Assertion : E::Observed;
        } else if constexpr (std::is_same_v<S, WaitFor>) {
          return E::Observed;
        } else if constexpr (std::is_same_v<S, AssertMissing> || std::is_same_v<S, AssertHidden>) {
          return E::Negative;
        } else if constexpr (std::is_same_v<S, AssertVisible> || std::is_same_v<S, AssertText> ||
                             std::is_same_v<S, AssertValue> || std::is_same_v<S, AssertFrame> ||
                             std::is_same_v<S, AssertDisplayed> || std::is_same_v<S, AssertNative> ||
                             std::is_same_v<S, AssertFocused>) {
          return E::Assertion;
        } else if constexpr (std::is_same_v<S, ScrollTo> || std::is_same_v<S, Tap> || std::is_same_v<S, Key> ||
                             std::is_same_v<S, Drag> || std::is_same_v<S, Hover> || std::is_same_v<S, Pan> ||
                             std::is_same_v<S, Pinch> || std::is_same_v<S, Rotate> || std::is_same_v<S, Submit> ||
                             std::is_same_v<S, Input> || std::is_same_v<S, SetValue> ||
                             std::is_same_v<S, Toggle> || std::is_same_v<S, Select> ||
                             std::is_same_v<S, Reorder> || std::is_same_v<S, Expand> ||
                             std::is_same_v<S, TreeMove> || std::is_same_v<S, DeleteRow> ||
                             std::is_same_v<S, SwipeRow> || std::is_same_v<S, ContextMenu> ||
                             std::is_same_v<S, Menu> || std::is_same_v<S, Toolbar> || std::is_same_v<S, Focus>) {
          return E::Interaction;
        } else {
          // Step types not named in a branch land here without any error, so a new type gives no
          // evidence until it is added above.
          return std::nullopt;
        }
      },
      kind);
}

}  // namespace qiv_script_protocol
