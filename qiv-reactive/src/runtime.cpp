// The reactive core.
//
//   slots and links ....... node/scope slot maps, link pool, linking and unlinking
//   tracking .............. track_read with link reuse, trimming after a computation
//   marking ............... mark_observers (iterative)
//   refresh ............... refresh_memo (iterative), recompute, run_reaction
//   flush ................. flush_sync with its rounds, re-run cap and turn-end phase
//   scopes ................ creation, disposal, cleanups, contexts
//   detail API ............ what the typed handles call
#include "runtime.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <new>
#include <string>

#include "diag.hpp"
#include "qiv_reactive/runtime.hpp"

namespace qiv_reactive::impl {

namespace {

// Owns the runtime for the thread's lifetime; the plain pointer tls_runtime is what the rest of
// the code uses to reach it.
thread_local std::unique_ptr<Runtime> tls_owner;

constexpr std::uint8_t kSignal = 0, kMemo = 1, kReaction = 2;
// The order matters: marking compares states with >= and only raises them. Check means a source
// further up may have changed, dirty means recompute without asking.
constexpr std::uint8_t kClean = 0, kCheck = 1, kDirty = 2;
constexpr std::uint8_t kRerunCap = 100;
constexpr int kRoundLimit = 8;

}  // namespace

// The whole address range is reserved once and elements never move, so Node and Link references
// stay valid while new ones are created, and hot can cache the base pointers.
template <class T>
Arena<T>::Arena(std::uint32_t capacity) : capacity_(capacity) {
  void* p = mmap(nullptr, sizeof(T) * std::size_t{capacity}, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  base_ = static_cast<T*>(p);
}

template <class T>
Arena<T>::~Arena() {
  // Only the first size_ elements were constructed; the rest of the mapping holds no objects.
  for (std::uint32_t i = 0; i < size_; ++i) base_[i].~T();
  munmap(base_, sizeof(T) * std::size_t{capacity_});
}

template <class T>
std::uint32_t Arena<T>::grow() {
  if (size_ == capacity_) diag::fatal("qiv-reactive: too many live nodes or links on one thread");
  new (&base_[size_]) T();
  return size_++;
}

// 8 Mi live nodes and 32 Mi links per thread; only the pages in use are committed.
Runtime::Runtime() : nodes(1u << 23), links(1u << 25) {
  // The base pointers are fixed from here on. The root scope is created through *this because
  // tls_runtime is not set until the constructor has returned.
  hot.nodes = nodes.base();
  hot.links = links.base();
  root = create_scope_for(*this, ScopeKey{});
  current = root;
}

thread_local Runtime* tls_runtime = nullptr;

Runtime& make_runtime() {
  tls_owner = std::make_unique<Runtime>();
  tls_runtime = tls_owner.get();
  // These shortcuts point into the runtime and are reset to null by its destructor.
  detail::tls_box_free = &tls_runtime->pool.lists;
  detail::tls_hot = &tls_runtime->hot;
  return *tls_runtime;
}

// ---------------------------------------------------------------- slots and links

namespace {

// A key is valid only while its version equals the slot's. If node 5 has version 3 and is freed,
// the slot moves to version 4, and the old key {5, 3} finds nothing even after the slot is reused.
[[gnu::always_inline]] inline Node* live_node(Runtime& r, NodeKey key) {
  if (key.index >= r.nodes.size()) return nullptr;
  Node& n = r.nodes[key.index];
  return (n.version == key.version && (n.flags & LIVE)) ? &n : nullptr;
}

[[gnu::always_inline]] inline ScopeData* live_scope(Runtime& r, ScopeKey key) {
  // Version 0 stands for no scope, so an empty key, or the parent field of a freed slot, does not
  // resolve.
  if (key.version == 0 || key.index >= r.scopes.size()) return nullptr;
  ScopeData& s = r.scopes[key.index];
  return (s.version == key.version && s.live) ? &s : nullptr;
}

// Free slots form a list threaded through deps, so a freed slot is reused before the arena grows.
std::uint32_t alloc_node(Runtime& r) {
  if (r.free_node != NIL) {
    std::uint32_t i = r.free_node;
    r.free_node = r.nodes[i].deps;
    return i;
  }
  const std::uint32_t i = r.nodes.grow();
  // hot keeps its own copy of the node count, which must follow each growth.
  r.hot.node_count = r.nodes.size();
  return i;
}

void free_node_slot(Runtime& r, std::uint32_t i) {
  Node& n = r.nodes[i];
  n.flags = 0;
  n.box = nullptr;
  // The bump makes existing keys to this slot stale; a version that wraps to 0 is moved on to 1.
  if (++n.version == 0) n.version = 1;
  n.subs = n.subs_tail = n.deps_tail = NIL;
  n.deps = r.free_node;
  r.free_node = i;
}

// Free links are chained through next_dep, the same field that orders a node's sources. Read
// next_dep before freeing a link, or the walk continues into the free list.
[[gnu::always_inline]] inline std::uint32_t alloc_link(Runtime& r) {
  if (r.free_link != NIL) {
    std::uint32_t i = r.free_link;
    r.free_link = r.links[i].next_dep;
    return i;
  }
  return r.links.grow();
}

[[gnu::always_inline]] inline void free_link(Runtime& r, std::uint32_t l) {
  r.links[l].next_dep = r.free_link;
  r.links[l].dep = NIL;
  r.free_link = l;
}

// Removes link l from its source's observer list.
[[gnu::always_inline]] inline void unlink_sub(Runtime& r, std::uint32_t l) {
  Link& k = r.links[l];
  Node& d = r.nodes[k.dep];
  if (k.prev_sub != NIL) r.links[k.prev_sub].next_sub = k.next_sub;
  else d.subs = k.next_sub;
  if (k.next_sub != NIL) r.links[k.next_sub].prev_sub = k.prev_sub;
  else d.subs_tail = k.prev_sub;
}

// Removes link l from its observer's source list.
[[gnu::always_inline]] inline void unlink_dep(Runtime& r, std::uint32_t l) {
  Link& k = r.links[l];
  Node& s = r.nodes[k.sub];
  // deps_tail is also the read cursor of a running computation, so it steps back when the link it
  // names goes away.
  if (s.deps_tail == l) s.deps_tail = k.prev_dep;
  if (k.prev_dep != NIL) r.links[k.prev_dep].next_dep = k.next_dep;
  else s.deps = k.next_dep;
  if (k.next_dep != NIL) r.links[k.next_dep].prev_dep = k.prev_dep;
}

// Drops every source link of node i.
void clear_deps(Runtime& r, std::uint32_t i) {
  std::uint32_t l = r.nodes[i].deps;
  while (l != NIL) {
    std::uint32_t next = r.links[l].next_dep;
    unlink_sub(r, l);
    free_link(r, l);
    l = next;
  }
  Node& n = r.nodes[i];
  n.deps = n.deps_tail = NIL;
}

// ---------------------------------------------------------------- tracking

// Links dep after the cursor of the computing node, unless it was already read in this run.
void link_source(Runtime& r, std::uint32_t dep, std::uint32_t tail,
                                   std::uint32_t next) {
  // tail is the last source read in this run and next the first one left over from the previous
  // run. With old sources A, B and a run that reads A and then C, C goes between them as A, C, B,
  // and trim_deps later drops B.
  const ObserverFrame top = r.hot.observer;
  Node& s = r.nodes[top.node];
  Node& d = r.nodes[dep];
  if (d.subs_tail != NIL && tail != NIL) {
    const Link& last = r.links[d.subs_tail];
    // Quick test for a repeated read: the newest observer link of this source was made by this
    // same run.
    if (last.sub == top.node && last.epoch == top.epoch) return;
    // Slower test over the sources this run has read so far. It stops at tail, since links beyond
    // it belong to the previous run and prove nothing about this one.
    for (std::uint32_t l = s.deps;; l = r.links[l].next_dep) {
      if (r.links[l].dep == dep) return;
      if (l == tail) break;
    }
  }
  const std::uint32_t nl = alloc_link(r);
  Link& k = r.links[nl];
  k.dep = dep;
  k.sub = top.node;
  k.epoch = top.epoch;
  k.prev_dep = tail;
  k.next_dep = next;
  if (next != NIL) r.links[next].prev_dep = nl;
  if (tail != NIL) r.links[tail].next_dep = nl;
  else s.deps = nl;
  // Moving the cursor to the new link makes the next source go after it, so the list keeps the
  // order of first reads.
  s.deps_tail = nl;
  k.next_sub = NIL;
  // New observers go to the end, so marking visits them in subscription order.
  k.prev_sub = d.subs_tail;
  if (d.subs_tail != NIL) r.links[d.subs_tail].next_sub = nl;
  else d.subs = nl;
  d.subs_tail = nl;
}

[[gnu::always_inline]] inline void track_read(Runtime& r, std::uint32_t dep) {
  detail::track_in(r.hot, dep);
}

// Drops the sources that the finished computation of node i did not read again.
[[gnu::always_inline]] inline void trim_deps(Runtime& r, std::uint32_t i) {
  Node& n = r.nodes[i];
  // With no cursor nothing was read in this run, so the whole list is stale.
  std::uint32_t l = n.deps_tail != NIL ? r.links[n.deps_tail].next_dep : n.deps;
  if (l == NIL) return;
  // The kept part is cut off first; the loop then only has to take the stale links out of their
  // sources' observer lists.
  if (n.deps_tail != NIL) r.links[n.deps_tail].next_dep = NIL;
  else n.deps = NIL;
  while (l != NIL) {
    std::uint32_t next = r.links[l].next_dep;
    unlink_sub(r, l);
    free_link(r, l);
    l = next;
  }
}

// Pushes node i as the computing observer, in its owner scope; undone on exit, also on failure.
// A refresh walk saves the observer and scope once for all the memos it recomputes
// (`Restore = false`); the node's own flag and trimming are undone per computation either way.
template <bool Restore = true>
struct Computing {
  Runtime& r;
  Node& n;
  std::uint32_t node;
  std::uint32_t version;
  ScopeKey previous_scope;
  ObserverFrame previous;
  bool& alive;  // set when the node outlived its computation
  [[gnu::always_inline]] Computing(Runtime& rt, std::uint32_t i, Node& nd, bool& still_alive)
      : r(rt), n(nd), node(i), version(nd.version), previous_scope(rt.current),
        previous(rt.hot.observer), alive(still_alive) {
    // Old links stay in place behind the empty cursor, so they can be reused when the run reads
    // the same sources again.
    n.deps_tail = NIL;
    n.flags |= COMPUTING;
    r.current = n.owner;
    // A fresh epoch keeps links made by earlier runs from passing as reads of this one.
    r.hot.observer = {i, version, ++r.epoch};
  }
  [[gnu::always_inline]] ~Computing() {
    if constexpr (Restore) {
      r.hot.observer = previous;
      r.current = previous_scope;
    }
    // The computation may have disposed its own node, and the slot may already hold another one;
    // the version tells them apart, and then nothing in it may be touched.
    alive = n.version == version && (n.flags & LIVE);
    if (alive) {
      n.flags &= ~COMPUTING;
      trim_deps(r, node);
    }
  }
};

// ---------------------------------------------------------------- marking

[[gnu::always_inline]] inline void enqueue(Runtime& r, std::uint32_t i, Node& n) {
  if (!(n.flags & QUEUED)) {
    n.flags |= QUEUED;
    r.pending.push_back({i, n.version});
  }
}

// Depth first in subscription order. Chains of single observers are followed in place; the
// stack holds the next observer link of each node whose observers are still being visited,
// so only branching costs stack traffic.
void mark_observers(Runtime& r, std::uint32_t source, std::uint8_t level) {
  // Entries below base belong to a walk that is already under way on the same stack, so this one
  // stops at base.
  auto& stack = r.mark_stack;
  const std::size_t base = stack.size();
  std::uint32_t l = r.nodes[source].subs;
  std::uint8_t lv = level;
  for (;;) {
    if (l == NIL) {
      if (stack.size() == base) return;
      l = stack.back().first;
      lv = stack.back().second;
      stack.pop_back();
    }
    std::uint32_t i = r.links[l].sub;
    l = r.links[l].next_sub;
    std::uint8_t at = lv;
    for (;;) {
      Node& n = r.nodes[i];
      // A node already at this level has had its observers marked before, so the branch ends here.
      // This keeps repeated writes cheap and ends the walk where paths meet.
      if (n.state >= at) break;
      n.state = at;
      if (n.kind == kMemo) {
        const std::uint32_t first = n.subs;
        if (first == NIL) break;
        // A single observer is followed without the stack. For a signal read by memo M, which
        // reaction R reads, M becomes dirty and R is marked check and queued.
        if (r.links[first].next_sub == NIL) {
          i = r.links[first].sub;
          at = kCheck;
          continue;
        }
        // Remembers the siblings still to visit together with their level, because observers of a
        // memo are marked check while the siblings may be direct observers marked dirty.
        if (l != NIL) stack.push_back({l, lv});
        l = first;
        lv = kCheck;
      } else if (n.kind == kReaction) {
        enqueue(r, i, n);
      }
      break;
    }
  }
}

// ---------------------------------------------------------------- refresh

void take_node_cleanups(Runtime& r, std::uint32_t i) {
  Node& n = r.nodes[i];
  // The flag is cleared and the list taken out before anything runs, so a cleanup that registers
  // another one or disposes the node does not disturb this loop.
  n.flags &= ~HAS_CLEANUPS;
  std::vector<std::move_only_function<void()>> taken;
  for (auto it = r.node_cleanups.begin(); it != r.node_cleanups.end(); ++it) {
    if (it->first == i) {
      taken = std::move(it->second);
      r.node_cleanups.erase(it);
      break;
    }
  }
  for (auto& f : taken) f();
}

[[gnu::always_inline]] inline void run_node_cleanups(Runtime& r, std::uint32_t i) {
  if (r.nodes[i].flags & HAS_CLEANUPS) [[unlikely]] take_node_cleanups(r, i);
}

// Keeps a payload alive while its own code runs, since that code may dispose the node that owns
// it.
struct BoxHold {
  detail::Box* box;
  explicit BoxHold(detail::Box* b) : box(b) { detail::retain(b); }
  ~BoxHold() { detail::release(box); }
};

// Runs the node's cleanups; false when they disposed it or its owner is gone (then it only
// drops its sources).
[[gnu::noinline]] bool prepare_rerun(Runtime& r, std::uint32_t i) {
  Node& n = r.nodes[i];
  // A cleanup may dispose this node and let another take the slot, so the version is compared
  // afterwards.
  const std::uint32_t version = n.version;
  run_node_cleanups(r, i);
  if (n.version != version || !(n.flags & LIVE)) return false;
  if (n.flags & OWNER_GONE) [[unlikely]] {
    clear_deps(r, i);
    return false;
  }
  return true;
}

// The observer and scope a refresh walk found, put back before anything runs user code other
// than a memo's own computation.
struct WalkSaved {
  ObserverFrame observer;
  ScopeKey scope;
};

template <bool InWalk = false>
[[gnu::always_inline]] inline void recompute_memo(Runtime& r, std::uint32_t i,
                                                  const WalkSaved* saved = nullptr) {
  Node& n = r.nodes[i];
  // One test covers the common case, live with no cleanups and an owner; the other cases take the
  // slow path.
  if ((n.flags & (LIVE | HAS_CLEANUPS | OWNER_GONE)) != LIVE) [[unlikely]] {
    // The walk has left the observer and scope of the last recomputed memo in place. Without this
    // reset, reads made by a cleanup would be linked to that memo.
    if constexpr (InWalk) {  // cleanups see the reader's observer and scope
      r.hot.observer = saved->observer;
      r.current = saved->scope;
    }
    if (!prepare_rerun(r, i)) return;
  }
  auto* box = static_cast<detail::MemoBox*>(n.box);
  BoxHold hold(box);
  bool changed, alive;
  {
    Computing<!InWalk> computing(r, i, n, alive);
    changed = box->recompute();
  }
  // The node is gone and its slot may have a new tenant, so no stamp is written.
  if (!alive) return;
  // changed_at moves only when the value differs, and observers compare it with their own
  // verified_at. If a write makes a memo compute an equal value, memos that were merely checked
  // because of it need not run.
  if (changed) {
    n.changed_at = n.verified_at = r.clock++;
  } else {
    // The tick is not consumed here. With the clock at 10 this stores 10; the next write takes 10
    // and moves the clock on, so a source memo that changes after it is stamped 11 or later and
    // counts as newer.
    n.verified_at = r.clock;
  }
  n.state = kClean;
}

bool any_source_changed(Runtime& r, const Node& n) {
  // Valid once memo sources have been refreshed; before that their changed_at may be out of date.
  for (std::uint32_t l = n.deps; l != NIL; l = r.links[l].next_dep)
    if (r.nodes[r.links[l].dep].changed_at > n.verified_at) return true;
  return false;
}

// The safe walk, used after a computation disposed nodes under the fast one: every frame is
// re-validated and its sources walked again from the start.
void refresh_memo_slow(Runtime& r, std::uint32_t i, std::uint32_t version) {
  auto& stack = r.refresh_stack;
  // Walks can nest, because a computation may read other memos; each one owns the frames above its
  // base.
  const std::size_t base = stack.size();
  struct Unwind {
    FrameStack& s;
    std::size_t base;
    ~Unwind() { s.resize(base); }
  } unwind{stack, base};
  stack.push_back({i, version, NIL});
  while (stack.size() > base) {
    const RefreshFrame f = stack.back();
    Node& n = r.nodes[f.node];
    // The frame may be stale after a computation: the node can be gone, its slot reused, or the
    // memo brought up to date by another path.
    if (n.version != f.version || !(n.flags & LIVE) || n.state == kClean) {
      stack.pop_back();
      continue;
    }
    if (n.state == kDirty) {
      stack.pop_back();
      recompute_memo(r, f.node);
      continue;
    }
    bool descended = false;
    // Only the first stale source is pushed, and this frame stays below it. When the source is
    // done, the loop starts again from the first link, so no link index is kept across user code.
    for (std::uint32_t l = n.deps; l != NIL; l = r.links[l].next_dep) {
      const std::uint32_t dep = r.links[l].dep;
      Node& d = r.nodes[dep];
      // A memo still computing further up (a cycle) keeps its previous value, as a self-read does.
      if (d.kind == kMemo && d.state != kClean && !(d.flags & COMPUTING)) {
        stack.push_back({dep, d.version, NIL});
        descended = true;
        break;
      }
    }
    if (descended) continue;
    stack.pop_back();
    if (any_source_changed(r, n)) recompute_memo(r, f.node);
    else n.state = kClean;
  }
}

// Brings memo i up to date: a checked memo first refreshes every source in order, then
// recomputes only when one of them changed since it last computed. Iterative: a frame is
// pushed only where the walk descends into a checked memo.
void refresh_memo(Runtime& r, std::uint32_t i) {
  Node& top = r.nodes[i];
  // Signals and clean memos need no work, so callers can pass any source here.
  if (top.kind != kMemo || top.state == kClean) return;
  if (top.state == kDirty) {
    recompute_memo(r, i);
    return;
  }
  const std::uint32_t top_version = top.version;
  // Disposal frees links and nodes that the walk still holds by index. A changed counter is the
  // signal to drop those indices and start over in refresh_memo_slow.
  const std::uint64_t disposals = r.dispose_epoch;
  auto& stack = r.refresh_stack;
  const std::size_t base = stack.size();
  struct Unwind {
    Runtime& r;
    std::size_t base;
    WalkSaved saved;
    // Runs on failure too, so an exception leaves no frames behind and gives the reader its
    // observer and scope back.
    ~Unwind() { restore(); }
    void restore() {
      r.refresh_stack.resize(base);
      r.hot.observer = saved.observer;
      r.current = saved.scope;
    }
  } unwind{r, base, {r.hot.observer, r.current}};
  // Take signal S read by A, A by B, and B by C, with S just written. Refreshing C descends into B
  // and recomputes dirty A there. If A's value is equal to the old one, B and then C become clean
  // without being computed.
  std::uint32_t cur = i;
  std::uint32_t link = top.deps;
  for (;;) {
    while (link != NIL) {
      const Link& k = r.links[link];
      const std::uint32_t dep = k.dep;
      const std::uint32_t next = k.next_dep;
      Node& d = r.nodes[dep];
      if (d.kind == kMemo && d.state != kClean && !(d.flags & COMPUTING)) {
        if (d.state == kCheck) {
          // The version is left at 0 because these frames are not re-validated: any disposal
          // abandons the whole walk. next is where the parent resumes.
          stack.push_back({cur, 0, next});
          cur = dep;
          link = d.deps;
          continue;
        }
        // A dirty source is recomputed in place, without a frame, since checking its own sources
        // could not change the decision.
        recompute_memo<true>(r, dep, &unwind.saved);
        if (r.dispose_epoch != disposals) [[unlikely]] {
          // The slow walk lets each computation save and restore the observer itself, so it has to
          // start from the reader's state.
          unwind.restore();
          return refresh_memo_slow(r, i, top_version);
        }
      }
      link = next;
    }
    Node& n = r.nodes[cur];
    // The sources are up to date at this point. A memo may also have been raised to dirty by a
    // write made while they were recomputed.
    if (n.state == kDirty || any_source_changed(r, n)) {
      recompute_memo<true>(r, cur, &unwind.saved);
      if (r.dispose_epoch != disposals) [[unlikely]] {
        unwind.restore();
        return refresh_memo_slow(r, i, top_version);
      }
    } else {
      n.state = kClean;
    }
    if (stack.size() == base) return;
    // Back to the parent, at the source after the one just finished.
    cur = stack.back().node;
    link = stack.back().link;
    stack.pop_back();
  }
}

void run_reaction(Runtime& r, std::uint32_t i) {
  Node& n = r.nodes[i];
  if (!n.box) return;
  auto* box = static_cast<detail::RunBox*>(n.box);
  BoxHold hold(box);
  if ((n.flags & (LIVE | HAS_CLEANUPS | OWNER_GONE)) != LIVE) [[unlikely]] {
    const std::uint32_t version = n.version;
    run_node_cleanups(r, i);
    if (n.version != version || !(n.flags & LIVE)) return;
    // Without an owner no scope would ever dispose the reaction, so it drops its sources and is
    // not run.
    if (n.flags & OWNER_GONE) {
      n.state = kClean;
      clear_deps(r, i);
      n.verified_at = r.clock++;
      return;
    }
  }
  // Cleared before the body runs, so a write in the body to a source it has already read can mark
  // the reaction and queue it again.
  n.state = kClean;
  bool alive;
  {
    Computing<> computing(r, i, n, alive);
    box->run();
  }
  // Stamped after the run, so changes made during it are not newer than this stamp. Such changes
  // still cause a re-run through the dirty state set by marking.
  if (alive) n.verified_at = r.clock++;
}

// A checked reaction runs at the first source that changed since its last run.
bool check_sources(Runtime& r, std::uint32_t i) {
  Node& n = r.nodes[i];
  const std::uint32_t version = n.version;
  std::uint64_t epoch = r.dispose_epoch;
  std::uint32_t l = n.deps;
  while (l != NIL) {
    const std::uint32_t dep = r.links[l].dep;
    // The next link is taken before the refresh, and the check of the disposal counter below
    // discards it if it may have been freed.
    l = r.links[l].next_dep;
    refresh_memo(r, dep);
    // False also covers a reaction that was disposed by the refresh; the caller must look its key
    // up again before touching the node.
    if (n.version != version || !(n.flags & LIVE)) return false;
    if (epoch != r.dispose_epoch) {
      epoch = r.dispose_epoch;
      if (any_source_changed(r, n)) return true;
      // Starts over from the first source. Those already refreshed are clean, so going past them
      // again costs little.
      l = n.deps;
      continue;
    }
    if (r.nodes[dep].changed_at > n.verified_at) return true;
  }
  return false;
}

// ---------------------------------------------------------------- flush

// Reactions run by priority, then scope depth, then age. A drain can hold thousands of them,
// so beyond a handful they are ordered by an LSD radix sort on one packed key (the rank within
// the drain's own spread of priorities, depths and ages), which needs no comparisons.
void sort_pending(Runtime& r, std::vector<NodeKey>& list) {
  const std::size_t count = list.size();
  if (count < 2) return;
  auto order = [&](NodeKey k) {
    // Reactions that are gone get the largest possible order and end up last.
    Runtime::SortItem it{~0ull, ~0ull, k};
    if (Node* n = live_node(r, k)) {
      const auto* box = static_cast<const detail::RunBox*>(n->box);
      // Priority sits above depth in one number, so comparing hi compares priority first: priority
      // 1 at depth 2 gives 0x100000002.
      it.hi = (std::uint64_t{n->priority} << 32) | box->depth;
      it.lo = box->created;
    }
    return it;
  };
  // Most drains are queued in order already (one source, observers in subscription order).
  {
    Runtime::SortItem p = order(list[0]);
    std::size_t j = 1;
    for (; j < count; ++j) {
      const Runtime::SortItem it = order(list[j]);
      // Stops at the first pair out of order; equal pairs count as ordered.
      if (p.hi > it.hi || (p.hi == it.hi && p.lo > it.lo)) break;
      p = it;
    }
    if (j == count) return;
  }
  auto& items = r.sort_scratch;
  items.clear();
  for (NodeKey k : list) items.push_back(order(k));
  auto less = [](const Runtime::SortItem& a, const Runtime::SortItem& b) {
    return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
  };
  // Insertion sort for short lists, on items whose order was worked out once beforehand.
  if (count <= 20) {
    for (std::size_t j = 1; j < count; ++j) {
      Runtime::SortItem v = items[j];
      std::size_t k = j;
      while (k > 0 && less(v, items[k - 1])) {
        items[k] = items[k - 1];
        --k;
      }
      items[k] = v;
    }
    for (std::size_t j = 0; j < count; ++j) list[j] = items[j].key;
    return;
  }
  // Packed rank: (priority, depth) relative to the drain's smallest, above the relative age.
  std::uint64_t lo_min = ~0ull, lo_max = 0;
  std::uint32_t p_min = ~0u, p_max = 0, d_min = ~0u, d_max = 0;
  std::size_t live = 0;
  for (const auto& it : items) {
    // Entries that are gone would stretch the ranges to their limits, so they are left out here
    // and appended at the end.
    if (it.hi == ~0ull) continue;
    ++live;
    lo_min = std::min(lo_min, it.lo);
    lo_max = std::max(lo_max, it.lo);
    p_min = std::min(p_min, static_cast<std::uint32_t>(it.hi >> 32));
    p_max = std::max(p_max, static_cast<std::uint32_t>(it.hi >> 32));
    d_min = std::min(d_min, static_cast<std::uint32_t>(it.hi));
    d_max = std::max(d_max, static_cast<std::uint32_t>(it.hi));
  }
  const std::uint32_t p_span = p_max - p_min;
  // Each field needs just enough bits for its spread in this drain. Ages from 100 to 1000 span 900
  // and take 10 bits, depths 0 to 3 take 2, priorities 1 to 2 take 1: 13 bits, which is two passes
  // of 8.
  const int lo_bits = std::bit_width(lo_max - lo_min);
  const int d_bits = std::bit_width(d_max - d_min);
  const int p_bits = std::bit_width(p_span);
  const int bits = lo_bits + d_bits + p_bits;
  // 48 bits limit the radix sort to six passes and keep the shifts below within 64 bits.
  if (live == 0 || bits > 48) {  // ages too far apart to pack: compare instead
    std::sort(items.begin(), items.end(), less);
    for (std::size_t j = 0; j < count; ++j) list[j] = items[j].key;
    return;
  }
  auto& keys = r.radix_keys;
  auto& spare = r.radix_spare;
  keys.clear();
  spare.resize(live);
  for (const auto& it : items) {
    if (it.hi == ~0ull) continue;
    const std::uint64_t p = (it.hi >> 32) - p_min;
    const std::uint64_t d = static_cast<std::uint32_t>(it.hi) - d_min;
    // With the ranges above, priority 2, depth 3 and age 100 give ((1 << 2) | 3) << 10, or 7168,
    // which ranks after everything with a lower priority or depth.
    keys.push_back({(((p << d_bits) | d) << lo_bits) | (it.lo - lo_min), it.key});
  }
  for (int shift = 0; shift < bits; shift += 8) {
    // Counts are stored one place up, so after the running sum at[b] is the first position for
    // byte b.
    std::uint32_t at[257] = {};
    for (const auto& k : keys) ++at[((k.rank >> shift) & 0xFF) + 1];
    for (int b = 0; b < 256; ++b) at[b + 1] += at[b];
    // Copying in list order keeps equal bytes in their earlier order. Later passes depend on this,
    // because they must not undo the sorting by lower bytes.
    for (const auto& k : keys) spare[at[(k.rank >> shift) & 0xFF]++] = k;
    keys.swap(spare);
  }
  std::size_t j = 0;
  for (const auto& k : keys) list[j++] = k.key;
  for (const auto& it : items)  // gone ones last, as the comparison puts them
    if (it.hi == ~0ull) list[j++] = it.key;
}

std::string location_text(const std::source_location& loc) {
  std::string s = loc.file_name();
  s += ':';
  s += std::to_string(loc.line());
  s += ':';
  s += std::to_string(loc.column());
  return s;
}

void drain(Runtime& r) {
  for (;;) {
    if (r.pending.empty()) return;
    // draining is empty here, so the swap hands pending an empty list. Reactions queued while this
    // batch runs go there and are sorted and run in the next pass.
    r.draining.swap(r.pending);
    sort_pending(r, r.draining);
    // The position is kept in the runtime, not in a local, so that recover_from_panic can tell
    // which entries had not been finished.
    for (r.drain_pos = 0; r.drain_pos < r.draining.size(); ++r.drain_pos) {
      const NodeKey key = r.draining[r.drain_pos];
      Node* np = live_node(r, key);
      // An earlier reaction in the same pass may have disposed this one.
      if (!np) continue;
      Node& n = *np;
      // The count restarts lazily, when the reaction first comes up in a new round.
      if (n.run_round != r.round_epoch) {
        n.run_round = r.round_epoch;
        n.run_count = 0;
      }
      if (n.run_count <= kRerunCap) ++n.run_count;
      // Runs 1 to 100 go ahead. The next attempt brings the count to 101 and warns, the extra step
      // makes it 102, and later attempts in the round are skipped silently.
      if (n.run_count > kRerunCap) {
        n.flags &= ~QUEUED;
        // Clean and unqueued, or marking would take it for already notified and a later write
        // could not queue it.
        n.state = kClean;
        if (n.run_count == kRerunCap + 1) {
          ++n.run_count;  // warn once per round
          diag::warn("qiv_reactive", "qiv-reactive: effect created at " + location_text(static_cast<detail::RunBox*>(n.box)->created_at) +
                                         " exceeded the re-run cap; skipping it for the rest of this "
                                         "drain (the next source write re-arms it)");
        }
        continue;
      }
      // Cleared before the run, so the reaction can be queued again by its own writes.
      n.flags &= ~QUEUED;
      if (n.state == kClean) continue;
      if (n.state == kCheck) {
        if (check_sources(r, key.index)) run_reaction(r, key.index);
        else if (Node* still = live_node(r, key)) still->state = kClean;
      } else {
        run_reaction(r, key.index);
      }
    }
    r.draining.clear();
    r.drain_pos = 0;
  }
}

void flush(Runtime& r) {
  // A nested call returns at once; the drain already running picks up what has been queued.
  if (r.flushing) return;
  r.flushing = true;
  for (int round = 0; round < kRoundLimit; ++round) {
    // A new epoch gives each reaction a fresh re-run allowance for this round.
    ++r.round_epoch;
    drain(r);
    // Reset before the callbacks, so they run as ordinary code: their writes ask the scheduler for
    // a flush, and a batch inside them flushes at its end.
    r.flushing = false;
    r.flush_requested = false;
    if (!r.turn_end_queue.empty() || !r.turn_end_hooks.empty()) {
      // Both lists are detached first, so a callback can register further callbacks without
      // disturbing the loops. Queued callbacks run once and before the permanent hooks.
      auto queued = std::move(r.turn_end_queue);
      r.turn_end_queue.clear();
      auto hooks = r.turn_end_hooks;
      for (auto& f : queued) f();
      for (auto& h : hooks) (*h)();
    }
    if (r.pending.empty()) return;
    // After the eighth round the remaining reactions stay in pending, so callbacks that keep
    // writing cannot hold the thread in this loop.
    if (round == kRoundLimit - 1) {
      diag::warn("qiv_reactive", "qiv-reactive: turn-end callbacks still scheduling work after " +
                                     std::to_string(kRoundLimit) +
                                     " rounds; deferring the rest to the next turn");
      return;
    }
    r.flushing = true;
  }
}

void notify(Runtime& r, std::uint32_t i) {
  Node& n = r.nodes[i];
  // Stamped before marking, and with a tick of its own, so observers that compare stamps see the
  // write.
  n.changed_at = r.clock++;
  mark_observers(r, i, kDirty);
  // Reactions set aside by a recovery are still marked, so mark_observers passes over them; any
  // write puts them back in the queue, whichever signal it was.
  if (!r.orphans.empty()) [[unlikely]] {
    auto orphans = std::move(r.orphans);
    r.orphans.clear();
    for (NodeKey k : orphans)
      if (Node* o = live_node(r, k)) enqueue(r, k.index, *o);
  }
  // One request covers all writes until the next flush resets the flag. Inside a batch or flush no
  // request is made, because the end of the batch or the running drain handles the work.
  if (r.batch_depth == 0 && !r.flushing && !r.flush_requested) {
    r.flush_requested = true;
    if (r.scheduler) {
      // The copy keeps the scheduler alive if it installs another one while it runs.
      auto s = r.scheduler;
      (*s)();
    }
  }
}

// ---------------------------------------------------------------- scopes

}  // namespace

ScopeKey create_scope_for(Runtime& r, ScopeKey parent) {
  std::uint32_t i;
  if (r.free_scope != NIL) {
    i = r.free_scope;
    // In a free scope slot the index of parent links to the next free slot.
    r.free_scope = r.scopes[i].parent.index;
  } else {
    i = r.scopes.grow();
  }
  ScopeData& s = r.scopes[i];
  s.live = true;
  s.parent = ScopeKey{};
  s.depth = 0;
  ScopeKey key{i, s.version};
  // With a parent that is gone, the new scope has no parent and depth 0, so no other scope
  // disposes it.
  if (ScopeData* p = live_scope(r, parent)) {
    s.parent = parent;
    s.depth = p->depth + 1;
    p->children.push_back(key);
  }
  return key;
}

namespace {

NodeKey create_node(Runtime& r, std::uint8_t kind, ScopeKey owner, detail::Box* box,
                    const std::source_location& loc) {
  const std::uint32_t i = alloc_node(r);
  Node& n = r.nodes[i];
  n.deps = n.deps_tail = n.subs = n.subs_tail = NIL;
  n.kind = kind;
  n.state = kClean;
  n.priority = 1;
  // Assigning the flags also drops what the slot's previous node had set. The version is kept,
  // because it tells the new key from older ones.
  n.flags = LIVE;
  n.run_round = 0;
  n.run_count = 0;
  n.owner = owner;
  n.changed_at = n.verified_at = 0;
  // Creation takes a clock tick, so no two nodes share an age and the sort has a definite order.
  const std::uint64_t created = r.clock++;
  n.box = box;
  std::uint32_t depth = 0;
  NodeKey key{i, n.version};
  if (ScopeData* s = live_scope(r, owner)) {
    depth = s->depth;
    s->nodes.push_back(key);
  } else {
    n.flags |= OWNER_GONE;  // never disposed, never computed
  }
  if (kind == kReaction) {
    // These fields exist only in RunBox, so the cast must stay behind the test for the kind.
    auto* run = static_cast<detail::RunBox*>(box);
    run->created = created;
    run->depth = depth;
    run->created_at = loc;
  }
  return key;
}

// Works from the leaves up: children first, then this scope's nodes, then its cleanups. The scope
// is emptied and its key made stale before any of its own cleanups or payload destructors run, so
// they find it already gone.
void dispose(Runtime& r, ScopeKey key) {
  ScopeData* sp = live_scope(r, key);
  if (!sp) return;
  if (!sp->children.empty()) {
    // A copy is walked because each child removes itself from this list.
    std::vector<ScopeKey> children = sp->children;
    for (ScopeKey c : children) dispose(r, c);
    // A cleanup of a child may have disposed this scope as well, so it is looked up again.
    sp = live_scope(r, key);
    if (!sp) return;
  }
  ScopeData& s = *sp;
  std::vector<NodeKey> nodes = std::move(s.nodes);
  s.nodes = {};
  auto cleanups = std::move(s.cleanups);
  auto contexts = std::move(s.contexts);
  s.cleanups.clear();
  s.contexts.clear();
  s.children.clear();
  s.live = false;
  if (++s.version == 0) s.version = 1;
  if (ScopeData* p = live_scope(r, s.parent)) {
    auto it = std::find(p->children.begin(), p->children.end(), key);
    if (it != p->children.end()) p->children.erase(it);
  }
  // Puts the slot on the free list; version 0 keeps this parent field from resolving as a scope.
  s.parent = ScopeKey{r.free_scope, 0};
  r.free_scope = key.index;

  std::vector<std::move_only_function<void()>> node_cleanups;
  // Tells refresh walks and source checks in progress that the links they hold may be gone.
  ++r.dispose_epoch;
  for (NodeKey k : nodes) {
    Node* n = live_node(r, k);
    if (!n) continue;
    clear_deps(r, k.index);
    if (n->flags & HAS_CLEANUPS) [[unlikely]] {
      for (auto it = r.node_cleanups.begin(); it != r.node_cleanups.end(); ++it) {
        if (it->first == k.index) {
          // Collected now and run after the loop, so a cleanup sees all nodes of this scope gone,
          // not half of them.
          for (auto& f : it->second) node_cleanups.push_back(std::move(f));
          r.node_cleanups.erase(it);
          break;
        }
      }
    }
    // Observers lose the link but are not marked, so disposing a source does not make them run.
    for (std::uint32_t l = n->subs; l != NIL;) {
      std::uint32_t next = r.links[l].next_sub;
      unlink_dep(r, l);
      free_link(r, l);
      l = next;
    }
    detail::Box* box = n->box;
    free_node_slot(r, k.index);
    // The node is already unreachable, so whatever the payload's destructor does cannot see it.
    if (box) detail::release(box);
  }
  // A slot that is reused keeps the list's capacity: building and tearing down the same view
  // again allocates nothing here.
  if (!s.live) {
    nodes.clear();
    s.nodes = std::move(nodes);
  }
  // Node cleanups run before scope cleanups. Context values are still held by the local at this
  // point and are released on return.
  for (auto& f : node_cleanups) f();
  for (auto& f : cleanups) f();
}

}  // namespace

// Frees raw chunks without running destructors, so the payloads must have been released before.
BoxPool::~BoxPool() {
  for (void* c : chunks_) ::operator delete(c);
}

void* BoxPool::carve(std::size_t bytes) {
  // A block of 24 bytes at the start of a chunk leaves the cursor at 24; a 32-byte block then
  // skips 8 bytes and starts at 32, on a 16-byte boundary.
  if (bytes % 16 == 0 && (reinterpret_cast<std::uintptr_t>(cursor_) & 15) != 0 && cursor_ != end_)
    cursor_ += 8;  // chunks are 16-aligned and every block a multiple of 8
  // The unused tail of the old chunk is given up. A request must fit into one chunk.
  if (std::size_t(end_ - cursor_) < bytes) {
    constexpr std::size_t kChunk = 64 * 1024;
    cursor_ = static_cast<char*>(::operator new(kChunk));
    end_ = cursor_ + kChunk;
    chunks_.push_back(cursor_);
  }
  void* p = cursor_;
  cursor_ += bytes;
  return p;
}

Runtime::~Runtime() {  // The thread is ending: release payloads without running cleanups.
  // This body runs before the members are destroyed, so the pool still exists while payloads are
  // released into it.
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    Node& n = nodes[i];
    if ((n.flags & LIVE) && n.box) {
      detail::Box* b = n.box;
      // The node is emptied first, so a payload destructor that holds a handle to it finds it dead
      // and the box is released once.
      n.box = nullptr;
      n.flags = 0;
      detail::release(b);
    }
  }
  if (tls_runtime == this) {
    tls_runtime = nullptr;
    detail::tls_box_free = nullptr;
    detail::tls_hot = nullptr;
  }
}

}  // namespace qiv_reactive::impl

