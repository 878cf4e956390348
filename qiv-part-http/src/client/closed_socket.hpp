#pragma once
// The socket that stands in when none could be opened: sends and pings fail.

#include "messages.hpp"
#include "qiv_part_http/transport.hpp"

namespace qiv_part_http::detail {

class ClosedSocket final : public Socket {
public:
  void send(WsMessage, SendDone done) override { done(std::unexpected(HttpError::other(std::string(messages::websocket_closed)))); }
  void ping(SendDone pong) override { pong(std::unexpected(HttpError::other(std::string(messages::websocket_closed)))); }
  void close(std::uint16_t, std::string) override {}
  void demand(bool) override {}
};

}  // namespace qiv_part_http::detail
