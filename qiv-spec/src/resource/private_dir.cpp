/*
 * Chooses and opens a per-user directory for temporary files. private_place picks a base and a
 * leaf name, and open_private_dir creates the leaf if needed and checks it through its descriptor
 * before handing that out.
 */
#include "qiv_spec/private_dir.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qiv_spec {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// The runtime directory is used when it is ours and closed to others. Otherwise the leaf carries
// the user id, as in "/tmp/qiv-temp-1000", so users sharing the base do not collide.
PrivatePlace private_place(std::string_view name, const AssetEnv& env) {
  if (auto runtime = absolute_var(env, "XDG_RUNTIME_DIR")) {
    struct stat st {};
    if (::stat(runtime->c_str(), &st) == 0 && private_dir(st, true)) return {*runtime, std::string(name)};
  }
  fs::path tmp = absolute_var(env, "TMPDIR").value_or("/tmp");
  return {tmp, std::string(name) + "-" + std::to_string(::geteuid())};
}

UniqueFd open_private_dir(const PrivatePlace& place) {
  UniqueFd base_fd(::open(place.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base_fd.ok()) return UniqueFd();
  // An existing entry is accepted here because the checks on the opened descriptor below decide
  // whether it may be used.
  if (::mkdirat(base_fd.get(), place.leaf.c_str(), 0700) != 0 && errno != EEXIST) return UniqueFd();
  UniqueFd dir(::openat(base_fd.get(), place.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.ok()) return UniqueFd();
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0 || !private_dir(st, false)) return UniqueFd();
  // Narrows a directory such as 0755 to 0700.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0) return UniqueFd();
  return dir;
}

namespace present {
std::optional<fs::path> app_temp_dir(const AssetEnv& env) {
  PrivatePlace place = private_place("qiv-temp", env);
  if (!open_private_dir(place).ok()) return std::nullopt;
  return place.path();
}
}  // namespace present

}  // namespace qiv_spec
