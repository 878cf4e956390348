#pragma once
// The backend's name of a node: issued by the engine's tree, stored and returned by backends.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace qiv_spec {

class NodeId {
 public:
  constexpr NodeId() = default;
  constexpr explicit NodeId(std::uint64_t raw) : raw_(raw) {}

  // All ones: names no node; application-level events carry it.
  static constexpr NodeId none() { return NodeId(~std::uint64_t{0}); }
  static constexpr NodeId app() { return none(); }

  constexpr std::uint64_t raw() const { return raw_; }
  constexpr bool is_none() const { return raw_ == ~std::uint64_t{0}; }

  constexpr bool operator==(const NodeId&) const = default;
  constexpr auto operator<=>(const NodeId&) const = default;

 private:
  std::uint64_t raw_ = 0;
};

// Debug form: "NodeId(42)".
std::string to_debug_string(NodeId id);
std::ostream& operator<<(std::ostream& out, NodeId id);

}  // namespace qiv_spec

template <>
struct std::hash<qiv_spec::NodeId> {
  std::size_t operator()(qiv_spec::NodeId id) const noexcept { return std::hash<std::uint64_t>{}(id.raw()); }
};
