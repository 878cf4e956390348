#pragma once
// Reaching the installed node tree from anywhere on its thread.
//
//   qiv_core::with_tree([&](TreeOps& t) { t.patch(node, props, true); });
//
// The tree is exclusively borrowed while the function runs; using it again from inside is a
// fatal error. After the borrow ends, events queued meanwhile are pumped and deferred tasks run.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "qiv_core/rnode.hpp"
#include "qiv_spec/event.hpp"
#include "qiv_spec/node_id.hpp"

namespace qiv_core {

class TreeOps;

namespace tree_access {
// Borrow bookkeeping behind with_tree; not for direct use.
TreeOps* borrow();             // fatal when none is installed or already borrowed
TreeOps* try_borrow() noexcept;  // null when none is installed or already borrowed
void give_back() noexcept;
void after_borrow();           // pending pump, then deferred tasks

struct Borrow {
  TreeOps* tree;
  ~Borrow() { give_back(); }
};
}  // namespace tree_access

template <class F>
decltype(auto) with_tree(F&& f) {
  using R = std::invoke_result_t<F, TreeOps&>;
  if constexpr (std::is_void_v<R>) {
    {
      tree_access::Borrow borrow{tree_access::borrow()};
      std::forward<F>(f)(*borrow.tree);
    }
    tree_access::after_borrow();
  } else {
    std::optional<R> result;
    {
      tree_access::Borrow borrow{tree_access::borrow()};
      result.emplace(std::forward<F>(f)(*borrow.tree));
    }
    tree_access::after_borrow();
    return R(std::move(*result));
  }
}

// As with_tree, but answers none (without calling f) when no tree is installed or the tree is
// borrowed right now. For a void f the answer is whether f ran.
template <class F>
auto try_with_tree(F&& f) {
  using R = std::invoke_result_t<F, TreeOps&>;
  TreeOps* tree = tree_access::try_borrow();
  if constexpr (std::is_void_v<R>) {
    if (!tree) return false;
    {
      tree_access::Borrow borrow{tree};
      std::forward<F>(f)(*tree);
    }
    tree_access::after_borrow();
    return true;
  } else {
    std::optional<R> result;
    if (!tree) return result;
    {
      tree_access::Borrow borrow{tree};
      result.emplace(std::forward<F>(f)(*tree));
    }
    tree_access::after_borrow();
    return result;
  }
}

// Installed (a borrowed tree counts as installed).
bool has_tree() noexcept;
bool tree_absent() noexcept;
bool tree_borrowed() noexcept;
bool is_mounted(RNode node);

void install_tree(std::unique_ptr<TreeOps> tree);
void uninstall_tree();
// Back to the state before the tree was installed, so an application can mount again.
void prepare_remount();

using DeferredTask = std::move_only_function<void()>;
// Sees every event before it is queued and may expand it into several pairs.
using EventPair = std::pair<qiv_spec::NodeId, qiv_spec::Event>;

// Queue an event for a node (none: not addressed to a node); pumps at once when the tree is
// free, otherwise when the current tree operation returns.
void enqueue_event(qiv_spec::NodeId node, qiv_spec::Event event);
// A list cell's native event: the installed translator (lists) turns it into the pair to queue,
// or nothing; without a translator the event is queued as it is.
using NativeEventTranslator =
    std::function<std::optional<EventPair>(qiv_spec::NodeId, const qiv_spec::Event&)>;
void set_native_event_translator(NativeEventTranslator translator);
void enqueue_native_event(qiv_spec::NodeId node, qiv_spec::Event event);
// The sink a backend is given at launch: every native event goes to enqueue_event.
std::function<void(qiv_spec::NodeId, qiv_spec::Event)> engine_event_sink();
void pump_events();
void request_pump() noexcept;
std::uint64_t pump_generation() noexcept;
// The installed tree's generation, one more at every install_tree: node keys kept by a side
// table carry it, since a new tree hands out the same keys again.
std::uint64_t tree_generation() noexcept;
std::size_t queued_event_count() noexcept;

// Route one event to its node's handlers (inside one batch); dispatch_routed also flushes.
void dispatch_to_node(qiv_spec::NodeId node, const qiv_spec::Event& event);
void dispatch_routed(qiv_spec::NodeId node, const qiv_spec::Event& event);


using EventObserver = std::function<std::vector<EventPair>(qiv_spec::NodeId, const qiv_spec::Event&)>;
void set_event_observer(std::shared_ptr<EventObserver> observer);

void run_deferred();
// Runs a posted task now (contained) when the tree is free; defers it while the tree is
// borrowed; runs it directly when this thread's engine state is already gone.
void run_posted_or_defer(DeferredTask task);

// Mark the node for measure and the tree for layout.
void invalidate_size(RNode node);

}  // namespace qiv_core
