// Links and shared text: routes, the web-link finder, the queues.
#include <gtest/gtest.h>

#include "qiv_core/documents/urls.hpp"
#include "qiv_process/routes.hpp"

namespace {

namespace urls = qiv_core::urls;

// Links, handlers and the requested route are kept outside the fixture, so they are cleared on
// both sides of each test; take is called here just to empty the route.
class Urls : public ::testing::Test {
 protected:
  void SetUp() override {
    urls::testing::reset();
    (void)qiv_process::routes::take();
  }
  void TearDown() override {
    urls::testing::reset();
    (void)qiv_process::routes::take();
  }
};

TEST_F(Urls, RouteOfUrl) {
  EXPECT_EQ(qiv_core::route_of_url("travel://city/paris"), "city/paris");
  EXPECT_EQ(qiv_core::route_of_url("city/paris"), "city/paris");
  // Only the first separator is cut at, so a second one stays in the route. Text without any
  // separator is the route as it stands.
  EXPECT_EQ(qiv_core::route_of_url("a://b://c"), "b://c");
  EXPECT_EQ(qiv_core::route_of_url("x://"), "");
}

TEST_F(Urls, FindsWebLinks) {
  struct Case {
    std::string text;
    std::optional<std::string> link;
  };
  // A letter or digit right before the scheme rules a match out, and the search goes on to a later
  // link. Closing punctuation is trimmed, but a bracket opened inside the link is kept:
  // Paris_(France)). loses the dot and the outer bracket only. A link without a host is skipped.
  const Case cases[] = {
      {"see https://example.org/a now", "https://example.org/a"},
      {"(see https://en.wikipedia.org/wiki/Paris_(France)).", "https://en.wikipedia.org/wiki/Paris_(France)"},
      {"xhttps://example.org", std::nullopt},
      {"9http://a.b then http://c.d", "http://c.d"},
      {"HTTPS://Example.org/A?x=1,", "HTTPS://Example.org/A?x=1"},
      {"Visit http://a.b/c?!.:;*'", "http://a.b/c"},
      {"[http://a.b/x]", "http://a.b/x"},
      {"http://a.b/[x]", "http://a.b/[x]"},
      {"\"http://a.b/q\"", "http://a.b/q"},
      {"<https://a.b>", "https://a.b"},
      {"`http://a.b`", "http://a.b"},
      {"https://a.b\u3000next", "https://a.b"},  // ideographic space
      {"https://a.b\u2028next", "https://a.b"},  // line separator
      {"https:///nohost http://ok.c", "http://ok.c"},
      {"https://", std::nullopt},
      {"https://.", std::nullopt},
      {"no link here", std::nullopt},
      {"https://caf\u00e9.fr/men\u00fc", "https://caf\u00e9.fr/men\u00fc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(urls::web_link_in(c.text), c.link);
  }
}

TEST_F(Urls, UnhandledLinksBecomeRouteRequests) {
  std::vector<std::string> offered;
  // Returning true claims the link and ends the offering, so later handlers are not asked.
  urls::add_link_handler([&](const std::string& link) {
    offered.push_back("first " + link);
    return link.starts_with("https://");
  });
  urls::add_link_handler([&](const std::string& link) {
    offered.push_back("second " + link);
    return false;
  });
  urls::request_open_url("");
  urls::request_open_url("https://example.org");
  urls::request_open_url("travel://city/paris");
  // Three requests were made, but the empty one is dropped before it is queued.
  EXPECT_EQ(urls::pending_links(), 2u);
  urls::drain();
  EXPECT_EQ(offered, (std::vector<std::string>{"first https://example.org", "first travel://city/paris",
                                               "second travel://city/paris"}));
  // Both handlers declined this link, so what follows its scheme becomes the requested route.
  EXPECT_EQ(qiv_process::routes::take(), "city/paris");
  urls::request_open_url("trip");
  urls::drain();
  EXPECT_EQ(qiv_process::routes::take(), "trip");
}

TEST_F(Urls, SharedTextPrefersLinksThenTrimmedText) {
  std::vector<std::string> older, newer;
  urls::add_shared_text_handler([&](const std::string& t) { older.push_back(t); });
  urls::add_shared_text_handler([&](const std::string& t) { newer.push_back(t); });
  urls::request_shared_text("look: https://a.b/c.", std::nullopt);
  // The text holds no link here, so the one in the second argument is used; either way it joins
  // the links and not the shared text.
  urls::request_shared_text("a note", std::string_view("https://x.y"));
  EXPECT_EQ(urls::pending_links(), 2u);
  EXPECT_EQ(urls::pending_shared(), 0u);
  // Tab, spaces and the ideographic space all count as blank, so nothing is queued.
  urls::request_shared_text(" \t\u3000 ", std::nullopt);
  EXPECT_EQ(urls::pending_shared(), 0u);
  // A blank first argument gives way to the second, which is trimmed; in the next call the first
  // has text, so the second goes unused.
  urls::request_shared_text("  ", std::string_view("  second note\n"));
  urls::request_shared_text("  first note ", std::string_view("ignored"));
  urls::drain_shared();
  // Only the handler added last receives shared text, unlike links, which are offered in the order
  // of registration.
  EXPECT_TRUE(older.empty());
  EXPECT_EQ(newer, (std::vector<std::string>{"second note", "first note"}));
}

}  // namespace
