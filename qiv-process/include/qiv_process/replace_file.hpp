#pragma once
// Replacing a file whole, so that readers and crashes see either the old bytes or the new
// ones: a private temporary file in the target's directory (created exclusively, 0600, never
// following a link), written, synced, given the old file's permission bits, renamed over the
// target, and the directory synced. On any failure the target is left as it was and the
// temporary file is removed.
//
//   if (auto done = replace_file(path, bytes); !done) log(done.error().message());

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace qiv_process {

enum class ReplaceStep { Write, Sync, Rename };

struct ReplaceOptions {
  // A new file's permission bits, and an existing file's when `keep_mode` is false.
  mode_t mode = 0600;
  bool keep_mode = true;
  // Tests: false fails the step (Write halfway through the bytes, as a full disk would).
  std::function<bool(ReplaceStep)> hook;
  // Runs just before the rename; false fails the replacement.
  std::function<bool()> before_rename;
};

std::expected<void, std::error_code> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                                  const ReplaceOptions& options = {});

}  // namespace qiv_process
