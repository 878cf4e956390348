// Hostile catalogs: nothing here may crash, loop, overflow the stack or lose valid entries.
#include <random>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qiv_localization/fluent_bundle.hpp"
#include "qiv_localization/intl.hpp"

namespace fluent = qiv_localization::fluent;

namespace {

struct Formatted {
  std::string text;
  std::vector<std::string> errors;
};

// Tests call load first and format afterwards, since the bundle exists only from load on.
class BadInput : public testing::Test {
 protected:
  std::shared_ptr<const fluent::Resource> load(const std::string& source) {
    auto res = fluent::Resource::parse(source);
    // A new bundle for each load keeps messages of an earlier source out of the result.
    bundle_ = std::make_unique<fluent::Bundle>("en");
    qiv_localization::intl::register_functions(*bundle_);
    bundle_->add_resource(res);
    return res;
  }
  std::optional<Formatted> format(std::string_view id, const fluent::FluentArgs* args = nullptr) {
    auto m = bundle_->message(id);
    // A message with attributes but no value counts as absent here, like an unknown id.
    if (!m || !m->value()) return std::nullopt;
    Formatted f;
    f.text = bundle_->format_pattern(*m->value(), args, &f.errors);
    return f;
  }
  std::unique_ptr<fluent::Bundle> bundle_;
};

TEST_F(BadInput, DeepNestingBecomesJunk) {
  const std::string deep(200000, '{');
  auto res = load("before = ok\nplaceables = " + deep + std::string(200000, '}') + "\ncalls = { " +
                  [] {
                    std::string s;
                    // These calls are never closed, so the parser meets both balanced and
                    // unfinished nesting.
                    for (int k = 0; k < 50000; ++k) s += "NUMBER(";
                    return s;
                  }() +
                  "\nafter = still ok\n");
  // One error for each broken entry, not one for each level of nesting; the entries before and
  // after must survive.
  EXPECT_EQ(res->errors().size(), 2u);
  EXPECT_EQ(format("before")->text, "ok");
  EXPECT_EQ(format("after")->text, "still ok");
  EXPECT_FALSE(format("placeables"));
}

TEST_F(BadInput, ExponentialExpansionIsCapped) {
  std::string source = "l0 = lol\n";
  for (int k = 1; k <= 30; ++k) {
    source += "l" + std::to_string(k) + " =";
    // Each level repeats the one below ten times: l1 holds 10 copies of "lol", l2 holds 100, and
    // l30 would hold 10^30.
    for (int j = 0; j < 10; ++j) source += " {l" + std::to_string(k - 1) + "}";
    source += "\n";
  }
  load(source);
  const auto f = format("l30");
  ASSERT_TRUE(f);
  EXPECT_LT(f->text.size(), 20000u);
  EXPECT_THAT(f->errors, testing::Contains("Too many placeables"));
}

TEST_F(BadInput, LongReferenceChainsStopWithAFallback) {
  std::string source;
  // Each message refers to the next without any cycle, so only a depth limit can end the chain
  // before m20000.
  for (int k = 0; k < 20000; ++k) source += "m" + std::to_string(k) + " = {m" + std::to_string(k + 1) + "}\n";
  source += "m20000 = end\n";
  load(source);
  const auto f = format("m0");
  ASSERT_TRUE(f);
  // The fallback names the message where resolving stopped. The number is left open, so the test
  // does not depend on the exact limit.
  EXPECT_THAT(f->text, testing::MatchesRegex("\\{m[0-9]+\\}"));
  EXPECT_THAT(f->errors, testing::Contains("Too many nested references"));
}

TEST_F(BadInput, IndirectCyclesThroughTermsAndSelectorsEnd) {
  // One cycle runs through two terms, the other through the default variant of a selector.
  load("-a = { -b }\n-b = { -a }\nuses = x { -a } y\n"
       "sel = { $n ->\n   *[other] { sel }\n}\n");
  const auto f = format("uses");
  ASSERT_TRUE(f);
  // The fallback stands between the isolation marks U+2068 and U+2069, like any placeable with
  // text around it.
  EXPECT_EQ(f->text, "x \u2068{-a}\u2069 y");
  EXPECT_THAT(f->errors, testing::Contains("Cyclic reference"));
  fluent::FluentArgs args;
  args.set("n", fluent::FluentValue::number(1));
  // The selector is the whole message here, so no isolation marks are expected.
  EXPECT_EQ(format("sel", &args)->text, "{sel}");
}

TEST_F(BadInput, HugePlaceablesAreBounded) {
  load("big = [{ $text }]\n");
  fluent::FluentArgs args;
  args.set("text", fluent::FluentValue::string(std::string(1 << 20, 'x')));
  const auto f = format("big", &args);
  ASSERT_TRUE(f);
  // Of the 1048576 characters 2500 remain; the brackets and isolation marks are not counted
  // against the limit.
  EXPECT_EQ(f->text, "[\u2068" + std::string(2500, 'x') + "\u2069]");
  EXPECT_THAT(f->errors, testing::Contains("Too many characters in placeable"));
}

// Random damage to a valid catalog: parsing and formatting every surviving message never fails.
TEST_F(BadInput, DamagedCatalogsStillParse) {
  const std::string base =
      "-brand = Qiv\n    .gender = x\nhello = Hello { $name }, { -brand }!\n"
      "n = { NUMBER($n, maximumFractionDigits: 0) } { $n ->\n    [one] one\n   *[other] other\n}\n"
      "m = Multi\n  line { \"lit\\u00e9\" }\n    .attr = { hello } { 1.5 }\n# comment\n"
      "d = { DATETIME(\"2024-05-17\", dateStyle: \"long\") }\n";
  const std::string alphabet = "{}[]*.-$\"\\\n =#abcAZ09(),:>";
  // The fixed seed gives the same 3000 damaged catalogs on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string s = base;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the length, which is valid for inserting at the end; erasing and
      // overwriting therefore check it again.
      const std::size_t at = rng() % (s.size() + 1);
      switch (rng() % 3) {
        case 0:
          s.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 1:
          if (at < s.size()) s.erase(at, 1);
          break;
        default:
          // Any byte value may land here, so the parser also gets invalid UTF-8.
          if (at < s.size()) s[at] = static_cast<char>(rng() % 256);
          break;
      }
    }
    auto res = load(s);
    fluent::FluentArgs args;
    args.set("n", fluent::FluentValue::number(1));
    args.set("name", fluent::FluentValue::string("N"));
    for (std::string_view id : res->message_ids()) {
      auto m = bundle_->message(id);
      ASSERT_TRUE(m);
      // The text is discarded because random damage has no expected output; what counts is that
      // formatting returns.
      if (m->value()) (void)bundle_->format_pattern(*m->value(), &args);
    }
  }
}

}  // namespace
