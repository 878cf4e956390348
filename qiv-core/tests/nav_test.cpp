// Navigation: route text, applying routes to nested surfaces, pending offers, back order and
// back handlers, external requests and their log lines, and the fold split.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "qiv_core/nav/fold_split.hpp"
#include "qiv_core/nav/nav.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core::testing_support {
namespace {

using namespace qiv_core::nav;

// Separators inside the data are escaped, so the segment a/b travels as a%2Fb and comes back as
// one segment, and the & in x&y cannot start a second parameter.
TEST(NavRoute, TextRoundTripsAndDecodesLeniently) {
  EXPECT_EQ(encode_route({"cities", "a/b"}, {{"q", "x&y"}}), "cities/a%2Fb?q=x%26y");
  EXPECT_EQ(parse_route("cities/a%2Fb?q=x%26y"), (RoutePath{{"cities", "a/b"}, {{"q", "x&y"}}}));
  EXPECT_EQ(parse_route(encode_route({"a/b=c?d%"})).segments, (std::vector<std::string>{"a/b=c?d%"}));
  // Doubled and trailing slashes produce no segments. In the query each pair splits at its first
  // =, so m=1=2 gives m the value 1=2, and k= is kept with an empty value.
  EXPECT_EQ(parse_route("//a//b/?&k=&=v&m=1=2").segments, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(parse_route("a?k=&m=1=2").params, (RouteParams{{"k", ""}, {"m", "1=2"}}));
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode("%e2%82%ac"), "€");
  // The byte FF cannot occur in UTF-8, so it becomes U+FFFD, whose bytes are EF BF BD. The literal
  // is split before b because b is a hex digit and would be read into the \xBD escape.
  EXPECT_EQ(percent_decode("a%FFb"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(percent_encode("東京"), "東京");
}

// A surface with pages named by segment; opening a page may build the surfaces inside it.
struct Surface {
  std::size_t depth = 0;
  std::vector<std::string> pages;
  std::string shown;  // "" : the root page
  std::vector<std::string> stack;  // a navigation stack pushes pages over `shown`
  bool is_stack = false;
  bool active = true;
  std::function<void(const std::string&)> on_open;
  NavToken token = 0;
  std::vector<std::string>* log = nullptr;

  bool has(const std::string& s) const { return s.empty() || std::find(pages.begin(), pages.end(), s) != pages.end(); }
  bool show(const std::string& s) {
    if (!has(s)) return false;
    if (is_stack && !s.empty()) stack.push_back(s);
    else shown = s;
    if (log) log->push_back("open " + s);
    if (on_open) on_open(s);
    return true;
  }
  // The callbacks capture this, so a Surface has to keep its address after install(), and no
  // controller may be called once its Surface is destroyed.
  void install() {
    NavController c;
    c.depth = depth;
    c.is_active = [this] { return active; };
    c.segments = [this] {
      std::vector<std::string> out;
      if (!shown.empty()) out.push_back(shown);
      out.insert(out.end(), stack.begin(), stack.end());
      return out;
    };
    c.current_segment = [this] { return stack.empty() ? shown : stack.back(); };
    c.open = [this](const std::string& s) { return show(s); };
    c.back = [this] {
      if (log) log->push_back("back " + std::to_string(depth));
      if (stack.empty()) return false;
      stack.pop_back();
      return true;
    };
    // Takes one segment from the front, which must exist. The name is copied before erase()
    // invalidates it, and erased before show(), so that a surface installed by on_open is offered
    // only the rest of the route.
    c.apply_pending = [this](std::vector<std::string>& pending) {
      if (!has(pending.front())) return false;
      std::string s = pending.front();
      pending.erase(pending.begin());
      return show(s);
    };
    token = register_nav(std::move(c));
  }
};

class Navigation : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // Registrations live outside the fixture, so they are cleared here and again in TearDown, when
    // callbacks may still point at Surfaces of the test that just ended.
    clear_controllers();
    install_nav_hooks();
  }
  void TearDown() override {
    clear_controllers();
    TreeFixture::TearDown();
  }
  std::vector<std::string> log;
};

TEST_F(Navigation, NestedSurfacesTakeTheRestOfARoute) {
  Surface outer{0, {"discover", "paris"}};
  outer.log = &log;
  std::unique_ptr<Surface> inner;
  outer.on_open = [&](const std::string& page) {
    // Builds the inner surface once. Replacing it on a later open would destroy the Surface that
    // its registered callbacks still point to.
    if (page != "paris" || inner) return;
    inner = std::make_unique<Surface>(Surface{1, {"photos", "trip"}});
    inner->log = &log;
    inner->install();
  };
  outer.install();
  EXPECT_EQ(current_route(), "");
  EXPECT_TRUE(navigate("paris/photos?from=mail"));
  EXPECT_EQ(current_route(), "paris/photos");
  EXPECT_EQ(route_param("from"), "mail");
  EXPECT_TRUE(pending_route().empty());
  // The first segment shown already: only the rest goes to the nested surface.
  EXPECT_TRUE(navigate("paris/trip"));
  EXPECT_EQ(log, (std::vector<std::string>{"open paris", "open photos", "open trip"}));
  EXPECT_FALSE(route_param("from")) << "a route without a query clears the parameters";
  EXPECT_TRUE(navigate(""));
  EXPECT_EQ(outer.shown, "") << "the empty route resets the outermost surface";
  EXPECT_FALSE(navigate("nowhere"));
}

// Nothing at depth 1 exists when the route arrives, so photos and big stay pending. Registering
// the stack offers them again until none is left: the first offer pushes photos, the second big.
TEST_F(Navigation, APendingRouteWaitsForTheSurfaceThatTakesIt) {
  Surface outer{0, {"paris"}};
  outer.install();
  EXPECT_TRUE(navigate("paris/photos/big"));
  EXPECT_EQ(pending_route(), (std::vector<std::string>{"photos", "big"}));
  Surface stack{1, {"photos", "big"}};
  stack.is_stack = true;
  stack.install();
  EXPECT_EQ(stack.stack, (std::vector<std::string>{"photos", "big"}));
  EXPECT_TRUE(pending_route().empty());
  EXPECT_EQ(current_route(), "paris/photos/big");
}

TEST_F(Navigation, ARepeatedOfferStopsWhenNothingChanges) {
  Surface outer{0, {"a"}};
  outer.install();
  navigate("a/b");
  int offers = 0;
  NavController greedy;
  greedy.depth = 1;
  greedy.is_active = [] { return true; };
  // Claims success without consuming anything. The offers must stop because the pending segments
  // are unchanged; the limit of 1000 only keeps a regression from looping forever.
  greedy.apply_pending = [&](std::vector<std::string>&) { return ++offers < 1000; };
  register_nav(greedy);
  EXPECT_EQ(offers, 1);
  EXPECT_EQ(pending_route(), (std::vector<std::string>{"b"}));
}

TEST_F(Navigation, BackGoesInnermostFirstThenFallbacksThenHandlers) {
  Surface outer{0, {"a"}};
  Surface stack{1, {"x", "y"}};
  stack.is_stack = true;
  outer.log = stack.log = &log;
  outer.install();
  stack.install();
  navigate("a/x/y");
  int handled = 0;
  register_back_handler([] { return false; }, [&] { handled = -1; });
  register_back_handler([] { return true; }, [&] { handled = 1; });
  log.clear();
  EXPECT_TRUE(nav_back());
  EXPECT_EQ(current_route(), "a/x");
  EXPECT_TRUE(nav_back());
  // Two calls took the route from a/x/y to a. On the third, the empty stack and then the outer
  // surface return false, which gives the last two log entries, and only then are the handlers
  // tried.
  EXPECT_TRUE(nav_back()) << "nothing pops: the newest enabled handler runs";
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"back 1", "back 1", "back 1", "back 0"}));
}

