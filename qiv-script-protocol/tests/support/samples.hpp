#pragma once
// A step of every kind with every field given, its texts taken from a list, for round trips.

#include <string>
#include <vector>

#include "fields.hpp"
#include "qiv_script_protocol/step.hpp"

namespace qiv_script_protocol::testing {

// Texts that read back as something else unless written carefully.
inline const std::vector<std::string> kTrickyTexts = {"123", "no", "", "a: b", "two\nlines", "-1.5e3", "null", " lead"};

template <class T>
void fill_field(T& v, const std::string& text, int n) {
  if constexpr (std::is_same_v<T, std::string>) {
    v = text;
  } else if constexpr (std::is_same_v<T, bool>) {
    v = n % 2 == 0;
  } else if constexpr (std::is_same_v<T, double>) {
    v = 0.1 * n + 0.25;
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    v = static_cast<std::uint64_t>(n + 2);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    v = -n;
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    v = static_cast<std::uint8_t>(60 + n);
  } else if constexpr (std::is_same_v<T, Pair>) {
    v = {1.5 * n, -2.0};
  } else if constexpr (std::is_same_v<T, JsonText>) {
    v = JsonText{"{\"count\":2,\"name\":\"x\",\"nested\":[1,2.5,null]}"};
  } else if constexpr (std::is_same_v<T, DialogMode>) {
    v = DialogMode::Scripted;
  } else if constexpr (std::is_same_v<T, ShotPolicy>) {
    v = ShotPolicy::Always;
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    v = {text, "b"};
  } else if constexpr (std::is_same_v<T, std::vector<Pair>>) {
    v = {{1, 2}, {3.5, -4}};
  } else {
    typename T::value_type inner{};
    fill_field(inner, text, n);
    v = std::move(inner);
  }
}

// Kind `kind` with every field set, its texts `text`; with `text` none, every field at its
// default (optional fields absent).
template <std::size_t I = 0>
Step full_step(std::size_t kind, const std::optional<std::string>& text) {
  if constexpr (I == kStepKinds) {
    return Step();
  } else {
    if (kind != I) return full_step<I + 1>(kind, text);
    using S = std::variant_alternative_t<I, Step::Kind>;
    S s{};
    int n = 0;
    if (text) fields::each<S>([&](const auto& field) { fill_field(s.*(field.member), *text, n++); });
    return Step(std::move(s));
  }
}

}  // namespace qiv_script_protocol::testing
