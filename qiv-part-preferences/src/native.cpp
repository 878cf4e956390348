// The process-wide preferences file, found through the storage rules on every call.
#include "qiv_part_preferences/native.hpp"

#include <memory>
#include <mutex>

#include "qiv_part_preferences/file_store.hpp"

namespace qiv_part_preferences {

namespace {

// One FileStore per file: the storage environment may change between calls (tests, QIV_*
// overrides), and each store keeps its own cache and lock.
std::shared_ptr<FileStore> native_store() {
  static std::mutex mutex;
  static std::shared_ptr<FileStore> current;
  auto file = preferences_file();
  if (!file) return nullptr;
  std::lock_guard lock(mutex);
  if (!current || current->file() != *file) current = std::make_shared<FileStore>(*file);
  return current;
}

}  // namespace

std::optional<std::filesystem::path> preferences_file(const qiv_process::storage::EnvLookup& env) {
  auto dir = qiv_process::storage::config_dir(env);
  if (!dir) return std::nullopt;
  return *dir / preferences_file_name;
}

std::optional<std::string> get(std::string_view key) {
  auto store = native_store();
  return store ? store->get(key) : std::nullopt;
}

bool set(std::string_view key, std::string_view value) {
  auto store = native_store();
  return store && store->set(key, value);
}

bool remove(std::string_view key) {
  auto store = native_store();
  return store && store->remove(key);
}

bool contains(std::string_view key) {
  auto store = native_store();
  return store && store->contains(key);
}

}  // namespace qiv_part_preferences
