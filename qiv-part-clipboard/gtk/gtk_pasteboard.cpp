// The GdkClipboard pasteboard.
//   1. state and main-thread operations
//   2. the asynchronous read (other applications' clipboards)
//   3. crossing to the main thread
//   4. the pasteboard interface: at once on the main thread, posted and awaited elsewhere
#include "qiv_part_clipboard/gtk_pasteboard.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "qiv_process/ffi_guard.hpp"
#include "qiv_reactive/poster.hpp"

namespace qiv_part_clipboard {

using ReadResult = ConfinedPasteboard::ReadResult;
using WriteResult = ConfinedPasteboard::WriteResult;
using ReadDone = std::move_only_function<void(ReadResult)>;

// ---- 1. state and main-thread operations ----------------------------------------------------

struct GtkPasteboard::State {
  GdkDisplay* display = nullptr;      // a reference of ours
  GdkClipboard* clipboard = nullptr;  // the display's
  std::thread::id owner;
  std::chrono::milliseconds timeout{};
  std::atomic<std::size_t> waiting{0};
  // The provider we last set, and what it holds. Holding a reference keeps its address from
  // being reused, so "the clipboard still holds it" is a pointer comparison.
  GdkContentProvider* provider = nullptr;
  std::vector<Representation> written;

  ~State() {
    if (provider) g_object_unref(provider);
    if (display) g_object_unref(display);
  }

  bool on_owner() const { return std::this_thread::get_id() == owner; }

  const std::vector<Representation>* ours() const {
    if (provider && gdk_clipboard_get_content(clipboard) == provider) return &written;
    return nullptr;
  }

  void adopt(GdkContentProvider* p, std::vector<Representation> reps) {
    if (provider) g_object_unref(provider);
    provider = p;
    written = std::move(reps);
  }
};

namespace {

constexpr std::string_view kText = "text/plain";
constexpr gsize kChunk = 256 * 1024;

std::span<const std::uint8_t> bytes_of(const Representation& r) {
  if (!r.bytes) return {};
  return {r.bytes->data(), r.bytes->size()};
}

// Plain-text targets are C strings in UTF-8 for every reader.
bool plain_text_ok(std::span<const std::uint8_t> b) {
  if (b.empty()) return true;
  // With a length, g_utf8_validate also refuses NUL bytes.
  return g_utf8_validate(reinterpret_cast<const char*>(b.data()), static_cast<gssize>(b.size()),
                         nullptr);
}

bool offers(GdkContentFormats* formats, const std::string& type) {
  return gdk_content_formats_contain_mime_type(formats, type.c_str());
}

bool main_has_text(GtkPasteboard::State& s) {
  GdkContentFormats* f = gdk_clipboard_get_formats(s.clipboard);
  return gdk_content_formats_contain_gtype(f, G_TYPE_STRING) || offers(f, native_type(kText)) ||
         offers(f, std::string(kText));
}

std::optional<std::string> main_plain_text(GtkPasteboard::State& s) {
  if (const auto* reps = s.ours()) {
    for (const auto& r : *reps) {
      if (r.mime == kText) return std::string(r.bytes->begin(), r.bytes->end());
    }
    return std::nullopt;
  }
  // Another widget of this process (GtkEntry's copy sets a string provider): its value is here.
  GdkContentProvider* content = gdk_clipboard_get_content(s.clipboard);
  if (!content) return std::nullopt;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  std::optional<std::string> out;
  if (gdk_content_provider_get_value(content, &value, nullptr)) {
    if (const char* text = g_value_get_string(&value)) out = text;
  }
  g_value_unset(&value);
  return out;
}

// Builds every provider before touching the clipboard, so nothing is replaced when none builds.
WriteResult main_write(GtkPasteboard::State& s, const Content& content) {
  std::vector<GdkContentProvider*> parts;
  std::vector<std::string> mimes;
  std::vector<Representation> kept;
  for (const auto& r : content.representations) {
    auto bytes = bytes_of(r);
    if (r.mime == kText) {
      if (!plain_text_ok(bytes)) continue;
      std::string text(bytes.begin(), bytes.end());
      parts.push_back(gdk_content_provider_new_typed(G_TYPE_STRING, text.c_str()));
    } else {
      // The GBytes shares our immutable buffer instead of copying up to 64 MiB.
      auto* hold = new Bytes(r.bytes);
      GBytes* data = g_bytes_new_with_free_func(bytes.data(), bytes.size(),
                                                [](gpointer p) { delete static_cast<Bytes*>(p); },
                                                hold);
      parts.push_back(gdk_content_provider_new_for_bytes(native_type(r.mime).c_str(), data));
      g_bytes_unref(data);
    }
    mimes.push_back(r.mime);
    kept.push_back(r);
  }
  if (parts.empty()) return std::unexpected(Error::Unavailable);
  // The union takes the parts; its formats keep their order, most preferred first.
  GdkContentProvider* provider =
      parts.size() == 1 ? parts.front() : gdk_content_provider_new_union(parts.data(), parts.size());
  if (!gdk_clipboard_set_content(s.clipboard, provider)) {
    g_object_unref(provider);
    return std::unexpected(Error::Unavailable);
  }
  s.adopt(provider, std::move(kept));
  return mimes;
}

bool main_set_text(GtkPasteboard::State& s, std::string_view text) {
  return main_write(s, Content{{Representation::text(text)}}).has_value();
}

bool main_clear(GtkPasteboard::State& s) {
  gdk_clipboard_set_content(s.clipboard, nullptr);
  s.adopt(nullptr, {});
  return true;
}

// What the main thread can answer without waiting: our own content exactly, another widget's
// plain text; for another application's content only whether a requested type is offered.
ReadResult main_read_now(GtkPasteboard::State& s, const std::vector<std::string>& mimes) {
  if (const auto* reps = s.ours()) {
    for (const auto& mime : mimes) {
      for (const auto& r : *reps) {
        if (r.mime == mime) return std::optional<Representation>(r);
      }
    }
    return std::optional<Representation>{};
  }
  GdkContentFormats* formats = gdk_clipboard_get_formats(s.clipboard);
  for (const auto& mime : mimes) {
    if (mime == kText) {
      if (!main_has_text(s)) continue;
      if (gdk_clipboard_is_local(s.clipboard)) {
        if (auto text = main_plain_text(s)) {
          if (text->size() > max_bytes) return std::unexpected(Error::TooLarge);
          return std::optional<Representation>(Representation::text(*text));
        }
      }
      return std::unexpected(Error::Unavailable);
    }
    if (offers(formats, native_type(mime))) return std::unexpected(Error::Unavailable);
  }
  return std::optional<Representation>{};
}

// ---- 2. the asynchronous read ---------------------------------------------------------------

struct ReadOp {
  std::shared_ptr<GtkPasteboard::State> state;
  std::vector<std::string> mimes;
  std::size_t next = 0;
  ReadDone done;
  GInputStream* stream = nullptr;
  std::vector<std::uint8_t> bytes;

