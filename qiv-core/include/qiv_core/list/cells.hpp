#pragma once
// The cells of lists and outlines as the tree's list operations see them.
//
// A native cell (made by the backend, wrapped with Toolkit::adopt) is one "qiv.list_cell"
// node for as long as the backend keeps it. Row content is built once per token and moves to
// whichever cell the backend binds for that token; content whose cell left the screen waits
// in a bounded pool (its element ids hidden unless pinned) until it is bound again or, the
// oldest first, released.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "qiv_core/rnode.hpp"
#include "qiv_reactive/keys.hpp"

namespace qiv_core::list {

struct ListDriver;
struct TreeDriver;

// The data a row's content reads, fed again when the row moves or its item changes.
class RowSlot {
 public:
  virtual ~RowSlot() = default;
  // Pushes the current data of a row index (a header: its section's first row).
  virtual void rebind(std::size_t index) = 0;
};

// Header, data and each supplementary sub-kind are separate classes: content is reused only
// within its class.
enum class CellKind : std::uint8_t { Data = 0, Header = 1, Supplement = 2 };
struct CellClass {
  CellKind kind = CellKind::Data;
  std::uint8_t sub_kind = 0;  // supplements
  bool operator==(const CellClass&) const = default;
};

struct BoundCell {
  std::optional<RNode> cell;  // the cell node it is in; none: waiting in the pool
  RNode content;
  qiv_reactive::ScopeKey scope;
  std::shared_ptr<RowSlot> slot;
  CellClass cls;
  bool live = false;    // on screen, ids resolvable
  bool pinned = false;  // keeps its ids off screen and is never released from the pool
  std::uint64_t generation = 0;
  std::size_t index = 0;  // the row index it was last bound to
};

// What a bind does after prepare: rebind existing content, build new content into the
// (empty) cell node, or nothing (the list is gone).
struct CellStep {
  enum class Kind : std::uint8_t { Reuse, Build, None };
  Kind kind = Kind::None;
  RNode cell;
  RNode content;                   // Reuse
  std::shared_ptr<RowSlot> slot;   // Reuse
  qiv_reactive::ScopeKey owner;    // Build: the scope the content's own scope is a child of
};

// A live cell, for refreshes.
struct LiveCell {
  std::uint64_t token = 0;
  RNode content;
  std::shared_ptr<RowSlot> slot;
  CellClass cls;
  std::size_t index = 0;
};

}  // namespace qiv_core::list
