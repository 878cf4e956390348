/*
 * Backs the core's navigation store with the preferences through a load and a save callback, each
 * creating its own NavPrefsStore per call.
 */
#include "qiv/prefs.hpp"

#include "qiv_core/lifecycle/nav_store.hpp"
#include "qiv_part_preferences/nav_store.hpp"

namespace qiv::prefs {

void install_nav_store() {
  qiv_core::install_nav_store(qiv_core::NavStore{
      [](std::string_view key) { return qiv_part_preferences::NavPrefsStore{}.load(key); },
      [](std::string_view key, std::string_view text) { qiv_part_preferences::NavPrefsStore{}.save(key, text); },
  });
}

}  // namespace qiv::prefs
