/*
 * Implements two stores: one answers from a map it owns, the other holds no state and passes each
 * call to the free functions of native.hpp.
 */
#include "qiv_part_preferences/native.hpp"
#include "qiv_part_preferences/store.hpp"

namespace qiv_part_preferences {

std::optional<std::string> MemoryStore::get(std::string_view key) {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool MemoryStore::set(std::string_view key, std::string_view value) {
  values_.insert_or_assign(std::string(key), std::string(value));
  return true;
}

bool MemoryStore::remove(std::string_view key) {
  auto it = values_.find(key);
  if (it == values_.end()) return false;
  values_.erase(it);
  return true;
}

std::optional<std::string> NativeStore::get(std::string_view key) {
  // The qualified name reaches the free function; a plain get would find this member and call
  // itself.
  return qiv_part_preferences::get(key);
}
bool NativeStore::set(std::string_view key, std::string_view value) {
  return qiv_part_preferences::set(key, value);
}
bool NativeStore::remove(std::string_view key) {
  return qiv_part_preferences::remove(key);
}

}  // namespace qiv_part_preferences