// ---------------------------------------------------------------- detail API

namespace qiv_reactive::detail {

using namespace impl;

thread_local BoxFreeLists* tls_box_free = nullptr;
thread_local constinit Hot* tls_hot = nullptr;

void track_link(std::uint32_t dep, std::uint32_t tail, std::uint32_t next) {
  link_source(*tls_runtime, dep, tail, next);
}

// Sanitizer builds keep the global allocator so that use-after-free stays visible.
void* box_alloc_slow(std::size_t size) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  if (size <= BoxFreeLists::kMax) {
    Runtime& r = rt();  // creates the runtime, and with it the free lists
    void*& head = r.pool.lists.free[BoxFreeLists::class_of(size)];
    // The first word of a free block points to the next free block of its class.
    if (void* p = head) {
      head = *static_cast<void**>(p);
      return p;
    }
    // A class number times 8 is the block size in bytes.
    return r.pool.carve(BoxFreeLists::class_of(size) << 3);
  }
#endif
  return ::operator new(size);
}

void box_free_slow(void* p, std::size_t size) noexcept {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  if (size <= BoxFreeLists::kMax && tls_runtime) {
    // size must be the one given at allocation, so that the block returns to the list of its own
    // class.
    void*& head = tls_runtime->pool.lists.free[BoxFreeLists::class_of(size)];
    *static_cast<void**>(p) = head;
    head = p;
    return;
  }
#endif
  (void)size;
  ::operator delete(p);
}

