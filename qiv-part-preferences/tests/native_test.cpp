/*
 * Checks where the native preferences live and that the free functions, NativeStore and
 * NavPrefsStore all work on that one file. The path rules are tested with a lookup over a map,
 * while the fixture tests change the process environment and restore it afterwards. Because the
 * environment is shared by the whole process, these tests must not run on parallel threads.
 */
#include "qiv_part_preferences/native.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "prefs_temp_dir.hpp"
#include "qiv_part_preferences/nav_store.hpp"
#include "qiv_part_preferences/store.hpp"

using namespace qiv_part_preferences;
namespace fs = std::filesystem;

namespace {

// Points the process's storage at a scratch directory (never the real home) for one test.
class Native : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"QIV_DATA_DIR", "QIV_APP_ID", "XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      // An unset variable is saved as an empty optional, so that TearDown can unset it again
      // instead of leaving it set to an empty string.
      saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    ::setenv("QIV_DATA_DIR", dir.path().c_str(), 1);
    ::setenv("HOME", (dir / "no-home").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  PrefsTempDir dir;
  std::map<std::string, std::optional<std::string>> saved;
};

}  // namespace

TEST(NativeFile, LivesInTheConfigurationDirectory) {
  // The lookup holds its own copy of the map, so it stays valid after the call that made it.
  auto env_of = [](std::map<std::string, std::string> vars) -> qiv_process::storage::EnvLookup {
    return [vars](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(std::string(name));
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  // With HOME the path goes through .config and the application id. With QIV_DATA_DIR it is that
  // directory plus config, and with neither variable there is no path.
  EXPECT_EQ(preferences_file(env_of({{"HOME", "/home/u"}, {"QIV_APP_ID", "app"}})),
            fs::path("/home/u/.config/app/preferences.json"));
  EXPECT_EQ(preferences_file(env_of({{"QIV_DATA_DIR", "/d"}})),
            fs::path("/d/config/preferences.json"));
  EXPECT_EQ(preferences_file(env_of({})), std::nullopt);
}

TEST_F(Native, FunctionsUseTheApplicationsFile) {
  EXPECT_FALSE(contains("k"));
  EXPECT_TRUE(set("k", "v"));
  EXPECT_EQ(get("k"), "v");
  EXPECT_TRUE(fs::exists(dir / "config/preferences.json"));
  // HOME names a directory that the fixture never creates, so its absence shows that nothing was
  // written there.
  EXPECT_FALSE(fs::exists(dir / "no-home"));
  NativeStore store;
  EXPECT_EQ(store.get("k"), "v");
  EXPECT_TRUE(store.remove("k"));
  EXPECT_FALSE(store.remove("k"));
  EXPECT_FALSE(contains("k"));
}

TEST_F(Native, FollowsTheEnvironmentBetweenCalls) {
  ASSERT_TRUE(set("where", "first"));
  PrefsTempDir other;
  ::setenv("QIV_DATA_DIR", other.path().c_str(), 1);
  // The path is worked out again on a later call, so changing the variable switches files at once
  // and the first value is out of sight.
  EXPECT_EQ(get("where"), std::nullopt);
  ASSERT_TRUE(set("where", "second"));
  EXPECT_EQ(slurp(other / "config/preferences.json").find("second") != std::string::npos, true);
}

// The prefix keeps navigation state apart from the application's own keys: saving sidebar leaves
// the plain key sidebar unset.
TEST_F(Native, NavigationStateUsesPrefixedKeys) {
  EXPECT_EQ(nav_key("sidebar"), "qiv.nav.sidebar");
  NavPrefsStore nav;
  EXPECT_EQ(nav.load("sidebar"), std::nullopt);
  nav.save("sidebar", "city/paris");
  EXPECT_EQ(get("qiv.nav.sidebar"), "city/paris");
  EXPECT_EQ(nav.load("sidebar"), "city/paris");
  EXPECT_EQ(get("sidebar"), std::nullopt);
}
