#pragma once
// HTTP request methods, in their fixed order.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qiv_part_http {

class Method {
public:
  enum Value : std::uint8_t {
    Get, Post, Put, Delete, Patch, Head, Options, Propfind, Proppatch, Mkcol, Copy, Move, Lock,
    Unlock, Report,
  };
  static constexpr int count = Report + 1;

  constexpr Method(Value value = Get) noexcept : value_(value) {}
  constexpr operator Value() const noexcept { return value_; }

  // The name matched ASCII-case-insensitively against the list; anything else is none.
  static std::optional<Method> parse(std::string_view name) noexcept;
  // The upper-case name ("GET").
  std::string_view name() const noexcept;

private:
  Value value_;
};

}  // namespace qiv_part_http
