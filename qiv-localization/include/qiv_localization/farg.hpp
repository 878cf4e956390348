// One message argument: a plain value, or a signal that is read (and tracked) each time the
// message is formatted.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qiv_localization/fluent_value.hpp"
#include "qiv_reactive/signal.hpp"

namespace qiv_localization {

class FArg {
 public:
  using Value = std::variant<std::string, double, qiv_reactive::Signal<std::string>,
                             qiv_reactive::Signal<std::int64_t>, qiv_reactive::Signal<double>>;

  explicit FArg(Value value) : value_(std::move(value)) {}

  const Value& value() const { return value_; }
  // The Fluent value now; signals are read with dependency tracking.
  fluent::FluentValue resolve() const;

 private:
  Value value_;
};

// Plain values and signals that become an FArg.
inline FArg into_farg(std::string_view text) { return FArg(FArg::Value(std::string(text))); }
inline FArg into_farg(std::string text) { return FArg(FArg::Value(std::move(text))); }
inline FArg into_farg(const char* text) { return FArg(FArg::Value(std::string(text))); }
template <class T>
  requires(std::is_arithmetic_v<std::remove_cvref_t<T>> && !std::is_same_v<std::remove_cvref_t<T>, bool>)
FArg into_farg(T number) {
  return FArg(FArg::Value(static_cast<double>(number)));
}
inline FArg into_farg(qiv_reactive::Signal<std::string> s) { return FArg(FArg::Value(s)); }
inline FArg into_farg(qiv_reactive::Signal<std::int64_t> s) { return FArg(FArg::Value(s)); }
inline FArg into_farg(qiv_reactive::Signal<double> s) { return FArg(FArg::Value(s)); }
inline FArg into_farg(FArg arg) { return arg; }

template <class T>
concept IntoFArg = requires(T&& v) {
  { into_farg(std::forward<T>(v)) } -> std::same_as<FArg>;
};

// Arguments in insertion order; a name given twice is kept twice (the last one wins).
using FArgs = std::vector<std::pair<std::string, FArg>>;

}  // namespace qiv_localization
