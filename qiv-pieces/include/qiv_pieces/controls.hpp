#pragma once
// Leaves that edit or show a value: Button, TextField, Toggle, Slider, Progress.
//
//   button(tr("save-trip")).action([=] { saved.set(draft.get()); }).compact()
//   text_field(name).placeholder(tr("name-placeholder"))
//   slider(nights, 1, 30)

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "qiv_core/build/any_piece.hpp"
#include "qiv_pieces/decorated.hpp"
#include "qiv_reactive/binding.hpp"
#include "qiv_spec/ink.hpp"
#include "qiv_spec/platform_records.hpp"
#include "qiv_spec/symbol.hpp"

namespace qiv_pieces {

enum class ButtonStyle : std::uint8_t { Bordered, Prominent, Plain, Compact, CompactProminent };

class Button;
template <class D>
class ButtonBuilder : public PieceBuilder<D, Button> {
  using B = PieceBuilder<D, Button>;

 public:
  D action(std::function<void()> f) && { return B::set([&](auto& b) { b.action_ = std::move(f); }); }
  // A built-in symbol (static or reactive), shown beside the title or alone when it is empty.
  template <class X>
    requires IntoValue<qiv_spec::Symbol, X>
  D icon(X&& x) && {
    return B::set([&](auto& b) { b.icon_ = into_value<qiv_spec::Symbol>(std::forward<X>(x)); });
  }
  // An image asset by name, shown like an icon when the button has none.
  D image(std::string name) && { return B::set([&](auto& b) { b.image_ = std::move(name); }); }
  template <class X>
  D enabled(X&& x) && {
    return B::set([&](auto& b) { b.enabled_ = into_value<bool>(std::forward<X>(x)); });
  }
  // The bezel's and the title's colours (static or reactive inks).
  template <class X>
  D tint(X&& x) && {
    return B::set([&](auto& b) { b.tint_ = into_value<qiv_spec::Ink>(std::forward<X>(x)); });
  }
  template <class X>
  D text_color(X&& x) && {
    return B::set([&](auto& b) { b.text_color_ = into_value<qiv_spec::Ink>(std::forward<X>(x)); });
  }
  D style(ButtonStyle style) && { return B::set([&](auto& b) { b.style_ = style; }); }
  // The compact form of the style; Plain has none and stays.
  D compact() && { return B::set([](auto& b) { b.make_compact(); }); }
  template <class P>
  D content(P&& piece) && {
    return B::set([&](auto& b) { b.content_ = std::make_shared<qiv_core::AnyPiece>(std::forward<P>(piece)); });
  }
  D destructive() && { return B::set([](auto& b) { b.destructive_ = true; }); }
};

class Button : public Decorate<Button>, public ButtonBuilder<Button> {
 public:
  template <class D>
  using Builder = ButtonBuilder<D>;

  explicit Button(TextSource title) : title_(std::move(title)) {}

  ButtonStyle current_style() const { return style_; }
  RNode build(BuildCx& cx) &&;
  RNode build_native(BuildCx& cx) &&;

 private:
  template <class>
  friend class ButtonBuilder;
  void make_compact();
  RNode build_content(BuildCx& cx) &&;

  TextSource title_;
  std::optional<Value<qiv_spec::Symbol>> icon_;
  std::optional<std::string> image_;
  std::shared_ptr<qiv_core::AnyPiece> content_;
  std::function<void()> action_;
  Value<bool> enabled_{true};
  std::optional<Value<qiv_spec::Ink>> tint_;
  std::optional<Value<qiv_spec::Ink>> text_color_;
  ButtonStyle style_ = ButtonStyle::Bordered;
  bool destructive_ = false;
};

template <class X>
  requires IntoText<X>
Button button(X&& title) {
  return Button(into_text(std::forward<X>(title)));
}

class TextField;
template <class D>
class TextFieldBuilder : public PieceBuilder<D, TextField> {
  using B = PieceBuilder<D, TextField>;

 public:
  template <class X>
  D placeholder(X&& x) && {
    return B::set([&](auto& f) { f.placeholder_ = into_text(std::forward<X>(x)); });
  }
  template <class X>
  D enabled(X&& x) && {
    return B::set([&](auto& f) { f.enabled_ = into_value<bool>(std::forward<X>(x)); });
  }
  // Secure entry (a password field); realized as its own native class.
  D secure() && { return B::set([](auto& f) { f.secure_ = true; }); }
  D on_submit(std::function<void(const std::string&)> g) && {
    return B::set([&](auto& f) { f.submit_ = std::move(g); });
  }
  D on_change(std::function<void(const std::string&)> g) && {
    return B::set([&](auto& f) { f.change_ = std::move(g); });
  }
  // Two-way: the field takes the focus while the signal is true and writes the focus back.
  D focus(qiv_reactive::Signal<bool> focused) && { return B::set([&](auto& f) { f.focus_ = focused; }); }
  // Keyboard and editing traits; each builder changes one and keeps the others.
  D input_traits(qiv_spec::InputTraits traits) && { return B::set([&](auto& f) { f.traits_ = traits; }); }
  D content_kind(qiv_spec::TextContentKind kind) && {
    return B::set([&](auto& f) { f.traits().content = kind; });
  }
  D autocapitalize(bool on) && { return B::set([&](auto& f) { f.traits().autocapitalize = on; }); }
  D autocorrect(bool on) && { return B::set([&](auto& f) { f.traits().autocorrect = on; }); }
  D spell_check(bool on) && { return B::set([&](auto& f) { f.traits().spell_check = on; }); }
  D return_key(qiv_spec::ReturnKey key) && { return B::set([&](auto& f) { f.traits().return_key = key; }); }
};

// The text a field edits: any Binding of text, erased.
using TextBinding = std::shared_ptr<const qiv_reactive::ErasedBinding<std::string>>;

// A signal edited by a field: every write stores only a differing text, so committing what
// the field already shows notifies nobody.
class SignalText {
 public:
  explicit SignalText(qiv_reactive::Signal<std::string> signal) : signal_(signal) {}
  std::string peek() const { return signal_.get_untracked(); }
  std::string read() const { return signal_.get(); }
  void write(std::string v) const { signal_.set_if_changed(std::move(v)); }
  void write_preview(std::string v) const { signal_.set_if_changed(std::move(v)); }
  void write_commit(std::string v) const { signal_.set_if_changed(std::move(v)); }
  void write_teardown() const {}

