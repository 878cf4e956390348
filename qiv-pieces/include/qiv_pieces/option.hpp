#pragma once
// Option values: every option that can change at run time takes a constant, a localized
// text, a function or a Signal, through one customization point per value type:
//
//   into_value<T>(x)   -> Value<T>         (a constant converts; a function or a Signal reads)
//   into_text(x)       -> TextSource       (plus qiv_localization::LocalizedText)
//   into_fraction(x)   -> FractionSource
//
// A reactive option is read without tracking at build (the build never subscribes) and then
// kept up to date by one seeded binding, which patches the node only for a differing value.

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "qiv_localization/localized_text.hpp"
#include "qiv_reactive/bind.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/signal.hpp"

namespace qiv_pieces {

// The four kinds of option value, by marker type.
struct StaticMark {};
struct LocalizedMark {};
struct FnMark {};
struct SignalMark {};
enum class OptionKind : std::uint8_t { Static, Localized, Fn, Signal };

template <class T>
class Value {
 public:
  Value() : value_(T{}) {}
  Value(T value) : value_(std::move(value)) {}  // NOLINT: a constant converts
  Value(OptionKind kind, std::function<T()> read) : kind_(kind), value_(std::move(read)) {}

  OptionKind kind() const { return kind_; }
  bool is_reactive() const { return kind_ != OptionKind::Static; }

  // The value at build, read without tracking.
  T initial() const {
    if (const T* v = std::get_if<T>(&value_)) return *v;
    return qiv_reactive::untrack([&] { return std::get<1>(value_)(); });
  }
  // The current value (tracked inside an effect).
  T resolve() const {
    if (const T* v = std::get_if<T>(&value_)) return *v;
    return std::get<1>(value_)();
  }
  // For a reactive value: a binding seeded with `seed` that calls apply(value) on each change.
  template <class Apply>
  void bind(T seed, Apply apply) const {
    if (!is_reactive()) return;
    qiv_reactive::bind_seeded(std::move(seed), std::get<1>(value_), std::move(apply));
  }
  // The value mapped through f (staying reactive when it was).
  template <class F, class U = std::invoke_result_t<F&, const T&>>
  Value<U> map(F f) const {
    if (const T* v = std::get_if<T>(&value_)) return Value<U>(f(*v));
    return Value<U>(kind_, [read = std::get<1>(value_), f = std::move(f)] { return f(read()); });
  }

 private:
  OptionKind kind_ = OptionKind::Static;
  std::variant<T, std::function<T()>> value_;
};

// ---- the customization point

template <class T, class X>
  requires std::convertible_to<X, T>
Value<T> into_value(X&& x) {
  return Value<T>(T(std::forward<X>(x)));
}

template <class T, class U>
  requires std::convertible_to<U, T>
Value<T> into_value(const qiv_reactive::Signal<U>& s) {
  return Value<T>(OptionKind::Signal, [s] { return T(s.get()); });
}

template <class T, class U>
Value<T> into_value(Value<U> v)
  requires(std::convertible_to<U, T> && !std::same_as<U, T>)
{
  return v.map([](const U& u) { return T(u); });
}

template <class T>
Value<T> into_value(Value<T> v) {
  return v;
}

template <class T, class F>
  requires(std::invocable<F&> && !std::convertible_to<F, T> &&
           std::convertible_to<std::invoke_result_t<F&>, T>)
Value<T> into_value(F&& f) {
  return Value<T>(OptionKind::Fn, [f = std::forward<F>(f)]() mutable { return T(f()); });
}

template <class T, class X>
concept IntoValue = requires(X&& x) { into_value<T>(std::forward<X>(x)); };

// ---- texts

using TextSource = Value<std::string>;
using FractionSource = Value<double>;

inline TextSource into_text(const qiv_localization::LocalizedText& text) {
  return TextSource(OptionKind::Localized, [text] { return text.format(); });
}
template <class X>
  requires(IntoValue<std::string, X> && !std::same_as<std::remove_cvref_t<X>, qiv_localization::LocalizedText>)
TextSource into_text(X&& x) {
  return into_value<std::string>(std::forward<X>(x));
}

template <class X>
concept IntoText = requires(X&& x) { into_text(std::forward<X>(x)); };

template <class X>
  requires IntoValue<double, X>
FractionSource into_fraction(X&& x) {
  return into_value<double>(std::forward<X>(x));
}

// The marker of an option value type, for code that dispatches on it.
template <class X>
using option_mark_t = std::conditional_t<
    std::same_as<std::remove_cvref_t<X>, qiv_localization::LocalizedText>, LocalizedMark,
    std::conditional_t<requires(X x) { x.get_untracked(); }, SignalMark,
                       std::conditional_t<std::invocable<X&>, FnMark, StaticMark>>>;

}  // namespace qiv_pieces
