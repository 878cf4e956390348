/*
 * Reads whole files and replaces them through POSIX descriptors, which a small owner type closes
 * on every path. The order in a replace matters: the data is synced before the rename and the
 * directory after it, so the name does not point at unwritten content after a crash.
 */
#include "private_file.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qiv_part_http::private_file {

namespace fs = std::filesystem;

namespace {

class Fd {
public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  // Leaves -1 behind, so the destructor does not close the same number a second time.
  int release() noexcept { return std::exchange(fd_, -1); }

private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part: after 4096 of 10000 bytes the loop goes on with the other 5904.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool make_dirs(const fs::path& dir) {
  // Ends the recursion for relative paths: a/b asks for a, which asks for the empty path.
  if (dir.empty()) return true;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  if (!make_dirs(dir.parent_path())) return false;
  // EEXIST counts as success if someone else made the directory after the check above, but not if
  // the name is a plain file.
  return ::mkdir(dir.c_str(), 0700) == 0 || (errno == EEXIST && fs::is_directory(dir, ec));
}

// The temp path must lie on the same filesystem as the file, or rename fails.
bool replace(const fs::path& file, const fs::path& temp, std::string_view bytes) {
  const fs::path dir = file.parent_path();
  if (!make_dirs(dir)) return false;
  // A leftover of an interrupted save (or something planted there) goes first, so O_EXCL
  // gives a fresh 0600 file of ours.
  ::unlink(temp.c_str());
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return false;
  bool ok = write_all(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  // Closed by hand because close can report a late write error. It stands before "&& ok" so that
  // it runs even after a failed write.
  ok = ::close(fd.release()) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename is durable only once the directory is.
  Fd dir_fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new content is already in place, so a failure here does not change the result.
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
  return true;
}

bool read(const fs::path& file, std::string& out) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  // Cleared only after the open succeeded: a missing file leaves out as it was, while an error
  // midway leaves the part read so far.
  out.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace qiv_part_http::private_file
