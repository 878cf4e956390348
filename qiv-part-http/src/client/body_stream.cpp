/*
 * Holds a request body that one side writes in chunks while the other reads it into buffers of its
 * own size. Writes and the finish call the stored callback, which tells the reading side to call
 * read again.
 */
#include "qiv_part_http/body_stream.hpp"

#include <algorithm>
#include <cstring>

namespace qiv_part_http {

std::shared_ptr<BodyStream> BodyStream::make(std::optional<std::uint64_t> length) {
  return std::make_shared<BodyStream>(length);
}

void BodyStream::write(Bytes chunk) {
  if (chunk.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    buffered_ += chunk.size();
    chunks_.push_back(std::move(chunk));
  }
  notify();
}

void BodyStream::finish() {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
  }
  notify();
}

std::size_t BodyStream::buffered() const {
  std::lock_guard lock(mutex_);
  return buffered_;
}

bool BodyStream::claim() noexcept {
  std::lock_guard lock(mutex_);
  return !std::exchange(claimed_, true);
}

// Copies across chunk borders. With chunks of 5 and 3 bytes and room for 6, it empties the first,
// takes 1 from the second and leaves offset_ at 1.
BodyStream::ReadResult BodyStream::read(std::span<std::uint8_t> into) {
  std::lock_guard lock(mutex_);
  std::size_t copied = 0;
  while (copied < into.size() && !chunks_.empty()) {
    const Bytes& front = chunks_.front();
    const std::size_t n = std::min(into.size() - copied, front.size() - offset_);
    std::memcpy(into.data() + copied, front.data() + offset_, n);
    copied += n;
    offset_ += n;
    if (offset_ == front.size()) {
      chunks_.pop_front();
      offset_ = 0;
    }
  }
  buffered_ -= copied;
  return {copied, finished_ && chunks_.empty()};
}

void BodyStream::on_ready(std::function<void()> notify) {
  std::lock_guard lock(mutex_);
  ready_ = std::move(notify);
}

void BodyStream::notify() {
  std::function<void()> ready;
  {
    std::lock_guard lock(mutex_);
    // The callback is copied and run outside the lock, so it may call read itself.
    ready = ready_;
  }
  if (ready) ready();
}

}  // namespace qiv_part_http
