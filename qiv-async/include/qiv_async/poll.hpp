/*
 * Holds the result in an optional, or in a bare flag for void, so that `return pending;` and a
 * plain value both convert to a Poll and callers such as Boxed can use is_ready() on either form.
 */
#pragma once
// The answer of one poll: ready with the output, or pending (the future stored the waker).

#include <optional>
#include <utility>

namespace qiv_async {

struct PendingTag {
  explicit constexpr PendingTag() = default;
};
inline constexpr PendingTag pending{};

template <class T>
class [[nodiscard]] Poll {
public:
  constexpr Poll(PendingTag) noexcept {}
  constexpr Poll(T value) : value_(std::move(value)) {}

  constexpr bool is_ready() const noexcept { return value_.has_value(); }
  constexpr bool is_pending() const noexcept { return !value_.has_value(); }
  // Dereferences without a check, so is_ready() must be true first; the same goes for take(),
  // after which is_ready() still reports true.
  constexpr T& value() & { return *value_; }
  constexpr T take() { return std::move(*value_); }

private:
  std::optional<T> value_;
};

template <>
class [[nodiscard]] Poll<void> {
public:
  constexpr Poll(PendingTag) noexcept {}
  static constexpr Poll ready() noexcept { return Poll(true); }

  constexpr bool is_ready() const noexcept { return ready_; }
  constexpr bool is_pending() const noexcept { return !ready_; }
  constexpr void take() const noexcept {}

private:
  explicit constexpr Poll(bool ready) noexcept : ready_(ready) {}
  bool ready_ = false;
};

}  // namespace qiv_async