NodeKey create_signal(Box* box, ScopeKey owner, const std::source_location& loc) {
  return create_node(rt(), kSignal, owner, box, loc);
}

NodeKey create_signal_current(Box* box, const std::source_location& loc) {
  Runtime& r = rt();
  return create_node(r, kSignal, r.current, box, loc);
}

[[noreturn, gnu::cold, gnu::noinline]] static void disposed_signal(const std::source_location& loc) {
  diag::fatal("qiv-reactive: read of disposed Signal created at " + location_text(loc) +
              " (use try_with in closures that can outlive their scope)");
}

Box* read_signal_slow(NodeKey key, const std::source_location& loc, bool tracked) {
  Runtime& r = rt();
  Node* n = live_node(r, key);
  // Does not return: the fatal error is thrown as a Panic.
  if (!n) disposed_signal(loc);
  if (tracked) track_read(r, key.index);
  // The node keeps its reference; a caller that runs other code while using the box must retain
  // it.
  return n->box;
}

Box* try_read_signal(NodeKey key, bool tracked) {
  Runtime& r = rt();
  Node* n = live_node(r, key);
  if (!n) return nullptr;
  if (tracked) track_read(r, key.index);
  return n->box;
}

[[noreturn, gnu::cold, gnu::noinline]] static void write_in_flight() {
  diag::fatal(
      "qiv-reactive: wrote to a Signal while a with()/try_with() read of it is still in flight — "
      "the write would be lost. Finish the read closure first (copy the value out with get()) "
      "and write after it returns.");
}

