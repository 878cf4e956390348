// Stepper: the native control or the composed [−] [field] [+], and the numeric field binding.

#include "qiv_pieces/stepper.hpp"

#include <cmath>
#include <fmt/format.h>

#include "qiv_core/element_id.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_localization/res/str.hpp"
#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/forms.hpp"
#include "qiv_core/tree/probe_readers.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_spec/controls/value_text.hpp"
#include "qiv_spec/input_patches.hpp"
#include "qiv_spec/keys.hpp"

namespace qiv_pieces {

namespace props = qiv_spec::props;
using qiv_core::TreeOps;
using qiv_core::with_tree;
using qiv_spec::Support;

namespace {
const qiv_core::ProbeFields<props::StepperPatch> kStepperProbe{qiv_core::probe::value(&props::StepperPatch::value),
                                                              qiv_core::probe::enabled(&props::StepperPatch::enabled)};
// The family names of these two ids are the same strings that build_composed passes to key_of, so
// a rename has to reach both places.
const qiv_core::DeclareId decrement_id{"stepper_decrement", qiv_core::element_id::DeclKind::Keyed, "button"};
const qiv_core::DeclareId increment_id{"stepper_increment", qiv_core::element_id::DeclKind::Keyed, "button"};
constexpr double kFieldWidth = 56;
constexpr double kSpacing = 4;
}  // namespace

namespace stepper {
// Unsupported is reported as Emulated because the composed row can stand in for the native
// control. Other answers pass through unchanged.
Support support() {
  Support s = with_tree([](TreeOps& t) { return t.capability(qiv_spec::Cap::Stepper); });
  return s == Support::Unsupported ? Support::Emulated : s;
}
}  // namespace stepper

namespace detail {
// Gives the native view behind a wrapper node, or the node itself when it has none. build_composed
// uses it to put the id on the field's control and not on its wrapper.
RNode element_control(RNode node) {
  return with_tree([&](TreeOps& t) { return t.native_view_of(node).value_or(node); });
}
}  // namespace detail

// ---- FieldBinding

FieldBinding::FieldBinding(qiv_reactive::Signal<double> value, double min, double max,
                           std::optional<ValueFormat> format, unsigned decimals)
    : value_(value),
      min_(min),
      max_(max),
      format_(format ? std::make_shared<const ValueFormat>(std::move(*format)) : nullptr),
      decimals_(decimals) {}

// The value is clamped before it is formatted: with a range of 0 to 10, a signal holding 12 reads
// as the text for 10. A format without a `format` function falls back to the fixed number of
// decimals.
std::string FieldBinding::text_of(double value) const {
  double v = clamp_checked(value, min_, max_, "stepper");
  if (format_ && format_->format) return format_->format(v);
  return qiv_spec::controls::fmt_value(v, decimals_);
}

// read() subscribes the calling reaction to the signal and peek() does not; otherwise both give
// the same text.
std::string FieldBinding::read() const { return text_of(value_.get()); }
std::string FieldBinding::peek() const { return text_of(value_.get_untracked()); }

// With a range of 0 to 10, "15" stores 10. If the signal already held 10 nothing changes and no
// reaction runs, which is why EditedText::commit shows the binding's text again afterwards.
void FieldBinding::write_commit(std::string text) const {
  std::optional<double> parsed =
      format_ && format_->parse ? format_->parse(text) : qiv_spec::controls::parse_value_text(text);
  // Text that does not parse, or parses to NaN or infinity, leaves the signal as it was. Without
  // the finite test NaN would be clamped to the minimum and stored.
  if (!parsed || !std::isfinite(*parsed)) return;
  value_.set_if_changed(clamp_checked(*parsed, min_, max_, "stepper"));
}

// ---- Stepper

RNode Stepper::build(BuildCx& cx) && {
  // The result is dropped on purpose: the call is made for its panic on an inverted or NaN range,
  // before either form is built.
  clamp_checked(min_, min_, max_, "stepper");
  if (!std::isfinite(step_) || !(step_ > 0))
    qiv_process::panic(fmt::format("qiv-pieces: stepper step {} is not a positive finite number", step_));
  // A custom format forces the composed form whatever the style, because build_native hands the
  // control a number of decimals and no formatter. Automatic goes native just when support() says
  // Native; another non-composed style without a format goes native without asking.
  const bool composed = style_ == StepperStyle::Composed || format_ ||
                        (style_ == StepperStyle::Automatic && stepper::support() != Support::Native);
  return composed ? build_composed(cx) : build_native(cx);
}

namespace {
void patch_value(RNode node, double v) {
  props::StepperPatch q;
  q.value = v;
  with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(q), false); });
}
}  // namespace

