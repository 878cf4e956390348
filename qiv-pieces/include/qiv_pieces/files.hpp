#pragma once
// FileUrl: a location a file panel returned ("file://" URL, "content://" URI or plain path),
// read with bounds; sanitize_name; the file operations saving uses; file access guards.
//
//   auto bytes = url.read_bounded(1 << 20);
//   if (!bytes) show(bytes.error().message);
//
// Linux has no security-scoped access: the guards do nothing, a bookmark encodes the absolute
// path, and resolving one fails when the file is gone.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qiv_pieces {

struct FileError {
  // std::errc::file_too_large past a bound, std::errc::illegal_byte_sequence for text that is
  // not UTF-8, std::errc::operation_not_supported for "content://", std::errc::invalid_argument
  // for a file that is not regular; otherwise the system's own error.
  std::error_code code;
  std::string message;
  bool operator==(const FileError&) const = default;
};

template <class T>
using FileResult = std::expected<T, FileError>;

inline constexpr std::string_view kContentUriRefused = "content:// URIs are not directly readable";

class FileUrl {
 public:
  FileUrl() = default;
  explicit FileUrl(std::string text) : text_(std::move(text)) {}
  static FileUrl from_path(const std::filesystem::path& path) { return FileUrl(path.string()); }

  // The text as the panel returned it (what is displayed).
  const std::string& text() const { return text_; }

  FileResult<std::filesystem::path> local_path() const;
  FileResult<std::vector<std::uint8_t>> read() const;
  // At most max bytes; a larger file (or more bytes arriving than its size said) is
  // file-too-large and nothing is returned.
  FileResult<std::vector<std::uint8_t>> read_bounded(std::size_t max) const;
  FileResult<std::string> read_to_string() const;
  // The last path component (of the decoded path for a "file://" URL); none when empty.
  std::optional<std::string> file_name() const;

  FileResult<std::vector<std::uint8_t>> bookmark() const;
  static FileResult<FileUrl> resolve_bookmark(std::span<const std::uint8_t> bytes);

  bool operator==(const FileUrl&) const = default;

 private:
  std::string text_;
};

// Every character but ASCII letters and digits, "-", "." and "_", and non-ASCII letters and
// numbers, becomes "_" (bytes that are not UTF-8 too); empty becomes "untitled".
std::string sanitize_name(std::string_view name);

namespace files {
// The name a save stages under: "qiv-save-<pid>-" and the sanitized suggested name.
std::string stage_tag(std::string_view suggested_name);
// Creates a new private file (0600, exclusive, never through a link) holding the bytes;
// a file already there under the name is replaced.
FileResult<void> fs_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// Replaces `to` whole with the bytes of `from` (a private temporary file beside it, synced and
// renamed; the old permission bits kept); on failure `to` is left as it was.
FileResult<void> fs_copy(const std::filesystem::path& from, const std::filesystem::path& to);
FileResult<void> fs_remove(const std::filesystem::path& path);
}  // namespace files

namespace file_access {
// Security-scoped access does not exist here: the guards hold nothing.
class ScopedRead {
 public:
  explicit ScopedRead(const std::filesystem::path&) {}
};
class Access {
 public:
  explicit Access(const std::filesystem::path&) {}
};
FileResult<std::vector<std::uint8_t>> bookmark(const std::filesystem::path& path);
FileResult<std::filesystem::path> resolve(std::span<const std::uint8_t> bookmark);
}  // namespace file_access

}  // namespace qiv_pieces
