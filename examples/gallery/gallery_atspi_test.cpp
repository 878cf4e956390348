// The gallery as a screen reader reads it: started on a private session bus with the desktop's
// accessibility bus, its AT-SPI tree walked with the client library. Every content node is
// named by its content, the examples carry their role, state and value, changes are seen
// after one turn and announcements reach the focus. The hand-written GTK program of the
// startup benchmark is read the same way, for the count of nodes named by their class.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>
#include <iostream>
#include <string>
#include <vector>

#include <glib.h>

#include "atspi_session.hpp"

namespace {

using namespace qiv_toolkit_gtk::atspi_testing;

std::string temp_dir() { return test_data_dir("qiv-gallery-atspi"); }

std::vector<std::string> gallery_env() {
  return {"QIV_DATA_DIR=" + temp_dir(), "QIV_WINDOW=900x1320", "QIV_LOCALE=en"};
}

bool ready(const AtspiTree& t) {
  return find(t, "label", "Hello from every piece") && find(t, "push button", "Save") &&
         find(t, "check box", "Round trip");
}

class GalleryHeard : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = AtspiSession::start(why_not_).release();
    if (session_) gallery_ = session_->launch({QIV_GALLERY_BIN}, gallery_env()).release();
  }
  static void TearDownTestSuite() {
    delete gallery_;
    delete session_;
    gallery_ = nullptr;
    session_ = nullptr;
  }
  void SetUp() override {
    if (!session_) GTEST_SKIP() << why_not_;
    ASSERT_NE(gallery_, nullptr) << "the gallery did not start";
  }
  static AtspiTree tree(const std::function<bool(const AtspiTree&)>& also = [](const AtspiTree&) { return true; }) {
    return gallery_->walk_until([&](const AtspiTree& t) { return ready(t) && also(t); });
  }

  static inline AtspiSession* session_ = nullptr;
  static inline AtspiApp* gallery_ = nullptr;
  static inline std::string why_not_;
};

std::string describe(const std::vector<AtspiNode>& nodes) {
  std::string out;
  for (const auto& n : nodes) out += "\n  " + n.role + " '" + n.name + "'";
  return out;
}

