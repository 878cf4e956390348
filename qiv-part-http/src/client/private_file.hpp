#pragma once
// Files only the user may read, replaced atomically: the cookie jar and the cache.

#include <filesystem>
#include <string_view>

namespace qiv_part_http::private_file {

// Creates the missing directories of `dir` with mode 0700.
bool make_dirs(const std::filesystem::path& dir);

// Writes `bytes` to `temp` (created afresh, 0600, never through a symlink), fsyncs it, renames
// it over `file` and fsyncs the directory. On failure `file` is untouched and `temp` removed.
bool replace(const std::filesystem::path& file, const std::filesystem::path& temp, std::string_view bytes);

// The whole file; false when it cannot be read (missing, a directory, an I/O error).
bool read(const std::filesystem::path& file, std::string& out);

}  // namespace qiv_part_http::private_file
