// The catalogs that ship: every language parses cleanly and carries exactly the English keys,
// each with the English variables.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qiv_localization/catalog.hpp"
#include "qiv_localization/fluent_resource.hpp"

using namespace qiv_localization;

namespace {

using KeyTable = std::map<std::string, std::vector<std::string>>;

// Builds a table from message id to its variable names. The names are sorted so that two languages
// using the same variables in a different order still compare equal, as word order differs between
// translations. Ids and names arrive as string views and are copied into owned strings, since the
// resource they come from is local. Parse errors are reported without stopping, so the key
// comparison still runs.
KeyTable keys_of(std::string_view source, const std::string& what) {
  const fluent::Resource res(source);
  EXPECT_THAT(res.errors(), testing::IsEmpty()) << what;
  KeyTable keys;
  for (std::string_view id : res.message_ids()) {
    std::vector<std::string> vars;
    for (std::string_view v : res.variables_of(id)) vars.emplace_back(v);
    std::sort(vars.begin(), vars.end());
    keys.emplace(std::string(id), vars);
  }
  return keys;
}

// The first catalog is the reference, so callers must put English in front. The emptiness check
// comes first because front() on an empty vector is undefined.
void expect_same_keys(const std::vector<std::pair<std::string, std::string>>& catalogs) {
  ASSERT_FALSE(catalogs.empty());
  const KeyTable english = keys_of(catalogs.front().second, catalogs.front().first);
  for (const auto& [what, source] : catalogs) EXPECT_EQ(keys_of(source, what), english) << what;
}

TEST(CatalogFiles, CoreCatalogIsCompleteInEveryLanguage) {
  std::vector<std::pair<std::string, std::string>> catalogs;
  std::vector<std::string> tags;
  for (const CatalogEntry& e : core_catalog()) {
    catalogs.emplace_back(std::string(e.locale), std::string(e.source));
    tags.emplace_back(e.locale);
  }
  EXPECT_THAT(tags, testing::ElementsAre("en", "fr", "es", "de", "ja", "zh", "ar", "ko"));
  expect_same_keys(catalogs);
  // A key dropped from all languages at once would pass the comparison above; the fixed count
  // catches that.
  EXPECT_EQ(keys_of(catalogs.front().second, "en").size(), 62u);
}

TEST(CatalogFiles, GtkBackendCatalogIsCompleteInEveryLanguage) {
  const std::filesystem::path dir = std::filesystem::path(QIV_TEST_DATA_DIR) / "../../catalogs/toolkit-gtk";
  std::vector<std::pair<std::string, std::string>> catalogs;
  for (const char* tag : {"en", "ar", "de", "es", "fr", "ja", "ko", "zh"}) {
    std::ifstream in(dir / (std::string(tag) + ".ftl"), std::ios::binary);
    // Stops at a file that can't be opened, before an empty source is compared as if it were a
    // catalog.
    ASSERT_TRUE(in) << tag;
    std::stringstream ss;
    ss << in.rdbuf();
    catalogs.emplace_back(tag, ss.str());
  }
  expect_same_keys(catalogs);
}

}  // namespace
