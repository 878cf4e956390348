#pragma once
// A client WebSocket (Client::websocket_future). Sends and pings complete as futures; received
// messages are read one at a time, and only read messages are asked of the transport.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "qiv_part_http/future.hpp"
#include "qiv_part_http/transport.hpp"

namespace qiv_part_http {

namespace detail {
class SocketChannel;
}

// A message, or none once the socket closed normally.
using WsRead = std::expected<std::optional<WsMessage>, HttpError>;

// A handle that can send and ping from any thread, apart from the WebSocket that reads.
class WsSender {
public:
  explicit WsSender(std::shared_ptr<detail::SocketChannel> channel) noexcept : channel_(std::move(channel)) {}
  HttpFuture<void> send_future(WsMessage message) const;
  // Completes when the pong arrives.
  HttpFuture<void> ping_future() const;

private:
  std::shared_ptr<detail::SocketChannel> channel_;
};

class WebSocket {
public:
  class ReceiveFuture {
  public:
    using Output = WsRead;
    explicit ReceiveFuture(std::shared_ptr<detail::SocketChannel> channel) noexcept : channel_(std::move(channel)) {}
    qiv_async::Poll<Output> poll(qiv_async::Context& cx);

  private:
    std::shared_ptr<detail::SocketChannel> channel_;
  };

  explicit WebSocket(std::shared_ptr<detail::SocketChannel> channel) noexcept : channel_(std::move(channel)) {}
  WebSocket(WebSocket&&) noexcept = default;
  WebSocket& operator=(WebSocket&&) noexcept;
  // Closes with 1001 (going away) when still open.
  ~WebSocket();

  // Fails with "the WebSocket is closed" once closing or closed.
  HttpFuture<void> send_future(WsMessage message) const;
  ReceiveFuture receive();
  WsRead receive_blocking();
  void close(std::uint16_t code = 1000, std::string reason = {});
  // The protocol the server chose ("" when none).
  const std::string& protocol() const;
  const Headers& headers() const;  // of the server's handshake answer
  // The close code and reason once the server closed.
  std::optional<std::pair<std::uint16_t, std::string>> close_status() const;
  WsSender sender() const { return WsSender(channel_); }

private:
  std::shared_ptr<detail::SocketChannel> channel_;
};

}  // namespace qiv_part_http
