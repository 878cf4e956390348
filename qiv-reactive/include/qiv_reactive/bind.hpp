// Binding reactions: bind and bind_seeded apply a computed value to a view only when it changed
// (priority 0, so view patches run before effects); watch reports every change notification.
#pragma once

#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

#include "qiv_reactive/detail.hpp"
#include "qiv_reactive/runtime.hpp"

namespace qiv_reactive {

namespace detail {

template <class T, class C, class A>
struct BindRun final : RunBox {
  BindRun(std::optional<T> seed, C c, A a)
      : last(std::move(seed)), compute(std::move(c)), apply(std::move(a)) {}
  std::optional<T> last;
  C compute;
  A apply;
  void run() override {
    T next = compute();
    if (last && *last == next) return;
    untrack([&] { apply(std::as_const(next)); });
    last = std::move(next);
  }
};

template <class T, class S, class H>
struct WatchRun final : RunBox {
  WatchRun(S s, H h) : source(std::move(s)), handler(std::move(h)) {}
  std::optional<T> last;
  S source;
  H handler;
  void run() override {
    T next = source();
    bool first = !last.has_value();
    last = next;
    if (!first) untrack([&] { handler(std::move(next)); });
  }
};

}  // namespace detail

template <class C, class A, class T = std::remove_cvref_t<std::invoke_result_t<C&>>>
NodeKey bind(C compute, A apply, std::source_location loc = std::source_location::current()) {
  return detail::create_reaction(
      new detail::BindRun<T, C, A>(std::nullopt, std::move(compute), std::move(apply)), 0, loc);
}

// The last value starts as the seed (what the builder already put on the view), so the first
// run applies only when the computed value differs from it.
template <class T, class C, class A>
NodeKey bind_seeded(T seed, C compute, A apply,
                    std::source_location loc = std::source_location::current()) {
  return detail::create_reaction(
      new detail::BindRun<T, C, A>(std::optional<T>(std::move(seed)), std::move(compute),
                                   std::move(apply)),
      0, loc);
}

template <class S, class H, class T = std::remove_cvref_t<std::invoke_result_t<S&>>>
NodeKey watch(S source, H handler, std::source_location loc = std::source_location::current()) {
  return detail::create_reaction(new detail::WatchRun<T, S, H>(std::move(source), std::move(handler)),
                                 1, loc);
}

}  // namespace qiv_reactive
