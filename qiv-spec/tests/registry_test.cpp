/*
 * Registers two renderers for one kind, expects the second to replace the first with a single
 * warning, and checks how kind names are quoted for messages.
 */
#include <gtest/gtest.h>

#include <functional>

#include "log_capture.hpp"
#include "qiv_spec/registry.hpp"

namespace qiv_spec {
namespace {

TEST(Registry, SecondRegistrationWinsAndWarnsOnce) {
  auto& log = qiv_spec_test::capture_log();
  Registry<std::function<int()>> registry;
  registry.register_renderer("qiv.piece.stepper", [] { return 1; });
  EXPECT_TRUE(log.take().empty());
  registry.register_renderer("qiv.piece.stepper", [] { return 2; });
  // find gives a pointer that is null for an unknown kind, so this stops before the dereference
  // below.
  ASSERT_TRUE(registry.find("qiv.piece.stepper"));
  EXPECT_EQ((*registry.find("qiv.piece.stepper"))(), 2);
  EXPECT_EQ(registry.size(), 1u);
  auto lines = log.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "WARN  qiv_spec: duplicate renderer for piece kind \"qiv.piece.stepper\" — later registration wins");
  EXPECT_EQ(registry.find("qiv.piece.pager"), nullptr);
}

TEST(Registry, KindDebugFormEscapes) {
  EXPECT_EQ(quoted_kind("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
  // Control characters without a short escape become a hex code in braces.
  EXPECT_EQ(quoted_kind(std::string_view("\x01", 1)), "\"\\u{1}\"");
}

}  // namespace
}  // namespace qiv_spec
