/*
 * Tests the text commands that drive a mounted interface, first as pure parsing and then end to
 * end. The parser splits a script at semicolons and gives a command its possible readings or a
 * problem. The driver then matches readings against mounted ids, delivers events to the elements
 * and logs what it had to skip. The fixture records delivered events, so tests can check both what
 * arrived and what did not.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "qiv_core/autodrive.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core {
namespace {

using autodrive_text::parse;
namespace ev = qiv_spec::ev;

// Flattens readings to "id verb firstArgument" for comparison. Later arguments are left out, so a
// drag shows only 40, and an empty argument leaves a trailing space, as in "name text ".
std::vector<std::string> ids(const autodrive_text::Command& c) {
  std::vector<std::string> out;
  for (const auto& r : c.readings) out.push_back(r.id + " " + r.verb + (r.args.empty() ? "" : " " + r.args.front()));
  return out;
}

TEST(AutodriveText, ReadsFamiliesKeysVerbsAndEscapes) {
  struct Case {
    const char* text;
    std::vector<std::string> readings;
    std::optional<std::string> problem;
  };
  // Ids may contain colons, so one command can have several readings: "name:text:tap" is either
  // text "tap" for name or a tap on "name:text". A backslash keeps the following colon or
  // semicolon literal. A problem comes with no readings.
  const Case cases[] = {
      {"save:press", {"save press"}, std::nullopt},
      {"trip:paris:tap", {"trip:paris tap"}, std::nullopt},
      {"settings::row:42:tap", {"settings::row:42 tap"}, std::nullopt},
      {"name:text:a:b:c", {"name text a:b:c"}, std::nullopt},
      {"name:text:", {"name text "}, std::nullopt},
      {"name:text:tap", {"name text tap", "name:text tap"}, std::nullopt},
      {"note:text:semi\\;colon", {"note text semi;colon"}, std::nullopt},
      {"a\\:b:tap", {"a:b tap"}, std::nullopt},
      {"nights:value:12.5", {"nights value 12.5"}, std::nullopt},
      {"nights:value:abc", {}, "bad number \"abc\""},
      {"round:toggle:maybe", {}, "toggle takes true or false, not \"maybe\""},
      {"city:select:-1", {}, "bad index \"-1\""},
      {"map:drag:40:-8", {"map drag 40"}, std::nullopt},
      {"map:drag:40", {}, "\"drag\" takes 2 arguments"},
      {"save:fly", {}, "no verb it knows"},
  };
  for (const auto& c : cases) {
    auto commands = parse(c.text);
    ASSERT_EQ(commands.size(), 1u) << c.text;
    EXPECT_EQ(ids(commands[0]), c.readings) << c.text;
    EXPECT_EQ(commands[0].problem, c.problem) << c.text;
  }
  // Empty commands between semicolons are dropped, and a shot path keeps its colons.
  auto many = parse(";;shot:/tmp/a:b.png;save:tap;");
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(many[0].shot, "/tmp/a:b.png");
  EXPECT_EQ(parse("map:drag:40:-8")[0].readings[0].args, (std::vector<std::string>{"40", "-8"}));
}

class Autodrive : public testing_support::TreeFixture {
 protected:
  // Mounts an element under root and records its events under its id. The handler captures the
  // fixture by pointer, so it must not fire after the fixture is gone.
  RNode with_id(std::string_view kind, std::string id) {
    RNode n = add(root, kind);
    with_tree([&](TreeOps& t) { t.set_id(n, id); });
    on(n, [this, id](const qiv_spec::Event& e) { events.emplace_back(id, e); });
    return n;
  }
  // Events of all elements in arrival order, paired with the receiving id.
  std::vector<std::pair<std::string, qiv_spec::Event>> events;
};

TEST_F(Autodrive, DrivesElementsAndSkipsWhatCannotApply) {
  with_id("qiv.text_field", "name");
  with_id("qiv.button", "save");
  with_id("qiv.button", "trip:paris");
  with_id("qiv.slider", "nights");
  with_id("qiv.canvas", "map");
  with_id("qiv.text_field", "pick");
  with_id("qiv.button", "pick:text");
  // Capturing starts before the script runs, so that its messages can be counted below.
  auto& log = qiv_process::testing::capture_log();
  // Bad commands are skipped without stopping the script: 1e999 is beyond a double's range, x is
  // no number, ghost is not mounted, yet the final nights:value:3 still arrives. Both readings of
  // pick:text:tap match a mounted element, so neither gets an event.
  autodrive("name:text:Lisbon: old town;save:press;trip:paris:tap;nights:value:1e999;nights:value:x;"
            "map:drag:10:-4;ghost:tap;pick:text:tap;nights:value:3");
  auto of = [&](std::string_view id) {
    std::vector<qiv_spec::Event> out;
    for (auto& [i, e] : events)
      if (i == id) out.push_back(e);
    return out;
  };
  ASSERT_EQ(of("name").size(), 1u);
  EXPECT_EQ(of("name")[0], qiv_spec::Event(ev::TextChanged{"Lisbon: old town"}));
  ASSERT_EQ(of("save").size(), 1u);
  // On a button, press arrives as Activate while tap arrives as Tap.
  EXPECT_TRUE(of("save")[0].is<ev::Activate>());
  ASSERT_EQ(of("trip:paris").size(), 1u);
  EXPECT_TRUE(of("trip:paris")[0].is<ev::Tap>());
  ASSERT_EQ(of("nights").size(), 1u);  // only the good number moved it
  EXPECT_EQ(of("nights")[0], qiv_spec::Event(ev::ValueChanged{3}));
  auto drags = of("map");
  // One drag command produces three events, and the middle one carries the full translation.
  ASSERT_EQ(drags.size(), 3u);
  EXPECT_EQ(drags[1].get<ev::Drag>()->translation, (qiv_geometry::Point{10, -4}));
  EXPECT_TRUE(of("pick").empty() && of("pick:text").empty());
  EXPECT_EQ(log.lines_with("qiv autodrive: bad number \"1e999\"").size(), 1u);
  EXPECT_EQ(log.lines_with("qiv autodrive: bad number \"x\"").size(), 1u);
  EXPECT_EQ(log.lines_with("qiv autodrive: no element \"ghost\" for \"ghost:tap\"").size(), 1u);
  EXPECT_EQ(log.lines_with("qiv autodrive: \"pick:text:tap\" is ambiguous: both \"pick\" and \"pick:text\" are mounted").size(), 1u);
}

TEST_F(Autodrive, AShotWritesThePng) {
  RNode label = add(root, "qiv.label");
  with_tree([&](TreeOps& t) {
    t.set_root_size(root, 100, 40);
    t.layout_if_needed();
  });
  (void)label;
  // The process id keeps test processes running at the same time from sharing one file.
  const auto path = std::filesystem::temp_directory_path() / ("qiv-autodrive-" + std::to_string(::getpid()) + ".png");
  autodrive("shot:" + path.string());
  ASSERT_TRUE(std::filesystem::exists(path));
  // A PNG signature alone takes 8 bytes, so a larger file holds more than the bare header.
  EXPECT_GT(std::filesystem::file_size(path), 8u);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qiv_core
