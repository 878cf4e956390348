/*
 * Replaces a file by filling a temporary file in the same directory, syncing it and renaming it
 * over the target, so the target's name leads to the old bytes or the new ones and not to a
 * mixture. Once the temporary file exists, a failing step goes through one exit that removes it
 * and returns the error taken from errno. Hooks can refuse a step, which takes the same exit.
 */
#include "qiv_process/replace_file.hpp"

#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qiv_process {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A zero return sets no errno, yet callers read the reason from there.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<void, std::error_code> replace_file(const fs::path& target, std::string_view bytes,
                                                  const ReplaceOptions& options) {
  auto step = [&](ReplaceStep s) {
    if (!options.hook || options.hook(s)) return true;
    errno = EIO;
    return false;
  };
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  mode_t mode = options.mode;
  struct stat old {};
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
  // 0644.
  if (options.keep_mode && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;

  // A name nobody can predict and nobody else can have made (O_EXCL; a link there fails too).
  static std::atomic<unsigned> counter{0};
  std::string temp;
  Fd fd;
  for (int attempt = 0; attempt < 32 && fd.fd < 0; ++attempt) {
    temp = (dir / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                   std::to_string(counter.fetch_add(1)) + "." + std::to_string(::random()) + ".tmp"))
               .string();
    fd.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd.fd < 0 && errno != EEXIST) return std::unexpected(last_error());
  }
  if (fd.fd < 0) return std::unexpected(last_error());
  auto fail = [&]() -> std::expected<void, std::error_code> {
    // Read errno first, because unlink may overwrite it.
    std::error_code e = last_error();
    ::unlink(temp.c_str());
    return std::unexpected(e ? e : std::make_error_code(std::errc::io_error));
  };
  // The Write hook runs between the halves, so a refusal there meets a partly written file: 7
  // bytes split into 3 and 4.
  const std::size_t half = bytes.size() / 2;
  if (!write_all(fd.fd, bytes.substr(0, half)) || !step(ReplaceStep::Write) || !write_all(fd.fd, bytes.substr(half)))
    return fail();
  if (!step(ReplaceStep::Sync) || ::fsync(fd.fd) != 0) return fail();
  if (mode != 0600 && ::fchmod(fd.fd, mode) != 0) return fail();
  int raw = fd.fd;
  // Ownership leaves the guard before the close, so the descriptor is not closed twice and a close
  // error can still be reported.
  fd.fd = -1;
  if (::close(raw) != 0) return fail();
  if (options.before_rename && !options.before_rename()) return fail();
  if (!step(ReplaceStep::Rename) || ::rename(temp.c_str(), target.c_str()) != 0) return fail();
  // The rename itself is durable only once the directory is.
  Fd dir_fd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir_fd.fd >= 0) ::fsync(dir_fd.fd);
  return {};
}

}  // namespace qiv_process
