#pragma once
// Leaves that edit or show a value: Button, TextField, Toggle, Slider, Progress.
//
//   button(tr("save-trip")).action([=] { saved.set(draft.get()); }).compact()
//   text_field(name).placeholder(tr("name-placeholder"))
//   slider(nights, 1, 30)

#include <functional>
#include <optional>
#include <string>

#include "qiv_core/build/any_piece.hpp"
#include "qiv_pieces/decorated.hpp"
#include "qiv_spec/symbol.hpp"

namespace qiv_pieces {

enum class ButtonStyle : std::uint8_t { Bordered, Prominent, Plain, Compact, CompactProminent };

class Button : public Decorate<Button> {
 public:
  explicit Button(TextSource title) : title_(std::move(title)) {}

  Button action(std::function<void()> f) &&;
  Button icon(std::string symbol_name) &&;
  Button image(std::string name) &&;
  template <class X>
  Button enabled(X&& x) && {
    enabled_ = into_value<bool>(std::forward<X>(x));
    return std::move(*this);
  }
  Button style(ButtonStyle style) &&;
  // The compact form of the style; Plain has none and stays.
  Button compact() &&;
  template <class P>
  Button content(P&& piece) && {
    content_ = std::make_shared<qiv_core::AnyPiece>(std::forward<P>(piece));
    return std::move(*this);
  }
  Button destructive() &&;

  ButtonStyle current_style() const { return style_; }
  RNode build(BuildCx& cx) &&;
  RNode build_native(BuildCx& cx) &&;

 private:
  TextSource title_;
  std::optional<std::string> icon_;
  std::optional<std::string> image_;
  std::shared_ptr<qiv_core::AnyPiece> content_;
  std::function<void()> action_;
  Value<bool> enabled_{true};
  ButtonStyle style_ = ButtonStyle::Bordered;
  bool destructive_ = false;
};

template <class X>
  requires IntoText<X>
Button button(X&& title) {
  return Button(into_text(std::forward<X>(title)));
}

class TextField : public Decorate<TextField> {
 public:
  explicit TextField(qiv_reactive::Signal<std::string> value) : value_(value) {}
  template <class X>
  TextField placeholder(X&& x) && {
    placeholder_ = into_text(std::forward<X>(x));
    return std::move(*this);
  }
  template <class X>
  TextField enabled(X&& x) && {
    enabled_ = into_value<bool>(std::forward<X>(x));
    return std::move(*this);
  }
  // Secure entry (a password field); realized as its own native class.
  TextField secure() &&;
  TextField on_submit(std::function<void(const std::string&)> f) &&;
  TextField on_change(std::function<void(const std::string&)> f) &&;
  TextField focus(qiv_reactive::Signal<bool> focused) &&;
  RNode build(BuildCx& cx) &&;

 private:
  qiv_reactive::Signal<std::string> value_;
  std::optional<TextSource> placeholder_;
  Value<bool> enabled_{true};
  bool secure_ = false;
  std::optional<qiv_reactive::Signal<bool>> focus_;
  std::function<void(const std::string&)> submit_;
  std::function<void(const std::string&)> change_;
};

inline TextField text_field(qiv_reactive::Signal<std::string> value) { return TextField(value); }
inline TextField secure_field(qiv_reactive::Signal<std::string> value) { return TextField(value).secure(); }

class Toggle : public Decorate<Toggle> {
 public:
  Toggle(qiv_reactive::Signal<bool> on, TextSource title) : on_(on), title_(std::move(title)) {}
  template <class X>
  Toggle enabled(X&& x) && {
    enabled_ = into_value<bool>(std::forward<X>(x));
    return std::move(*this);
  }
  Toggle checkbox() &&;
  RNode build(BuildCx& cx) &&;

 private:
  qiv_reactive::Signal<bool> on_;
  TextSource title_;
  Value<bool> enabled_{true};
  bool checkbox_ = false;
};

template <class X = std::string>
  requires IntoText<X>
Toggle toggle(qiv_reactive::Signal<bool> on, X&& title = std::string()) {
  return Toggle(on, into_text(std::forward<X>(title)));
}

// Clamps to [lower, upper]; NaN gives lower. Fatal when lower > upper or a bound is NaN.
double clamp_checked(double value, double lower, double upper, std::string_view what);

class Slider : public Decorate<Slider> {
 public:
  // Fatal when the range is inverted or not a number.
  Slider(qiv_reactive::Signal<double> value, double min, double max);
  Slider step(double step) &&;
  template <class X>
  Slider enabled(X&& x) && {
    enabled_ = into_value<bool>(std::forward<X>(x));
    return std::move(*this);
  }
  RNode build(BuildCx& cx) &&;

 private:
  qiv_reactive::Signal<double> value_;
  double min_, max_, step_ = 0;
  Value<bool> enabled_{true};
};

inline Slider slider(qiv_reactive::Signal<double> value, double min, double max) { return Slider(value, min, max); }

class Progress : public Decorate<Progress> {
 public:
  Progress() = default;
  explicit Progress(FractionSource fraction) : fraction_(std::move(fraction)) {}
  template <class X>
  Progress animating(X&& x) && {
    animating_ = into_value<bool>(std::forward<X>(x));
    return std::move(*this);
  }
  Progress spinner() &&;
  RNode build(BuildCx& cx) &&;

 private:
  std::optional<FractionSource> fraction_;
  Value<bool> animating_{true};
  bool spinner_ = false;
};

template <class X>
  requires IntoValue<double, X>
Progress progress(X&& fraction) {
  return Progress(into_fraction(std::forward<X>(fraction)));
}
inline Progress progress_indeterminate() { return Progress(); }

}  // namespace qiv_pieces
