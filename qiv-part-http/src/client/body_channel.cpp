/*
 * Moves body chunks from the exchange to one reader through a queue guarded by a single mutex.
 * push and finish feed the queue; take_locked takes from it for both the blocking and the polled
 * read. Reads that bring the buffer down to the low mark, and pause or resume, tell the flight to
 * look at the flow state again. Body is the owning handle on top and cancels whatever is still
 * unfinished when it is dropped or overwritten.
 */
#include "body_channel.hpp"

#include "flight.hpp"
#include "qiv_part_http/future.hpp"
#include "qiv_process/ffi_guard.hpp"

namespace qiv_part_http::detail {

qiv_async::Waker BodyChannel::push(std::span<const std::uint8_t> bytes) { return push(Bytes(bytes.begin(), bytes.end())); }

qiv_async::Waker BodyChannel::push(Bytes bytes) {
  std::lock_guard lock(mutex_);
  // Data arriving after the end or a failure is dropped. Empty chunks are skipped too, so they
  // neither wake a reader nor reach it.
  if (ended_ || error_ || bytes.empty()) return {};
  buffered_ += bytes.size();
  received_ += bytes.size();
  chunks_.push_back(std::move(bytes));
  if (buffered_ >= high_mark) over_high_ = true;
  ready_.notify_all();
  return std::exchange(waker_, qiv_async::Waker());
}

qiv_async::Waker BodyChannel::finish(std::optional<HttpError> error) {
  std::lock_guard lock(mutex_);
  // ended_ and error_ are never both set. Chunks still queued stay readable after this call.
  if (ended_ || error_) return {};
  if (error) {
    error_ = std::move(error);
  } else {
    ended_ = true;
  }
  ready_.notify_all();
  return std::exchange(waker_, qiv_async::Waker());
}

void BodyChannel::set_metrics(Metrics metrics) {
  std::lock_guard lock(mutex_);
  metrics_ = std::move(metrics);
}

bool BodyChannel::flow_allowed() const {
  std::lock_guard lock(mutex_);
  return !user_paused_ && !over_high_;
}

std::optional<BodyRead> BodyChannel::take_locked(bool& changed) {
  changed = false;
  if (!chunks_.empty()) {
    Bytes chunk = std::move(chunks_.front());
    chunks_.pop_front();
    buffered_ -= chunk.size();
    // The gap between the marks stops demand from flapping: once 1 MiB has been reached, flow
    // stays off until reads leave 256 KiB or less.
    if (over_high_ && buffered_ <= low_mark) {
      over_high_ = false;
      changed = true;
    }
    return BodyRead(std::optional<Bytes>(std::move(chunk)));
  }
  // Buffered data goes out before a failure that came after it.
  if (error_) return BodyRead(std::unexpected(*error_));
  if (ended_) return BodyRead(std::optional<Bytes>());
  return std::nullopt;
}

void BodyChannel::notify_flight() const {
  if (auto flight = flight_.lock()) flight->reader_changed();
}

BodyRead BodyChannel::next_blocking() {
  check_may_block();
  bool changed = false;
  std::optional<BodyRead> out;
  {
    std::unique_lock lock(mutex_);
    // The predicate itself takes the chunk, and the wait ends as soon as it has one, so nothing is
    // taken twice.
    ready_.wait(lock, [&] { return (out = take_locked(changed)).has_value(); });
  }
  // Called with the mutex released, since flow_allowed locks the same non-recursive mutex.
  if (changed) notify_flight();
  return std::move(*out);
}

qiv_async::Poll<BodyRead> BodyChannel::poll_next(qiv_async::Context& cx) {
  bool changed = false;
  std::optional<BodyRead> out;
  {
    std::lock_guard lock(mutex_);
    out = take_locked(changed);
    // Stored under the same lock as the failed take, so a push cannot slip in between and leave
    // the reader asleep.
    if (!out && !waker_.will_wake(cx.waker())) waker_ = cx.waker();
  }
  if (changed) notify_flight();
  if (!out) return qiv_async::pending;
  return std::move(*out);
}

// Pausing holds back new demand only; chunks already buffered can still be read.
void BodyChannel::pause() {
  {
    std::lock_guard lock(mutex_);
    user_paused_ = true;
  }
  notify_flight();
}

void BodyChannel::resume() {
  {
    std::lock_guard lock(mutex_);
    user_paused_ = false;
  }
  notify_flight();
}

void BodyChannel::cancel() {
  if (auto flight = flight_.lock()) flight->cancel();
  // Ends the channel even when the flight is gone, so a waiting reader is released. It does
  // nothing if the body had already ended.
  finish(HttpError::cancelled()).wake();
}

bool BodyChannel::finished() const {
  std::lock_guard lock(mutex_);
  return (ended_ || error_) && chunks_.empty();
}

std::uint64_t BodyChannel::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::optional<Metrics> BodyChannel::metrics() const {
  std::lock_guard lock(mutex_);
  return metrics_;
}

}  // namespace qiv_part_http::detail

namespace qiv_part_http {

qiv_async::Poll<BodyRead> Body::NextFuture::poll(qiv_async::Context& cx) { return channel_->poll_next(cx); }

Body& Body::operator=(Body&& other) noexcept {
  if (this != &other) {
    if (channel_ && !channel_->finished()) channel_->cancel();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

Body::~Body() {
  if (channel_ && !channel_->finished()) qiv_process::guard([&] { channel_->cancel(); });
}

BodyRead Body::next_blocking() { return channel_->next_blocking(); }
Body::NextFuture Body::next() { return NextFuture(channel_); }
void Body::pause() { channel_->pause(); }
void Body::resume() { channel_->resume(); }
std::optional<std::uint64_t> Body::expected_length() const { return channel_->expected_length(); }
std::uint64_t Body::received() const { return channel_->received(); }
std::optional<Metrics> Body::metrics() const { return channel_->metrics(); }
void Body::cancel() { channel_->cancel(); }

}  // namespace qiv_part_http