TEST_F(Navigation, SystemBackReleasesItsInterceptionWhenNoHandlerWantsIt) {
  auto& lines = qiv_process::testing::capture_log();
  const auto level = qiv_process::max_log_level();
  qiv_process::set_log_level(qiv_process::Level::Debug);
  bool enabled = true;
  int ran = 0;
  register_back_handler([&] { return enabled; }, [&] { ++ran; });
  sync_system_back();
  EXPECT_TRUE(mock->system_back_armed());
  mock->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Dismiss{1});
  EXPECT_EQ(ran, 1);
  // The flag changes without another sync, so system_back() is what discovers that no handler
  // wants the press; it then disarms the interception and logs that once.
  enabled = false;
  EXPECT_FALSE(nav_back()) << "no surface, no enabled handler";
  system_back();
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(mock->system_back_armed());
  EXPECT_EQ(lines.lines_with(messages::kSystemBackReleased).size(), 1u);
  qiv_process::set_log_level(level);
}

TEST_F(Navigation, RequestsDoNothingForTheCurrentRouteAndLogUnmatchedOnesEscaped) {
  auto& lines = qiv_process::testing::capture_log();
  Surface outer{0, {"a"}};
  outer.log = &log;
  outer.install();
  navigate("a");
  log.clear();
  handle_route_request("a");
  EXPECT_TRUE(log.empty());
  // The quote, newline and backslash must reach the log escaped, so request text cannot start a
  // line of its own that looks like a warning.
  handle_route_request("x\"\n[warn] forged\\");
  auto warned = lines.lines_with(messages::kRequestPrefix);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("\"x\\\"\\n[warn] forged\\\\\" did not match a route"), std::string::npos) << warned[0];
}