 private:
  qiv_reactive::Signal<std::string> signal_;
};

template <class B>
TextBinding erase_text_binding(B binding) {
  return std::make_shared<const qiv_reactive::detail::ErasedFrom<std::string, B>>(std::move(binding));
}

// Typing writes a preview; Return and losing the focus commit the text. A commit the binding
// refused or changed (a number clamped into its range) shows the binding's text again.
class TextField : public Decorate<TextField>, public TextFieldBuilder<TextField> {
 public:
  template <class D>
  using Builder = TextFieldBuilder<D>;

  explicit TextField(qiv_reactive::Signal<std::string> value) : value_(erase_text_binding(SignalText(value))) {}
  template <class B>
    requires(qiv_reactive::Binding<B, std::string> && !std::same_as<B, qiv_reactive::Signal<std::string>>)
  explicit TextField(B binding) : value_(erase_text_binding(std::move(binding))) {}
  RNode build(BuildCx& cx) &&;

 private:
  template <class>
  friend class TextFieldBuilder;
  TextBinding value_;
  std::optional<TextSource> placeholder_;
  Value<bool> enabled_{true};
  bool secure_ = false;
  std::optional<qiv_reactive::Signal<bool>> focus_;
  std::function<void(const std::string&)> submit_;
  std::function<void(const std::string&)> change_;
  std::optional<qiv_spec::InputTraits> traits_;  // none: the platform's defaults, nothing sent
  qiv_spec::InputTraits& traits() { return traits_ ? *traits_ : traits_.emplace(); }
};

inline TextField text_field(qiv_reactive::Signal<std::string> value) { return TextField(value); }
template <class B>
  requires(qiv_reactive::Binding<B, std::string> && !std::same_as<B, qiv_reactive::Signal<std::string>>)
TextField text_field(B binding) {
  return TextField(std::move(binding));
}
inline TextField secure_field(qiv_reactive::Signal<std::string> value) { return TextField(value).secure(); }

class Toggle;
template <class D>
class ToggleBuilder : public PieceBuilder<D, Toggle> {
  using B = PieceBuilder<D, Toggle>;

 public:
  template <class X>
  D enabled(X&& x) && {
    return B::set([&](auto& t) { t.enabled_ = into_value<bool>(std::forward<X>(x)); });
  }
  D checkbox() && { return B::set([](auto& t) { t.checkbox_ = true; }); }
};

class Toggle : public Decorate<Toggle>, public ToggleBuilder<Toggle> {
 public:
  template <class D>
  using Builder = ToggleBuilder<D>;

  Toggle(qiv_reactive::Signal<bool> on, TextSource title) : on_(on), title_(std::move(title)) {}
  RNode build(BuildCx& cx) &&;

 private:
  template <class>
  friend class ToggleBuilder;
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

class Slider;
template <class D>
class SliderBuilder : public PieceBuilder<D, Slider> {
  using B = PieceBuilder<D, Slider>;

 public:
  // 0, a negative or a non-finite step: continuous.
  D step(double step) && { return B::set([&](auto& s) { s.step_ = std::isfinite(step) && step > 0 ? step : 0; }); }
  template <class X>
  D enabled(X&& x) && {
    return B::set([&](auto& s) { s.enabled_ = into_value<bool>(std::forward<X>(x)); });
  }
};

class Slider : public Decorate<Slider>, public SliderBuilder<Slider> {
 public:
  template <class D>
  using Builder = SliderBuilder<D>;

  // Fatal when the range is inverted or not a number.
  Slider(qiv_reactive::Signal<double> value, double min, double max);
  RNode build(BuildCx& cx) &&;

 private:
  template <class>
  friend class SliderBuilder;
  qiv_reactive::Signal<double> value_;
  double min_, max_, step_ = 0;
  Value<bool> enabled_{true};
};

inline Slider slider(qiv_reactive::Signal<double> value, double min, double max) { return Slider(value, min, max); }

class Progress;
template <class D>
class ProgressBuilder : public PieceBuilder<D, Progress> {
  using B = PieceBuilder<D, Progress>;

 public:
  template <class X>
  D animating(X&& x) && {
    return B::set([&](auto& p) { p.animating_ = into_value<bool>(std::forward<X>(x)); });
  }
  D spinner() && { return B::set([](auto& p) { p.spinner_ = true; }); }
};

class Progress : public Decorate<Progress>, public ProgressBuilder<Progress> {
 public:
  template <class D>
  using Builder = ProgressBuilder<D>;

  Progress() = default;
  explicit Progress(FractionSource fraction) : fraction_(std::move(fraction)) {}
  RNode build(BuildCx& cx) &&;

 private:
  template <class>
  friend class ProgressBuilder;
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
