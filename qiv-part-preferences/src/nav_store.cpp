/*
 * Turns an id into a prefixed preference key, so "home" is kept under "qiv.nav.home", and loads or
 * saves its text through the native preferences.
 */
#include "qiv_part_preferences/nav_store.hpp"

#include "qiv_part_preferences/native.hpp"

namespace qiv_part_preferences {

std::string nav_key(std::string_view id) {
  std::string key(nav_key_prefix);
  key += id;
  return key;
}

std::optional<std::string> NavPrefsStore::load(std::string_view id) const {
  return qiv_part_preferences::get(nav_key(id));
}

void NavPrefsStore::save(std::string_view id, std::string_view text) const {
  qiv_part_preferences::set(nav_key(id), text);
}

}  // namespace qiv_part_preferences
