// The test server's WebSocket echo (RFC 6455): the upgrade, frames read with unmasking and
// messages reassembled (16 MiB at most), messages echoed, pings answered, and
// "close:{code}:{reason}" closing from the server's side.
#include <fmt/format.h>

#include "client/ws_frame.hpp"
#include "qiv_process/env.hpp"
#include "server_state.hpp"

namespace qiv_part_http::testing {

namespace {

// Compares whole list items without regard to case, so "keep-alive, Upgrade" contains "upgrade"
// but "upgraded" does not.
bool contains_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (ascii_iequal(item, token)) return true;
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
  }
  return false;
}

bool send_frame(Connection& c, std::uint8_t opcode, std::string_view payload) {
  std::string frame;
  ws::append_frame(frame, opcode, payload);
  return c.send_all(frame);
}

}  // namespace

// Writes the 101 itself rather than returning it, because write_answer would add headers that do
// not belong there. `upgraded` is true only if that send worked; `close` is set in both cases so
// that the connection is not used for another request.
Answer websocket_upgrade(Exchange& x) {
  const Incoming& in = x.request;
  auto upgrade = in.header("upgrade");
  auto connection = in.header("connection");
  auto key = in.header("sec-websocket-key");
  if (in.method != "GET" || !upgrade || !ascii_iequal(*upgrade, "websocket") || !connection ||
      !contains_token(*connection, "upgrade") || !key || key->empty()) {
    return text(400, "websocket upgrade required");
  }
  std::string head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
  head += "Sec-WebSocket-Accept: " + ws::accept_for(*key) + "\r\n";
  if (auto protocols = in.header("sec-websocket-protocol")) {
    // Agrees to the client's first offer without judging it: "chat, superchat" is answered with
    // "chat".
    std::string_view first = protocols->substr(0, protocols->find(','));
    while (!first.empty() && first.back() == ' ') first.remove_suffix(1);
    if (!first.empty()) head += "Sec-WebSocket-Protocol: " + std::string(first) + "\r\n";
  }
  head += "\r\n";
  Answer a;
  a.upgraded = x.connection.send_all(head);
  a.close = true;
  return a;
}

void websocket_echo(Server::State& server, Connection& c) {
  ws::Reader reader;
  for (;;) {
    ws::Reader::Event event;
    // Takes events from the reader before reading the socket again, since one read may bring
    // several frames. Waiting for bytes first could leave a complete message unanswered.
    const auto status = reader.next(event);
    if (status == ws::Reader::Status::Error) {
      send_frame(c, ws::Close, ws::close_payload(1009, reader.error()));
      return;
    }
    if (status == ws::Reader::Status::NeedMore) {
      // Checked before a read that may block; a read already blocked is ended when ~Server shuts
      // the socket.
      if (server.stopped()) return;
      auto bytes = c.read_some(read_block);
      if (bytes.empty()) return;
      reader.feed(bytes);
      continue;
    }
    switch (event.opcode) {
      case ws::Ping:
        if (!send_frame(c, ws::Pong, event.payload)) return;
        break;
      case ws::Pong: break;
      case ws::Close:
        // The peer started the close, so its payload is sent back and the connection ends.
        send_frame(c, ws::Close, event.payload);
        return;
      default:
        if (event.opcode == ws::Text && event.payload.starts_with("close:")) {
          // Skips the six characters of "close:". "close:4000:bye" closes with code 4000 and
          // reason "bye"; without a usable number the code is 1000, and without a second colon the
          // reason is empty.
          std::string_view rest = std::string_view(event.payload).substr(6);
          const auto colon = rest.find(':');
          const auto code = qiv_process::parse_number<std::uint16_t>(rest.substr(0, colon)).value_or(1000);
          const std::string_view reason = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
          send_frame(c, ws::Close, ws::close_payload(code, reason));
          return;
        }
        // Reuses the incoming opcode, so text comes back as text and binary as binary.
        if (!send_frame(c, event.opcode, event.payload)) return;
    }
  }
}

}  // namespace qiv_part_http::testing
