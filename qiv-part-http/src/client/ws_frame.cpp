/*
 * Turns payloads into WebSocket frames and a fed byte stream back into events. append_frame and
 * accept_for keep no state, while Reader holds the unparsed bytes and the message being assembled.
 * Its next method takes frames off the buffer until a control frame or a whole message is ready,
 * more bytes are needed, or the stream breaks a rule. Callers feed bytes and then call next until
 * it returns NeedMore.
 */
#include "ws_frame.hpp"

#include <openssl/sha.h>

#include "qiv_process/base64.hpp"

namespace qiv_part_http::ws {

// The frame is appended, so out may already hold earlier ones. The payload must not view into out,
// because growing out can move its storage.
void append_frame(std::string& out, std::uint8_t opcode, std::string_view payload, bool fin,
                  const std::array<std::uint8_t, 4>* mask) {
  out.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
  const std::uint64_t n = payload.size();
  const char masked = mask ? static_cast<char>(0x80) : 0;
  if (n < 126) {
    out.push_back(static_cast<char>(masked | static_cast<char>(n)));
  } else if (n <= 0xFFFF) {
    // 126 announces a 16-bit big-endian length: 300 bytes are written as 126, 0x01, 0x2C.
    out.push_back(static_cast<char>(masked | 126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xFF));
  } else {
    out.push_back(static_cast<char>(masked | 127));
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  }
  if (!mask) {
    out.append(payload);
    return;
  }
  out.append(reinterpret_cast<const char*>(mask->data()), 4);
  const std::size_t start = out.size();
  out.append(payload);
  for (std::size_t i = 0; i < payload.size(); ++i) out[start + i] = static_cast<char>(out[start + i] ^ (*mask)[i % 4]);
}

std::string accept_for(std::string_view key) {
  std::string joined(key);
  joined.append(guid);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  return qiv_process::base64::encode(std::span<const std::uint8_t>(digest, sizeof digest));
}

// The code goes first in big-endian order, so 1000 becomes 0x03 0xE8. A reason over 123 bytes
// would exceed the 125 that Reader accepts in a control frame.
std::string close_payload(std::uint16_t code, std::string_view reason) {
  std::string out;
  out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
  out.append(reason);
  return out;
}

Reader::Status Reader::next(Event& out) {
  for (;;) {
    const std::size_t available = buffer_.size() - offset_;
    if (available < 2) return Status::NeedMore;
    const auto* p = reinterpret_cast<const std::uint8_t*>(buffer_.data() + offset_);
    const bool fin = p[0] & 0x80;
    const std::uint8_t opcode = p[0] & 0x0F;
    const bool masked = p[1] & 0x80;
    std::uint64_t length = p[1] & 0x7F;
    std::size_t header = 2;
    if (length == 126) {
      if (available < 4) return Status::NeedMore;
      length = (std::uint64_t{p[2]} << 8) | p[3];
      header = 4;
    } else if (length == 127) {
      if (available < 10) return Status::NeedMore;
      length = 0;
      for (int i = 0; i < 8; ++i) length = (length << 8) | p[2 + i];
      header = 10;
    }
    // Checked before waiting for the payload, so an oversized frame fails on its header alone and
    // the sum below cannot overflow.
    if (length > max_frame) {
      error_ = "frame too large";
      return Status::Error;
    }
    const std::size_t mask_size = masked ? 4 : 0;
    if (available < header + mask_size + length) return Status::NeedMore;
    std::string payload(buffer_, offset_ + header + mask_size, static_cast<std::size_t>(length));
    if (masked)
      for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ p[header + i % 4]);
    offset_ += header + mask_size + static_cast<std::size_t>(length);
    // Erasing only when over half the buffer is consumed moves fewer bytes than were read: at
    // offset 70000 of 100000, 30000 move.
    if (offset_ > (1u << 16) && offset_ * 2 > buffer_.size()) {
      buffer_.erase(0, offset_);
      offset_ = 0;
    }

    // Control frames may arrive between the fragments of a message, so message_ and
    // message_opcode_ stay untouched here.
    if (opcode >= Close) {
      if (!fin || length > 125) {
        error_ = "bad control frame";
        return Status::Error;
      }
      out = Event{opcode, std::move(payload)};
      return Status::Event;
    }
    if (opcode == Continuation) {
      if (message_opcode_ == 0) {
        error_ = "continuation without a message";
        return Status::Error;
      }
    } else if (opcode == Text || opcode == Binary) {
      if (message_opcode_ != 0) {
        error_ = "a new message inside another";
        return Status::Error;
      }
      message_opcode_ = opcode;
      message_.clear();
    } else {
      error_ = "unknown opcode";
      return Status::Error;
    }
    if (message_.size() + payload.size() > max_message) {
      error_ = "message too large";
      return Status::Error;
    }
    message_ += payload;
    if (!fin) continue;
    // Reports the opcode of the first fragment, since later ones carry Continuation.
    out = Event{message_opcode_, std::move(message_)};
    message_.clear();
    message_opcode_ = 0;
    return Status::Event;
  }
}

}  // namespace qiv_part_http::ws