  ~ReadOp() {
    if (stream) g_object_unref(stream);
  }
  void finish(ReadResult result) {
    if (done) std::exchange(done, nullptr)(std::move(result));
  }
};

void read_step(std::unique_ptr<ReadOp> op);

void on_text(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ReadOp> op(static_cast<ReadOp*>(data));
  qiv_process::guard([&] {
    char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
    if (!text) {
      ++op->next;  // the owner could not give it: try the next type
      read_step(std::move(op));
      return;
    }
    std::string_view view(text, std::strlen(text));
    if (view.size() > max_bytes) {
      op->finish(std::unexpected(Error::TooLarge));
    } else {
      op->finish(std::optional<Representation>(Representation::text(view)));
    }
    g_free(text);
  });
}

void read_chunk(std::unique_ptr<ReadOp> op);

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ReadOp> op(static_cast<ReadOp*>(data));
  qiv_process::guard([&] {
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
    if (!chunk) {
      g_object_unref(std::exchange(op->stream, nullptr));
      op->bytes.clear();
      ++op->next;  // a broken transfer counts as data not held
      read_step(std::move(op));
      return;
    }
    gsize size = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
    if (size == 0) {
      g_bytes_unref(chunk);
      op->finish(std::optional<Representation>(
          Representation::of(op->mimes[op->next], std::move(op->bytes))));
      return;
    }
    if (op->bytes.size() + size > max_bytes) {
      g_bytes_unref(chunk);
      op->finish(std::unexpected(Error::TooLarge));
      return;
    }
    op->bytes.insert(op->bytes.end(), bytes, bytes + size);
    g_bytes_unref(chunk);
    read_chunk(std::move(op));
  });
}

void read_chunk(std::unique_ptr<ReadOp> op) {
  GInputStream* stream = op->stream;
  g_input_stream_read_bytes_async(stream, kChunk, G_PRIORITY_DEFAULT, nullptr, on_chunk,
                                  op.release());
}

void on_stream(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ReadOp> op(static_cast<ReadOp*>(data));
  qiv_process::guard([&] {
    GInputStream* stream =
        gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, nullptr);
    if (!stream) {
      ++op->next;
      read_step(std::move(op));
      return;
    }
    op->stream = stream;
    read_chunk(std::move(op));
  });
}

