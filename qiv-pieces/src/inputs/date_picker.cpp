// Date picker: the native control with its locale-formatted text, or an ISO text field.

#include "qiv_pieces/date_picker.hpp"

#include <fmt/format.h>

#include "leaves/edited_text.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_localization/datetime.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_core/tree/probe_readers.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_spec/input_patches.hpp"

namespace qiv_pieces {

namespace props = qiv_spec::props;
using qiv_core::TreeOps;
using qiv_core::with_tree;
using qiv_spec::Support;
using qiv_spec::controls::datetime::clamp_date;

namespace datetime {
// Unsupported becomes Emulated because the ISO text field can always take the place of the native
// control.
Support support() {
  Support s = with_tree([](TreeOps& t) { return t.capability(qiv_spec::Cap::DateTimePicker); });
  return s == Support::Unsupported ? Support::Emulated : s;
}

// Scales whole days to the seconds the formatter is given: day 2 becomes 172800.
std::string display_text(const QivDate& date) {
  return qiv_localization::datetime::format_date(qiv_localization::DateFields::YMD,
                                                 static_cast<double>(date.days_since_epoch()) * 86400.0);
}
}  // namespace datetime

namespace {
// The text automation compares: the ISO date a "datepicker:value" report carries.
const qiv_core::ProbeFields<props::DatePatch> kDateProbe{
    [](const props::DatePatch& p, qiv_core::NodeProbe& probe) {
      // A patch without a date, such as one that only changes enabled, leaves the probe's text as
      // it was.
      if (p.date) probe.text = p.date->iso();
    },
    qiv_core::probe::enabled(&props::DatePatch::enabled)};

// Equality covers the text as well as the date, so a locale change that rewrites the text counts
// as a change even on the same day.
struct Shown {
  QivDate date;
  std::string text;
  bool operator==(const Shown&) const = default;
};

// Date and text are sent together so they cannot disagree. The patch is marked as affecting size
// because the new text may be wider or narrower.
void show(RNode node, const Shown& s) {
  props::DatePatch q;
  q.date = s.date;
  q.text = s.text;
  with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(q), true); });
}

using Limits = std::pair<std::optional<QivDate>, std::optional<QivDate>>;

// The date a report names, clamped: none for text that is not an ISO date's digits.
std::optional<QivDate> reported_date(std::string_view text, const Limits& limits) {
  auto fields = QivDate::parse_iso_fields(text);
  // Unreadable text gives no date, while a readable one outside the limits is moved to the nearer
  // limit: with a latest date of 2024-03-10, "2024-05-01" gives 2024-03-10.
  if (!fields) return std::nullopt;
  return clamp_date(*fields, limits.first, limits.second);
}

// An ISO text edited in a field, committed as a clamped date.
class DateText {
 public:
  DateText(qiv_reactive::Signal<QivDate> value, Limits limits) : value_(value), limits_(std::move(limits)) {}
  // Same text as read, but without following the signal.
  std::string peek() const { return clamp_date(value_.get_untracked(), limits_.first, limits_.second).iso(); }
  std::string read() const { return clamp_date(value_.get(), limits_.first, limits_.second).iso(); }
  void write(std::string text) const { write_commit(std::move(text)); }
  // Text still being typed is ignored, so an unfinished date cannot move the value; only a commit
  // does.
  void write_preview(std::string) const {}
  void write_commit(std::string text) const {
    // Text that does not parse leaves the value as it was.
    if (auto d = reported_date(text, limits_)) value_.set_if_changed(*d);
  }
  void write_teardown() const {}

 private:
  qiv_reactive::Signal<QivDate> value_;
  Limits limits_;
};
}  // namespace

RNode DatePicker::build(BuildCx& cx) && {
  // With the limits in the wrong order no date could satisfy both, so the build stops here. Equal
  // limits are allowed and leave a single valid day.
  if (earliest_ && latest_ && earliest_->clamped() > latest_->clamped())
    qiv_process::panic(fmt::format("qiv-pieces: date picker's earliest date {} is after its latest date {}",
                                   earliest_->clamped().iso(), latest_->clamped().iso()));
  const Limits limits{earliest_, latest_};
  auto value = value_;
  const QivDate current = value.get_untracked();
  const QivDate valid = clamp_date(current, limits.first, limits.second);
  // An out-of-range value is corrected in the caller's signal itself, before either form of the
  // picker is built.
  if (valid != current) value.set(valid);
  if (datetime::support() != Support::Native) return build_composed(cx);

  props::DatePatch p;
  p.date = valid;
  // Untracked because formatting reads the locale, and whatever is building this picker should not
  // come to depend on it. The binding below does the following instead.
  p.text = qiv_reactive::untrack([&] { return datetime::display_text(valid); });
  p.earliest = earliest_ ? std::optional(earliest_->clamped()) : std::nullopt;
  p.latest = latest_ ? std::optional(latest_->clamped()) : std::nullopt;
  p.enabled = enabled_.initial();
  RNode node = cx.leaf("qiv.piece.datepicker", qiv_spec::Props::of(p));
  // The text follows the locale as well as the date.
  qiv_reactive::bind_seeded(Shown{valid, *p.text}, [value, limits] {
    // Clamped again on each run because the signal can be set out of range after the build. Only
    // the displayed date is limited here; the signal keeps what it was given.
    QivDate d = clamp_date(value.get(), limits.first, limits.second);
    return Shown{d, datetime::display_text(d)};
  }, [node](const Shown& s) { show(node, s); });
  enabled_.bind(*p.enabled, [node](bool on) {
    props::DatePatch q;
    q.enabled = on;
    with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(q), false); });
  });
  cx.on(node, [node, value, limits](const qiv_spec::Event& e) {
    const auto* c = e.get<qiv_spec::ev::Control>();
    if (!c || c->name != qiv_spec::ev::Control::kDatePickerValue) return;
    auto date = reported_date(c->value, limits);
    // A report that is not a readable date changes neither the value nor the control.
    if (!date) return;
    // Taken before the write to tell whether the binding will react. If the value already sits at
    // the latest date, 2024-03-10, and the control reports 2024-03-15, clamping gives the same
    // value, the signal does not change and the binding stays silent, so the control has to be
    // reset by hand. If the value did change, the binding updates the control.
    const QivDate before = value.get_untracked();
    value.set_if_changed(*date);
    // The control shows the date it reported; a clamped one goes back to it.
    if (date->iso() != c->value && before == *date) show(node, {*date, datetime::display_text(*date)});
  });
  return node;
}

// The limits travel inside DateText, which applies them both when showing the value and when
// committing an edit.
RNode DatePicker::build_composed(BuildCx& cx) {
  return cx.build(text_field(DateText(value_, {earliest_, latest_})).enabled(enabled_));
}

}  // namespace qiv_pieces
