/*
 * Defines the value type that the request, script and JSON headers pass around for one automation
 * step. A step is built from one of the nested structs, which converts implicitly to `Step`, and
 * is read back with `is` and `get`. The position of a struct in `Step::Kind` is its number at run
 * time (`index`), at compile time (`kind_index`) and in the op name lookups, so the order of that
 * list must agree with the op names. The structs hold data and defaulted comparison; nothing in
 * them checks ranges or combinations of fields.
 */
#pragma once
// Steps of the automation protocol: one struct per kind, in the protocol's table order, over
// a std::variant whose index is the kind's number. Field rules on the wire: an optional field
// may be absent or null, a flag defaults to false, a list to empty; every other field is
// required. Unknown keys are ignored.
//
//   Step s = Step::Tap{.id = "trip_save"};
//   s.op();                    // "tap"
//   s.element_references();    // {"trip_save"}
//
// JSON and YAML forms: json.hpp, script.hpp.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qiv_script_protocol {

// A JSON value kept as its compact text (the protocol's "any JSON value" and "args").
struct JsonText {
  // A default-constructed value is thus valid JSON. Fields that must hold an object need their own
  // start value, as ScriptStep does with "{}".
  std::string text = "null";
  // Compares the text and not the JSON meaning: {"a":1} and {"a": 1} differ, which is why the text
  // has to be kept compact.
  bool operator==(const JsonText&) const = default;
};

using Pair = std::array<double, 2>;

// There is no enumerator for "no class"; Step::evidence_class() returns an empty optional for
// that.
enum class EvidenceClass : std::uint8_t { Interaction, Assertion, Observed, Negative };
std::string_view evidence_class_name(EvidenceClass c);

// Step has a nested struct of the same name, so inside Step this enum must be written with its
// namespace.
enum class DialogMode : std::uint8_t { Native, Scripted };
enum class ShotPolicy : std::uint8_t { Never, OnFailure, Always };
std::string_view dialog_mode_name(DialogMode m);
std::string_view shot_policy_name(ShotPolicy p);

