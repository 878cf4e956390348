// Keys of the per-thread runtime's slot maps: (slot index, version). Version 0 never occurs in
// a live key, so the all-zero key is the no-node / no-scope marker.
#pragma once

#include <cstdint>

namespace qiv_reactive {

struct NodeKey {
  std::uint32_t index = 0;
  std::uint32_t version = 0;
  constexpr bool is_null() const { return version == 0; }
  friend constexpr bool operator==(NodeKey, NodeKey) = default;
};

struct ScopeKey {
  std::uint32_t index = 0;
  std::uint32_t version = 0;
  constexpr bool is_null() const { return version == 0; }
  friend constexpr bool operator==(ScopeKey, ScopeKey) = default;
};

enum class NodeKind : std::uint8_t { Signal = 0, Memo = 1, Reaction = 2 };
enum class NodeState : std::uint8_t { Clean = 0, Check = 1, Dirty = 2 };

}  // namespace qiv_reactive
