#pragma once
// The buffer between an exchange and the reader of its streaming body. The exchange pushes
// chunks; the reader takes them. Above the high mark (or while the reader paused) the exchange
// withholds demand; once the reader brings it under the low mark, demand returns.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "qiv_part_http/body.hpp"

namespace qiv_part_http::detail {

class Flight;

class BodyChannel {
public:
  static constexpr std::size_t high_mark = 1u << 20;
  static constexpr std::size_t low_mark = 256u << 10;

  BodyChannel(std::weak_ptr<Flight> flight, std::optional<std::uint64_t> expected_length)
      : flight_(std::move(flight)), expected_length_(expected_length) {}

  // Exchange side. push returns the reader's waker, to wake once the caller's lock is released.
  qiv_async::Waker push(std::span<const std::uint8_t> bytes);
  qiv_async::Waker push(Bytes bytes);
  // The end (no error) or the failure; the first call wins.
  qiv_async::Waker finish(std::optional<HttpError> error);
  void set_metrics(Metrics metrics);
  // Whether data may flow: the reader did not pause and the buffer is not over the high mark.
  bool flow_allowed() const;

  // Reader side.
  BodyRead next_blocking();
  qiv_async::Poll<BodyRead> poll_next(qiv_async::Context& cx);
  void pause();
  void resume();
  void cancel();
  bool finished() const;
  std::optional<std::uint64_t> expected_length() const { return expected_length_; }
  std::uint64_t received() const;
  std::optional<Metrics> metrics() const;

private:
  // Takes what is ready (under the lock); sets `changed` when the flow state changed.
  std::optional<BodyRead> take_locked(bool& changed);
  void notify_flight() const;

  std::weak_ptr<Flight> flight_;
  const std::optional<std::uint64_t> expected_length_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Bytes> chunks_;
  std::size_t buffered_ = 0;
  std::uint64_t received_ = 0;
  bool over_high_ = false;
  bool user_paused_ = false;
  bool ended_ = false;
  std::optional<HttpError> error_;
  std::optional<Metrics> metrics_;
  qiv_async::Waker waker_;
};

}  // namespace qiv_part_http::detail
