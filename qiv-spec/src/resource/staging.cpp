#include "qiv_spec/symbol_staging.hpp"

#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qiv_spec {

namespace fs = std::filesystem;

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::optional<std::string> absolute_var(const AssetEnv& env, std::string_view name) {
  if (!env.var) return std::nullopt;
  auto value = env.var(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

// A directory we own that nobody else can write to (or, with `exclusive`, even enter).
bool private_dir(const struct stat& st, bool exclusive) {
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return exclusive ? (st.st_mode & 077) == 0 : (st.st_mode & 022) == 0;
}

// Opens (creating when missing) `leaf` below `base` as our private 0700 directory. Every
// check runs on the opened descriptor, so a symlink or a directory swapped in by someone else
// between the checks and the use is never followed.
bool open_private_dir(const fs::path& base, const std::string& leaf, Fd& out) {
  Fd base_fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base_fd.ok()) return false;
  if (::mkdirat(base_fd.get(), leaf.c_str(), 0700) != 0 && errno != EEXIST) return false;
  Fd dir(::openat(base_fd.get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.ok()) return false;
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0 || !private_dir(st, false)) return false;
  if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0) return false;
  out.reset(dir.release());
  return true;
}

struct StagingPlace {
  fs::path base;
  std::string leaf;
};

StagingPlace staging_place(const AssetEnv& env) {
  if (auto runtime = absolute_var(env, "XDG_RUNTIME_DIR")) {
    struct stat st {};
    if (::stat(runtime->c_str(), &st) == 0 && private_dir(st, true))
      return {*runtime, "qiv-symbols"};
  }
  fs::path tmp = absolute_var(env, "TMPDIR").value_or("/tmp");
  return {tmp, "qiv-symbols-" + std::to_string(::geteuid())};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool plain_file_name(std::string_view stem) {
  return !stem.empty() && stem != "." && stem != ".." && stem.find('/') == std::string_view::npos &&
         stem.find('\0') == std::string_view::npos;
}

}  // namespace

std::string symbol_svg_document(std::string_view outline) {
  std::string doc =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
      "<path fill-rule=\"evenodd\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
      "stroke-linecap=\"round\" stroke-linejoin=\"round\" d=\"";
  for (char c : outline) {
    switch (c) {
      case '&':
        doc += "&amp;";
        break;
      case '<':
        doc += "&lt;";
        break;
      case '"':
        doc += "&quot;";
        break;
      default:
        doc += c;
    }
  }
  doc += "\"/></svg>\n";
  return doc;
}

std::optional<fs::path> symbol_staging_dir(const AssetEnv& env) {
  StagingPlace place = staging_place(env);
  Fd dir;
  if (!open_private_dir(place.base, place.leaf, dir)) return std::nullopt;
  return place.base / place.leaf;
}

std::optional<fs::path> stage_symbol_svg(const SymbolArt& symbol, const AssetEnv& env) {
  if (!symbol.outline || !plain_file_name(symbol.debug_name)) return std::nullopt;
  StagingPlace place = staging_place(env);
  Fd dir;
  if (!open_private_dir(place.base, place.leaf, dir)) return std::nullopt;

  const std::string file = std::string(symbol.debug_name) + ".svg";
  const fs::path target = place.base / place.leaf / file;
  struct stat st {};
  if (::fstatat(dir.get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISREG(st.st_mode)) return target;
    return std::nullopt;
  }

  // Written under a fresh name and renamed into place, so a reader never sees half a file
  // and two threads staging the same symbol cannot interleave their bytes.
  static std::atomic<unsigned> counter{0};
  const std::string doc = symbol_svg_document(*symbol.outline);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temp = "." + file + "." + std::to_string(::getpid()) + "." +
                       std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
    int raw = ::openat(dir.get(), temp.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (raw < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    bool written = write_all(raw, doc);
    written = (::close(raw) == 0) && written;
    if (written && ::renameat(dir.get(), temp.c_str(), dir.get(), file.c_str()) == 0) return target;
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qiv_spec
