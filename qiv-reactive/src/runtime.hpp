// The per-thread runtime: slot maps of nodes, links and scopes, and the transient flush state.
// The node and link records are in qiv_reactive/detail.hpp, where the inline reads see them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <vector>

#include "qiv_reactive/detail.hpp"
#include "qiv_reactive/keys.hpp"
#include "qiv_reactive/spawn.hpp"

namespace qiv_reactive::impl {

inline constexpr std::uint32_t NIL = detail::kNil;
using detail::Link;
using detail::Node;
using detail::ObserverFrame;
inline constexpr std::uint8_t QUEUED = detail::kQueued, HAS_CLEANUPS = detail::kHasCleanups,
                              LIVE = detail::kLive, OWNER_GONE = detail::kOwnerGone,
                              COMPUTING = detail::kComputing;

struct ScopeData {
  std::uint32_t version = 1;
  bool live = false;
  std::uint32_t depth = 0;
  ScopeKey parent;
  std::vector<ScopeKey> children;
  std::vector<NodeKey> nodes;
  std::vector<std::move_only_function<void()>> cleanups;
  std::vector<std::pair<const void*, std::shared_ptr<void>>> contexts;
};

// Chunked storage: element addresses stay put while the map grows, so a reference taken
// before a user callback is still valid after it.
template <class T, unsigned Shift>
class Chunked {
 public:
  static constexpr std::uint32_t kChunk = 1u << Shift;
  T& operator[](std::uint32_t i) { return chunks_[i >> Shift][i & (kChunk - 1)]; }
  std::uint32_t size() const { return size_; }
  std::uint32_t grow() {
    if ((size_ & (kChunk - 1)) == 0) chunks_.push_back(std::make_unique<T[]>(kChunk));
    return size_++;
  }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::uint32_t size_ = 0;
};

// Nodes and links live in reserved, lazily committed range: indexing is a single add, and a node's
// address never changes, so a reference taken before a user callback stays valid after it.
template <class T>
class Arena {
 public:
  explicit Arena(std::uint32_t capacity);
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  T& operator[](std::uint32_t i) { return base_[i]; }
  T* base() const { return base_; }
  std::uint32_t size() const { return size_; }
  std::uint32_t grow();

 private:
  T* base_;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_;
};

struct RefreshFrame {
  std::uint32_t node;
  std::uint32_t version;
  std::uint32_t link;  // next source to look at
};

// Size classes of 16 bytes up to 256 (the free lists live in detail::BoxFreeLists so that the
// typed handles can take and give back memory inline); larger boxes use the global allocator.
class BoxPool {
 public:
  BoxPool() = default;
  BoxPool(const BoxPool&) = delete;
  BoxPool& operator=(const BoxPool&) = delete;
  ~BoxPool();
  detail::BoxFreeLists lists;
  void* carve(std::size_t bytes);

 private:
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::vector<void*> chunks_;
};

// A plain growable stack: the refresh walk pushes one frame per checked memo it descends into.
class FrameStack {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  RefreshFrame& back() { return buf_[size_ - 1]; }
  void pop_back() { --size_; }
  void resize(std::size_t n) { size_ = static_cast<std::uint32_t>(n); }
  void clear() { size_ = 0; }
  void push_back(RefreshFrame f) {
    if (size_ == cap_) [[unlikely]] grow();
    buf_[size_++] = f;
  }

 private:
  void grow() {
    const std::uint32_t cap = cap_ ? cap_ * 2 : 64;
    auto fresh = std::make_unique<RefreshFrame[]>(cap);
    for (std::uint32_t i = 0; i < size_; ++i) fresh[i] = buf_[i];
    buf_ = std::move(fresh);
    cap_ = cap;
  }
  std::unique_ptr<RefreshFrame[]> buf_;
  std::uint32_t size_ = 0, cap_ = 0;
};

struct Runtime {
  Runtime();
  ~Runtime();

  BoxPool pool;  // first: outlives every other member

  Arena<Node> nodes;
  std::uint32_t free_node = NIL;
  Arena<Link> links;
  std::uint32_t free_link = NIL;
  Chunked<ScopeData, 8> scopes;
  std::uint32_t free_scope = NIL;

  detail::Hot hot;                          // what inline reads see, the observer included
  std::vector<ObserverFrame> untrack_stack;  // observers saved by untrack
  std::vector<NodeKey> pending;
  std::vector<NodeKey> draining;  // the list a drain took from pending
  std::size_t drain_pos = 0;
  // Reactions a recovery took out of the flush: queued again by the next write.
  std::vector<NodeKey> orphans;
  std::vector<std::shared_ptr<std::function<void()>>> turn_end_hooks;
  std::vector<std::move_only_function<void()>> turn_end_queue;
  ScopeKey root;
  ScopeKey current;
  std::uint64_t clock = 1;
  std::uint64_t epoch = 0;
  std::uint64_t dispose_epoch = 0;
  std::uint32_t round_epoch = 0;
  std::shared_ptr<std::function<void()>> scheduler;
  std::shared_ptr<Spawner> spawner;
  std::uint32_t batch_depth = 0;
  bool flushing = false;
  bool flush_requested = false;

  // Scratch.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> mark_stack;
  FrameStack refresh_stack;
  struct SortItem {
    std::uint64_t hi, lo;
    NodeKey key;
  };
  std::vector<SortItem> sort_scratch;
  struct RadixItem {
    std::uint64_t rank;
    NodeKey key;
  };
  std::vector<RadixItem> radix_keys, radix_spare;
  std::vector<std::pair<std::uint32_t, std::vector<std::move_only_function<void()>>>> node_cleanups;
};

ScopeKey create_scope_for(Runtime& r, ScopeKey parent);

extern thread_local Runtime* tls_runtime;
Runtime& make_runtime();

inline Runtime& rt() {
  Runtime* r = tls_runtime;
  if (!r) [[unlikely]] return make_runtime();
  return *r;
}

}  // namespace qiv_reactive::impl
