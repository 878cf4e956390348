#pragma once
// Remembered navigation state, kept as the preference "qiv.nav." + key.

#include <optional>
#include <string>
#include <string_view>

namespace qiv_part_preferences {

inline constexpr std::string_view nav_key_prefix = "qiv.nav.";

std::string nav_key(std::string_view id);

// The store the navigation installs: load and save through the native preferences.
struct NavPrefsStore {
  std::optional<std::string> load(std::string_view id) const;
  void save(std::string_view id, std::string_view text) const;
};

}  // namespace qiv_part_preferences
