// FileUrl reading, sanitize_name, the save file operations and bookmarks.
#include "qiv_pieces/files.hpp"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "qiv_process/replace_file.hpp"
#include "qiv_spec/private_dir.hpp"
#include "qiv_spec/transfer.hpp"

namespace qiv_pieces {
namespace fs = std::filesystem;

namespace {

FileError error(std::errc code, std::string message) { return {std::make_error_code(code), std::move(message)}; }

// The error number is passed in as a value, so later calls cannot change it. The message reads
// like "cannot open /a/b.txt: No such file or directory".
FileError system_error(int err, std::string_view what, const fs::path& path) {
  std::error_code code(err, std::generic_category());
  return {code, std::string(what) + " " + path.string() + ": " + code.message()};
}

bool is_content_uri(std::string_view text) { return text.starts_with("content://"); }

// Reads a regular file, refusing anything else before a byte is read: it is opened
// non-blocking, so a FIFO cannot hold the main thread. More than `max` bytes is too large,
// also when they arrive past the size the metadata gave (a growing file, a size-0 special file).
FileResult<std::vector<std::uint8_t>> read_file(const fs::path& path, std::optional<std::size_t> max) {
  qiv_spec::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.ok()) return std::unexpected(system_error(errno, "cannot open", path));
  struct stat st {};
  // Checked on the open descriptor and not on the path, so the file examined is the one that is
  // read.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(system_error(errno, "cannot read", path));
  if (!S_ISREG(st.st_mode)) return std::unexpected(error(std::errc::invalid_argument, path.string() + " is not a regular file"));
  const auto too_large = [&] {
    return error(std::errc::file_too_large, path.string() + " is larger than " + std::to_string(*max) + " bytes");
  };
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (max && size > *max) return std::unexpected(too_large());
  std::vector<std::uint8_t> out;
  // The size only reserves memory; the loop reads to the end whatever it says.
  out.reserve(static_cast<std::size_t>(size));
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    // With max 10 and 4 bytes held, at most 7 are asked for, so an eleventh byte can show up and
    // end the read.
    std::size_t want = sizeof chunk;
    // One byte past the bound is enough to know the file is too large.
    if (max) want = std::min<std::size_t>(want, *max - std::min(*max, out.size()) + 1);
    const ssize_t n = ::read(fd.get(), chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error(errno, "cannot read", path));
    }
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
    if (max && out.size() > *max) return std::unexpected(too_large());
  }
  return out;
}

// U8_NEXT moves i past one sequence and gives a negative c for an ill-formed one. An empty string
// passes.
bool valid_utf8(std::string_view s) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

// bookmark writes this prefix and resolve demands it, so changing it makes stored bookmarks
// unresolvable.
constexpr std::string_view kBookmarkTag = "qiv-bookmark:";

}  // namespace

// ---- FileUrl

FileResult<fs::path> FileUrl::local_path() const {
  // The prefixes are tested first because text without either is taken as a path just as it
  // stands, relative paths included.
  if (is_content_uri(text_)) return std::unexpected(error(std::errc::operation_not_supported, std::string(kContentUriRefused)));
  if (text_.starts_with("file:")) {
    if (auto path = qiv_spec::transfer::file_url_path(text_)) return fs::path(*path);
    return std::unexpected(error(std::errc::invalid_argument, "not a local file URL: " + text_));
  }
  if (text_.empty()) return std::unexpected(error(std::errc::invalid_argument, "an empty location"));
  return fs::path(text_);
}

FileResult<std::vector<std::uint8_t>> FileUrl::read() const {
  auto path = local_path();
  if (!path) return std::unexpected(path.error());
  // A named variable, so that the access lasts until read_file has returned.
  file_access::ScopedRead access(*path);
  return read_file(*path, std::nullopt);
}

// Exactly max bytes still pass; one more gives file_too_large and not a shortened result.
FileResult<std::vector<std::uint8_t>> FileUrl::read_bounded(std::size_t max) const {
  auto path = local_path();
  if (!path) return std::unexpected(path.error());
  file_access::ScopedRead access(*path);
  return read_file(*path, max);
}

FileResult<std::string> FileUrl::read_to_string() const {
  auto bytes = read();
  if (!bytes) return std::unexpected(bytes.error());
  std::string text(bytes->begin(), bytes->end());
  if (!valid_utf8(text)) return std::unexpected(error(std::errc::illegal_byte_sequence, text_ + " is not UTF-8 text"));
  return text;
}

