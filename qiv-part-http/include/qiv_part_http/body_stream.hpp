#pragma once
// A request body produced while the exchange runs. The producer writes chunks and finishes
// from any thread; the transport reads what is there and waits (without a thread of its own)
// for the next write. A stream is sent once: a redirect or authentication retry cannot replay it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "qiv_part_http/headers.hpp"

namespace qiv_part_http {

class BodyStream {
public:
  // `length`, when known, is sent as Content-Length.
  static std::shared_ptr<BodyStream> make(std::optional<std::uint64_t> length = std::nullopt);

  // Producer side.
  void write(Bytes chunk);
  void finish();
  std::size_t buffered() const;

  // Transport side.
  std::optional<std::uint64_t> length() const noexcept { return length_; }
  // True for the first caller only; a later exchange may not send the stream again.
  bool claim() noexcept;
  struct ReadResult {
    std::size_t copied = 0;
    bool end = false;  // finished and fully read
  };
  // Copies what is buffered; copied == 0 with !end means "wait for the ready callback".
  ReadResult read(std::span<std::uint8_t> into);
  // Called (from the producer's thread, outside the stream's lock) after each write and at
  // finish. Replaces any earlier callback.
  void on_ready(std::function<void()> notify);

  explicit BodyStream(std::optional<std::uint64_t> length) : length_(length) {}

private:
  void notify();
  const std::optional<std::uint64_t> length_;
  mutable std::mutex mutex_;
  std::deque<Bytes> chunks_;
  std::size_t offset_ = 0;  // into chunks_.front()
  std::size_t buffered_ = 0;
  bool finished_ = false;
  bool claimed_ = false;
  std::function<void()> ready_;
};

}  // namespace qiv_part_http
