#pragma once
// A response body read while it arrives (Client::send_future), and the sink of fetch_streamed.
//
// The reader pulls chunks; when it falls behind, the exchange withholds demand from the
// transport (back-pressure) and holds the request time-out until the reader catches up.
// Dropping the Body before its end cancels the exchange.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "qiv_async/future.hpp"
#include "qiv_part_http/error.hpp"
#include "qiv_part_http/headers.hpp"
#include "qiv_part_http/response.hpp"
#include "qiv_part_http/transport.hpp"

namespace qiv_part_http {

namespace detail {
class BodyChannel;
}

// A chunk, or none at the end of the body.
using BodyRead = std::expected<std::optional<Bytes>, HttpError>;

class Body {
public:
  class NextFuture {
  public:
    using Output = BodyRead;
    explicit NextFuture(std::shared_ptr<detail::BodyChannel> channel) noexcept : channel_(std::move(channel)) {}
    qiv_async::Poll<Output> poll(qiv_async::Context& cx);

  private:
    std::shared_ptr<detail::BodyChannel> channel_;
  };

  explicit Body(std::shared_ptr<detail::BodyChannel> channel) noexcept : channel_(std::move(channel)) {}
  Body(Body&&) noexcept = default;
  Body& operator=(Body&&) noexcept;
  ~Body();

  // Parks the calling thread until the next chunk, the end or an error.
  BodyRead next_blocking();
  NextFuture next();
  // Withholds demand until resume, however little is buffered.
  void pause();
  void resume();
  std::optional<std::uint64_t> expected_length() const;
  std::uint64_t received() const;  // decoded bytes so far
  std::optional<Metrics> metrics() const;
  void cancel();

private:
  std::shared_ptr<detail::BodyChannel> channel_;
};

struct StreamingResponse {
  ResponseHead head;
  Body body;
};

// What fetch_streamed hands the response to, on the calling thread.
class StreamSink {
public:
  virtual ~StreamSink() = default;
  // False refuses the response: the exchange ends with "aborted".
  virtual bool head(std::uint16_t status, const Headers& headers) = 0;
  // An error stops the transfer and is returned.
  virtual std::expected<void, HttpError> chunk(std::span<const std::uint8_t> bytes) = 0;
};

struct StreamedResponse {
  std::uint16_t status = 0;
  Headers headers;
  std::uint64_t bytes = 0;
  std::string url;
  std::string version;
};

}  // namespace qiv_part_http