std::optional<std::string> FileUrl::file_name() const {
  std::string_view s = text_;
  std::string decoded;
  if (s.starts_with("file:")) {
    // The decoded path, so "%20" reads as a space and a query is not part of the name.
    if (auto path = qiv_spec::transfer::file_url_path(s)) decoded = std::move(*path);
    // If the URL does not decode to a path, decoded is empty and the result is nullopt.
    s = decoded;
  }
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
  const std::size_t cut = s.find_last_of("/\\");
  if (cut != std::string_view::npos) s.remove_prefix(cut + 1);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

FileResult<std::vector<std::uint8_t>> FileUrl::bookmark() const {
  auto path = local_path();
  if (!path) return std::unexpected(path.error());
  return file_access::bookmark(*path);
}

FileResult<FileUrl> FileUrl::resolve_bookmark(std::span<const std::uint8_t> bytes) {
  auto path = file_access::resolve(bytes);
  if (!path) return std::unexpected(path.error());
  return FileUrl::from_path(*path);
}

// ---- names

std::string sanitize_name(std::string_view name) {
  // Each character yields itself or one "_", so "my file/2.txt" becomes "my_file_2.txt".
  std::string out;
  out.reserve(name.size());
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(name.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  while (i < n) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, n, c);
    bool keep;
    if (c < 0) keep = false;  // not UTF-8: one "_" for the bad sequence
    else if (c < 0x80) keep = std::isalnum(c) || c == '-' || c == '.' || c == '_';
    else keep = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
    // The original bytes are copied, so a letter of several bytes stays whole, while a refused
    // character gives one "_" however many bytes it has.
    if (keep) out.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    else out.push_back('_');
  }
  // Only an empty name leaves this empty, as every character adds something.
  return out.empty() ? std::string("untitled") : out;
}

// ---- save operations

namespace files {

// With process id 412, "my notes.txt" gives "qiv-save-412-my_notes.txt". The same name in the same
// process gives the same path again, which fs_write handles.
std::string stage_tag(std::string_view suggested_name) {
  return "qiv-save-" + std::to_string(::getpid()) + "-" + sanitize_name(suggested_name);
}

// O_EXCL means the file is newly created by this call, and mode 0600 limits it to its owner. A
// failed write or close removes the partial file.
FileResult<void> fs_write(const fs::path& path, std::span<const std::uint8_t> bytes) {
  constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  qiv_spec::UniqueFd fd(::open(path.c_str(), flags, 0600));
  // A file left under the name (an earlier save of the same name) goes; a link is removed,
  // never followed.
  if (!fd.ok() && errno == EEXIST && ::unlink(path.c_str()) == 0) fd = qiv_spec::UniqueFd(::open(path.c_str(), flags, 0600));
  if (!fd.ok()) return std::unexpected(system_error(errno, "cannot create", path));
  std::size_t done = 0;
  // write may take fewer bytes than asked, so done advances by what it took.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved before unlink can change it. A write that returns 0 sets no errno, so it
      // counts as EIO instead of being retried for ever.
      const int err = n < 0 ? errno : EIO;
      ::unlink(path.c_str());
      return std::unexpected(system_error(err, "cannot write", path));
    }
    done += static_cast<std::size_t>(n);
  }
  // close can report a write error that came late, so its result counts. release keeps fd from
  // closing the descriptor a second time.
  if (::close(fd.release()) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return std::unexpected(system_error(err, "cannot write", path));
  }
  return {};
}

// The source is read into memory in full before the destination is touched, so a failed read
// leaves the destination as it was.
FileResult<void> fs_copy(const fs::path& from, const fs::path& to) {
  auto bytes = read_file(from, std::nullopt);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // A new file gets the usual permissions of a document; an existing one keeps its own.
  qiv_process::ReplaceOptions options;
  // umask can only be read by setting it, so the old mask is put back at once. A mask of 022 gives
  // mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  options.mode = 0666 & ~mask;
  if (auto done = qiv_process::replace_file(to, view, options); !done)
    return std::unexpected(FileError{done.error(), "cannot save " + to.string() + ": " + done.error().message()});
  return {};
}

// A file that is already gone counts as removed.
FileResult<void> fs_remove(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(system_error(errno, "cannot remove", path));
  return {};
}

}  // namespace files

// ---- bookmarks

namespace file_access {

// The path is made absolute because the working directory may differ when the bookmark is
// resolved, and resolve accepts nothing else. A path that does not exist gets no bookmark.
FileResult<std::vector<std::uint8_t>> bookmark(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::unexpected(system_error(ec.value(), "cannot bookmark", path));
  struct stat st {};
  if (::stat(absolute.c_str(), &st) != 0) return std::unexpected(system_error(errno, "cannot bookmark", path));
  std::vector<std::uint8_t> out(kBookmarkTag.begin(), kBookmarkTag.end());
  const std::string s = absolute.lexically_normal().string();
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

FileResult<fs::path> resolve(std::span<const std::uint8_t> bookmark) {
  const std::string_view text(reinterpret_cast<const char*>(bookmark.data()), bookmark.size());
  // The size is tested before the index, which would otherwise go past the end. A zero byte is
  // refused because c_str would end there, and stat would test a shorter path than the one
  // returned.
  if (!text.starts_with(kBookmarkTag) || text.size() == kBookmarkTag.size() || text[kBookmarkTag.size()] != '/' ||
      text.find('\0') != std::string_view::npos)
    return std::unexpected(error(std::errc::invalid_argument, "not a file bookmark"));
  fs::path path(std::string(text.substr(kBookmarkTag.size())));
  struct stat st {};
  // The bookmark holds only a path, so a file that has moved since then fails here.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(system_error(errno, "cannot resolve the bookmark of", path));
  return path;
}

}  // namespace file_access

}  // namespace qiv_pieces