TEST_F(GalleryHeard, NoContentNodeIsNamedByItsClassAndEveryKindIsHeardByItsContent) {
  AtspiTree t = tree();
  ASSERT_TRUE(ready(t)) << "the gallery's tree never showed its content";
  auto class_named = class_named_content(t);
  EXPECT_TRUE(class_named.empty()) << describe(class_named);

  struct Heard {
    const char* role;
    const char* name;
    std::function<void(const AtspiNode&)> more = nullptr;
  };
  const std::vector<Heard> expected = {
      {"label", "Hello from every piece"},
      {"label", "Plain, strong, emphasis, code, a link"},
      {"push button", "Save", [](const AtspiNode& n) { EXPECT_TRUE(n.sensitive && n.focusable); }},
      {"push button", "Disabled", [](const AtspiNode& n) { EXPECT_FALSE(n.sensitive); }},
      {"push button", "Details"},  // the disclosure, without its triangle
      {"text", "Name", [](const AtspiNode& n) { EXPECT_EQ(n.text, "Ada"); }},
      {"password text", "Password",
       [](const AtspiNode& n) { EXPECT_EQ(n.text, "\u2022\u2022\u2022\u2022\u2022\u2022\u2022"); }},
      {"check box", "Round trip", [](const AtspiNode& n) { EXPECT_TRUE(n.checked); }},
      {"slider", "Nights",
       [](const AtspiNode& n) {
         EXPECT_EQ(n.value, 7);
         EXPECT_EQ(n.min, 1);
         EXPECT_EQ(n.max, 30);
       }},
      {"progress bar", "Share of the month", [](const AtspiNode& n) { EXPECT_NEAR(n.value.value_or(-1), 7.0 / 30, 1e-6); }},
      {"page tab", "Notes"},
      {"page tab", "Trip"},
      {"image", "Map pin"},
  };
  for (const Heard& h : expected) {
    const AtspiNode* n = find(t, h.role, h.name);
    EXPECT_NE(n, nullptr) << h.role << " '" << h.name << "' is not in the tree";
    if (n && h.more) {
      SCOPED_TRACE(std::string(h.role) + " " + h.name);
      h.more(*n);
    }
  }
  for (const auto& n : t) {
    // A screen reader speaks what it reads: the secret is in no name and no text.
    EXPECT_EQ(n.name.find("hunter2"), std::string::npos) << n.role << " is named by the secret";
    EXPECT_EQ(n.text.find("hunter2"), std::string::npos) << n.role << " shows the secret";
    EXPECT_NE(n.name, "\u25BE Details");
    // No engine widget (frame, canvas) is ever named by its class.
    EXPECT_FALSE(n.name.starts_with("Qiv")) << n.role << " '" << n.name << "'";
    // A decorative picture is not in the tree; every picture there has a name.
    if (n.role == "image") {
      EXPECT_FALSE(n.name.empty());
    }
  }
  // The engine's wrappers are generic nodes without a name, which nobody announces.
  std::size_t wrappers = 0;
  for (const auto& n : t) wrappers += n.role == "filler" && n.name.empty();
  EXPECT_GT(wrappers, 20u);
  // A titled switch carries its title, which is not heard again beside it: only the form
  // row's label says "Round trip", beside the two switches.
  auto count = [&](const char* role, const char* name) {
    return std::count_if(t.begin(), t.end(), [&](const AtspiNode& n) { return n.role == role && n.name == name; });
  };
  EXPECT_LT(count("label", "Round trip"), count("check box", "Round trip"));
}

TEST_F(GalleryHeard, ChangesAreHeardAfterOneTurn) {
  ASSERT_TRUE(ready(tree()));

  ASSERT_TRUE(gallery_->set_value("slider", "Nights", 8));
  AtspiTree moved = tree([](const AtspiTree& t) {
    const AtspiNode* s = find(t, "slider", "Nights");
    return find(t, "label", "8 nights") && s && s->value == 8;
  });
  EXPECT_NE(find(moved, "label", "8 nights"), nullptr) << "the label's new text was not seen";

  ASSERT_TRUE(gallery_->do_action("check box", "Round trip"));
  AtspiTree toggled = tree([](const AtspiTree& t) {
    const AtspiNode* c = find(t, "check box", "Round trip");
    return c && !c->checked;
  });
  const AtspiNode* c = find(toggled, "check box", "Round trip");
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->checked) << "the switch's new state was not seen";

  // An announcement reaches what has the focus as its new description: what Orca speaks.
  gallery_->take_descriptions();
  ASSERT_TRUE(gallery_->do_action("push button", "Save"));
  std::vector<std::string> heard;
  tree([&](const AtspiTree&) {
    for (auto& d : gallery_->take_descriptions()) heard.push_back(d);
    return std::find(heard.begin(), heard.end(), "Saved Ada!") != heard.end();
  });
  EXPECT_NE(std::find(heard.begin(), heard.end(), "Saved Ada!"), heard.end()) << "the announcement was not heard";
}

