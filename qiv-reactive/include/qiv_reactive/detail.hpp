// The untyped core as seen by the typed handles. The graph knows nothing of values: a node only
// owns a type-erased box, and the typed handles cast it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>

#include "qiv_reactive/keys.hpp"

namespace qiv_reactive::detail {

// The calling thread's free lists of box memory, by 16-byte size class (owned by its runtime).
struct BoxFreeLists {
  static constexpr std::size_t kMax = 256;
  void* free[kMax / 16 + 1] = {};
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
      void*& head = f->free[(size + 15) >> 4];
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
      void*& head = f->free[(size + 15) >> 4];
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

struct RunBox : Box {
  virtual void run() = 0;
};

template <class F>
struct FnRun final : RunBox {
  explicit FnRun(F f) : fn(std::move(f)) {}
  F fn;
  void run() override { fn(); }
};

// Signals.
NodeKey create_signal(Box* box, ScopeKey owner, const std::source_location& loc);
NodeKey create_signal_current(Box* box, const std::source_location& loc);
// Fatal (disposed-signal message naming `loc`) when the signal is gone.
Box* read_signal(NodeKey key, const std::source_location& loc, bool tracked);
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
MemoBox* read_memo(NodeKey key, const std::source_location& loc, bool tracked);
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
