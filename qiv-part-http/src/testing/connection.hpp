#pragma once
// One accepted connection of the test server: buffered blocking reads, whole-buffer sends, and
// request bodies read by Content-Length or chunked framing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qiv_part_http/headers.hpp"

namespace qiv_part_http::testing {

inline constexpr std::size_t read_block = 8192;
inline constexpr std::size_t head_limit = 65536;

class Connection {
public:
  explicit Connection(int fd) noexcept : fd_(fd) {}
  int fd() const noexcept { return fd_; }

  enum class HeadResult : std::uint8_t { Ok, Closed, TooLarge };
  // Up to and including the blank line that ends a request head.
  HeadResult read_head(std::string& head);
  // A line without its CRLF; none at the end of the stream or past `limit`.
  std::optional<std::string> read_line(std::size_t limit);
  // Up to `max` bytes, from the buffer first; empty at the end of the stream.
  std::string_view read_some(std::size_t max);
  bool send_all(std::string_view bytes);
  bool send_all(std::span<const std::uint8_t> bytes) {
    return send_all(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

private:
  bool fill();
  // Drops what was consumed; positions are taken after this, never across it.
  void compact();
  int fd_;
  std::string buffer_;
  std::size_t offset_ = 0;
};

// A request body as the framing says.
class BodyReader {
public:
  enum class Framing : std::uint8_t { None, Length, Chunked };
  BodyReader(Connection& c, Framing framing, std::uint64_t length) : c_(c), framing_(framing), left_(length) {}

  // The next piece of the body; empty at its end. Sets `error` ("bad chunk size", a cut) and
  // returns empty on a malformed body.
  std::string_view next(std::string& error);
  // Reads and drops the rest; false on an error.
  bool drain();

private:
  // Up to the rest of the current length or chunk.
  std::string_view take(std::string& error);
  Connection& c_;
  Framing framing_;
  std::uint64_t left_;
  bool chunk_done_ = false;  // the zero chunk and trailer were read
  bool in_chunk_ = false;
};

}  // namespace qiv_part_http::testing
