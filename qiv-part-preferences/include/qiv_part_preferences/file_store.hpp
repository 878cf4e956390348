#pragma once
// Preferences kept as one JSON object in a file. Every write re-reads the file under a lock,
// applies the change and replaces the file atomically (temporary file, fsync, rename), so a
// crash or a failed write leaves the previous file whole, and two processes writing different
// keys do not lose each other's values.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qiv_part_preferences/store.hpp"

namespace qiv_part_preferences {

// The steps of one atomic write, in order; a test hook may fail any of them.
enum class WriteStep { CreateDir, Write, Sync, Rename };
using WriteHook = std::function<bool(WriteStep)>;  // false fails the step

class FileStore final : public Store {
 public:
  explicit FileStore(std::filesystem::path file, WriteHook hook = {});
  ~FileStore() override;
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  const std::filesystem::path& file() const;

  std::optional<std::string> get(std::string_view key) override;
  bool set(std::string_view key, std::string_view value) override;
  bool remove(std::string_view key) override;
  // Whether anything is stored under the key, of any type.
  bool contains(std::string_view key);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qiv_part_preferences
