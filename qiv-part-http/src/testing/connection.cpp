/*
 * Turns a blocking socket's byte stream into request heads, lines and body pieces. Unread bytes
 * start at offset_ in buffer_: reads advance it, and fill() appends behind it. BodyReader works on
 * the same Connection, so body bytes that arrived together with the head are not lost. A head must
 * be read before its body, and the body used up before the next head. A view from read_some()
 * points into the buffer and lasts only until the next read.
 */
#include "connection.hpp"

#include <cerrno>

#include <sys/socket.h>

namespace qiv_part_http::testing {

void Connection::compact() {
  if (offset_ == 0) return;
  buffer_.erase(0, offset_);
  offset_ = 0;
}

bool Connection::fill() {
  char block[read_block];
  for (;;) {
    const ssize_t n = ::recv(fd_, block, sizeof block, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the peer's orderly close and a negative value an error; callers see both as the end.
    if (n <= 0) return false;
    buffer_.append(block, static_cast<std::size_t>(n));
    return true;
  }
}

Connection::HeadResult Connection::read_head(std::string& head) {
  compact();
  std::size_t searched = 0;
  for (;;) {
    // The blank line may be split between two reads. With 100 bytes searched, the next search
    // starts at 97, so an ending cut after its third byte is still found.
    const std::size_t from = searched >= offset_ + 3 ? searched - 3 : offset_;
    const auto end = buffer_.find("\r\n\r\n", from);
    if (end != std::string::npos) {
      head.assign(buffer_, offset_, end + 4 - offset_);
      offset_ = end + 4;
      return head.size() > head_limit ? HeadResult::TooLarge : HeadResult::Ok;
    }
    if (buffer_.size() - offset_ > head_limit) return HeadResult::TooLarge;
    searched = buffer_.size();
    if (!fill()) return HeadResult::Closed;
  }
}

std::optional<std::string> Connection::read_line(std::size_t limit) {
  compact();
  for (;;) {
    const auto end = buffer_.find("\r\n", offset_);
    if (end != std::string::npos) {
      if (end - offset_ > limit) return std::nullopt;
      std::string line = buffer_.substr(offset_, end - offset_);
      offset_ = end + 2;
      return line;
    }
    // The extra 2 leaves room for a CRLF still arriving: with limit 0, a lone CR reads on and
    // three bytes without a CRLF fail.
    if (buffer_.size() - offset_ > limit + 2) return std::nullopt;
    if (!fill()) return std::nullopt;
  }
}

std::string_view Connection::read_some(std::size_t max) {
  if (offset_ == buffer_.size()) {
    buffer_.clear();
    offset_ = 0;
    if (!fill()) return {};
  }
  const std::size_t n = std::min(max, buffer_.size() - offset_);
  std::string_view out(buffer_.data() + offset_, n);
  offset_ += n;
  return out;
}

bool Connection::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a vanished peer an error return instead of a SIGPIPE that would end the
    // process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string_view BodyReader::take(std::string& error) {
  // Never asks beyond left_, so bytes of a following request stay in the buffer.
  auto piece = c_.read_some(static_cast<std::size_t>(std::min<std::uint64_t>(left_, 65536)));
  if (piece.empty()) error = "the request body ended early";
  left_ -= piece.size();
  return piece;
}

std::string_view BodyReader::next(std::string& error) {
  switch (framing_) {
    case Framing::None: return {};
    case Framing::Length: return left_ == 0 ? std::string_view() : take(error);
    case Framing::Chunked: break;
  }
  for (;;) {
    if (chunk_done_) return {};
    if (in_chunk_ && left_ > 0) return take(error);
    if (in_chunk_) {
      // The CRLF after a chunk's data.
      auto end = c_.read_line(0);
      if (!end) {
        error = "bad chunk";
        return {};
      }
      in_chunk_ = false;
    }
    auto line = c_.read_line(1024);
    if (!line) {
      error = "bad chunk size";
      return {};
    }
    std::string_view size_text = *line;
    // Drops a chunk extension: "1a;x=y" leaves "1a", which is 26.
    if (auto semicolon = size_text.find(';'); semicolon != std::string_view::npos) size_text = size_text.substr(0, semicolon);
    while (!size_text.empty() && (size_text.back() == ' ' || size_text.back() == '\t')) size_text.remove_suffix(1);
    std::uint64_t size = 0;
    if (size_text.empty()) {
      error = "bad chunk size";
      return {};
    }
    for (char c : size_text) {
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else {
        error = "bad chunk size";
        return {};
      }
      // An overflowing size is as bad as a malformed one.
      if (size > (UINT64_MAX >> 4)) {
        error = "bad chunk size";
        return {};
      }
      size = size * 16 + static_cast<unsigned>(digit);
    }
    if (size == 0) {
      // The trailer: header lines until an empty one.
      for (;;) {
        auto trailer = c_.read_line(head_limit);
        if (!trailer) {
          error = "bad chunk";
          return {};
        }
        if (trailer->empty()) break;
      }
      chunk_done_ = true;
      return {};
    }
    left_ = size;
    in_chunk_ = true;
  }
}

bool BodyReader::drain() {
  std::string error;
  while (!next(error).empty()) {
  }
  return error.empty();
}

}  // namespace qiv_part_http::testing
