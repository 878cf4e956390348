// The typed layer's per-thread slots: the installed store and the persistence-failure list.
#include "qiv_part_preferences/typed.hpp"

#include <algorithm>

#include "messages.hpp"
#include "qiv_part_preferences/native.hpp"
#include "qiv_process/log.hpp"

namespace qiv_part_preferences::typed {

namespace {

struct Slots {
  std::shared_ptr<Store> store;
  std::optional<qiv_reactive::Signal<std::vector<std::string>>> failures;
};

// The slots are built on a thread's first call, so a store installed on one thread is not seen by
// another, which keeps using its own slot.
Slots& slots() {
  thread_local Slots s;
  return s;
}

}  // namespace

// Hands back the displaced store so that the caller can put it back later. Installing null sends
// the text functions back to the native preferences.
std::shared_ptr<Store> install_store(std::shared_ptr<Store> store) {
  return std::exchange(slots().store, std::move(store));
}

std::shared_ptr<Store> installed_store() {
  return slots().store;
}

std::optional<std::string> get_text(std::string_view key) {
  // An installed store replaces the native preferences completely: a key it lacks reads as
  // nothing, with no second lookup there.
  if (auto& store = slots().store) return store->get(key);
  return qiv_part_preferences::get(key);
}

bool set_text(std::string_view key, std::string_view value) {
  if (auto& store = slots().store) return store->set(key, value);
  return qiv_part_preferences::set(key, value);
}

bool remove_text(std::string_view key) {
  if (auto& store = slots().store) return store->remove(key);
  return qiv_part_preferences::remove(key);
}

// The store's answer tells whether the key existed, not whether it is gone, so the key is read
// again and a surviving value is noted as a failure. Removing an absent key returns false yet
// counts as persisted.
bool remove_checked(std::string_view key) {
  bool existed = remove_text(key);
  note_persistence(key, !get_text(key).has_value());
  return existed;
}

qiv_reactive::Signal<std::vector<std::string>> persistence_failures() {
  auto& failures = slots().failures;
  // Owned by the root scope so it lives as long as the thread's runtime.
  if (!failures) failures = qiv_reactive::Signal<std::vector<std::string>>::global({});
  return *failures;
}

void note_persistence(std::string_view key, bool ok) {
  auto failures = persistence_failures();
  if (!ok) {
    qiv_process::log::warn(messages::log_target_typed, messages::refused_write, key);
    // The untracked read keeps a reaction that calls this from subscribing to the list.
    bool listed = failures.with_untracked([&](const std::vector<std::string>& keys) {
      return std::find(keys.begin(), keys.end(), key) != keys.end();
    });
    // A repeated refusal is logged again but leaves the signal unwritten, so its watchers do not
    // rerun.
    if (listed) return;
    failures.update([&](std::vector<std::string>& keys) {
      keys.emplace_back(key);
      std::sort(keys.begin(), keys.end());
    });
    return;
  }
  bool listed = failures.with_untracked([&](const std::vector<std::string>& keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  });
  if (!listed) return;
  failures.update([&](std::vector<std::string>& keys) { std::erase(keys, key); });
}

}  // namespace qiv_part_preferences::typed
