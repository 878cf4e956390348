// The main-thread FIFO: one GLib source on the default main context. `post` appends; a delayed
// task is appended when its timer fires, so it runs after whatever was queued before then.
#include "internal.hpp"
#include "qiv_process/ffi_guard.hpp"

namespace qiv_toolkit_gtk {
namespace {

// `base` must stay the first member: g_source_new allocates sizeof(QueueSource) bytes and returns
// a GSource*, which the callbacks cast to this type. `queue` is a plain pointer and keeps nothing
// alive; ~PostQueue destroys the source through close().
struct QueueSource {
  GSource base;
  PostQueue* queue;
};

// A timeout of -1 sets no deadline, so with an empty queue the loop can sleep until something
// wakes it.
gboolean queue_prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return !reinterpret_cast<QueueSource*>(source)->queue->empty();
}
gboolean queue_check(GSource* source) { return !reinterpret_cast<QueueSource*>(source)->queue->empty(); }
gboolean queue_dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<QueueSource*>(source)->queue->run_ready();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs kQueueFuncs = {queue_prepare, queue_check, queue_dispatch, nullptr, nullptr, nullptr};

struct Delayed {
  std::weak_ptr<PostQueue> queue;
  qiv_spec::MainTask task;
};

}  // namespace

std::shared_ptr<PostQueue> PostQueue::create() {
  std::shared_ptr<PostQueue> queue(new PostQueue());
  queue->self_ = queue;
  GSource* source = g_source_new(&kQueueFuncs, sizeof(QueueSource));
  reinterpret_cast<QueueSource*>(source)->queue = queue.get();
  g_source_set_name(source, "qiv-post");
  g_source_attach(source, nullptr);
  queue->source_ = source;
  return queue;
}

PostQueue::~PostQueue() { close(); }

void PostQueue::close() {
  // The pointer is taken and cleared under the lock, so a second close() finds null and does
  // nothing. The unref drops the reference that g_source_new gave.
  GSource* source = nullptr;
  {
    std::lock_guard guard(lock_);
    source = source_;
    source_ = nullptr;
  }
  if (source) {
    g_source_destroy(source);
    g_source_unref(source);
  }
}

void PostQueue::push(qiv_spec::MainTask task) {
  {
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
  }
  // The loop may already be asleep in its poll; waking it makes queue_prepare look at the queue
  // again.
  g_main_context_wakeup(nullptr);
}

void PostQueue::push_after(std::uint32_t ms, qiv_spec::MainTask task) {
  if (ms == 0) {
    push(std::move(task));
    return;
  }
  GSource* timer = g_timeout_source_new(ms);
  auto* delayed = new Delayed{self_, std::move(task)};
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        qiv_process::guard([&] {
          auto* d = static_cast<Delayed*>(data);
          // The weak reference lets a timer outlive the queue: if that is gone, the task is
          // deleted with `d` and never runs.
          if (auto queue = d->queue.lock()) queue->push(std::move(d->task));
        });
        return G_SOURCE_REMOVE;
      },
      delayed, [](gpointer data) { delete static_cast<Delayed*>(data); });
  g_source_attach(timer, nullptr);
  g_source_unref(timer);
}

bool PostQueue::empty() const {
  std::lock_guard guard(lock_);
  return tasks_.empty();
}

// The lock is released before a task runs, so a task may push. With 3 queued and the first posting
// one more, 3 run and 1 stays.
std::size_t PostQueue::run_ready() {
  std::size_t count;
  {
    std::lock_guard guard(lock_);
    count = tasks_.size();
  }
  // Only what was queued when this turn began; tasks posted meanwhile run on the next turn.
  std::size_t ran = 0;
  for (; ran < count; ++ran) {
    qiv_spec::MainTask task;
    {
      std::lock_guard guard(lock_);
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    qiv_process::guard([&] { task(); });
  }
  return ran;
}

}  // namespace qiv_toolkit_gtk
