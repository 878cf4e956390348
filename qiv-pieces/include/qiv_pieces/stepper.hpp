#pragma once
// Stepper: a number in a range, changed in steps.
//
//   Stepper(travelers, 1, 8).id("travelers_stepper")
//   Stepper(price, 0, 1000).step(0.5).decimals(2)
//
// Natively a "qiv.piece.stepper" (the backend's spin control); composed where the backend has
// none, when asked for, or when a ValueFormat is given: [−] [text field] [+], the buttons
// keyed "stepper_decrement:<id>" and "stepper_increment:<id>", arrow keys in the field stepping.
// Every value written is clamped into the range; a value the control reports out of range is
// written clamped and shown clamped. Text that is not a finite number changes nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qiv_pieces/controls.hpp"
#include "qiv_pieces/decorated.hpp"
#include "qiv_spec/support.hpp"

namespace qiv_pieces {

// How a composed stepper shows and reads its number.
struct ValueFormat {
  std::function<std::string(double)> format;
  std::function<std::optional<double>(std::string_view)> parse;
};

enum class StepperStyle : std::uint8_t { Automatic, Native, Composed };

namespace stepper {
// The backend's stepper support; Unsupported reads as Emulated (a composed one is built).
qiv_spec::Support support();
}  // namespace stepper

// A number signal as the text a field edits: reads the clamped value as text, ignores
// previews, and commits a parsed, finite number clamped into the range.
class FieldBinding {
 public:
  FieldBinding(qiv_reactive::Signal<double> value, double min, double max, std::optional<ValueFormat> format,
               unsigned decimals);
  std::string read() const;
  std::string peek() const;
  void write(std::string text) const { write_commit(std::move(text)); }
  void write_preview(std::string) const {}
  void write_commit(std::string text) const;
  void write_teardown() const {}

 private:
  std::string text_of(double value) const;
  qiv_reactive::Signal<double> value_;
  double min_, max_;
  std::shared_ptr<const ValueFormat> format_;
  unsigned decimals_;
};

class Stepper;
template <class D>
class StepperBuilder : public PieceBuilder<D, Stepper> {
  using B = PieceBuilder<D, Stepper>;

 public:
  D step(double step) && { return B::set([&](auto& s) { s.step_ = step; }); }
  D decimals(unsigned places) && { return B::set([&](auto& s) { s.decimals_ = places; }); }
  D format(ValueFormat format) && { return B::set([&](auto& s) { s.format_ = std::move(format); }); }
  D style(StepperStyle style) && { return B::set([&](auto& s) { s.style_ = style; }); }
  D native() && { return B::set([](auto& s) { s.style_ = StepperStyle::Native; }); }
  D composed() && { return B::set([](auto& s) { s.style_ = StepperStyle::Composed; }); }
  template <class X>
  D enabled(X&& x) && {
    return B::set([&](auto& s) { s.enabled_ = into_value<bool>(std::forward<X>(x)); });
  }
};

class Stepper : public Decorate<Stepper>, public StepperBuilder<Stepper> {
 public:
  template <class D>
  using Builder = StepperBuilder<D>;

  // The range is checked when the stepper is built ("qiv-pieces: " panics for an inverted
  // or NaN range and for a step that is not a positive finite number).
  Stepper(qiv_reactive::Signal<double> value, double min, double max) : value_(value), min_(min), max_(max) {}
  // The element id of the stepper (its value field when composed) and the key of its buttons.
  Stepper id(std::string id) && {
    id_ = std::move(id);
    return std::move(*this);
  }
  RNode build(BuildCx& cx) &&;

 private:
  template <class>
  friend class StepperBuilder;
  RNode build_native(BuildCx& cx);
  RNode build_composed(BuildCx& cx);

  qiv_reactive::Signal<double> value_;
  double min_, max_, step_ = 1;
  unsigned decimals_ = 0;
  std::optional<ValueFormat> format_;
  StepperStyle style_ = StepperStyle::Automatic;
  std::optional<std::string> id_;
  Value<bool> enabled_{true};
};


// A piece with one more event handler on its control's node (the node an element id names).
template <class P>
class Valued {
 public:
  Valued(P inner, std::function<void(RNode control, const qiv_spec::Event&)> handler)
      : inner_(std::move(inner)), handler_(std::move(handler)) {}
  RNode build(BuildCx& cx) && {
    RNode node = cx.build(std::move(inner_));
    RNode control = control_of(node);
    cx.on(control, [control, handler = std::move(handler_)](const qiv_spec::Event& e) { handler(control, e); });
    return node;
  }

 private:
  static RNode control_of(RNode node);
  P inner_;
  std::function<void(RNode, const qiv_spec::Event&)> handler_;
};

namespace detail {
RNode element_control(RNode node);
}
template <class P>
RNode Valued<P>::control_of(RNode node) {
  return detail::element_control(node);
}

}  // namespace qiv_pieces
