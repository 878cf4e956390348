#pragma once
// Clipboard operations. Each holds the process-wide clipboard lock for its whole duration, so
// they may be called from any thread. With no pasteboard installed, text reads find nothing,
// text writes fail and content operations answer Unsupported.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_async/future.hpp"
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

}  // namespace content
}  // namespace qiv_part_clipboard