// The nested structs must stay aggregates: a constructor declared in one would break designated
// initializers such as Step::Tap{.id = "trip_save"}. Those initializers also follow declaration
// order, so moving a field can break callers. A new kind needs its struct, a place in `Kind`, the
// new count in the assertion below and an op name at the same position.
struct Step {
  // The empty step that carries this name, not the namespace-level IdCatalog of id_catalog.hpp,
  // which holds the declarations.
  struct IdCatalog { bool operator==(const IdCatalog&) const = default; };
  struct IdMounted { bool operator==(const IdMounted&) const = default; };
  struct WaitFor {
    std::string id;
    // An empty optional is distinct from 0: a step can say "no timeout given" as well as "zero
    // seconds". The same holds for the other optional numbers in this header.
    std::optional<double> timeout_secs;
    bool operator==(const WaitFor&) const = default;
  };
  struct WaitIdle { bool operator==(const WaitIdle&) const = default; };
  struct MemoryUsage {
    // Has the type that memory::parse returns, so a size such as 1.5k arrives as 1500 without
    // narrowing.
    std::optional<std::uint64_t> fail_if_above;  // bytes
    bool operator==(const MemoryUsage&) const = default;
  };
  struct MemoryWatch {
    // The 0 is merely the start value of a step built in C++. By the field rules above, the wire
    // has to supply this field, as it does for other plain numbers here.
    std::uint64_t interval_ms = 0;
    bool operator==(const MemoryWatch&) const = default;
  };
  // `edge`, `x` and `y` are independent, so the type can express any mix of them, including none.
  struct ScrollTo {
    std::string id;
    std::optional<std::string> edge;
    std::optional<double> x;
    std::optional<double> y;
    bool operator==(const ScrollTo&) const = default;
  };
  // By the rules in json.hpp, Tap{.id = "trip_save"} is written with `if_present` and `modifiers`,
  // because flags and lists are not left out, but without `repeat` and `at`.
  struct Tap {
    std::string id;
    bool if_present = false;
    std::optional<std::uint64_t> repeat;
    std::optional<Pair> at;
    std::vector<std::string> modifiers;
    bool operator==(const Tap&) const = default;
  };
  struct Key {
    std::string key;
    // Optional here, unlike in Tap, so element_references() can be empty for a key step.
    std::optional<std::string> id;
    std::vector<std::string> modifiers;
    std::optional<std::string> phase;
    bool operator==(const Key&) const = default;
  };
  struct Press {
    std::string id;
    std::optional<Pair> at;
    bool release = false;
    bool operator==(const Press&) const = default;
  };
  struct LongPress {
    std::string id;
    std::optional<Pair> at;
    bool operator==(const LongPress&) const = default;
  };
  struct DoubleTap {
    std::string id;
    std::optional<Pair> at;
    bool operator==(const DoubleTap&) const = default;
  };
  struct Touches {
    std::string id;
    std::vector<Pair> points;
    std::optional<std::string> phase;
    bool operator==(const Touches&) const = default;
  };
  struct Pointer {
    std::string kind;
    bool operator==(const Pointer&) const = default;
  };
  struct Drop {
    std::string id;
    // A list and not an optional, so a drop that carries just `text` leaves it empty.
    std::vector<std::string> files;
    std::optional<std::string> text;
    std::optional<Pair> at;
    std::optional<std::string> phase;
    bool operator==(const Drop&) const = default;
  };
  struct Drag {
    std::string id;
    // The braces zero both coordinates. Without them a default-initialized Drag would hold
    // indeterminate doubles, and comparing it would read them.
    Pair from{};
    Pair to{};
    std::optional<std::uint64_t> steps;
    std::vector<std::string> modifiers;
    std::optional<Pair> velocity;
    bool operator==(const Drag&) const = default;
  };
  struct Hover {
    std::string id;
    std::optional<Pair> at;
    bool leave = false;
    bool operator==(const Hover&) const = default;
  };
  struct Pan {
    std::string id;
    Pair by{};
    std::optional<std::uint64_t> steps;
    bool operator==(const Pan&) const = default;
  };
  struct Pinch {
    std::string id;
    // Starts at 1, the factor that changes nothing, where Rotate's angle starts at 0 for the same
    // reason.
    double scale = 1;
    std::optional<std::uint64_t> steps;
    bool operator==(const Pinch&) const = default;
  };
  struct Rotate {
    std::string id;
    double rotation = 0;
    std::optional<std::uint64_t> steps;
    bool operator==(const Rotate&) const = default;
  };
  struct Submit {
    std::string id;
    bool operator==(const Submit&) const = default;
  };
  struct Input {
    std::string id;
    std::optional<std::string> text;
    std::optional<std::string> key;
    // JsonText does not enforce the object; code that fills or reads the field has to check it.
    std::optional<JsonText> args;  // an object
    bool operator==(const Input&) const = default;
  };
  struct SetValue {
    std::string id;
    double value = 0;
    bool operator==(const SetValue&) const = default;
  };
  struct Toggle {
    std::string id;
    // Three states: none, false and true. A plain bool could not tell "no value given" from false.
    std::optional<bool> value;
    bool operator==(const Toggle&) const = default;
  };
  struct Activate {
    std::string id;
    std::uint64_t index = 0;
    bool operator==(const Activate&) const = default;
  };
  struct Select {
    std::string id;
    // Signed, unlike Activate's index, so a negative number can be carried; changing the type
    // would change which steps can be expressed.
    std::int64_t index = 0;
    bool if_present = false;
    bool operator==(const Select&) const = default;
  };
  struct Reorder {
    std::string id;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool operator==(const Reorder&) const = default;
  };
  struct Undo { bool operator==(const Undo&) const = default; };
  struct Redo { bool operator==(const Redo&) const = default; };
  struct Expand {
    std::string id;
    // Rows of a tree are named by text, here and in TreeMove, while DeleteRow and SwipeRow take a
    // row number.
    std::string row;
    bool expanded = false;
    bool operator==(const Expand&) const = default;
  };
  struct TreeMove {
    std::string id;
    std::string row;
    // None and an empty string are different values, as are a missing `index` and index 0; code
    // that reads a move has to keep them apart.
    std::optional<std::string> parent;
    std::optional<std::uint64_t> index;
    bool operator==(const TreeMove&) const = default;
  };
  struct DeleteRow {
    std::string id;
    std::uint64_t row = 0;
    bool operator==(const DeleteRow&) const = default;
  };
  struct SwipeRow {
    std::string id;
    std::uint64_t row = 0;
    std::optional<std::string> edge;
    std::uint64_t action = 0;
    std::optional<std::string> label;
    std::optional<std::string> key;
    bool operator==(const SwipeRow&) const = default;
  };
  struct WebEval {
    std::string id;
    std::string script;
    std::optional<std::string> contains;
    std::optional<std::string> text;
    std::optional<double> timeout_secs;
    bool operator==(const WebEval&) const = default;
  };
  struct ContextMenu {
    std::string id;
    bool if_present = false;
    // Counts as an element reference after `id`: ContextMenu{.id = "a", .item_id = "b"} gives
    // {"a", "b"}, and the reply reports the family of "a". `item` is not counted for this kind.
    std::optional<std::string> item_id;
    std::optional<std::string> item;
    std::optional<std::string> key;
    // An optional list, unlike `modifiers` elsewhere: none is left out of the JSON, whereas an
    // empty list is a value of its own.
    std::optional<std::vector<std::string>> path;
    bool operator==(const ContextMenu&) const = default;
  };
  // No field is required, so a default-constructed Menu is a complete value of the type.
  struct Menu {
    std::optional<std::string> id;
    std::optional<std::string> item;
    std::optional<std::string> key;
    std::optional<std::vector<std::string>> path;
    bool operator==(const Menu&) const = default;
  };
  struct Toolbar {
    // For this kind `item` is itself an element reference, so it takes the place that `id` has in
    // other steps.
    std::string item;
    std::optional<std::string> text;
    std::optional<std::string> key;
    std::optional<JsonText> args;
    // The key stays usable in YAML scripts because their scalars follow the 1.2 core schema, where
    // a plain `on` is text and not a boolean.
    std::optional<bool> on;
    std::optional<std::uint64_t> index;
    bool submit = false;
    bool operator==(const Toolbar&) const = default;
  };
  struct AssertVisible {
    std::string id;
    bool operator==(const AssertVisible&) const = default;
  };
  struct AssertMissing {
    std::string id;
    bool operator==(const AssertMissing&) const = default;
  };
  struct AssertHidden {
    std::string id;
    bool operator==(const AssertHidden&) const = default;
  };
  struct AssertText {
    std::string id;
    std::optional<std::string> text;
    std::optional<std::string> key;
    std::optional<JsonText> args;
    std::optional<double> timeout_secs;
    bool operator==(const AssertText&) const = default;
  };
  struct AssertValue {
    std::string id;
    // Not optional, so the text "null" stands for the JSON value null and not for a missing field.
    JsonText value;
    bool operator==(const AssertValue&) const = default;
  };
  struct AssertFrame {
    std::string id;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> x;
    std::optional<double> y;
    // A second element id, listed by element_references() after `id`; the reply still reports the
    // family of `id`.
    std::optional<std::string> relative_to;
    std::optional<double> tolerance;
    bool operator==(const AssertFrame&) const = default;
  };
  struct AssertDisplayed {
    std::string id;
    std::optional<double> opacity;
    std::optional<double> tx;
    std::optional<double> ty;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<std::string> background;
    std::optional<double> tolerance;
    bool operator==(const AssertDisplayed&) const = default;
  };
  struct SamplePixel {
    std::string id;
    double x = 0;
    double y = 0;
    std::string color;
    // Holds 0 to 255, unlike the double tolerances above, so a decoder has to check the range
    // before it narrows a number into it.
    std::optional<std::uint8_t> tolerance;
    bool operator==(const SamplePixel&) const = default;
  };
  // Names no element, so element_references() is empty for it, as for other kinds without an id
  // field or a toolbar item.
  struct AssertOpenedUrl {
    std::string url;
    bool operator==(const AssertOpenedUrl&) const = default;
  };
  struct AssertAnnounced {
    std::string text;
    bool operator==(const AssertAnnounced&) const = default;
  };
  struct AssertNative {
    std::string id;
    std::optional<std::string> text;
    std::optional<double> number;
    std::optional<bool> checked;
    std::optional<bool> enabled;
    std::optional<bool> visible;
    bool operator==(const AssertNative&) const = default;
  };
  struct AssertNoPlaceholders {
    std::vector<std::string> allow;
    bool operator==(const AssertNoPlaceholders&) const = default;
  };
  struct CloseWindow {
    std::optional<std::string> window;
    bool operator==(const CloseWindow&) const = default;
  };
  struct Screenshot {
    std::string name;
    std::optional<double> timeout_secs;
    std::optional<std::string> window;
    bool in_process = false;
    bool operator==(const Screenshot&) const = default;
  };
  struct Pause {
    // Seconds, where MemoryWatch counts milliseconds. The YAML short form `pause: 0.5` stands for
    // secs = 0.5.
    double secs = 0;
    bool operator==(const Pause&) const = default;
  };
  struct DeepLink {
    std::string url;
    bool operator==(const DeepLink&) const = default;
  };
  // Has the same shape as DeepLink but must remain its own type, since the variant tells kinds
  // apart by type. An alias would put one type into `Kind` twice and make `get` and `is`
  // ill-formed for it.
  struct OpenUrl {
    std::string url;
    bool operator==(const OpenUrl&) const = default;
  };
  struct Navigate {
    std::string route;
    bool operator==(const Navigate&) const = default;
  };
  struct NavBack {
    bool native = false;
    bool operator==(const NavBack&) const = default;
  };
  struct AssertRoute {
    std::string route;
    bool operator==(const AssertRoute&) const = default;
  };
  struct DialogMode {
    // Qualified because the plain name means the enclosing struct here.
    qiv_script_protocol::DialogMode mode = qiv_script_protocol::DialogMode::Native;
    bool operator==(const DialogMode&) const = default;
  };
  struct AssertNotPresented { bool operator==(const AssertNotPresented&) const = default; };
  struct AssertPresented {
    std::optional<std::string> title;
    bool operator==(const AssertPresented&) const = default;
  };
  struct Respond {
    // Button 0 is a real choice and differs from no button given, so test the optional and not the
    // number.
    std::optional<std::uint64_t> button;
    std::optional<std::string> text;
    std::optional<std::string> path;
    bool dismiss = false;
    bool operator==(const Respond&) const = default;
  };
  struct A11yAudit {
    std::optional<std::string> id;
    bool operator==(const A11yAudit&) const = default;
  };
  struct Tests { bool operator==(const Tests&) const = default; };
  struct RunTests {
    std::vector<std::string> filter;
    // An exception to the field rules above: it is neither optional, flag nor list and may still
    // be absent. A decoder must keep this start value then instead of reporting a missing field.
    ShotPolicy shots = ShotPolicy::OnFailure;  // absent: on-failure
    std::optional<double> timeout_secs;
    std::optional<double> case_timeout_secs;
    bool operator==(const RunTests&) const = default;
  };
  struct Focus {
    std::string id;
    // None differs from false, as in Toggle; AssertFocused has the same three states.
    std::optional<bool> focused;
    bool operator==(const Focus&) const = default;
  };
  struct AssertFocused {
    std::string id;
    std::optional<bool> focused;
    bool operator==(const AssertFocused&) const = default;
  };
  struct ExpectExit {
    std::optional<double> within;
    bool operator==(const ExpectExit&) const = default;
  };
  struct SizeClass {
    std::string width;
    std::optional<std::string> height;
    bool operator==(const SizeClass&) const = default;
  };
  // Width and height are optional one by one, so a step can give a single dimension.
  struct Resize {
    std::optional<double> width;
    std::optional<double> height;
    bool restore = false;
    bool operator==(const Resize&) const = default;
  };

