#pragma once
// Where an application keeps its data, caches and configuration: the XDG base directories,
// with QIV_* overrides. Nothing is cached and nothing is created; callers create the
// directories when they write.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qiv_process::storage {

enum class Kind { Data, Cache, Config };

// Reads one environment variable; none when unset. Tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
const EnvLookup& process_env();

// Used when QIV_APP_ID is unset or empty.
inline constexpr std::string_view default_app_id = "dev.qiv.QivTravel";

// QIV_APP_ID when set and non-empty, else the default; either passed through folder_name.
std::string app_id(const EnvLookup& env = process_env());

// A text made safe as one directory name: '"', * / : < > ? \ | and control characters become
// "_", Unicode white space is trimmed, and "", "." and ".." become "qiv-app".
std::string folder_name(std::string_view text);

// The first rule that applies:
//  1. cache, QIV_CACHE_DIR absolute: that path.
//  2. QIV_DATA_DIR absolute: cache -> $QIV_DATA_DIR/cache, config -> $QIV_DATA_DIR/config,
//     data -> $QIV_DATA_DIR for the application's own folder and $QIV_DATA_DIR/<folder> for any
//     other, so that separately named stores never share a directory.
//  3. $XDG_DATA_HOME, $XDG_CACHE_HOME or $XDG_CONFIG_HOME absolute: that joined with the folder.
//  4. HOME absolute: ~/.local/share, ~/.cache or ~/.config joined with the folder.
// A value that is set but not absolute is ignored. Otherwise none.
std::optional<std::filesystem::path> resolve(Kind kind, std::string_view folder,
                                             const EnvLookup& env = process_env());

std::optional<std::filesystem::path> data_dir(const EnvLookup& env = process_env());
std::optional<std::filesystem::path> cache_dir(const EnvLookup& env = process_env());
std::optional<std::filesystem::path> config_dir(const EnvLookup& env = process_env());
// The data directory of a store with its own name.
std::optional<std::filesystem::path> data_dir_for(std::string_view name,
                                                  const EnvLookup& env = process_env());

}  // namespace qiv_process::storage
