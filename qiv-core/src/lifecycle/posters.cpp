/*
 * Connects the reactive runtime to the backend's posting functions and merges flush requests. The
 * runtime gets its forwarding lambdas once per process; they look up the current targets on every
 * call, so targets can be replaced or cleared without registering again. While no target is set, a
 * posted task is dropped.
 */
#include "qiv_core/lifecycle/posters.hpp"

#include <memory>
#include <mutex>

#include "qiv_core/containment.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_reactive/runtime.hpp"

namespace qiv_core::lifecycle {
namespace {

struct Targets {
  std::mutex lock;
  std::shared_ptr<const PostFn> post;
  std::shared_ptr<const PostDelayedFn> post_delayed;
};
Targets& targets() {
  static Targets t;
  return t;
}

// On the main thread: contained, and deferred while the tree is borrowed.
qiv_reactive::PostedTask on_arrival(qiv_reactive::PostedTask task) {
  return [task = std::move(task)]() mutable { run_posted_or_defer(std::move(task)); };
}

thread_local bool t_flush_posted = false;

}  // namespace

void install_posters(PostFn post, PostDelayedFn post_delayed) {
  {
    std::lock_guard guard(targets().lock);
    targets().post = std::make_shared<const PostFn>(std::move(post));
    targets().post_delayed = std::make_shared<const PostDelayedFn>(std::move(post_delayed));
  }
  static std::once_flag once;
  std::call_once(once, [] {
    qiv_reactive::install_main_poster([](qiv_reactive::PostedTask task) {
      std::shared_ptr<const PostFn> post;
      {
        std::lock_guard guard(targets().lock);
        // Copied under the lock but called after it is released, so a poster that posts again or
        // installs new targets does not deadlock.
        post = targets().post;
      }
      if (post && *post) (*post)(on_arrival(std::move(task)));
    });
    qiv_reactive::install_delayed_poster([](std::uint32_t ms, qiv_reactive::PostedTask task) {
      std::shared_ptr<const PostDelayedFn> post;
      {
        std::lock_guard guard(targets().lock);
        post = targets().post_delayed;
      }
      if (post && *post) (*post)(ms, on_arrival(std::move(task)));
    });
  });
}

void clear_posters() {
  std::lock_guard guard(targets().lock);
  targets().post.reset();
  targets().post_delayed.reset();
}

void install_flush_scheduler() {
  t_flush_posted = false;
  qiv_reactive::install_scheduler([] {
    // Requests made while a flush is pending share that one flush.
    if (t_flush_posted) return;
    t_flush_posted = true;
    qiv_reactive::on_main([] {
      // Cleared before flushing, so a request raised during the flush can post another one instead
      // of being swallowed.
      t_flush_posted = false;
      qiv_reactive::flush_sync();
    });
  });
}

}  // namespace qiv_core::lifecycle
