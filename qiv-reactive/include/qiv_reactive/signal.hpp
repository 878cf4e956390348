// Signals: the state of the graph. A handle never keeps its node alive; the owning scope does.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

#include "qiv_reactive/detail.hpp"
#include "qiv_reactive/scope.hpp"

namespace qiv_reactive {

// A handle is a node key plus its creation place; the value sits in a ValueBox<T> held by the
// node. Copying a handle copies neither the value nor a subscription, and equality compares keys
// alone, so two handles to one node are equal.
template <class T>
class Signal {
 public:
  using value_type = T;

  // New signal owned by the current scope.
  explicit Signal(T value, std::source_location loc = std::source_location::current())
      : key_(detail::create_signal_current(new detail::ValueBox<T>(std::move(value)), loc)),
        loc_(loc) {}

  static Signal new_in(Scope scope, T value,
                       std::source_location loc = std::source_location::current()) {
    return Signal(detail::create_signal(new detail::ValueBox<T>(std::move(value)), scope.key(), loc),
                  loc);
  }
  // Owned by the root scope: lives as long as the runtime.
  static Signal global(T value, std::source_location loc = std::source_location::current()) {
    return new_in(Scope::root(), std::move(value), loc);
  }
  // The key must belong to a signal of this same T, because the box is later cast to ValueBox<T>
  // without a check.
  static Signal from_key(NodeKey key, std::source_location loc) { return Signal(key, loc); }

  NodeKey key() const { return key_; }
  const std::source_location& created_at() const { return loc_; }

  template <class F>
  decltype(auto) with(F&& f) const {
    return borrow(detail::read_signal(key_, loc_, true), std::forward<F>(f));
  }
  // Returns an empty optional without calling f when the node is gone. The result is held by
  // value, so a reference returned by f is copied out.
  template <class F>
  auto try_with(F&& f) const -> std::optional<std::remove_cvref_t<std::invoke_result_t<F, const T&>>>
    requires(!std::is_void_v<std::invoke_result_t<F, const T&>>)
  {
    detail::Box* box = detail::try_read_signal(key_, true);
    if (!box) return std::nullopt;
    return borrow(box, std::forward<F>(f));
  }
  template <class F>
  decltype(auto) with_untracked(F&& f) const {
    return borrow(detail::read_signal(key_, loc_, false), std::forward<F>(f));
  }

  // Copies the value out, so the read is over when the call returns and a write to the same signal
  // may follow at once.
  T get() const { return value_of(detail::read_signal(key_, loc_, true)); }
  std::optional<T> try_get() const {
    detail::Box* box = detail::try_read_signal(key_, true);
    if (!box) return std::nullopt;
    return value_of(box);
  }
  T get_untracked() const { return value_of(detail::read_signal(key_, loc_, false)); }
  std::optional<T> try_get_untracked() const {
    detail::Box* box = detail::try_read_signal(key_, false);
    if (!box) return std::nullopt;
    return value_of(box);
  }
  void track() const { detail::track(key_); }

  // Always counts as a change.
  void set(T value) const {
    // begin_write returns null for a disposed signal, which turns the write into a silent no-op.
    if (detail::Box* box = detail::begin_write(key_)) {
      static_cast<detail::ValueBox<T>*>(box)->value = std::move(value);
      detail::end_write(key_);
    }
  }
  template <class F>
  void update(F&& f) const {
    if (detail::Box* box = detail::begin_write(key_)) {
      {
        // The borrow counts f as a reader, so a nested write to this signal inside f is fatal
        // instead of changing the value under f's reference. The block ends before end_write
        // because that call can reach the scheduler, whose code may write this signal again.
        Borrow b{box};
        std::forward<F>(f)(static_cast<detail::ValueBox<T>*>(box)->value);
      }
      detail::end_write(key_);
    }
  }
  // Writes and notifies only when the value differs by T's equality.
  void set_if_changed(T value) const {
    if (detail::Box* box = detail::begin_write(key_)) {
      T& slot = static_cast<detail::ValueBox<T>*>(box)->value;
      // Leaving without end_write stamps no change and marks no observer.
      if (slot == value) return;
      slot = std::move(value);
      detail::end_write(key_);
    }
  }

  // Binding protocol: a signal publishes previews at once.
  T peek() const { return get_untracked(); }
  T read() const { return get(); }
  void write(T value) const { set(std::move(value)); }
  void write_preview(T value) const { set(std::move(value)); }
  void write_commit(T value) const { set(std::move(value)); }
  void write_teardown() const {}

  friend bool operator==(const Signal& a, const Signal& b) { return a.key_ == b.key_; }

 private:
  Signal(NodeKey key, std::source_location loc) : key_(key), loc_(loc) {}

  // Retaining the box keeps the value valid even if the closure disposes its own signal; the
  // borrow count is what begin_write checks to refuse a write during a read.
  struct Borrow {
    detail::Box* box;
    explicit Borrow(detail::Box* b) : box(b) {
      detail::retain(box);
      ++box->borrows;
    }
    ~Borrow() {
      --box->borrows;
      detail::release(box);
    }
  };
  template <class F>
  static decltype(auto) borrow(detail::Box* box, F&& f) {
    Borrow b{box};
    return std::forward<F>(f)(std::as_const(static_cast<detail::ValueBox<T>*>(box)->value));
  }
  static T value_of(detail::Box* box) { return static_cast<detail::ValueBox<T>*>(box)->value; }

  NodeKey key_;
  std::source_location loc_;
};

// A counter signal used only for its change notifications.
class Trigger {
 public:
  explicit Trigger(std::source_location loc = std::source_location::current())
      : signal_(std::uint64_t{0}, loc) {}
  void track() const { signal_.track(); }
  void notify() const {
    // The count is not compared with the old one: update notifies on each call, so a wrap-around
    // would still count as a change.
    signal_.update([](std::uint64_t& n) { ++n; });
  }
  NodeKey key() const { return signal_.key(); }

 private:
  Signal<std::uint64_t> signal_;
};

}  // namespace qiv_reactive
