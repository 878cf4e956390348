#pragma once

#include <cstdint>
#include <functional>

namespace qiv_core {

// The tree's key of a node: a slot index and the slot's version, so a key that outlives
// its node never reaches the slot's next occupant. Converts one-to-one to the backend's
// NodeId (slot in the low 32 bits, version in the high 32 bits).
struct RNode {
  std::uint32_t slot = 0;
  std::uint32_t version = 0;

  constexpr bool operator==(const RNode&) const = default;

  constexpr std::uint64_t bits() const {
    return (std::uint64_t{version} << 32) | std::uint64_t{slot};
  }
  static constexpr RNode from_bits(std::uint64_t bits) {
    return {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
  }
};

}  // namespace qiv_core

template <>
struct std::hash<qiv_core::RNode> {
  std::size_t operator()(qiv_core::RNode n) const noexcept {
    return std::hash<std::uint64_t>{}(n.bits());
  }
};