// The count of content nodes named by their GTK class, qiv against the hand-written GTK
// program showing the same gallery (bench/startup).
TEST_F(GalleryHeard, FewerClassNamedNodesThanTheHandWrittenProgram) {
  AtspiTree ours = tree();
  const std::size_t qiv = class_named_content(ours).size();
#ifdef QIV_PLAIN_GALLERY_BIN
  auto plain = session_->launch({QIV_PLAIN_GALLERY_BIN, "gallery"});
  ASSERT_NE(plain, nullptr);
  AtspiTree theirs = plain->walk_until([](const AtspiTree& t) { return find(t, "push button", "Save") != nullptr; });
  auto named = class_named_content(theirs);
  std::cout << "class-named content nodes: qiv " << qiv << ", hand-written GTK " << named.size() << describe(named)
            << std::endl;
  RecordProperty("class_named_qiv", static_cast<int>(qiv));
  RecordProperty("class_named_hand_written", static_cast<int>(named.size()));
  EXPECT_EQ(qiv, 0u);
  EXPECT_LT(qiv, named.size());
#else
  std::cout << "class-named content nodes: qiv " << qiv << " (the hand-written program is not built)" << std::endl;
  EXPECT_EQ(qiv, 0u);
#endif
}

#ifdef QIV_QIVAPP_BIN
// The travel planner read the same way: nothing named by its class, and its sidebar, heading
// and controls heard by their texts.
TEST_F(GalleryHeard, ThePlannerIsHeardByItsContent) {
  auto planner = session_->launch({QIV_QIVAPP_BIN}, gallery_env());
  ASSERT_NE(planner, nullptr);
  auto shown = [](const AtspiTree& t) {
    return std::any_of(t.begin(), t.end(), [](const AtspiNode& n) { return n.name == "Tokyo"; });
  };
  AtspiTree t = planner->walk_until(shown);
  ASSERT_TRUE(shown(t)) << "the planner's tree never showed its sidebar" << describe(t);
  auto class_named = class_named_content(t);
  EXPECT_TRUE(class_named.empty()) << describe(class_named);
  for (const char* name : {"Discover", "My trip", "Settings", "Paris"})
    EXPECT_TRUE(std::any_of(t.begin(), t.end(), [&](const AtspiNode& n) { return n.name == name; }))
        << "'" << name << "' is not heard" << describe(t);
  for (const auto& n : t) {
    EXPECT_FALSE(n.name.starts_with("Qiv") && n.name != "Qiv Travel") << n.role << " '" << n.name << "'";
    // The sidebar's list is heard by a name, not by its class.
    EXPECT_FALSE(n.role == "list" && is_class_name(n.name)) << "a list named '" << n.name << "'";
    if (n.role == "push button" || n.role == "toggle button" || n.role == "check box") {
      EXPECT_FALSE(n.name.empty()) << "an unnamed " << n.role;
    }
  }
}
#endif

// No accessibility bus at all, or one that goes away: the gallery runs as before.
TEST(GalleryWithoutBus, RunsWithNoBusAndWhenTheBusGoesAway) {
  std::string why_not;
  auto buses = PrivateBuses::start(why_not);
  if (!buses) GTEST_SKIP() << why_not;
  auto env = gallery_env();
  std::string png = temp_dir() + "/no-bus.png";
  auto with = [&](std::vector<std::string> more) {
    auto e = env;
    e.insert(e.end(), more.begin(), more.end());
    e.push_back("QIV_SNAPSHOT=" + png);
    e.push_back("GTK_A11Y=atspi");
    return e;
  };
  EXPECT_EQ(run_to_end({QIV_GALLERY_BIN},
                       with({"AT_SPI_BUS_ADDRESS=unix:path=/nonexistent/qiv-a11y",
                             "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qiv-session"}),
                       std::chrono::seconds(60)),
            0);
  EXPECT_TRUE(std::filesystem::exists(png));
  // The accessibility bus ends while the gallery runs on it (the snapshot waits 800 ms); the
  // session bus stays, as it does when a desktop's screen reader support is turned off.
  std::filesystem::remove(png);
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    buses->end_accessibility_bus();
  });
  int status = run_to_end({QIV_GALLERY_BIN},
                          with({"AT_SPI_BUS_ADDRESS=" + buses->a11y_address,
                                "DBUS_SESSION_BUS_ADDRESS=" + buses->session_address}),
                          std::chrono::seconds(60));
  killer.join();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::filesystem::exists(png));
}

}  // namespace
