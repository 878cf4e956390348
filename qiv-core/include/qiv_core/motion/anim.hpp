#pragma once
// The implicit animation in effect on this thread (module qiv_core::anim): frames, opacity,
// transforms and patches changed while it is set are handed to the backend with it.
//
//   anim::with_animation(AnimSpec::spring(0.3, 0.8), [&] { expanded.set(true); });
//
// Reduce motion (the desktop setting, QIV_TEST_FAST, QIV_REDUCE_MOTION) makes every such
// change instant: the tree then sends no spec.

#include <optional>
#include <type_traits>
#include <utility>

#include "qiv_core/tree/hooks.hpp"
#include "qiv_spec/anim.hpp"

namespace qiv_core::anim {

inline std::optional<qiv_spec::AnimSpec> current_anim() { return current_implicit_animation(); }

namespace detail {
// The reactions f caused and the layout they need, now, while the animation is in effect.
void settle_with_current();
}

// Runs f with `spec` as the current implicit animation; the patches and the layout pass that
// f's writes cause run before it returns, so they carry the animation. The previous one is
// restored, also when f throws.
template <class F>
decltype(auto) with_animation(std::optional<qiv_spec::AnimSpec> spec, F&& f) {
  struct Restore {
    std::optional<qiv_spec::AnimSpec> previous;
    ~Restore() { set_current_implicit_animation(std::move(previous)); }
  } restore{current_implicit_animation()};
  set_current_implicit_animation(std::move(spec));
  if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
    std::forward<F>(f)();
    detail::settle_with_current();
  } else {
    decltype(auto) result = std::forward<F>(f)();
    detail::settle_with_current();
    return result;
  }
}

}  // namespace qiv_core::anim
