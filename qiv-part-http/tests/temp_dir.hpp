/*
 * Makes a uniquely named directory under the system's temporary path and builds paths inside it.
 */
#pragma once
// A directory of its own for one test, removed afterwards.

#include <filesystem>
#include <string>

#include <unistd.h>

namespace qiv_part_http::test {

class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qiv-http-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern then holds the real name; on failure
    // the path stays empty.
    path_ = ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

}  // namespace qiv_part_http::test