RNode Stepper::build_native(BuildCx& cx) {
  const double lo = min_, hi = max_;
  auto value = value_;
  props::StepperPatch p;
  // The clamped value goes into the first patch and also seeds the binding below, so node and
  // reaction start from the same number.
  p.value = clamp_checked(value.get_untracked(), lo, hi, "stepper");
  p.min = lo;
  p.max = hi;
  p.step = step_;
  p.decimals = decimals_;
  p.enabled = enabled_.initial();
  RNode node = cx.leaf("qiv.piece.stepper", qiv_spec::Props::of(p));
  if (id_) with_tree([&](TreeOps& t) { t.set_id(node, *id_); });
  qiv_reactive::bind_seeded(*p.value, [value, lo, hi] { return clamp_checked(value.get(), lo, hi, "stepper"); },
                            [node](double v) { patch_value(node, v); });
  enabled_.bind(*p.enabled, [node](bool on) {
    props::StepperPatch q;
    q.enabled = on;
    with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(q), false); });
  });
  // A report can arrive as a change, a commit, or a control event carrying text. All three end in
  // the same optional, and events of other kinds leave it empty and are ignored.
  cx.on(node, [node, value, lo, hi](const qiv_spec::Event& e) {
    std::optional<double> reported;
    if (const auto* c = e.get<qiv_spec::ev::ValueChanged>()) reported = c->value;
    else if (const auto* c2 = e.get<qiv_spec::ev::ValueCommitted>()) reported = c2->value;
    else if (const auto* k = e.get<qiv_spec::ev::Control>();
             k && (k->name.empty() || k->name == qiv_spec::ev::Control::kStepperValue))
      reported = qiv_spec::controls::parse_value_text(k->value);
    if (!reported || !std::isfinite(*reported)) return;
    const double clamped = clamp_checked(*reported, lo, hi, "stepper");
    // Must be read before the write, since it tells whether the write changes anything. With a
    // range of 0 to 10 and a report of 12, a signal at 10 stays put, so the node is patched back
    // to 10 by hand. A signal at 7 moves to 10 and its reaction does the patching.
    const double before = value.get_untracked();
    value.set_if_changed(clamped);
    // The control shows what it reported; unless the signal changed (its reaction pushes the
    // value), an out-of-range report is corrected here.
    if (clamped != *reported && before == clamped) patch_value(node, clamped);
  });
  return node;
}

RNode Stepper::build_composed(BuildCx& cx) {
  const double lo = min_, hi = max_, step = step_;
  auto value = value_;
  // Steps from the clamped signal value. With a minimum of 0 and a step of 1, a value of 0.5 goes
  // to max(0, -0.5) = 0, so the last step may be shorter than the others.
  auto decrement = [value, lo, hi, step] {
    double v = clamp_checked(value.get_untracked(), lo, hi, "stepper");
    value.set_if_changed(clamp_checked(std::max(lo, v - step), lo, hi, "stepper"));
  };
  // Mirrors decrement at the upper end: with a maximum of 10 and a step of 1, 9.5 goes to 10.
  auto increment = [value, lo, hi, step] {
    double v = clamp_checked(value.get_untracked(), lo, hi, "stepper");
    value.set_if_changed(clamp_checked(std::min(hi, v + step), lo, hi, "stepper"));
  };
  // Derives each button's id from the stepper's own id, and gives none when the stepper has none.
  // It captures `this`, so it is for use during the build and must not be stored in a handler.
  auto key_of = [this](std::string_view family) -> std::optional<std::string> {
    if (!id_) return std::nullopt;
    return qiv_core::ElementId::with_key(family, *id_).text();
  };
  namespace str = qiv_localization::res::str;
  auto minus = button(std::string())
                   .icon(qiv_spec::Symbol::Minus)
                   .compact()
                   .enabled(enabled_)
                   .action(decrement)
                   .a11y([](A11yBuilder& a) { a.label(str::qiv_stepper_decrement()); });
  auto plus = button(std::string())
                  .icon(qiv_spec::Symbol::Plus)
                  .compact()
                  .enabled(enabled_)
                  .action(increment)
                  .a11y([](A11yBuilder& a) { a.label(str::qiv_stepper_increment()); });
  // The field edits text while the signal holds a number; FieldBinding converts between them with
  // the same range as the buttons.
  auto field = text_field(FieldBinding(value, lo, hi, format_, decimals_)).enabled(enabled_).width(kFieldWidth);
  auto stepping = Valued(std::move(field), [decrement, increment](RNode, const qiv_spec::Event& e) {
    const auto* k = e.get<qiv_spec::ev::Key>();
    // Ignoring the Up phase keeps one press from stepping a second time when the key is released.
    if (!k || k->event.phase == qiv_spec::KeyPhase::Up) return;
    if (k->event.key.kind() == qiv_spec::Key::Kind::ArrowUp) increment();
    else if (k->event.key.kind() == qiv_spec::Key::Kind::ArrowDown) decrement();
  });
  // The children are built in the order they are to stand in the row: minus, field, plus.
  RNode row = containers::build_stack(cx, Length(kSpacing), CrossAlign::Center, Axis::Horizontal);
  BuildCx in = cx.inside(row);
  // Generic because the two buttons are passed by value as piece types; without an id the piece
  // goes through unchanged.
  auto ids = [&](auto piece, std::optional<std::string> id) {
    return std::move(piece).apply_if(id.has_value(), [&](auto p) { return std::move(p).id(*id); });
  };
  in.build(ids(std::move(minus), key_of("stepper_decrement")));
  RNode wrapper = in.build(RowLabel::withheld(std::move(stepping)));
  RNode control = detail::element_control(wrapper);
  with_tree([&](TreeOps& t) {
    // The caller's id goes on the editing control, not on the row, so looking up the stepper by id
    // leads to the part that holds the value.
    if (id_) t.set_id(control, *id_);
  });
  qiv_spec::keys::mark(qiv_core::to_node_id(control));
  in.build(ids(std::move(plus), key_of("stepper_increment")));
  return row;
}

}  // namespace qiv_pieces