// Main thread. The first requested type the clipboard offers is read; one that cannot be read
// is passed over for the next, as the owner no longer holds it.
void read_step(std::unique_ptr<ReadOp> op) {
  auto& s = *op->state;
  if (s.ours()) {
    op->finish(main_read_now(s, op->mimes));
    return;
  }
  GdkContentFormats* formats = gdk_clipboard_get_formats(s.clipboard);
  for (; op->next < op->mimes.size(); ++op->next) {
    const auto& mime = op->mimes[op->next];
    if (mime == kText) {
      if (!main_has_text(s)) continue;
      gdk_clipboard_read_text_async(s.clipboard, nullptr, on_text, op.release());
      return;
    }
    const std::string type = native_type(mime);
    if (!offers(formats, type)) continue;
    const char* types[] = {type.c_str(), nullptr};
    gdk_clipboard_read_async(s.clipboard, types, G_PRIORITY_DEFAULT, nullptr, on_stream,
                             op.release());
    return;
  }
  op->finish(std::optional<Representation>{});
}

void start_read(std::shared_ptr<GtkPasteboard::State> state, std::vector<std::string> mimes,
                ReadDone done) {
  auto op = std::make_unique<ReadOp>();
  op->state = std::move(state);
  op->mimes = std::move(mimes);
  op->done = std::move(done);
  read_step(std::move(op));
}

// ---- 3. crossing to the main thread ---------------------------------------------------------

using Job = std::move_only_function<void()>;

// Jobs wait here in order; each idle dispatch runs the oldest. The queue's own lock (not only
// GLib's) hands a job from its thread to the main thread, so race checkers see the hand-over.
struct JobQueue {
  std::mutex mutex;
  std::deque<Job> jobs;
};

JobQueue& job_queue() {
  static auto* queue = new JobQueue();  // never destroyed: idle sources may outlive statics
  return *queue;
}

gboolean run_one_job(gpointer) {
  Job job;
  {
    auto& q = job_queue();
    std::lock_guard lock(q.mutex);
    if (q.jobs.empty()) return G_SOURCE_REMOVE;
    job = std::move(q.jobs.front());
    q.jobs.pop_front();
  }
  qiv_process::guard([&] { job(); });
  return G_SOURCE_REMOVE;
}

void post_to_main(Job job) {
  if (qiv_reactive::has_main_poster()) {
    qiv_reactive::on_main(std::move(job));
    return;
  }
  {
    auto& q = job_queue();
    std::lock_guard lock(q.mutex);
    q.jobs.push_back(std::move(job));
  }
  // g_idle_add always dispatches on the thread iterating the default context; g_main_context_
  // invoke would instead run here when nobody iterates it.
  g_idle_add(run_one_job, nullptr);
}

template <class R>
struct Answer {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<R> value;
  bool started = false;
  bool failed = false;  // the job threw before it answered
  bool abandoned = false;

  void give(R v) {
    {
      std::lock_guard lock(mutex);
      if (value) return;
      value.emplace(std::move(v));
    }
    ready.notify_all();
  }
  void fail() {
    {
      std::lock_guard lock(mutex);
      failed = true;
    }
    ready.notify_all();
  }
  bool settled() const { return value.has_value() || failed; }
};

enum class Kind { Reads, Writes };

// Posts `start(state, give)` to the main thread and waits for `give` up to the time-out. A job
// that starts after the caller gave up does nothing; a write that started before is waited for
// (it runs at once on the main thread), so a write never reports failure having happened.
template <class R, class Start>
std::optional<R> call_on_main(const std::shared_ptr<GtkPasteboard::State>& state, Kind kind,
                              Start start) {
  auto answer = std::make_shared<Answer<R>>();
  state->waiting.fetch_add(1);
  post_to_main([state, answer, start = std::move(start)]() mutable {
    {
      std::lock_guard lock(answer->mutex);
      if (answer->abandoned) return;
      answer->started = true;
    }
    try {
      start(state, [answer](R v) { answer->give(std::move(v)); });
    } catch (...) {
      answer->fail();
      throw;  // contained by the posting boundary
    }
  });
  std::unique_lock lock(answer->mutex);
  bool got = answer->ready.wait_for(lock, state->timeout, [&] { return answer->settled(); });
  if (!got && kind == Kind::Writes && answer->started) {
    answer->ready.wait(lock, [&] { return answer->settled(); });
    got = true;
  }
  if (!got) answer->abandoned = true;
  state->waiting.fetch_sub(1);
  if (!got || !answer->value) return std::nullopt;
  return std::move(answer->value);
}

using StatePtr = std::shared_ptr<GtkPasteboard::State>;

template <class R, class F>
std::optional<R> sync_on_main(const StatePtr& state, Kind kind, F fn) {
  return call_on_main<R>(state, kind, [fn = std::move(fn)](const StatePtr& s, auto give) mutable {
    give(fn(*s));
  });
}

