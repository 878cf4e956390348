// Text, value, toggle, selection and focus steps.
#include <algorithm>
#include <charconv>

#include "qiv_core/text_cache.hpp"
#include "qiv_spec/kinds.hpp"
#include "steps.hpp"

namespace qiv_script::steps {
namespace {

namespace ev = qiv_spec::ev;

// Pickers and steppers take their value as text in a Control event.
constexpr std::string_view kDatePicker = qiv_spec::kinds::datepicker;
constexpr std::string_view kTimePicker = qiv_spec::kinds::timepicker;
constexpr std::string_view kColorPicker = qiv_spec::kinds::colorpicker;
constexpr std::string_view kStepper = qiv_spec::kinds::stepper;

// An empty string is refused, because all_of alone would accept it. Signs and spaces are refused
// too.
bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
// Text without a leading number gives 0. The callers check with digits() first and pass at most
// four characters, so the value fits an int.
int number(std::string_view s) {
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// YYYY-MM-DD, a real day of the proleptic Gregorian calendar.
bool iso_date(std::string_view s) {
  // The length test comes first, so the fixed indexes and substr offsets below stay inside the
  // string.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  if (!digits(s.substr(0, 4)) || !digits(s.substr(5, 2)) || !digits(s.substr(8, 2))) return false;
  int y = number(s.substr(0, 4)), m = number(s.substr(5, 2)), d = number(s.substr(8, 2));
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes kDays. The last line then adds February's leap
  // day.
  if (m < 1 || m > 12 || d < 1) return false;
  // Years divisible by 100 need to be divisible by 400 as well: 2000 is a leap year, 1900 is not.
  // So 2024-02-29 passes with 28 + 1 days, and 2023-02-29 fails.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// HH:MM on a 24-hour clock.
bool iso_time(std::string_view s) {
  // Both fields need two digits, so 09:05 passes and 9:05 does not. The upper bounds make 23:59
  // the last valid time; 24:00 is refused.
  if (s.size() != 5 || s[2] != ':' || !digits(s.substr(0, 2)) || !digits(s.substr(3, 2))) return false;
  return number(s.substr(0, 2)) < 24 && number(s.substr(3, 2)) < 60;
}

}  // namespace

Reply run(const S::Submit& s, Ctx&) {
  auto e = emit(s.id, ev::Submit{});
  return e ? ok() : e.error();
}

// Text reaches a control in one of two ways: pickers get a Control event with the whole value, and
// other kinds get it through synthesize_text.
Reply run(const S::Input& s, Ctx&) {
  // Literal text wins over a localized key, and with neither the step enters an empty string. An
  // empty string is then refused for date and time pickers by the format checks.
  std::string text = s.text ? *s.text : s.key ? format_key(*s.key, s.args) : std::string();
  auto e = find(s.id);
  if (!e) return e.error();
  const std::string kind = kind_of(e->view);
  // Date and time are checked before sending, and a bad format is final because a retry would
  // carry the same text. A colour is passed on without a format check here.
  if (kind == kDatePicker || kind == kTimePicker || kind == kColorPicker) {
    if (kind == kDatePicker && !iso_date(text))
      return final_fail("input " + in_quotes(s.id) + ": " + in_quotes(text) + " is not a date (YYYY-MM-DD)");
    if (kind == kTimePicker && !iso_time(text))
      return final_fail("input " + in_quotes(s.id) + ": " + in_quotes(text) + " is not a time (HH:MM)");
    std::string_view name = kind == kDatePicker   ? ev::Control::kDatePickerValue
                            : kind == kTimePicker ? ev::Control::kTimePickerValue
                                                  : ev::Control::kColorPickerValue;
    // This moves the text away, so nothing after it may read it; the messages above are built
    // earlier.
    send(*e, ev::Control{std::move(text), std::string(name), 0});
    return ok();
  }
  qiv_core::synthesize_text(e->view, text);
  flush();
  return ok();
}

// A stepper takes one Control event with the number as text. Other kinds get a change followed by
// a commit with the same value, so handlers of either event run, in that order.
Reply run(const S::SetValue& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  if (kind_of(e->view) == kStepper) {
    send(*e, ev::Control{number_text(s.value), std::string(ev::Control::kStepperValue), 0});
    return ok();
  }
  send(*e, ev::ValueChanged{s.value});
  send(*e, ev::ValueCommitted{s.value});
  return ok();
}

Reply run(const S::Toggle& s, Ctx&) {
  bool on;
  if (s.value) {
    on = *s.value;
  } else {
    // Without a value the step inverts the probed state. An unknown state counts as off, so the
    // toggle is then switched on.
    auto p = probe(s.id);
    if (!p) return p.error();
    on = !p->on.value_or(false);
  }
  auto e = emit(s.id, ev::Toggled{on});
  return e ? ok() : e.error();
}

Reply run(const S::Activate& s, Ctx&) {
  auto e = emit(s.id, ev::RowActivated{s.index});
  return e ? ok() : e.error();
}

// The probe supplies the options for the range check, while find supplies the element that
// receives the event; both must succeed.
Reply run(const S::Select& s, Ctx&) {
  auto p = probe(s.id);
  if (!p) return p.error();
  auto e = find(s.id);
  if (!e) return e.error();
  const std::string kind = kind_of(e->view);
  auto out_of_range = [&] {
    return final_fail("select " + in_quotes(s.id) + ": index " + std::to_string(s.index) + " is out of range for " +
                      std::to_string(p->options.size()) + " options");
  };
  // A negative index is refused for every kind, and this must come before the casts to unsigned:
  // -1 would turn into a huge index.
  if (s.index < 0) return out_of_range();
  // A picker whose options the probe does not know yet is not held to them.
  if (kind == qiv_spec::kinds::picker && !p->options.empty() && static_cast<std::uint64_t>(s.index) >= p->options.size())
    return out_of_range();
  // A toggle reads Toggled, not Selected: index 1 is on (what the recorder writes for it).
  if (kind == qiv_spec::kinds::toggle) send(*e, ev::Toggled{s.index != 0});
  else send(*e, ev::Selected{static_cast<std::uint64_t>(s.index)});
  return ok();
}

// Asks for the focus change, then reads the state back, so success means that the probe confirmed
// it. While the toolkit has not caught up the step retries, and each attempt asks for focus again.
Reply run(const S::Focus& s, Ctx&) {
  const bool want = s.focused.value_or(true);
  auto e = find(s.id);
  if (!e) return e.error();
  tree([&](TreeOps& t) { t.focus_node(e->view, want); });
  flush();
  // Where focus is not supported the request has still been made, but it cannot be confirmed, so
  // the reply lists focus as unread.
  if (tree([](TreeOps& t) { return t.capability(qiv_spec::Cap::Focusable); }) == qiv_spec::Support::Unsupported)
    return ok_unread({"focus"});
  auto p = probe(s.id);
  if (!p) return p.error();
  if (p->focused != want)
    return retry(in_quotes(s.id) + ": waiting for the toolkit to report focused=" + (want ? "true" : "false"));
  return ok();
}

// Reads the focus state without changing it. A mismatch retries, which gives a focus change
// already under way time to arrive.
Reply run(const S::AssertFocused& s, Ctx&) {
  const bool want = s.focused.value_or(true);
  auto p = probe(s.id);
  if (!p) return p.error();
  if (p->focused != want)
    return retry(in_quotes(s.id) + ": expected focused=" + (want ? "true" : "false") + ", found focused=" +
                 (p->focused ? "true" : "false"));
  return ok();
}

}  // namespace qiv_script::steps
