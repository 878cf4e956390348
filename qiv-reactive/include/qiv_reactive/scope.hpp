// Scopes own nodes and child scopes; disposing one disposes its subtree.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "qiv_reactive/detail.hpp"
#include "qiv_reactive/keys.hpp"

namespace qiv_reactive {

class Scope {
 public:
  static Scope root() { return Scope(detail::root_scope()); }
  static Scope current() { return Scope(detail::current_scope()); }
  // A new child of the current scope.
  static Scope child() { return Scope(detail::new_scope(detail::current_scope())); }
  static Scope create_child(Scope parent) { return Scope(detail::new_scope(parent.key_)); }
  // A scope with no parent: only an explicit dispose removes it.
  static Scope detached() { return Scope(detail::new_scope(ScopeKey{})); }

  static Scope from_key(ScopeKey key) { return Scope(key); }
  ScopeKey key() const { return key_; }

  // Makes this scope current while f runs; the previous one is restored, also on failure.
  template <class F>
  decltype(auto) enter(F&& f) const {
    struct Restore {
      ScopeKey previous;
      ~Restore() { detail::swap_current(previous); }
    };
    Restore restore{detail::swap_current(key_)};
    return std::forward<F>(f)();
  }

  // The root scope lives as long as the runtime: disposing it would strand every later node
  // (a reaction whose owner is gone never runs), so that request does nothing.
  void dispose() const {
    if (key_ != detail::root_scope()) detail::dispose_scope(key_);
  }
  bool is_alive() const { return detail::scope_alive(key_); }

  // Appended to the current scope's cleanups; dropped unrun when that scope is gone.
  static void on_cleanup(std::move_only_function<void()> f) {
    detail::add_scope_cleanup(std::move(f));
  }

  // Stores a context value of type T in the current scope.
  template <class T>
  static void provide(T value) {
    detail::provide_context(&detail::type_tag<T>, std::make_shared<T>(std::move(value)));
  }

  // The nearest context of type T from the current scope upwards.
  template <class T>
  static std::optional<T> use_context() {
    const void* found = detail::find_context(&detail::type_tag<T>);
    if (!found) return std::nullopt;
    return *static_cast<const T*>(found);
  }

  friend bool operator==(Scope, Scope) = default;

 private:
  explicit Scope(ScopeKey key) : key_(key) {}
  ScopeKey key_;
};

}  // namespace qiv_reactive
