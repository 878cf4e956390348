/*
 * Pins the values of a default-constructed WindowOptions and checks that the chained builders hand
 * back changed options while leaving the object they are called on alone.
 */
#include <gtest/gtest.h>

#include "qiv_spec/window.hpp"

namespace qiv_spec {
namespace {

TEST(Window, Defaults) {
  WindowOptions o;
  EXPECT_EQ(o.title, "Qiv");
  EXPECT_EQ(o.size, (qiv_geometry::Size{480, 640}));
  EXPECT_FALSE(o.min_size);
  EXPECT_FALSE(o.max_size);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(o.placement));
  // Comparing with automatic() alone would not notice a changed group name, so the next line pins
  // the text.
  EXPECT_EQ(o.tabbing_mode, Tabbing::automatic());
  EXPECT_EQ(o.tabbing_mode.group, "qiv.normal");
  EXPECT_TRUE(o.resizable);
  EXPECT_TRUE(o.shadow);
  EXPECT_FALSE(o.start_hidden);
  EXPECT_EQ(o.chrome, WindowChrome::Standard);
  EXPECT_FALSE(o.material);
  EXPECT_FALSE(o.window_key);
  EXPECT_FALSE(o.version_mark);
  EXPECT_FALSE(o.frame_memory);
  EXPECT_EQ(o.window_kind, 0);
  EXPECT_FALSE(o.fit_to_content);
}

TEST(Window, BuildersReturnChangedOptions) {
  // base is const, so the chain compiles only while the builders can be called on an object they
  // may not modify.
  const WindowOptions base;
  WindowOptions o = base.key("inspector").version("2").tabbing(Tabbing::preferred_in("docs"));
  EXPECT_EQ(o.window_key, "inspector");
  EXPECT_EQ(o.version_mark, "2");
  EXPECT_EQ(o.tabbing_mode, Tabbing::preferred_in("docs"));
  EXPECT_FALSE(base.window_key);  // the original is untouched
  EXPECT_EQ(WindowOptions{}.tabbing(Tabbing::disallowed()).tabbing_mode.mode, Tabbing::Mode::Disallowed);
}

}  // namespace
}  // namespace qiv_spec
