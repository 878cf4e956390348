/*
 * Checks the cache in front of the backend's text measuring by counting which calls still reach
 * the mock: repeated texts, keys that must differ, and entries aging out over two generations. The
 * later tests cover the estimate used without a tree, merging font families and synthesized text
 * input. Cache and counters outlive a test, so the fixture empties the one and compares the other
 * with a baseline.
 */
#include <string>

#include <gtest/gtest.h>

#include "qiv_core/text_cache.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core {
namespace {

using namespace testing_support;
using qiv_spec::CanvasFont;

class TextCache : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    clear_text_metrics_cache();
    // Clearing leaves the hit and miss counters running, so their values are noted here and
    // subtracted in since().
    base = text_metrics_cache_stats();
    mock->clear_log();
  }
  // Hits and misses count from setup; entries is the absolute number, as setup emptied the cache.
  TextMetricsCacheStats since() {
    auto s = text_metrics_cache_stats();
    return {s.hits - base.hits, s.misses - base.misses, s.entries};
  }
  TextMetricsCacheStats base;
};

TEST_F(TextCache, TheSameTextTwiceAsksTheBackendOnce) {
  auto a = measure_text("Paris", 10, {});
  auto b = measure_text("Paris", 10, {});
  EXPECT_EQ(a, b);
  EXPECT_EQ(mock->count("measure_text"), 1u);
  // In the order hits, misses, entries: the first call missed and stored, the second hit.
  EXPECT_EQ(since(), (TextMetricsCacheStats{1, 1, 1}));
  clear_text_metrics_cache();
  EXPECT_EQ(since(), (TextMetricsCacheStats{1, 1, 0}));  // counters stay
}

TEST_F(TextCache, KeysSeparateSizesWeightsStylesAndFamilies) {
  CanvasFont regular;
  regular.weight = 3;  // CSS 400
  CanvasFont bold;
  bold.weight = 6;  // CSS 700
  CanvasFont italic;
  italic.style = 1;
  CanvasFont fam;
  fam.family = "1";
  measure_text("x", 12, {});
  measure_text("x", 12.5, {});
  measure_text("x", 12, regular);
  measure_text("x", 12, bold);
  measure_text("x", 12, italic);
  // A family "1" with text "x" and no family with text "1x" stay apart.
  measure_text("x", 12, fam);
  measure_text("1x", 12, {});
  // All seven calls are distinct keys, including no weight given against an explicit regular one.
  EXPECT_EQ(since().entries, 7u);
  EXPECT_EQ(mock->count("measure_text"), 7u);
  TextMetricsCache c;
  // The size 12 stands in the key as the hex bits of the double, so 12.5 cannot share it; weight 6
  // appears as 700, and the text comes last.
  EXPECT_EQ(c.build_key("x", 12, bold), "4028000000000000:700:0:0:x");
}

TEST_F(TextCache, GenerationsRotateAndHitsInTheOldOnePromote) {
  for (int i = 0; i < 512; ++i) measure_text("t" + std::to_string(i), 10, {});
  measure_text("t512", 10, {});  // rotates: the first 512 are now old
  EXPECT_EQ(since().entries, 513u);
  mock->clear_log();
  measure_text("t7", 10, {});  // promoted without asking the backend
  EXPECT_EQ(mock->count("measure_text"), 0u);
  for (int i = 0; i < 511; ++i) measure_text("u" + std::to_string(i), 10, {});  // young full again (t512, t7, u...)
  measure_text("v", 10, {});  // rotates again: the old generation with t0.. is dropped
  mock->clear_log();
  // Both were in the young generation when it became the old one, so they survive; t8 was not used
  // after the first rotation and went with its generation.
  measure_text("t7", 10, {});
  measure_text("t512", 10, {});
  EXPECT_EQ(mock->count("measure_text"), 0u);
  measure_text("t8", 10, {});
  EXPECT_EQ(mock->count("measure_text"), 1u);
}

TEST_F(TextCache, WithoutATreeTheApproximationIsUsedAndNotCached) {
  // With the tree gone the numbers are estimates, here 6 per character at size 10. Caching them
  // would serve them again once a backend is installed.
  prepare_remount();
  auto m = measure_text("abc", 10, {});
  EXPECT_DOUBLE_EQ(m.advance, 18);
  EXPECT_DOUBLE_EQ(m.line_height, 12);
  EXPECT_DOUBLE_EQ(m.ascent, 9);
  EXPECT_DOUBLE_EQ(m.cap_height, 7);
  EXPECT_EQ(text_metrics_cache_stats().entries, 0u);
  EXPECT_TRUE(font_families()->empty());
}

TEST_F(TextCache, FontFamiliesMergeWithoutRegardToCase) {
  auto merged = merge_font_families({{"Mock Sans"}, {"inter"}}, {"Inter", "Zeta", "zeta", "Alpha"});
  std::vector<std::string> names;
  for (auto& f : merged) names.push_back(f.name);
  // The spelling met first wins: "inter" from the first list over "Inter", "Zeta" over "zeta". The
  // sort ignores case too, or "inter" would come after "Mock Sans".
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "inter", "Mock Sans", "Zeta"}));
  auto merged2 = merge_font_families({}, {"Inter", "inter"});
  ASSERT_EQ(merged2.size(), 1u);
  auto shared = font_families();
  EXPECT_EQ(font_families().get(), shared.get());  // computed once
  EXPECT_FALSE(shared->empty());
}

TEST_F(TextCache, SynthesizedTextPatchesFieldsAndQueuesTheChangeForAnyKind) {
  RNode field = add(root, "qiv.text_field");
  RNode label = add(root, "qiv.label");
  std::vector<std::string> seen;
  for (RNode n : {field, label})
    on(n, [&](const qiv_spec::Event& e) {
      if (auto* t = e.get<qiv_spec::ev::TextChanged>()) seen.push_back(t->text);
    });
  synthesize_text(field, "Ana");
  synthesize_text(label, "Bo");
  // The text field's view is patched once and the label's is left alone, yet both handlers hear
  // the change.
  EXPECT_EQ(view(field).patches.size(), 1u);
  EXPECT_EQ(view(label).patches.size(), 0u);
  EXPECT_EQ(seen, (std::vector<std::string>{"Ana", "Bo"}));
}

}  // namespace
}  // namespace qiv_core
