#pragma once
// The thread-local engine state behind with_tree, the event queue and deferred work.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/hooks.hpp"
#include "qiv_core/tree/tree_ops.hpp"

namespace qiv_core::detail {

struct TlsRoot {
  std::unique_ptr<TreeOps> tree;
  bool borrowed = false;
  std::deque<EventPair> events;
  std::vector<DeferredTask> deferred;
  bool pump_pending = false;
  bool pump_active = false;
  std::uint64_t pump_gen = 0;
  std::uint64_t tree_gen = 0;  // one more at every install_tree
  std::shared_ptr<EventObserver> observer;
  PumpHooks pump_hooks;
  RemountHooks remount_hooks;
  TreeHooks tree_hooks;
  std::optional<qiv_spec::AnimSpec> implicit_anim;

  TlsRoot();
  ~TlsRoot();
};

// This thread's state; null once the thread's engine state has been destroyed.
TlsRoot* tls_root() noexcept;
TlsRoot& root();

}  // namespace qiv_core::detail
