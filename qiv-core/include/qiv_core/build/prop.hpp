#pragma once
// Reactive properties: a constant or a function. The node is created showing the current
// value; a function also gets a binding (priority 0) seeded with that value, which patches the
// node when the value changes.
//
//   Prop<std::string> title = [=] { return name.get(); };
//   RNode n = cx.leaf("qiv.label", Props::of(LabelPatch{title.initial()}));
//   title.bind(n, [](const std::string& t) { return Props::of(LabelPatch{t}); }, true);

#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

#include "qiv_core/rnode.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/bind.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_spec/props.hpp"

namespace qiv_core {

template <class T>
class Prop {
 public:
  Prop(T value) : value_(std::move(value)) {}  // NOLINT: a constant converts
  template <class F>
    requires(std::is_invocable_r_v<T, F&> && !std::is_convertible_v<F, T>)
  Prop(F f) : value_(std::function<T()>(std::move(f))) {}  // NOLINT: a function converts

  bool is_reactive() const { return std::holds_alternative<std::function<T()>>(value_); }

  // The current value, read without tracking.
  T initial() const {
    if (const T* v = std::get_if<T>(&value_)) return *v;
    return qiv_reactive::untrack([&] { return std::get<std::function<T()>>(value_)(); });
  }

  // For a function: a binding seeded with `seed` that patches the node with make_patch(value)
  // whenever the value changes. A constant creates nothing.
  template <class MakePatch>
  void bind(RNode node, T seed, MakePatch make_patch, bool affects_size) const {
    if (!is_reactive()) return;
    qiv_reactive::bind_seeded(std::move(seed), std::get<std::function<T()>>(value_),
                              [node, make_patch = std::move(make_patch), affects_size](const T& value) {
                                qiv_spec::Props patch = make_patch(value);
                                with_tree([&](TreeOps& t) { t.patch(node, patch, affects_size); });
                              });
  }

 private:
  std::variant<T, std::function<T()>> value_;
};

}  // namespace qiv_core