// First half of a write: the caller changes the value in the returned box and then calls
// end_write. Without the second call, no observer learns of the change.
Box* begin_write(NodeKey key) {
  Runtime& r = rt();
  Node* n = live_node(r, key);
  if (!n) return nullptr;
  if (n->box->borrows != 0) [[unlikely]] write_in_flight();
  return n->box;
}

void end_write(NodeKey key) {
  Runtime& r = rt();
  // The code between the two halves may have disposed the signal, so the key is checked again.
  if (live_node(r, key)) notify(r, key.index);
}

void track(NodeKey key) {
  Runtime& r = rt();
  if (live_node(r, key)) track_read(r, key.index);
}

NodeKey create_memo(MemoBox* box, const std::source_location& loc) {
  Runtime& r = rt();
  NodeKey key = create_node(r, kMemo, r.current, box, loc);
  // Born dirty, so nothing is computed until the first read.
  r.nodes[key.index].state = kDirty;
  return key;
}

[[noreturn, gnu::cold, gnu::noinline]] static void disposed_memo(const std::source_location& loc) {
  diag::fatal("qiv-reactive: read of disposed Memo created at " + location_text(loc));
}

MemoBox* read_memo_slow(NodeKey key, const std::source_location& loc, bool tracked) {
  Runtime& r = rt();
  Node* n = live_node(r, key);
  if (!n) disposed_memo(loc);
  // A memo that reads itself while computing sees its previous value (none the first time).
  if (!(n->flags & COMPUTING)) refresh_memo(r, key.index);
  // The refresh runs user code that can dispose this memo, so the earlier pointer is not trusted.
  n = live_node(r, key);
  if (!n) disposed_memo(loc);
  // Linked after the refresh, when the memo's own computation has ended and the reader is the
  // observer again.
  if (tracked) track_read(r, key.index);
  return static_cast<MemoBox*>(n->box);
}

