/*
 * Checks how element IDs are put together, taken apart, validated and gathered into a catalog. An
 * ID is a name, perhaps with namespace segments split by double colons, and a keyed one adds a
 * single colon and an encoded key. Declarations go through normalize, which merges or rejects
 * them, and a declaration object at namespace scope shows that they also reach the registry
 * without an explicit call.
 */
#include <gtest/gtest.h>

#include "qiv_core/element_id.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core {
namespace {

using element_id::Declaration;
using element_id::DeclKind;

TEST(ElementId, KeysArePercentEncoded) {
  EXPECT_EQ(ElementId::with_key("trip", "a b/\u00fc").text(), "trip:a%20b%2F%C3%BC");
  // Hyphen, dot, underscore and tilde pass through unescaped, as do letters and digits.
  EXPECT_EQ(ElementId::with_key("city", "Paris-1.x_~").text(), "city:Paris-1.x_~");
  EXPECT_EQ(ElementId::with_key("row", 42).text(), "row:42");
  EXPECT_EQ(ElementId::with_key("row", std::int64_t{-7}).text(), "row:-7");
  // A colon inside the key does not shift the end of the family.
  EXPECT_EQ(ElementId::with_key("row", std::string("a:b")).family(), "row");
}

TEST(ElementId, FamilySkipsNamespaceSeparators) {
  // The family ends at the first single colon, and colons are read in pairs from the left. In
  // a:::b the first two form a separator and the third ends the family, which leaves "a::".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"trip:save", "trip"},       {"settings::row:42", "settings::row"}, {"a::b::c", "a::b::c"},
      {"plain", "plain"},          {"", ""},                              {"x:y:z", "x"},
      {"a:::b", "a::"},
  };
  for (auto [id, family] : cases) EXPECT_EQ(family_of(id), family) << id;
}

TEST(ElementId, InvalidNamesAndTheirMessages) {
  // Three colons are one separator with a stray colon, while four are two separators with an empty
  // segment between them, hence the different messages. Each segment is checked by itself, so
  // trip::_x fails for the start of its second segment.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "element ID must not be empty"},
      {"Trip", "element IDs use lowercase ASCII snake_case, not raw identifiers"},
      {"trip-save", "element IDs use lowercase ASCII snake_case, not raw identifiers"},
      {"trip__save", "double underscore in element ID"},
      {"trip:save", "invalid namespace separator"},
      {"a:::b", "invalid namespace separator"},
      {"a::::b", "empty element ID namespace segment"},
      {"::trip", "empty element ID namespace segment"},
      {"trip::", "empty element ID namespace segment"},
      {"1trip", "element ID must start with a lowercase ASCII letter"},
      {"_trip", "element ID must start with a lowercase ASCII letter"},
      {"trip::_x", "element ID must start with a lowercase ASCII letter"},
      {"trip_", "element ID must not end with underscore"},
      {"class", "element ID segment \"class\" is a C++ keyword"},
      {"app::namespace", "element ID segment \"namespace\" is a C++ keyword"},
      {"co_await", "element ID segment \"co_await\" is a C++ keyword"},
  };
  for (auto [name, message] : cases) {
    auto result = element_id::validate_name(name);
    // Stops here if the name was accepted, because error() must not be read from a result that
    // holds a value.
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error(), message) << name;
  }
  // Keywords are compared with whole segments, so "classes" and "new_trip" are accepted although
  // they contain one.
  for (std::string_view ok : {"trip", "trip_save", "settings::row", "a1::b2_c", "classes", "new_trip"})
    EXPECT_TRUE(element_id::validate_name(ok).has_value()) << ok;
  // Pins the size of the list, so a word added or lost by accident is noticed.
  EXPECT_EQ(element_id::reserved_words().size(), 92u);
}

TEST(ElementId, NormalizeMergesSitesAndReportsConflicts) {
  std::vector<Declaration> decls = {
      {"trip_save", DeclKind::Static, "button", "b.cpp:3"},
      {"city", DeclKind::Keyed, "row", "a.cpp:9"},
      {"trip_save", DeclKind::Static, "button", "a.cpp:1"},
      {"trip_save", DeclKind::Static, "button", "b.cpp:3"},
  };
  auto catalog = element_id::normalize(decls);
  ASSERT_TRUE(catalog.has_value());
  ASSERT_EQ(catalog->size(), 2u);
  EXPECT_EQ((*catalog)[0].name, "city");
  EXPECT_EQ((*catalog)[1].name, "trip_save");
  // Three declarations of trip_save share one entry. Its sites are sorted, and b.cpp:3, which was
  // given twice, is listed once; the entries themselves are sorted by name.
  EXPECT_EQ((*catalog)[1].sites, (std::vector<std::string>{"a.cpp:1", "b.cpp:3"}));

  // Same name and role, but static instead of keyed: this comes back as an error that names both
  // sites.
  decls.push_back({"city", DeclKind::Static, "row", "c.cpp:4"});
  auto conflict = element_id::normalize(decls);
  ASSERT_FALSE(conflict.has_value());
  EXPECT_EQ(conflict.error(), "conflicting element ID declaration: city (keyed in a.cpp:9; static in c.cpp:4)");

  // An invalid name is a panic and not an error result, unlike the conflict above.
  std::vector<Declaration> bad = {{"Bad", DeclKind::Static, "", "x.cpp:1"}};
  EXPECT_EQ(testing_support::panic_of([&] { (void)element_id::normalize(bad); }),
            "qiv: element IDs use lowercase ASCII snake_case, not raw identifiers");
}

// Constructed during static initialization, before the tests run; the test below looks for it in
// the registry.
const DeclareId kDeclared{"test_registry_probe", DeclKind::Static, "label"};

TEST(ElementId, StaticDeclarationsReachTheRegistry) {
  const auto& catalog = element_id::registry();
  ASSERT_TRUE(catalog.has_value());
  auto it = std::find_if(catalog->begin(), catalog->end(),
                         [](const element_id::RegisteredId& r) { return r.name == "test_registry_probe"; });
  ASSERT_NE(it, catalog->end());
  EXPECT_EQ(it->sites.size(), 1u);
  // The site is recorded as file and line. The check names this source file, so it has to follow
  // if the file is renamed.
  EXPECT_NE(it->sites[0].find("element_id_test.cpp:"), std::string::npos);
}

}  // namespace
}  // namespace qiv_core
