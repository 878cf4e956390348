// The remembered-frames file: lines, saving beside other names, the on-screen rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qiv_core/windows/frames.hpp"

namespace {

namespace frames = qiv_core::frames;
using qiv_geometry::Rect;

// Checks the text form of remembered window frames, the overlap rule for reusing one, and the file
// that holds them. A line has six fields parted by tabs: name, x, y, width, height and a flag.
// Saving reads the lines already there, leaves out the invalid ones and the old entry of the same
// name, and writes the new entry last. The file tests point XDG_CONFIG_HOME at a scratch directory
// first, because the path is derived from it.
TEST(Frames, ReadsLines) {
  struct Case {
    const char* text;
    std::optional<frames::Line> line;
  };
  // Only "1" sets the flag; "0" and "true" both read as false. The origin may be negative, but
  // width and height must be above zero. The nan case needs its own care, because nan compares
  // false with everything and would slip past a plain "<= 0" test.
  const Case cases[] = {
      {"Main\t10\t20\t800\t600\t1", frames::Line{"Main", Rect::from_xywh(10, 20, 800, 600), true}},
      {"Main\t10\t20\t800\t600\t0", frames::Line{"Main", Rect::from_xywh(10, 20, 800, 600), false}},
      {"Main\t10\t20\t800\t600\ttrue", frames::Line{"Main", Rect::from_xywh(10, 20, 800, 600), false}},
      {"Main\t-10\t20.5\t80.5\t60\t1", frames::Line{"Main", Rect::from_xywh(-10, 20.5, 80.5, 60), true}},
      {"Main\t10\t20\t0\t600\t1", std::nullopt},
      {"Main\t10\t20\t800\t-1\t1", std::nullopt},
      {"Main\tten\t20\t800\t600\t1", std::nullopt},
      {"Main\t10\t20\t800\t600", std::nullopt},
      {"Main\t10\t20\t800\t600\t1\textra", std::nullopt},
      {"Main 10 20 800 600 1", std::nullopt},
      {"Main\t10\t20\tnan\t600\t1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(frames::parse_line(c.text), c.line);
  }
}

TEST(Frames, WritesTheShortestExactForm) {
  EXPECT_EQ(frames::format_line({"Main", Rect::from_xywh(120, 80.5, 800, 0.1), true}), "Main\t120\t80.5\t800\t0.1\t1");
  // A third has no exact decimal form, so this line compares equal only if enough digits are
  // written; six decimals would give back a different double.
  frames::Line line{"Doc", Rect::from_xywh(1.0 / 3, 2, 3, 4), false};
  EXPECT_EQ(frames::parse_line(frames::format_line(line)), line);
}

TEST(Frames, OnScreenNeedsEnoughOverlap) {
  qiv_spec::Monitor m;
  m.frame = Rect::from_xywh(0, 0, 1000, 800);
  // With no monitors known, any frame counts as on screen.
  EXPECT_TRUE(frames::on_screen(Rect::from_xywh(5000, 5000, 10, 10), {}));
  // Each pair below varies one axis across its limit while the other overlaps amply: 1000 - 936 =
  // 64 passes and 1000 - 937 = 63 fails, then 800 - 768 = 32 passes and 800 - 769 = 31 fails.
  EXPECT_TRUE(frames::on_screen(Rect::from_xywh(936, 0, 400, 300), {m}));   // 64 across
  EXPECT_FALSE(frames::on_screen(Rect::from_xywh(937, 0, 400, 300), {m}));  // 63 across
  EXPECT_TRUE(frames::on_screen(Rect::from_xywh(0, 768, 400, 300), {m}));   // 32 down
  EXPECT_FALSE(frames::on_screen(Rect::from_xywh(0, 769, 400, 300), {m}));  // 31 down
}

class FramesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files.
    dir = std::filesystem::temp_directory_path() / ("qiv-frames-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    // The value is copied because setenv may invalidate the pointer from getenv. The optional
    // tells an unset variable from an empty one, so TearDown can restore either.
    old = std::getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME")) : std::nullopt;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  void TearDown() override {
    if (old) setenv("XDG_CONFIG_HOME", old->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(dir);
  }
  std::string contents() {
    std::ifstream in(*frames::file_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir;
  std::optional<std::string> old;
};

TEST_F(FramesFile, SavingKeepsOtherNamesAndDropsInvalidLines) {
  ASSERT_TRUE(frames::file_path());
  EXPECT_TRUE(frames::read_all().empty());  // no file yet
  frames::save("Main", Rect::from_xywh(10, 20, 800, 600), true);  // creates the directory
  std::filesystem::path file = *frames::file_path();
  {
    // The inner block closes the stream, so both lines are on disk before save() reads the file.
    std::ofstream out(file, std::ios::app);
    out << "Broken\t1\t2\t0\t4\t1\n";
    out << "Other\t1\t2\t3\t4\t0\n";
  }
  frames::save("Main", Rect::from_xywh(30, 40, 500, 400), false);
  // Broken has width 0 and is dropped. Main moves behind Other because its old line is removed and
  // the new one appended.
  EXPECT_EQ(contents(), "Other\t1\t2\t3\t4\t0\nMain\t30\t40\t500\t400\t0\n");
  EXPECT_EQ(frames::load("Other"), (frames::Line{"Other", Rect::from_xywh(1, 2, 3, 4), false}));
  EXPECT_EQ(frames::load("Main"), (frames::Line{"Main", Rect::from_xywh(30, 40, 500, 400), false}));
  EXPECT_EQ(frames::load("Missing"), std::nullopt);
}

TEST_F(FramesFile, ANameWithATabIsNotSaved) {
  frames::save("Other", Rect::from_xywh(1, 2, 3, 4), false);
  // A tab inside the name would split it into two fields and make the line unreadable, so the save
  // leaves the file as it was.
  frames::save("Bad\tName", Rect::from_xywh(1, 2, 3, 4), false);
  EXPECT_EQ(contents(), "Other\t1\t2\t3\t4\t0\n");
}

}  // namespace