ReadResult read_on_main(const StatePtr& state, std::vector<std::string> mimes) {
  auto got = call_on_main<ReadResult>(
      state, Kind::Reads, [mimes = std::move(mimes)](const StatePtr& s, auto give) mutable {
        start_read(s, std::move(mimes), [give](ReadResult r) mutable { give(std::move(r)); });
      });
  if (!got) return std::unexpected(Error::Unavailable);
  return std::move(*got);
}

// The clipboard speaks MIME types; plain text is stored under its UTF-8 target.
std::string mime_of_type(std::string_view type) {
  if (type == native_type(kText)) return std::string(kText);
  return std::string(type);
}

}  // namespace

// ---- 4. the pasteboard interface ------------------------------------------------------------

std::shared_ptr<GtkPasteboard> GtkPasteboard::create(GdkDisplay* display,
                                                     GtkPasteboardOptions options) {
  if (!display) display = gdk_display_get_default();
  if (!display) return nullptr;
  auto state = std::make_shared<State>();
  state->display = GDK_DISPLAY(g_object_ref(display));
  state->clipboard = gdk_display_get_clipboard(display);
  state->owner = std::this_thread::get_id();
  state->timeout = options.timeout;
  return std::shared_ptr<GtkPasteboard>(new GtkPasteboard(std::move(state)));
}

GtkPasteboard::GtkPasteboard(std::shared_ptr<State> state) : state_(std::move(state)) {}
GtkPasteboard::~GtkPasteboard() = default;

std::size_t GtkPasteboard::waiting_callers() const { return state_->waiting.load(); }

void GtkPasteboard::clear() {
  if (state_->on_owner()) {
    main_clear(*state_);
    return;
  }
  sync_on_main<bool>(state_, Kind::Writes, main_clear);
}

std::optional<std::string> GtkPasteboard::plain_text() {
  if (state_->on_owner()) return main_plain_text(*state_);
  auto r = read_on_main(state_, {std::string(kText)});
  if (!r || !*r) return std::nullopt;
  return std::string((*r)->bytes->begin(), (*r)->bytes->end());
}

bool GtkPasteboard::write_plain_text(std::string_view text) { return set_plain_text(text); }

bool GtkPasteboard::has_plain_text() {
  if (state_->on_owner()) return main_has_text(*state_);
  return sync_on_main<bool>(state_, Kind::Reads, main_has_text).value_or(false);
}

bool GtkPasteboard::set_plain_text(std::string_view text) {
  if (state_->on_owner()) return main_set_text(*state_, text);
  return sync_on_main<bool>(state_, Kind::Writes,
                            [t = std::string(text)](State& s) { return main_set_text(s, t); })
      .value_or(false);
}

ReadResult GtkPasteboard::read_content(const std::vector<std::string>& mimes) {
  if (state_->on_owner()) return main_read_now(*state_, mimes);
  return read_on_main(state_, mimes);
}

void GtkPasteboard::read_content_async(std::vector<std::string> mimes,
                                       qiv_async::Deliver<ReadResult> done) {
  // A job dropped unrun drops `done`, which completes the future as Unavailable.
  auto deliver = [d = std::move(done)](ReadResult r) mutable { d.send(std::move(r)); };
  if (state_->on_owner()) {
    start_read(state_, std::move(mimes), std::move(deliver));
    return;
  }
  post_to_main([s = state_, m = std::move(mimes), deliver = std::move(deliver)]() mutable {
    start_read(s, std::move(m), std::move(deliver));
  });
}

WriteResult GtkPasteboard::write_content(const Content& content) {
  if (state_->on_owner()) return main_write(*state_, content);
  auto r = sync_on_main<WriteResult>(state_, Kind::Writes,
                                     [content](State& s) { return main_write(s, content); });
  if (!r) return std::unexpected(Error::Unavailable);
  return std::move(*r);
}

std::optional<std::size_t> GtkPasteboard::data_length(std::string_view type) {
  auto r = read_content({mime_of_type(type)});
  if (!r || !*r) return std::nullopt;
  return (*r)->size();
}

std::optional<std::vector<std::uint8_t>> GtkPasteboard::data(std::string_view type) {
  auto r = read_content({mime_of_type(type)});
  if (!r || !*r) return std::nullopt;
  return *(*r)->bytes;
}

bool GtkPasteboard::write_data(std::string_view type, std::span<const std::uint8_t> bytes) {
  auto rep = Representation::of(mime_of_type(type), {bytes.begin(), bytes.end()});
  return write_content(Content{{std::move(rep)}}).has_value();
}

bool install_gtk_pasteboard(GtkPasteboardOptions options) {
  auto board = GtkPasteboard::create(nullptr, options);
  if (!board) return false;
  set_pasteboard(std::move(board));
  return true;
}

}  // namespace qiv_part_clipboard
