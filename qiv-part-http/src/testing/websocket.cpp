// The test server's WebSocket echo (RFC 6455): the upgrade, frames read with unmasking,
// messages echoed, pings answered, and "close:{code}:{reason}" closing from the server's side.
#include <openssl/sha.h>

#include <fmt/format.h>

#include "qiv_process/base64.hpp"
#include "qiv_process/env.hpp"
#include "server_state.hpp"

namespace qiv_part_http::testing {

namespace {

constexpr std::uint64_t frame_limit = 16u << 20;
constexpr std::uint64_t message_limit = 16u << 20;

enum Opcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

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

bool read_exact(Connection& c, std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    auto piece = c.read_some(n);
    if (piece.empty()) return false;
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
    n -= piece.size();
  }
  return true;
}

bool send_frame(Connection& c, std::uint8_t opcode, std::string_view payload) {
  std::string frame;
  frame.push_back(static_cast<char>(0x80 | opcode));
  const std::uint64_t n = payload.size();
  if (n < 126) {
    frame.push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    frame.push_back(126);
    frame.push_back(static_cast<char>(n >> 8));
    frame.push_back(static_cast<char>(n));
  } else {
    frame.push_back(127);
    for (int i = 7; i >= 0; --i) frame.push_back(static_cast<char>(n >> (8 * i)));
  }
  frame.append(payload);
  return c.send_all(frame);
}

std::string close_payload(std::uint16_t code, std::string_view reason) {
  std::string out;
  out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
  out.append(reason);
  return out;
}

}  // namespace

std::string websocket_accept(std::string_view key) {
  const std::string joined = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  return qiv_process::base64::encode(std::span<const std::uint8_t>(digest, sizeof digest));
}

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
  head += "Sec-WebSocket-Accept: " + websocket_accept(*key) + "\r\n";
  if (auto protocols = in.header("sec-websocket-protocol")) {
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
  std::string message;
  std::uint8_t message_opcode = 0;
  for (;;) {
    if (server.stopped()) return;
    std::uint8_t h[2];
    if (!read_exact(c, h, 2)) return;
    const bool fin = h[0] & 0x80;
    const std::uint8_t opcode = h[0] & 0x0F;
    const bool masked = h[1] & 0x80;
    std::uint64_t length = h[1] & 0x7F;
    if (length == 126) {
      std::uint8_t e[2];
      if (!read_exact(c, e, 2)) return;
      length = (std::uint64_t{e[0]} << 8) | e[1];
    } else if (length == 127) {
      std::uint8_t e[8];
      if (!read_exact(c, e, 8)) return;
      length = 0;
      for (std::uint8_t b : e) length = (length << 8) | b;
    }
    if (length > frame_limit) {
      send_frame(c, Close, close_payload(1009, "frame too large"));
      return;
    }
    std::uint8_t mask[4] = {0, 0, 0, 0};
    if (masked && !read_exact(c, mask, 4)) return;
    std::string payload(static_cast<std::size_t>(length), '\0');
    if (length > 0 && !read_exact(c, reinterpret_cast<std::uint8_t*>(payload.data()), payload.size())) return;
    if (masked)
      for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);

    switch (opcode) {
      case Ping:
        if (!send_frame(c, Pong, payload)) return;
        continue;
      case Pong: continue;
      case Close:
        send_frame(c, Close, payload);
        return;
      case Text:
      case Binary:
        message_opcode = opcode;
        message = std::move(payload);
        break;
      case Continuation:
        if (message_opcode == 0) return;
        if (message.size() + payload.size() > message_limit) {
          send_frame(c, Close, close_payload(1009, "message too large"));
          return;
        }
        message += payload;
        break;
      default:
        send_frame(c, Close, close_payload(1002, "unknown opcode"));
        return;
    }
    if (!fin) continue;
    if (message_opcode == Text && message.starts_with("close:")) {
      std::string_view rest = std::string_view(message).substr(6);
      const auto colon = rest.find(':');
      const auto code = qiv_process::parse_number<std::uint16_t>(rest.substr(0, colon)).value_or(1000);
      const std::string_view reason = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      send_frame(c, Close, close_payload(code, reason));
      return;
    }
    if (!send_frame(c, message_opcode, message)) return;
    message.clear();
    message_opcode = 0;
  }
}

}  // namespace qiv_part_http::testing
