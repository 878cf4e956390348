#pragma once
// The application's own preferences: a FileStore at <config dir>/preferences.json. Safe from
// any thread. With no configuration directory (no HOME), reads find nothing and writes fail.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qiv_process/storage.hpp"

namespace qiv_part_preferences {

inline constexpr std::string_view preferences_file_name = "preferences.json";

std::optional<std::filesystem::path> preferences_file(
    const qiv_process::storage::EnvLookup& env = qiv_process::storage::process_env());

std::optional<std::string> get(std::string_view key);
bool set(std::string_view key, std::string_view value);
bool remove(std::string_view key);
bool contains(std::string_view key);

}  // namespace qiv_part_preferences
