#pragma once
// DatePicker: a calendar date within optional limits.
//
//   date_picker(departure).earliest(today)
//
// The date is kept valid and within the limits: an invalid date (month 13, 30 February) is
// clamped field by field, one outside the limits moves to the nearer limit; both are written
// back, at build and whenever the control reports such a date (which is then shown again).
// Natively a "qiv.piece.datepicker" whose text is the date formatted in the application's
// locale; it reports Control "datepicker:value" with the ISO date. Composed, an ISO text field.

#include <optional>
#include <utility>

#include "qiv_pieces/decorated.hpp"
#include "qiv_spec/controls/datetime.hpp"
#include "qiv_spec/support.hpp"

namespace qiv_pieces {

using qiv_spec::controls::datetime::QivDate;

namespace datetime {
// The backend's date picker support; Unsupported reads as Emulated (a composed one is built).
qiv_spec::Support support();
// The date as the interface shows it, in the current locale (tracked).
std::string display_text(const QivDate& date);
}  // namespace datetime

class DatePicker;
template <class D>
class DatePickerBuilder : public PieceBuilder<D, DatePicker> {
  using B = PieceBuilder<D, DatePicker>;

 public:
  D earliest(QivDate date) && { return B::set([&](auto& p) { p.earliest_ = date; }); }
  D latest(QivDate date) && { return B::set([&](auto& p) { p.latest_ = date; }); }
  template <class X>
  D enabled(X&& x) && {
    return B::set([&](auto& p) { p.enabled_ = into_value<bool>(std::forward<X>(x)); });
  }
};

class DatePicker : public Decorate<DatePicker>, public DatePickerBuilder<DatePicker> {
 public:
  template <class D>
  using Builder = DatePickerBuilder<D>;

  explicit DatePicker(qiv_reactive::Signal<QivDate> value) : value_(value) {}
  // "qiv-pieces: " panic when the earliest date is after the latest.
  RNode build(BuildCx& cx) &&;

 private:
  template <class>
  friend class DatePickerBuilder;
  RNode build_composed(BuildCx& cx);
  qiv_reactive::Signal<QivDate> value_;
  std::optional<QivDate> earliest_, latest_;
  Value<bool> enabled_{true};
};

inline DatePicker date_picker(qiv_reactive::Signal<QivDate> value) { return DatePicker(value); }

}  // namespace qiv_pieces