MemoBox* try_read_memo(NodeKey key, bool tracked) {
  Runtime& r = rt();
  Node* n = live_node(r, key);
  if (!n) return nullptr;
  // Differs from read_memo_slow in returning null when the memo is gone, before or after the
  // refresh.
  if (n->state != kClean && !(n->flags & COMPUTING)) {
    refresh_memo(r, key.index);
    n = live_node(r, key);
    if (!n) return nullptr;
  }
  if (tracked) track_read(r, key.index);
  return static_cast<MemoBox*>(n->box);
}

void memo_type_mismatch() { diag::fatal("qiv-reactive: memo type mismatch"); }

NodeKey create_reaction(RunBox* box, std::uint8_t priority, const std::source_location& loc) {
  Runtime& r = rt();
  NodeKey key = create_node(r, kReaction, r.current, box, loc);
  // Set before the first run, because the body can already write to its sources and queue the
  // reaction.
  r.nodes[key.index].priority = priority;
  // The first run happens at once, even inside a batch, and finds the sources. The body may
  // dispose its own scope, so the returned key can already be dead.
  run_reaction(r, key.index);
  return key;
}

bool node_alive(NodeKey key) { return live_node(rt(), key) != nullptr; }

// Calls nest: each push saves the observer and installs an empty one, and the matching pop
// restores it.
void push_untrack() {
  Runtime& r = rt();
  r.untrack_stack.push_back(r.hot.observer);
  r.hot.observer = ObserverFrame{};
}
void pop_untrack() {
  Runtime& r = rt();
  if (r.untrack_stack.empty()) {  // a recovery ran inside the untrack
    r.hot.observer = ObserverFrame{};
    return;
  }
  r.hot.observer = r.untrack_stack.back();
  r.untrack_stack.pop_back();
}

