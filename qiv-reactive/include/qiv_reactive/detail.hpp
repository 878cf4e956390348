// The untyped core as seen by the typed handles. The graph knows nothing of values: a node only
// owns a type-erased box, and the typed handles cast it back. Reads take the inline fast path
// below and leave for the runtime only when a check fails or a link must be made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>

#include "qiv_reactive/keys.hpp"

namespace qiv_reactive::detail {

// The calling thread's free lists of box memory, by 8-byte size class (owned by its runtime).
// A size that is a multiple of 16 may hold a 16-aligned type, so the pool carves those blocks on
// 16-byte boundaries; a block only ever returns to its own class.
struct BoxFreeLists {
  static constexpr std::size_t kMax = 256;
  static constexpr std::size_t class_of(std::size_t size) { return (size + 7) >> 3; }
  void* free[kMax / 8 + 1] = {};
};
extern thread_local BoxFreeLists* tls_box_free;
void* box_alloc_slow(std::size_t size);
void box_free_slow(void* p, std::size_t size) noexcept;

// A node's payload. Counted intrusively (one thread only) so that a read, computation or run in
// flight keeps its box alive when the node is disposed meanwhile.
struct Box {
  virtual ~Box() = default;
  // Boxes come from the runtime's own size-class pool: creating and disposing nodes is the
  // hot path of building and tearing down views.
  static void* operator new(std::size_t size) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (BoxFreeLists* f = tls_box_free; f && size <= BoxFreeLists::kMax) {
      void*& head = f->free[BoxFreeLists::class_of(size)];
      if (void* p = head) {
        head = *static_cast<void**>(p);
        return p;
      }
    }
#endif
    return box_alloc_slow(size);
  }
  static void operator delete(void* p, std::size_t size) noexcept {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (BoxFreeLists* f = tls_box_free; f && size <= BoxFreeLists::kMax) {
      void*& head = f->free[BoxFreeLists::class_of(size)];
      *static_cast<void**>(p) = head;
      head = p;
      return;
    }
#endif
    box_free_slow(p, size);
  }
  std::uint32_t refs = 1;
  std::uint32_t borrows = 0;  // with()/try_with()/update() reads in flight
};

inline void retain(Box* box) { ++box->refs; }
inline void release(Box* box) {
  if (--box->refs == 0) delete box;
}

template <class T>
struct ValueBox final : Box {
  template <class... A>
  explicit ValueBox(A&&... a) : value(std::forward<A>(a)...) {}
  T value;
};

template <class T>
inline constexpr char type_tag = 0;

// A memo's value, compute function and equality in one allocation.
struct MemoBox : Box {
  explicit MemoBox(const void* t) : type(t) {}
  const void* type;             // &type_tag<T>
  virtual bool recompute() = 0;  // true when the value changed (or is the first)
};

template <class T>
struct MemoValue : MemoBox {
  MemoValue() : MemoBox(&type_tag<T>) {}
  bool has_value = false;
  union {
    T value;
  };
  ~MemoValue() override {
    if (has_value) value.~T();
  }
};

template <class T, class F>
struct MemoImpl final : MemoValue<T> {
  explicit MemoImpl(F f) : fn(std::move(f)) {}
  F fn;
  bool recompute() override {
    T next = fn();
    if (this->has_value) {
      if (this->value == next) return false;
      this->value = std::move(next);
    } else {
      std::construct_at(&this->value, std::move(next));
      this->has_value = true;
    }
    return true;
  }
};

// A reaction's payload also carries what only ordering and messages need, so signals and memos
// pay nothing for it.
struct RunBox : Box {
  virtual void run() = 0;
  std::uint64_t created = 0;  // creation stamp, for the flush order
  std::uint32_t depth = 0;    // the owner scope's depth at creation
  std::source_location created_at;
};

template <class F>
struct FnRun final : RunBox {
  explicit FnRun(F f) : fn(std::move(f)) {}
  F fn;
  void run() override { fn(); }
};

// The graph records. Reads of signals and memos run inline in the handles; everything else is
// in the runtime.
//
// Edges are intrusive links addressed by index. Each link sits in two doubly linked lists: its
// observer's sources (in read order) and its source's observers. A computation walks its old
// sources with a cursor (`deps_tail`) and reuses every link it reads again in the same place, so
// a re-run that reads what it read last time allocates and relinks nothing.
inline constexpr std::uint32_t kNil = 0xFFFFFFFFu;

struct Link {
  std::uint32_t dep;  // source node
  std::uint32_t sub;  // observer node
  std::uint32_t prev_sub, next_sub;  // in dep's observers
  std::uint32_t prev_dep, next_dep;  // in sub's sources
  std::uint64_t epoch;  // computation that last confirmed the link
};

inline constexpr std::uint8_t kQueued = 1, kHasCleanups = 2, kLive = 4, kOwnerGone = 8,
                              kComputing = 16;
inline constexpr std::uint8_t kStateClean = 0;

