#pragma once
// WebSocket frames (RFC 6455): writing them (masked from a client, plain from a server) and
// reading them from a byte stream with messages reassembled up to a limit.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qiv_part_http::ws {

inline constexpr std::uint64_t max_frame = 16u << 20;
inline constexpr std::uint64_t max_message = 16u << 20;
inline constexpr std::string_view guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

enum Opcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

void append_frame(std::string& out, std::uint8_t opcode, std::string_view payload, bool fin = true,
                  const std::array<std::uint8_t, 4>* mask = nullptr);
// Base64 of the SHA-1 of the key and the protocol's GUID.
std::string accept_for(std::string_view key);
std::string close_payload(std::uint16_t code, std::string_view reason);

class Reader {
public:
  struct Event {
    std::uint8_t opcode = 0;  // Text, Binary (whole messages), Close, Ping, Pong
    std::string payload;
  };
  enum class Status : std::uint8_t { Event, NeedMore, Error };

  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next complete message or control frame; Error sets error() ("frame too large", ...).
  Status next(Event& out);
  const std::string& error() const noexcept { return error_; }

private:
  std::string buffer_;
  std::size_t offset_ = 0;
  std::string message_;
  std::uint8_t message_opcode_ = 0;
  std::string error_;
};

}  // namespace qiv_part_http::ws