  using Kind = std::variant<
      IdCatalog, IdMounted, WaitFor, WaitIdle, MemoryUsage, MemoryWatch, ScrollTo, Tap, Key, Press,
      LongPress, DoubleTap, Touches, Pointer, Drop, Drag, Hover, Pan, Pinch, Rotate,
      Submit, Input, SetValue, Toggle, Activate, Select, Reorder, Undo, Redo, Expand,
      TreeMove, DeleteRow, SwipeRow, WebEval, ContextMenu, Menu, Toolbar, AssertVisible, AssertMissing, AssertHidden,
      AssertText, AssertValue, AssertFrame, AssertDisplayed, SamplePixel, AssertOpenedUrl, AssertAnnounced,
      AssertNative, AssertNoPlaceholders, CloseWindow,
      Screenshot, Pause, DeepLink, OpenUrl, Navigate, NavBack, AssertRoute, DialogMode, AssertNotPresented,
      AssertPresented,
      Respond, A11yAudit, Tests, RunTests, Focus, AssertFocused, ExpectExit, SizeClass, Resize>;

  // Public and assignable. Assigning another kind destroys the old one, and with it what a pointer
  // from `get` referred to.
  Kind kind;

  // Holds the first alternative, so a default-constructed Step is an IdCatalog step with index 0
  // and not an empty state. Putting another kind first would change that.
  Step() = default;
  // The first condition leaves copies and moves to the generated constructors: for a non-const
  // Step lvalue, T would be deduced as Step& and match more closely than const Step&. The second
  // keeps unrelated types from appearing convertible to Step in overload resolution.
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Step> && std::is_constructible_v<Kind, T &&>)
  Step(T&& k) : kind(std::forward<T>(k)) {}  // NOLINT: every kind is a step

  // Returns null when the step holds another kind. The pointer refers into this step, so it must
  // not outlive the step or a change of `kind`.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&kind);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(kind);
  }
  // Equals kind_index<T> for the T held: 7 for a Tap, 68 for a Resize, the last in the list.
  std::size_t index() const { return kind.index(); }

  // The "op" text ("tap", "assert_text", ...).
  std::string_view op() const;
  // The element ids the step names: "id", "relative_to", "item_id" (each when given), and a
  // toolbar step's "item". The first names the element whose family the reply reports.
  std::vector<std::string> element_references() const;
  // The evidence class a successful step reports for the element it names; none: no class.
  std::optional<EvidenceClass> evidence_class() const;

  // Compares the kind first and then its fields, so a LongPress and a DoubleTap with equal fields
  // differ. Doubles are compared exactly, and a step holding NaN is unequal even to itself.
  bool operator==(const Step&) const = default;
};

