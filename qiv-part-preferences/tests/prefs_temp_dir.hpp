/*
 * Gives tests a scratch directory tied to an object's lifetime, and helpers to read and write
 * whole files in it.
 */
#pragma once
// A fresh directory for one test, removed with everything in it afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class PrefsTempDir {
 public:
  PrefsTempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qiv-prefs-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  // A copy would delete the directory while the original still uses it.
  PrefsTempDir(const PrefsTempDir&) = delete;
  PrefsTempDir& operator=(const PrefsTempDir&) = delete;
  ~PrefsTempDir() {
    // The error code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// A file that cannot be opened reads as empty text.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spill(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}