void begin_batch() { ++rt().batch_depth; }

void end_batch(bool do_flush) {
  Runtime& r = rt();
  // A recovery inside the batch has already set the depth to 0, and an unsigned counter must not
  // go below that.
  if (r.batch_depth > 0) --r.batch_depth;
  // Only the outermost batch flushes. Waiting turn-end callbacks are reason enough, even with no
  // reaction pending.
  if (do_flush && r.batch_depth == 0 && !r.flushing &&
      (!r.pending.empty() || !r.turn_end_queue.empty()))
    flush(r);
}

ScopeKey swap_current(ScopeKey scope) {
  Runtime& r = rt();
  ScopeKey previous = r.current;
  r.current = scope;
  return previous;
}

ScopeKey current_scope() { return rt().current; }
ScopeKey root_scope() { return rt().root; }
ScopeKey new_scope(ScopeKey parent) { return create_scope_for(rt(), parent); }
void dispose_scope(ScopeKey scope) { dispose(rt(), scope); }
bool scope_alive(ScopeKey scope) { return live_scope(rt(), scope) != nullptr; }

void add_scope_cleanup(std::move_only_function<void()> f) {
  Runtime& r = rt();
  // Without a live current scope f is destroyed without being called.
  if (ScopeData* s = live_scope(r, r.current)) s->cleanups.push_back(std::move(f));
}

