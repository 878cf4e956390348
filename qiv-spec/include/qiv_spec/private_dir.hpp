#pragma once
// The user's private directories for files this process stages (symbol images, files being
// saved): $XDG_RUNTIME_DIR/<name> when the runtime directory is ours and closed to others,
// else $TMPDIR (or /tmp)/<name>-<uid>. The directory must be ours, not a symlink and not
// writable by others; it is made 0700.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qiv_spec/asset_roots.hpp"

namespace qiv_spec {

// A descriptor that closes itself.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_;
};

struct PrivatePlace {
  std::filesystem::path base;
  std::string leaf;
  std::filesystem::path path() const { return base / leaf; }
};

PrivatePlace private_place(std::string_view name, const AssetEnv& env = AssetEnv::process());

// Opens (creating when missing) the place as our private 0700 directory. Every check runs on
// the opened descriptor, so a symlink or a directory swapped in between the checks and the use
// is never followed. Not ok when it cannot be made ours.
UniqueFd open_private_dir(const PrivatePlace& place);

namespace present {
// The application's private temporary directory ("qiv-temp"), created when missing.
std::optional<std::filesystem::path> app_temp_dir(const AssetEnv& env = AssetEnv::process());
}  // namespace present

}  // namespace qiv_spec
