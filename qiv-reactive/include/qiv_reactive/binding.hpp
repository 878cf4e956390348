// Bindings: the read/write interface through which controls edit values, with a preview/commit
// protocol for continuous edits, and AnyBinding, which erases the concrete binding type.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <source_location>
#include <utility>

#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/signal.hpp"

namespace qiv_reactive {

// peek: current value untracked; read: tracked; write: a final value; write_preview: an
// intermediate value of a continuous edit (adapters may ignore it); write_commit: the value that
// ends the edit; write_teardown: ends an edit without a commit.
template <class B, class T>
concept Binding = requires(const B& b, T v) {
  { b.peek() } -> std::convertible_to<T>;
  { b.read() } -> std::convertible_to<T>;
  b.write(v);
  b.write_preview(v);
  b.write_commit(v);
  b.write_teardown();
};

// The same contract behind a shared pointer to an unknown implementation.
template <class T>
class ErasedBinding {
 public:
  virtual ~ErasedBinding() = default;
  virtual T erased_peek() const = 0;
  virtual T erased_read() const = 0;
  virtual void erased_write(T value) const = 0;
  virtual void erased_write_preview(T value) const = 0;
  virtual void erased_write_commit(T value) const = 0;
  virtual void erased_end_preview() const = 0;
  virtual void erased_write_teardown() const = 0;
};

namespace detail {

template <class B>
concept HasEndPreview = requires(const B& b) { b.end_preview(); };

template <class T, class B>
class ErasedFrom final : public ErasedBinding<T> {
 public:
  explicit ErasedFrom(B b) : b_(std::move(b)) {}
  T erased_peek() const override { return b_.peek(); }
  T erased_read() const override { return b_.read(); }
  void erased_write(T value) const override { b_.write(std::move(value)); }
  void erased_write_preview(T value) const override { b_.write_preview(std::move(value)); }
  void erased_write_commit(T value) const override { b_.write_commit(std::move(value)); }
  void erased_end_preview() const override {
    if constexpr (HasEndPreview<B>) b_.end_preview();
  }
  void erased_write_teardown() const override { b_.write_teardown(); }

 private:
  B b_;
};

}  // namespace detail

template <class T>
class AnyBinding {
 public:
  using value_type = T;
  using Shared = std::shared_ptr<const ErasedBinding<T>>;

  // Wraps the binding into a slot (a signal owned by the current scope).
  template <class B>
    requires(Binding<B, T> && !std::same_as<std::remove_cvref_t<B>, AnyBinding>)
  explicit AnyBinding(B binding, std::source_location loc = std::source_location::current())
      : slot_(Shared(std::make_shared<detail::ErasedFrom<T, B>>(std::move(binding))), loc) {}
  explicit AnyBinding(Shared erased, std::source_location loc = std::source_location::current())
      : slot_(std::move(erased), loc) {}

  // Replaces the inner binding; readers that tracked the slot re-run.
  template <class B>
    requires Binding<B, T>
  void rebind(B binding) const {
    slot_.set(Shared(std::make_shared<detail::ErasedFrom<T, B>>(std::move(binding))));
  }

  T get() const { return inner()->erased_read(); }
  T get_untracked() const {
    return untrack([&] { return inner()->erased_peek(); });
  }
  T peek() const { return get_untracked(); }
  std::optional<T> try_get() const {
    std::optional<Shared> b = slot_.try_get_untracked();
    if (!b) return std::nullopt;
    return (*b)->erased_read();
  }
  void set(T value) const { inner()->erased_write(std::move(value)); }
  void set_if_changed(T value) const {
    Shared b = inner();
    if (untrack([&] { return b->erased_peek(); }) == value) return;
    b->erased_write(std::move(value));
  }
  template <class F>
  void update(F&& f) const {
    Shared b = inner();
    T copy = untrack([&] { return b->erased_peek(); });
    std::forward<F>(f)(copy);
    b->erased_write(std::move(copy));
  }

  // Binding protocol.
  T read() const { return get(); }
  void write(T value) const { set(std::move(value)); }
  void write_preview(T value) const { inner()->erased_write_preview(std::move(value)); }
  void write_commit(T value) const { inner()->erased_write_commit(std::move(value)); }
  void end_preview() const { inner()->erased_end_preview(); }
  void write_teardown() const { inner()->erased_write_teardown(); }

  const Signal<Shared>& slot() const { return slot_; }

 private:
  Shared inner() const { return slot_.get_untracked(); }
  Signal<Shared> slot_;
};

// A constant: reads return the value, writes are ignored.
template <class T>
class ConstantBinding {
 public:
  explicit ConstantBinding(T value) : value_(std::move(value)) {}
  T peek() const { return value_; }
  T read() const { return value_; }
  void write(T) const {}
  void write_preview(T) const {}
  void write_commit(T) const {}
  void write_teardown() const {}

 private:
  T value_;
};

// Forwards to B but drops previews, so dependants only see committed values (a numeric field
// edited as text must not publish half-typed numbers).
template <class B>
class CommitOnly {
 public:
  explicit CommitOnly(B inner) : inner_(std::move(inner)) {}
  auto peek() const { return inner_.peek(); }
  auto read() const { return inner_.read(); }
  template <class T>
  void write(T value) const {
    inner_.write(std::move(value));
  }
  template <class T>
  void write_preview(T) const {}
  template <class T>
  void write_commit(T value) const {
    inner_.write_commit(std::move(value));
  }
  void write_teardown() const { inner_.write_teardown(); }

 private:
  B inner_;
};

}  // namespace qiv_reactive
