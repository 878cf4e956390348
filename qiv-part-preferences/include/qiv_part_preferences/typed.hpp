#pragma once
// Typed preferences over the store installed for the current thread (the native preferences
// when none is), and the reactive list of keys whose last write did not persist.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_part_preferences/pref_value.hpp"
#include "qiv_part_preferences/store.hpp"
#include "qiv_reactive/signal.hpp"

namespace qiv_part_preferences::typed {

// Installs a store for the current thread (null uninstalls); answers the previous one.
std::shared_ptr<Store> install_store(std::shared_ptr<Store> store);
std::shared_ptr<Store> installed_store();

// The raw text operations of the typed layer.
std::optional<std::string> get_text(std::string_view key);
bool set_text(std::string_view key, std::string_view value);
bool remove_text(std::string_view key);

// A stored text that does not decode reads as no value and is left as it is.
template <Preference T>
std::optional<T> get(std::string_view key) {
  auto text = get_text(key);
  if (!text) return std::nullopt;
  return PrefValue<T>::decode(*text);
}

void note_persistence(std::string_view key, bool ok);

// Writes and notes whether the write persisted.
template <Preference T>
bool set(std::string_view key, const T& value) {
  bool ok = set_text(key, PrefValue<T>::encode(value));
  note_persistence(key, ok);
  return ok;
}
inline bool set(std::string_view key, const char* value) {
  return set(key, std::string(value));
}

// Removes, reads back, and notes the removal as persisted when nothing reads back.
bool remove_checked(std::string_view key);

// The current thread's keys whose last write did not persist: no duplicates, in ascending
// byte order.
qiv_reactive::Signal<std::vector<std::string>> persistence_failures();

}  // namespace qiv_part_preferences::typed
