/*
 * Pins down how storage paths are derived from environment variables, without touching the real
 * environment or the disk layout. env_of turns a map into the lookup function that the storage
 * calls take, and shown turns their optional paths into text that can be compared. The tests build
 * on each other: first how a name becomes a folder name, then the application id, then the data,
 * cache and config directories, and last the directories of named stores.
 */
#include "qiv_process/storage.hpp"

#include <gtest/gtest.h>

#include <map>

namespace storage = qiv_process::storage;
using storage::Kind;

namespace {

using Vars = std::map<std::string, std::string>;

// The lambda owns the map, so the lookup stays valid after this function returns. A missing name
// gives nullopt, which keeps an unset variable distinct from one set to an empty string.
storage::EnvLookup env_of(Vars vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

std::string shown(const std::optional<std::filesystem::path>& p) {
  return p ? p->string() : "(none)";
}

}  // namespace

TEST(Storage, FolderName) {
  // Characters unfit for a file name each become one underscore, and outer whitespace, Unicode
  // spaces included, is trimmed. Only "." and ".." are special as dot names; "..." stays. The
  // "bad\xff" literal is split because the b of "byte" would otherwise be read as part of the hex
  // escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  a/b:c  ", "a_b_c"},
      {"..", "qiv-app"},
      {".", "qiv-app"},
      {"", "qiv-app"},
      {" \u2003\u3000 ", "qiv-app"},
      {" \t ", "_"},  // controls are replaced before trimming
      {"\"*<>?\\|", "_______"},
      {"tab\there", "tab_here"},
      {"x\u0085y\u009f", "x_y_"},  // C1 controls are replaced, not trimmed
      {"\u00A0Caf\u00e9\u2003", "Caf\u00e9"},
      {"dev.qiv.App", "dev.qiv.App"},
      {"bad\xff"
       "byte",
       "bad_byte"},
      {"...", "..."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(storage::folder_name(in), out) << in;
}

TEST(Storage, AppId) {
  EXPECT_EQ(storage::app_id(env_of({})), std::string(storage::default_app_id));
  EXPECT_EQ(storage::app_id(env_of({{"QIV_APP_ID", ""}})), std::string(storage::default_app_id));
  EXPECT_EQ(storage::app_id(env_of({{"QIV_APP_ID", "  a/b:c  "}})), "a_b_c");
  EXPECT_EQ(storage::app_id(env_of({{"QIV_APP_ID", ".."}})), "qiv-app");
}

// Relative values count as unset throughout. An absolute QIV_DATA_DIR is the data directory
// itself, with no application id appended, and holds cache and config below it. QIV_CACHE_DIR
// moves the cache alone. Otherwise the id is appended to the XDG directory or, failing that, to
// the default below HOME. Each directory is resolved by itself, so config can exist while data and
// cache are "(none)".
TEST(Storage, DirectoriesFromTheEnvironment) {
  struct Case {
    const char* what;
    Vars vars;
    // Cases are filled by position, so the expected paths must stay in the order data, cache,
    // config.
    std::string data, cache, config;
  };
  const std::vector<Case> cases = {
      {"home only",
       {{"HOME", "/home/u"}, {"QIV_APP_ID", "app"}},
       "/home/u/.local/share/app",
       "/home/u/.cache/app",
       "/home/u/.config/app"},
      {"xdg homes",
       {{"HOME", "/home/u"},
        {"QIV_APP_ID", "app"},
        {"XDG_DATA_HOME", "/x/d"},
        {"XDG_CACHE_HOME", "/x/c"},
        {"XDG_CONFIG_HOME", "/x/f"}},
       "/x/d/app",
       "/x/c/app",
       "/x/f/app"},
      {"relative xdg ignored",
       {{"HOME", "/home/u"}, {"QIV_APP_ID", "app"}, {"XDG_CONFIG_HOME", "cfg"}},
       "/home/u/.local/share/app",
       "/home/u/.cache/app",
       "/home/u/.config/app"},
      {"data dir",
       {{"HOME", "/home/u"}, {"QIV_DATA_DIR", "/tmp/x"}},
       "/tmp/x",
       "/tmp/x/cache",
       "/tmp/x/config"},
      {"relative cache dir ignored",
       {{"QIV_DATA_DIR", "/tmp/x"}, {"QIV_CACHE_DIR", "relative/path"}},
       "/tmp/x",
       "/tmp/x/cache",
       "/tmp/x/config"},
      {"cache dir wins for cache",
       {{"QIV_DATA_DIR", "/tmp/x"}, {"QIV_CACHE_DIR", "/var/c"}},
       "/tmp/x",
       "/var/c",
       "/tmp/x/config"},
      {"cache dir alone",
       {{"HOME", "/home/u"}, {"QIV_APP_ID", "app"}, {"QIV_CACHE_DIR", "/var/c"}},
       "/home/u/.local/share/app",
       "/var/c",
       "/home/u/.config/app"},
      {"relative data dir ignored",
       {{"HOME", "/home/u"}, {"QIV_APP_ID", "app"}, {"QIV_DATA_DIR", "x"}},
       "/home/u/.local/share/app",
       "/home/u/.cache/app",
       "/home/u/.config/app"},
      {"relative home", {{"HOME", "home/u"}}, "(none)", "(none)", "(none)"},
      {"nothing", {}, "(none)", "(none)", "(none)"},
      {"xdg without home",
       {{"XDG_CONFIG_HOME", "/x/f"}, {"QIV_APP_ID", "app"}},
       "(none)",
       "(none)",
       "/x/f/app"},
  };
  for (const auto& c : cases) {
    auto env = env_of(c.vars);
    EXPECT_EQ(shown(storage::data_dir(env)), c.data) << c.what;
    EXPECT_EQ(shown(storage::cache_dir(env)), c.cache) << c.what;
    EXPECT_EQ(shown(storage::config_dir(env)), c.config) << c.what;
  }
}

TEST(Storage, NamedStoresGetTheirOwnDirectory) {
  auto home = env_of({{"HOME", "/home/u"}, {"QIV_APP_ID", "app"}});
  EXPECT_EQ(shown(storage::data_dir_for("cookies", home)), "/home/u/.local/share/cookies");
  // The slash is replaced, so the name stays a single folder and cannot climb out of the share
  // directory.
  EXPECT_EQ(shown(storage::data_dir_for("../evil", home)), "/home/u/.local/share/.._evil");

  // Under QIV_DATA_DIR, each name still gets a directory of its own below it.
  auto data = env_of({{"QIV_DATA_DIR", "/tmp/x"}, {"QIV_APP_ID", "app"}});
  EXPECT_EQ(shown(storage::data_dir_for("cookies", data)), "/tmp/x/cookies");
  EXPECT_EQ(shown(storage::data_dir_for("history", data)), "/tmp/x/history");
  EXPECT_EQ(shown(storage::data_dir_for("app", data)), "/tmp/x");  // the application's own
  // ".." falls back to the folder name "qiv-app", which differs from the id "app" here and so gets
  // a subdirectory.
  EXPECT_EQ(shown(storage::data_dir_for("..", data)), "/tmp/x/qiv-app");
  // Stores named like the cache or configuration directory do not share them.
  EXPECT_EQ(shown(storage::data_dir_for("cache", data)), "/tmp/x/data-cache");
  EXPECT_EQ(shown(storage::data_dir_for("config", data)), "/tmp/x/data-config");
  EXPECT_EQ(shown(storage::cache_dir(data)), "/tmp/x/cache");
  // Names that already carry the prefix get another one. Otherwise the stores "cache" and
  // "data-cache" would both land in /tmp/x/data-cache.
  EXPECT_EQ(shown(storage::data_dir_for("data-cache", data)), "/tmp/x/data-data-cache");
  EXPECT_EQ(shown(storage::data_dir_for("data-data-cache", data)), "/tmp/x/data-data-data-cache");
}
