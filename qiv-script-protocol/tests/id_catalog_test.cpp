/*
 * Checks the element ID catalog and the memory size parser against tables of inputs, each with its
 * expected result or exact error text. The catalog tests share a small fixture of keyed and static
 * families and change their own copy of it. Since messages are compared in full, rewording one
 * breaks a test.
 */
#include <gtest/gtest.h>

#include "qiv_script_protocol/id_catalog.hpp"
#include "qiv_script_protocol/memory.hpp"

namespace qiv_script_protocol {
namespace {

// Covers both shapes with and without "::" in the family name, so the cases can tell a namespace
// separator from the single colon before a key.
IdCatalog catalog() {
  IdCatalog c;
  c.declarations = {{"trip", true, "qivapp", "0.1.0", {"app.cpp:3"}},
                    {"save", false, "qivapp", "0.1.0", {"app.cpp:4"}},
                    {"settings::row", true, "qivapp", "0.1.0", {}},
                    {"nav::home", false, "qivapp", "0.1.0", {}}};
  return c;
}

TEST(IdCatalog, ResolvesCanonicalIdsAndNamesTheRuleBroken) {
  struct Case {
    const char* id;
    const char* error;  // empty: resolves
  };
  const Case cases[] = {
      {"trip:a%20b", ""},
      {"trip:%C3%BC", ""},
      {"settings::row:42", ""},
      {"nav::home", ""},
      {"save", ""},
      {"trip:a%2db", "element key escapes require uppercase hexadecimal"},
      {"trip:a%2", "element key escapes require uppercase hexadecimal"},
      {"trip:%41", "unnecessary element key escape"},
      {"trip:a b", "noncanonical element key; use percent-encoded UTF-8"},
      {"trip:%C3", "element key is not UTF-8"},
      {"trip", "element ID \"trip\" has wrong static/keyed shape"},
      {"save:1", "element ID \"save:1\" has wrong static/keyed shape"},
      {"nav::home:1", "element ID \"nav::home:1\" has wrong static/keyed shape"},
      {"lost", "undeclared element ID \"lost\""},
  };
  const IdCatalog c = catalog();
  for (const auto& k : cases) {
    auto d = c.resolve(k.id);
    if (*k.error) {
      // ASSERT ends the test here, so error() is not read from a result that succeeded.
      ASSERT_FALSE(d) << k.id;
      EXPECT_EQ(d.error(), k.error);
    } else {
      EXPECT_TRUE(d) << k.id << ": " << d.error();
    }
  }
  // The family keeps its "::"; only the key after the last colon is split off.
  EXPECT_EQ(c.resolve("settings::row:1")->family, "settings::row");
}

TEST(IdCatalog, Validates) {
  IdCatalog c = catalog();
  EXPECT_TRUE(c.validate());
  c.declarations.push_back(c.declarations.front());
  EXPECT_EQ(c.validate().error(), "duplicate registry family trip");
  // The duplicate is still in place, so the message expected next also fixes the order: the
  // version is checked before the families.
  c.schema_version = 2;
  EXPECT_EQ(c.validate().error(), "unsupported element registry version");
  IdCatalog one;
  one.declarations = {{"a", false, "p", "1", {"x:1"}}};
  EXPECT_EQ(one.to_json().text,
            R"({"schema_version":1,"declarations":[{"family":"a","keyed":false,"package":"p","version":"1","locations":["x:1"]}]})");
}

TEST(MemorySize, ParsesExactWholeByteCounts) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> bytes;
  };
  const Case cases[] = {
      {"500MB", 500000000},     {"1G", 1000000000},   {"512MiB", 536870912}, {"1.5k", 1500},
      {" 7 kb ", 7000},         {"2TiB", 2199023255552ull}, {"1024", 1024},  {"3.0b", 3},
      {"18446744073709551615", 18446744073709551615ull},  {"0.00000095367431640625tib", 1048576},
      {"0.5", std::nullopt},    {"1.", std::nullopt},  {".5k", std::nullopt}, {"-1", std::nullopt},
      {"1 parsec", std::nullopt}, {"18446744073709551616", std::nullopt}, {"20000000000g", std::nullopt},
      {"", std::nullopt},       {"k", std::nullopt},
  };
  // A fraction is accepted only if the total is whole: 1.5k is 1500, but 0.5 is refused. The long
  // tib case is 2^-20 times 2^40, exactly 1048576.
  for (const auto& c : cases) EXPECT_EQ(memory::parse(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace qiv_script_protocol
