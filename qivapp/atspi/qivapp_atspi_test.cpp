// Qiv Travel as a screen reader reads it: started on a private session bus with the desktop's
// accessibility bus, its AT-SPI tree walked with the client library. The sidebar's rows, the
// pages' headings, buttons, pictures, the city map and every form control are heard by their
// localized texts, with their roles and values, and nothing is named by its toolkit class.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>


#include "atspi_session.hpp"

namespace {

using namespace qiv_toolkit_gtk::atspi_testing;

std::string temp_dir() { return test_data_dir("qivapp-atspi"); }

std::string describe(const AtspiTree& nodes) {
  std::string out;
  for (const auto& n : nodes)
    if (!n.name.empty() || !n.text.empty())
      out += "\n  " + std::string(static_cast<std::size_t>(n.depth), ' ') + n.role + " '" + n.name + "'" +
             (n.text.empty() ? "" : " text '" + n.text + "'");
  return out;
}

// A name as a screen reader speaks it: without the isolation marks around a formatted value.
std::string spoken(std::string text) {
  for (const char* mark : {"\u2068", "\u2069"})
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.erase(at, std::strlen(mark));
  return text;
}

const AtspiNode* heard(const AtspiTree& t, const std::string& role, const std::string& name) {
  for (const auto& n : t)
    if (n.role == role && spoken(n.name) == name) return &n;
  return nullptr;
}

struct Heard {
  std::string role, name;
  std::function<void(const AtspiNode&)> more = nullptr;
};

// Every expected node is in the tree (with what `more` checks) and no content node is named by
// its class; the tree is printed when something is missing.
void expect_heard(const AtspiTree& t, const std::vector<Heard>& expected) {
  bool missing = false;
  for (const Heard& h : expected) {
    const AtspiNode* n = heard(t, h.role, h.name);
    if (!n) {
      ADD_FAILURE() << h.role << " '" << h.name << "' is not heard";
      missing = true;
    } else if (h.more) {
      SCOPED_TRACE(h.role + " '" + h.name + "'");
      h.more(*n);
    }
  }
  auto class_named = class_named_content(t);
  EXPECT_TRUE(class_named.empty()) << describe(class_named);
  for (const auto& n : t) {
    if (n.role == "list" || n.role == "slider") {
      EXPECT_FALSE(is_class_name(n.name)) << n.role << " '" << n.name << "'";
    }
    if (n.role == "image") {
      EXPECT_FALSE(n.name.empty()) << "an unnamed picture is in the tree";
    }
  }
  if (missing) ADD_FAILURE() << "the tree:" << describe(t);
}

class PlannerHeard : public testing::Test {
 protected:
  static void SetUpTestSuite() { session_ = AtspiSession::start(why_not_).release(); }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  void SetUp() override {
    if (!session_) GTEST_SKIP() << why_not_;
  }
  // The planner in `locale`, opened on `page` (a deep link), its window as the options size it.
  static std::unique_ptr<AtspiApp> launch(const std::string& locale, const std::string& page) {
    return session_->launch({QIVAPP_BIN}, {"QIV_DATA_DIR=" + temp_dir(), "QIV_LOCALE=" + locale,
                                           "QIV_DEEPLINK=" + page});
  }

  static inline AtspiSession* session_ = nullptr;
  static inline std::string why_not_;
};

TEST_F(PlannerHeard, TheDiscoverPageAndTheSidebarAreHeardInTheLaunchLanguage) {
  struct Launch {
    std::string locale;
    std::vector<Heard> expected;
  };
  const std::vector<Launch> launches = {
      {"en-US",
       {{"list", "Qiv Travel"},
        {"list item", "Discover"},
        {"list item", "Tokyo"},
        {"list item", "Rio de Janeiro"},
        {"list item", "My trip"},
        {"list item", "Settings"},
        {"image", "Paris"},
        {"label", "28 cities. A world of possibility."},
        {"label", "Where will you go?"},
        {"push button", "My trip", [](const AtspiNode& n) { EXPECT_TRUE(n.sensitive && n.focusable); }},
        {"push button", "Settings"},
        {"label", "Explore the world"},
        {"push button", "World view"},
        {"push button", "Zoom in"},
        {"push button", "Zoom out"}}},
      {"ar",
       {{"list", "Qiv للسفر"},
        {"list item", "استكشف"},
        {"list item", "طوكيو"},
        {"list item", "رحلتي"},
        {"list item", "الإعدادات"},
        {"image", "باريس"},
        {"push button", "رحلتي"},
        {"push button", "عرض العالم"}}},
  };
  for (const Launch& l : launches) {
    SCOPED_TRACE(l.locale);
    auto app = launch(l.locale, "discover");
    ASSERT_NE(app, nullptr) << "the planner did not start";
    const Heard& last = l.expected.back();
    AtspiTree t = app->walk_until([&](const AtspiTree& t) { return heard(t, last.role, last.name) != nullptr; });
    expect_heard(t, l.expected);
  }
}

TEST_F(PlannerHeard, ACityPageIsHeardAndItsChangesAfterOneTurn) {
  auto app = launch("fr", "city-1");
  ASSERT_NE(app, nullptr) << "the planner did not start";
  AtspiTree t = app->walk_until([](const AtspiTree& t) { return find(t, "slider", "Séjour") != nullptr; });
  expect_heard(t, {
                      {"list item", "Tokyo"},
                      {"heading", "Tokyo"},
                      {"label", "La capitale du Japon"},
                      {"image", "Carte de Tokyo"},
                      {"image", "Tokyo"},
                      {"slider", "Séjour",
                       [](const AtspiNode& n) {
                         EXPECT_EQ(n.value, 4);
                         EXPECT_EQ(n.min, 2);
                         EXPECT_EQ(n.max, 14);
                       }},
                      {"label", "4 nuits"},
                      // The segments of the class picker, each by its own title.
                      {"push button", "Économique"},
                      {"push button", "Première classe"},
                      {"check box", "Aller-retour", [](const AtspiNode& n) { EXPECT_TRUE(n.checked); }},
                      {"text", "Nom du voyage"},
                      {"push button", "Enregistrer mon voyage"},
                  });

  ASSERT_TRUE(app->set_value("slider", "Séjour", 6));
  AtspiTree moved = app->walk_until([](const AtspiTree& t) { return heard(t, "label", "6 nuits") != nullptr; });
  EXPECT_NE(heard(moved, "label", "6 nuits"), nullptr) << "the stay's new text was not heard";

  ASSERT_TRUE(app->do_action("check box", "Aller-retour"));
  AtspiTree toggled = app->walk_until([](const AtspiTree& t) {
    const AtspiNode* c = find(t, "check box", "Aller-retour");
    return c && !c->checked;
  });
  const AtspiNode* c = find(toggled, "check box", "Aller-retour");
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->checked) << "the round trip's new state was not heard";
}

}  // namespace
