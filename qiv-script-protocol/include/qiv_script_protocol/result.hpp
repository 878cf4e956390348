#pragma once
// A value or an error text. Written here rather than taken from <expected> so that the
// protocol also builds with the fuzzing compiler (clang 14 cannot use libstdc++'s <expected>).

#include <string>
#include <utility>
#include <variant>

namespace qiv_script_protocol {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: a value is a result
  static Result fail(std::string error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(v_); }

 private:
  template <std::size_t I, class A>
  Result(std::in_place_index_t<I> tag, A&& a) : v_(tag, std::forward<A>(a)) {}
  std::variant<T, std::string> v_;
};

// Success or an error text.
struct Empty {
  bool operator==(const Empty&) const = default;
};
using Status = Result<Empty>;
inline Status ok() { return Empty{}; }

}  // namespace qiv_script_protocol
