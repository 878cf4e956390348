#pragma once
// Clipboard operations. Each holds the process-wide clipboard lock for its whole duration, so
// they may be called from any thread. With no pasteboard installed, text reads find nothing,
// text writes fail and content operations answer Unsupported. A ConfinedPasteboard is called
// without the lock: it serialises on its own thread (see pasteboard.hpp).

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_async/future.hpp"
#include "qiv_async/oneshot.hpp"
#include "qiv_part_clipboard/content.hpp"

namespace qiv_part_clipboard {

std::optional<std::string> get_text();
bool has_text();
// Clears the pasteboard, then writes the text; answers whether the write was accepted.
bool set_text(std::string_view text);

namespace content {

using ReadResult = std::expected<std::optional<Representation>, Error>;
using WriteResult = std::expected<std::vector<std::string>, Error>;
// Both operations answer with a future that is already complete: the pasteboard answers at once.

// The first of `mimes`, in order, that the pasteboard holds. Every MIME type must be valid
// (else InvalidData); data over 64 MiB is TooLarge; none present is an empty success.
qiv_async::Ready<ReadResult> read(const std::vector<std::string>& mimes);
// Validates, clears the pasteboard and writes each representation in order; answers the MIME
// types the pasteboard accepted, or Unavailable when it accepted none.
qiv_async::Ready<WriteResult> write(const Content& content);

// A read that completes when the pasteboard has answered, which may be later: the only way to
// read another application's clipboard on GTK's main thread, where `read` cannot wait. A
// pasteboard that answers at once gives a future that is already complete; an answer that never
// comes (the pasteboard went away) is Unavailable.
class ReadFuture {
 public:
  using Output = ReadResult;
  explicit ReadFuture(qiv_async::Oneshot<ReadResult> rx) : rx_(std::move(rx)) {}
  qiv_async::Poll<ReadResult> poll(qiv_async::Context& cx) {
    auto p = rx_.poll(cx);
    if (p.is_pending()) return qiv_async::pending;
    auto out = p.take();
    if (!out) return ReadResult(std::unexpected(Error::Unavailable));
    return std::move(*out);
  }

 private:
  qiv_async::Oneshot<ReadResult> rx_;
};

ReadFuture read_async(const std::vector<std::string>& mimes);

}  // namespace content
}  // namespace qiv_part_clipboard