inline constexpr std::size_t kStepKinds = std::variant_size_v<Step::Kind>;
// Stops the build when a kind is added or removed without revisiting the count. Reordering leaves
// the count as it is and goes unnoticed here.
static_assert(kStepKinds == 69);

namespace detail {
// Folds over the indices with ||, which stops at the first match. For Tap, 0 to 6 give false, then
// 7 is stored in `found` and the rest is skipped.
template <class T, std::size_t... I>
constexpr std::size_t kind_index(std::index_sequence<I...>) {
  // Remains 69, one past the last kind, when T is not in the list; that is a value and not a
  // compile error, so do not index a table with it unchecked.
  std::size_t found = kStepKinds;
  (void)((std::is_same_v<T, std::variant_alternative_t<I, Step::Kind>> ? (found = I, true) : false) || ...);
  return found;
}
}  // namespace detail

// The kind number of a step type: kind_index<Step::Tap> == 7.
template <class T>
inline constexpr std::size_t kind_index = detail::kind_index<T>(std::make_index_sequence<kStepKinds>{});

// The op names in table order; index = the kind's number.
std::string_view op_name(std::size_t kind);
// The kind of an op name; none for an unknown name.
std::optional<std::size_t> kind_of_op(std::string_view op);

}  // namespace qiv_script_protocol
