/*
 * Declares a text field piece configured by chained calls and then built into a node. The setters
 * sit in a base template over the result type D; each stores one option in the piece and returns a
 * D for the next call. Setters and build are rvalue-qualified, so a piece held in a named variable
 * must be moved before either is called.
 */
#pragma once
// TextArea: multi-line plain text ("qiv.text_area").
//
//   text_area(notes).placeholder(tr("notes")).on_submit([](const std::string&) { ... })
//
// Typing writes a preview to the binding; losing the focus commits. With `on_submit`, Return
// submits (committing first) and Shift+Return inserts a newline.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "qiv_pieces/controls.hpp"
#include "qiv_spec/platform_records.hpp"

namespace qiv_pieces {

class TextArea;
template <class D>
class TextAreaBuilder : public PieceBuilder<D, TextArea> {
  using B = PieceBuilder<D, TextArea>;

 public:
  template <class X>
  D placeholder(X&& x) && {
    return B::set([&](auto& a) { a.placeholder_ = into_text(std::forward<X>(x)); });
  }
  D font(qiv_spec::FontSpec font) && { return B::set([&](auto& a) { a.font_ = std::move(font); }); }
  // Clears only the editable flag; selectable_ keeps its value, true unless selectable(false) is
  // called.
  D read_only() && { return B::set([](auto& a) { a.editable_ = false; }); }
  D selectable(bool on) && { return B::set([&](auto& a) { a.selectable_ = on; }); }
  D spell_check(bool on) && { return B::set([&](auto& a) { a.spell_check_ = on; }); }
  D on_submit(std::function<void(const std::string&)> f) && { return B::set([&](auto& a) { a.submit_ = std::move(f); }); }
  D on_change(std::function<void(const std::string&)> f) && { return B::set([&](auto& a) { a.change_ = std::move(f); }); }
  template <class X>
  D enabled(X&& x) && {
    return B::set([&](auto& a) { a.enabled_ = into_value<bool>(std::forward<X>(x)); });
  }
};

class TextArea : public Decorate<TextArea>, public TextAreaBuilder<TextArea> {
 public:
  template <class D>
  using Builder = TextAreaBuilder<D>;

  explicit TextArea(qiv_reactive::Signal<std::string> value) : value_(erase_text_binding(SignalText(value))) {}
  // Signals are excluded here so that they take the constructor above, which wraps them in
  // SignalText before the type is erased.
  template <class B>
    requires(qiv_reactive::Binding<B, std::string> && !std::same_as<B, qiv_reactive::Signal<std::string>>)
  explicit TextArea(B binding) : value_(erase_text_binding(std::move(binding))) {}
  RNode build(BuildCx& cx) &&;

 private:
  template <class>
  friend class TextAreaBuilder;
  TextBinding value_;
  std::optional<TextSource> placeholder_;
  std::optional<qiv_spec::FontSpec> font_;
  bool editable_ = true, selectable_ = true;
  // Empty until spell_check() is called, which keeps an unset option distinct from an explicit
  // false.
  std::optional<bool> spell_check_;
  std::function<void(const std::string&)> submit_, change_;
  Value<bool> enabled_{true};
};

// Accepts signals only; another kind of binding needs the explicit TextArea constructor.
inline TextArea text_area(qiv_reactive::Signal<std::string> value) { return TextArea(value); }

}  // namespace qiv_pieces