// What propagation touches, in one cache line.
struct alignas(64) Node {
  std::uint32_t deps = kNil, deps_tail = kNil;  // sources; deps_tail is the last confirmed one
  std::uint32_t subs = kNil, subs_tail = kNil;  // observers
  std::uint32_t version = 1;
  std::uint8_t kind = 0;
  std::uint8_t state = 0;
  std::uint8_t flags = 0;
  std::uint8_t priority = 1;
  std::uint32_t run_round = 0;
  std::uint8_t run_count = 0;
  std::uint64_t changed_at = 0, verified_at = 0;
  Box* box = nullptr;
  ScopeKey owner;
};
static_assert(sizeof(Node) == 64);

struct ObserverFrame {
  std::uint32_t node = kNil;  // kNil: nothing is tracking (none running, or untrack)
  std::uint32_t version = 0;
  std::uint64_t epoch = 0;
};

// The part of the calling thread's runtime that a read touches. The node and link arenas are
// reserved once, so their bases never move.
struct Hot {
  Node* nodes = nullptr;
  Link* links = nullptr;
  std::uint32_t node_count = 0;
  ObserverFrame observer;  // the computation reads are recorded for
};
extern thread_local constinit Hot* tls_hot;

// A read that needs a new link (a first read, or one out of last run's order).
void track_link(std::uint32_t dep, std::uint32_t tail, std::uint32_t next);

// Records a read by the computing node. A re-run that reads what it read last time, in the same
// order, only moves the cursor over its existing links.
[[gnu::always_inline]] inline void track_in(Hot& h, std::uint32_t dep) {
  const ObserverFrame top = h.observer;
  if (top.node == kNil || top.node == dep) return;
  Node& s = h.nodes[top.node];
  if (s.version != top.version) [[unlikely]] return;  // disposed during its own run
  const std::uint32_t tail = s.deps_tail;
  std::uint32_t next;
  if (tail != kNil) {
    if (h.links[tail].dep == dep) return;
    next = h.links[tail].next_dep;
  } else {
    next = s.deps;
  }
  if (next != kNil && h.links[next].dep == dep) [[likely]] {
    h.links[next].epoch = top.epoch;
    s.deps_tail = next;
    return;
  }
  track_link(dep, tail, next);
}

// Signals.
NodeKey create_signal(Box* box, ScopeKey owner, const std::source_location& loc);
NodeKey create_signal_current(Box* box, const std::source_location& loc);
// Fatal (disposed-signal message naming `loc`) when the signal is gone.
Box* read_signal_slow(NodeKey key, const std::source_location& loc, bool tracked);
[[gnu::always_inline]] inline Box* read_signal(NodeKey key, const std::source_location& loc,
                                               bool tracked) {
  if (Hot* h = tls_hot; h && key.index < h->node_count) [[likely]] {
    Node& n = h->nodes[key.index];
    if (n.version == key.version && (n.flags & kLive)) [[likely]] {
      if (tracked) track_in(*h, key.index);
      return n.box;
    }
  }
  return read_signal_slow(key, loc, tracked);
}
// Null when the signal is gone.
Box* try_read_signal(NodeKey key, bool tracked);
// Null when gone (the write is ignored); fatal when a read of it is in flight.
Box* begin_write(NodeKey key);
// Stamps the change, marks observers and asks for a flush.
void end_write(NodeKey key);
void track(NodeKey key);

// Memos.
NodeKey create_memo(MemoBox* box, const std::source_location& loc);
// Refreshed; fatal when gone (disposed-memo message naming `loc`).
MemoBox* read_memo_slow(NodeKey key, const std::source_location& loc, bool tracked);
[[gnu::always_inline]] inline MemoBox* read_memo(NodeKey key, const std::source_location& loc,
                                                 bool tracked) {
  if (Hot* h = tls_hot; h && key.index < h->node_count) [[likely]] {
    Node& n = h->nodes[key.index];
    if (n.version == key.version && n.state == kStateClean && (n.flags & kLive)) [[likely]] {
      if (tracked) track_in(*h, key.index);
      return static_cast<MemoBox*>(n.box);
    }
  }
  return read_memo_slow(key, loc, tracked);
}
MemoBox* try_read_memo(NodeKey key, bool tracked);
[[noreturn]] void memo_type_mismatch();

// Reactions: created in the current scope and run once at once.
NodeKey create_reaction(RunBox* box, std::uint8_t priority, const std::source_location& loc);

// Node state, for diagnostics and tests.
bool node_alive(NodeKey key);

// Control, used by the inline templates.
void push_untrack();
void pop_untrack();
void begin_batch();
void end_batch(bool flush);
ScopeKey swap_current(ScopeKey scope);

// Scopes.
ScopeKey current_scope();
ScopeKey root_scope();
ScopeKey new_scope(ScopeKey parent);
void dispose_scope(ScopeKey scope);
bool scope_alive(ScopeKey scope);
void add_scope_cleanup(std::move_only_function<void()> f);
void provide_context(const void* type, std::shared_ptr<void> value);
const void* find_context(const void* type);  // points at the stored value, or null

}  // namespace qiv_reactive::detail