void provide_context(const void* type, std::shared_ptr<void> value) {
  Runtime& r = rt();
  ScopeData* s = live_scope(r, r.current);
  if (!s) return;
  // A scope holds one value per type; providing it again replaces the value there and leaves the
  // ancestors' values alone.
  for (auto& [t, v] : s->contexts) {
    if (t == type) {
      v = std::move(value);
      return;
    }
  }
  s->contexts.emplace_back(type, std::move(value));
}

const void* find_context(const void* type) {
  Runtime& r = rt();
  // The nearest scope wins, and the walk ends at a scope whose parent is missing or gone. The
  // pointer is borrowed and lasts as long as the stored value.
  for (ScopeData* s = live_scope(r, r.current); s; s = live_scope(r, s->parent)) {
    for (auto& [t, v] : s->contexts)
      if (t == type) return v.get();
  }
  return nullptr;
}

}  // namespace qiv_reactive::detail

// ---------------------------------------------------------------- control

namespace qiv_reactive {

using namespace impl;

void flush_sync() { flush(rt()); }

void flush_now() {
  Runtime& r = rt();
  struct Restore {
    Runtime& r;
    std::uint32_t depth;
    // Restores the depth on failure too, so the enclosing batches still end in balance.
    ~Restore() { r.batch_depth = depth; }
  } restore{r, r.batch_depth};
  r.batch_depth = 0;
  flush(r);
}

void at_turn_end(std::move_only_function<void()> f) {
  Runtime& r = rt();
  if (r.batch_depth > 0 || r.flushing) r.turn_end_queue.push_back(std::move(f));
  else f();
}

void on_turn_end(std::function<void()> hook) {
  // Held through shared pointers, so flush can copy the list cheaply and call the hooks from the
  // copy.
  rt().turn_end_hooks.push_back(std::make_shared<std::function<void()>>(std::move(hook)));
}

void install_scheduler(std::function<void()> scheduler) {
  rt().scheduler = scheduler ? std::make_shared<std::function<void()>>(std::move(scheduler)) : nullptr;
}

std::optional<NodeKey> active_run() {
  Runtime& r = rt();
  if (r.hot.observer.node == NIL) return std::nullopt;
  std::uint32_t i = r.hot.observer.node;
  return NodeKey{i, r.nodes[i].version};
}

void on_run_cleanup(std::move_only_function<void()> f) {
  Runtime& r = rt();
  if (r.hot.observer.node == NIL) {
    detail::add_scope_cleanup(std::move(f));
    return;
  }
  std::uint32_t i = r.hot.observer.node;
  Node& n = r.nodes[i];
  if (!(n.flags & LIVE)) return;
  // The flag promises that an entry for this node exists, so the list is searched only when it is
  // set.
  if (n.flags & HAS_CLEANUPS) {
    for (auto& [k, list] : r.node_cleanups) {
      if (k == i) {
        list.push_back(std::move(f));
        return;
      }
    }
  }
  n.flags |= HAS_CLEANUPS;
  r.node_cleanups.emplace_back(i, std::vector<std::move_only_function<void()>>{});
  r.node_cleanups.back().second.push_back(std::move(f));
}

// A failure can leave a flush half done, with its flags, stacks and observer still set. This puts
// all of that back to idle, but keeps nodes, links and values. Queued turn-end callbacks are
// dropped without being called.
void recover_from_panic() {
  Runtime& r = rt();
  r.flushing = false;
  r.flush_requested = false;
  r.batch_depth = 0;
  r.turn_end_queue.clear();
  // A reaction still queued here would keep its flag and raised state, so marking would skip
  // it for good: take it out of the queue and let the next write queue it again.
  auto orphan = [&](NodeKey k) {
    if (Node* n = live_node(r, k)) {
      n->flags &= ~QUEUED;
      if (n->state != kClean) r.orphans.push_back(k);
    }
  };
  // Starts at drain_pos, so entries already handled are left out while the one that failed is
  // included. If it failed in its body, its state is already clean, so it is not set aside and
  // waits for its next change.
  for (std::size_t j = r.drain_pos; j < r.draining.size(); ++j) orphan(r.draining[j]);
  for (NodeKey k : r.pending) orphan(k);
  r.draining.clear();
  r.drain_pos = 0;
  r.pending.clear();
  r.hot.observer = ObserverFrame{};
  r.untrack_stack.clear();
  r.mark_stack.clear();
  r.refresh_stack.clear();
  r.current = r.root;
}

bool node_exists(NodeKey key) { return live_node(rt(), key) != nullptr; }

std::optional<NodeState> node_state(NodeKey key) {
  Node* n = live_node(rt(), key);
  if (!n) return std::nullopt;
  return static_cast<NodeState>(n->state);
}

std::size_t observer_count(NodeKey key) {
  Runtime& r = rt();
  Node* n = live_node(r, key);
  if (!n) return 0;
  std::size_t c = 0;
  // Counts links, so the cost grows with the number of observers.
  for (std::uint32_t l = n->subs; l != NIL; l = r.links[l].next_sub) ++c;
  return c;
}

std::size_t source_count(NodeKey key) {
  Runtime& r = rt();
  Node* n = live_node(r, key);
  if (!n) return 0;
  std::size_t c = 0;
  for (std::uint32_t l = n->deps; l != NIL; l = r.links[l].next_dep) ++c;
  return c;
}

void install_spawner(Spawner spawner) {
  rt().spawner = spawner ? std::make_shared<Spawner>(std::move(spawner)) : nullptr;
}

bool has_spawner() { return rt().spawner != nullptr; }

CancelHandle spawn_local(std::unique_ptr<LocalFuture> future) {
  Runtime& r = rt();
  if (!r.spawner) diag::fatal("qiv-reactive: no spawner installed (backend not started)");
  // The copy keeps the spawner alive if it is replaced during its own call.
  auto s = r.spawner;
  return (*s)(std::move(future));
}

}  // namespace qiv_reactive