TEST_F(Navigation, TheObserverHearsEachNewRouteOnce) {
  std::vector<std::string> heard;
  set_nav_observer([&](const std::string& r) { heard.push_back(r); });
  Surface outer{0, {"a", "b"}};
  outer.install();
  maybe_notify_route_change();
  navigate("a");
  navigate("a");
  // Changes the page without navigate(), so the observer learns of it only through the check that
  // the lifecycle event triggers.
  outer.shown = "b";  // the user selected another page
  mock->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Lifecycle{});
  EXPECT_EQ(heard, (std::vector<std::string>{"", "a", "b"}));
  set_nav_observer(nullptr);
}

// With no sidebar width the space is halved: (810 - 10) / 2 = 400. A width of 900 is cut to 800 -
// 1 = 799. The fold from 500 to 520 replaces the gap and leaves 800 - 520 = 280 for content, while
// the one at 650 would leave 130 and the one at 100 a sidebar of 100, so both are ignored. Right
// to left, sizes count from the right edge: 800 - 270 = 530 and 800 - 250 = 550.
TEST(FoldSplit, SplitsTheWidthAndMovesToAFoldThatLeavesRoom) {
  struct Case {
    std::optional<double> sidebar;
    double gap, width;
    std::optional<std::pair<double, double>> fold;
    bool rtl;
    double want_sidebar, want_x, want_content;
  } cases[] = {
      {std::nullopt, 10, 810, std::nullopt, false, 400, 410, 400},
      {300, 1, 800, std::nullopt, false, 300, 301, 499},
      {900, 1, 800, std::nullopt, false, 799, 800, 0},
      {300, 20, 10, std::nullopt, false, 0, 10, 0},
      {300, 1, 800, std::pair{500.0, 520.0}, false, 500, 520, 280},
      {300, 1, 800, std::pair{650.0, 670.0}, false, 300, 301, 499},  // 130 points right of it
      {300, 1, 800, std::pair{100.0, 120.0}, false, 300, 301, 499},
      {300, 1, 800, std::pair{250.0, 270.0}, true, 530, 550, 250},
  };
  for (const auto& c : cases) {
    FoldSplitState st{c.sidebar, c.gap, std::nullopt};
    auto s = FoldSplitLayout::split(st, c.width, c.fold, c.rtl);
    EXPECT_EQ(s.sidebar, c.want_sidebar);
    EXPECT_EQ(s.content_x, c.want_x);
    EXPECT_EQ(s.content, c.want_content);
  }
}

}  // namespace
}  // namespace qiv_core::testing_support
