// Memos: lazily pulled derived values compared with T's equality, so an unchanged memo does not
// propagate.
#pragma once

#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

#include "qiv_reactive/detail.hpp"

namespace qiv_reactive {

// A small handle: copies share one node, whose box holds the value and the compute function.
// Destroying a handle does not dispose the node.
template <class T>
class Memo {
 public:
  using value_type = T;

  template <class F>
    requires std::is_invocable_r_v<T, F&>
  explicit Memo(F f, std::source_location loc = std::source_location::current())
      : key_(detail::create_memo(new detail::MemoImpl<T, std::decay_t<F>>(std::move(f)), loc)),
        loc_(loc) {}

  template <class F>
  static Memo new_with_eq(F f, std::source_location loc = std::source_location::current()) {
    return Memo(std::move(f), loc);
  }
  // Adopts an existing node instead of creating one; the extra 0 selects the private constructor.
  // T is not checked here but at the first read, in value().
  static Memo from_key(NodeKey key, std::source_location loc) { return Memo(key, loc, 0); }

  NodeKey key() const { return key_; }
  const std::source_location& created_at() const { return loc_; }

  T get() const { return value(detail::read_memo(key_, loc_, true)); }
  T get_untracked() const { return value(detail::read_memo(key_, loc_, false)); }
  // Gives nullopt where get() would be fatal because the memo is gone.
  std::optional<T> try_get() const {
    detail::MemoBox* box = detail::try_read_memo(key_, true);
    if (!box) return std::nullopt;
    return value(box);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    detail::MemoBox* box = detail::read_memo(key_, loc_, true);
    const T& v = value(box);
    struct Hold {
      detail::Box* b;
      ~Hold() { detail::release(b); }
    } hold{box};
    // The extra reference keeps the box alive if f disposes this memo; Hold drops it even when f
    // throws. A reference returned by f into the value is not covered after that.
    detail::retain(box);
    return std::forward<F>(f)(v);
  }
  void track() const { (void)detail::read_memo(key_, loc_, true); }

  // Binding protocol: a memo is read-only, so writes are ignored.
  T peek() const { return get_untracked(); }
  T read() const { return get(); }
  void write(T) const {}
  void write_preview(T) const {}
  void write_commit(T) const {}
  void write_teardown() const {}

  // Compares identity, not values: two memos that compute the same result are still unequal.
  friend bool operator==(const Memo& a, const Memo& b) { return a.key_ == b.key_; }

 private:
  Memo(NodeKey key, std::source_location loc, int) : key_(key), loc_(loc) {}
  // The tag's address is unique per T, which makes the downcast valid. has_value must be checked
  // too, since the value sits in a union and is not constructed before the first compute.
  static const T& value(detail::MemoBox* box) {
    if (box->type != &detail::type_tag<T>) detail::memo_type_mismatch();
    auto* typed = static_cast<detail::MemoValue<T>*>(box);
    if (!typed->has_value) detail::memo_type_mismatch();
    return typed->value;
  }

  NodeKey key_;
  std::source_location loc_;
};

// T cannot be deduced from the constructor, so it comes from the call's result without reference
// and const: a lambda returning const int& gives Memo<int>.
template <class F>
Memo(F) -> Memo<std::remove_cvref_t<std::invoke_result_t<F&>>>;
template <class F>
Memo(F, std::source_location) -> Memo<std::remove_cvref_t<std::invoke_result_t<F&>>>;

}  // namespace qiv_reactive
