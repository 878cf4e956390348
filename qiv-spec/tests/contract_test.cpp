/*
 * Pins small behaviours that other code relies on: the order and clean-up of locale hints,
 * capability lookups beyond the table, one-time placeholder warnings, and type-checked property
 * access. Most tests build their own values and compare results directly. The placeholder test
 * differs, because it works on state shared by the whole process and reads the warnings back
 * through a captured log.
 */
#include <gtest/gtest.h>

#include <map>

#include "log_capture.hpp"
#include "qiv_spec/locale_hints.hpp"
#include "qiv_spec/placeholder.hpp"
#include "qiv_spec/props.hpp"
#include "qiv_spec/support.hpp"

namespace qiv_spec {
namespace {

// Holds its own copy of the variables, so the lookup stays valid after the case's map is gone.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Contract, PosixLocaleHintsOrderAndCleanup) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> expected;
  };
  // LANGUAGE is split at colons and comes before LANG; empty items, C and POSIX are skipped. In
  // the fourth case "ja.UTF-8" loses its encoding and repeats "ja", so it is dropped,
  // "ko_KR.UTF-8@x" becomes "ko-KR", and "C.UTF-8" counts as C.
  const Case cases[] = {
      {{}, {}},
      {{{"LANG", "C"}, {"LC_ALL", "POSIX"}}, {}},
      {{{"LANGUAGE", "fr_CA:fr::en"}, {"LANG", "de_DE.UTF-8"}}, {"fr-CA", "fr", "en", "de-DE"}},
      {{{"LANGUAGE", "ja"}, {"LC_ALL", "ja.UTF-8"}, {"LC_MESSAGES", "ko_KR.UTF-8@x"}, {"LANG", "C.UTF-8"}},
       {"ja", "ko-KR"}},
      {{{"LC_MESSAGES", "zh_Hans_CN"}}, {"zh-Hans-CN"}},
  };
  for (const auto& c : cases) EXPECT_EQ(posix_locale_hints(env_of(c.env)), c.expected);
}

TEST(Contract, CapabilityTableReadsPastTheEndAsUnsupported) {
  // 109 entries means indices 0 to 108, so 109 is the first one past the end.
  CapTable table = CapTable::uniform(109, Support::Native);
  table.set(3, Support::Emulated);
  EXPECT_EQ(table.get(0), Support::Native);
  EXPECT_EQ(table.get(3), Support::Emulated);
  EXPECT_EQ(table.get(108), Support::Native);
  EXPECT_EQ(table.get(109), Support::Unsupported);
  EXPECT_EQ(table.get(100000), Support::Unsupported);
  EXPECT_EQ(unsupported_capability_message("Lottie"), "Cap::Lottie is Unsupported on this toolkit");
}

TEST(Contract, PlaceholderNotesEachKindOnceAndListsSorted) {
  EXPECT_EQ(placeholder::label_for("qiv.piece.zeta"), "\u27e8qiv.piece.zeta\u27e9");
  // The capture has to be in place before the first note, or the warnings would be lost to take().
  auto& log = qiv_spec_test::capture_log();
  // The result is true only the first time a kind is noted in this process. These names must
  // therefore not be noted by another test that runs earlier.
  EXPECT_TRUE(placeholder::note("qiv.test.zeta", "mock"));
  EXPECT_TRUE(placeholder::note("qiv.test.alpha", "mock"));
  EXPECT_FALSE(placeholder::note("qiv.test.zeta", "mock"));
  auto lines = log.take();  // one warning per kind, none for the repeat
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "WARN  qiv_spec::placeholder: no renderer for piece kind \"qiv.test.zeta\" on mock — is the "
            "piece's qiv.test.zeta feature enabled? (rendering a placeholder)");
  auto seen = placeholder::seen();
  // Other tests may have added kinds, so the list is searched instead of compared whole. Alpha was
  // noted after zeta, so finding it first shows sorting, not insertion order.
  auto alpha = std::find(seen.begin(), seen.end(), "qiv.test.alpha");
  auto zeta = std::find(seen.begin(), seen.end(), "qiv.test.zeta");
  ASSERT_NE(alpha, seen.end());
  ASSERT_NE(zeta, seen.end());
  EXPECT_LT(alpha, zeta);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(Contract, PropsKeepTheirType) {
  struct LabelLike {
    std::string text;
  };
  Props props = Props::of(LabelLike{"hi"});
  // A failed assertion ends the test here, before the next line would dereference a null pointer.
  ASSERT_NE(props.get<LabelLike>(), nullptr);
  EXPECT_EQ(props.get<LabelLike>()->text, "hi");
  EXPECT_EQ(props.get<int>(), nullptr);
  EXPECT_TRUE(Props{}.empty());
  EXPECT_EQ(Props{}.get<LabelLike>(), nullptr);
}

}  // namespace
}  // namespace qiv_spec
