/*
 * Checks the font lookup against real directories under a temporary root that the fixture creates
 * before each test and removes afterwards. The cases cover filtering and sorting of entries, the
 * priority among candidate directories, and the path from the environment variable through to the
 * file list.
 */
#include "qiv_fonts/fonts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace qiv_fonts {
namespace {
namespace fs = std::filesystem;

class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps concurrent runs from sharing, and deleting, one directory.
    root_ = fs::temp_directory_path() / ("qiv-fonts-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }

  fs::path root_;
};

TEST_F(Fonts, ListsFontFilesSortedAnyCase) {
  // "ttf" has no extension at all, and the last extension of "d.ttf.bak" is ".bak".
  for (const char* name : {"b.ttf", "A.OTF", "c.TtC", "notes.txt", "ttf", "d.ttf.bak", "e.woff2"}) touch(root_ / name);
  // A directory with a font's extension must still be skipped.
  fs::create_directories(root_ / "dir.ttf");
  auto files = font_files_in(root_);
  // Upper-case "A" sorts before lower-case "b".
  std::vector<fs::path> want = {root_ / "A.OTF", root_ / "b.ttf", root_ / "c.TtC"};
  EXPECT_EQ(files, want);
  EXPECT_TRUE(font_files_in(root_ / "missing").empty());
}

TEST_F(Fonts, DirectoryChoiceOrder) {
  fs::path exe = root_ / "app" / "bin";
  fs::create_directories(exe);
  EXPECT_EQ(font_dir_from(nullptr, exe), std::nullopt);
  EXPECT_EQ(font_dir_from(nullptr, std::nullopt), std::nullopt);

  // Directories are created from lowest to highest priority, so each new one must displace the
  // previous answer.
  fs::create_directories(exe / "fonts");
  EXPECT_EQ(font_dir_from(nullptr, exe), exe / "fonts");
  fs::create_directories(exe / "Resources/fonts");
  EXPECT_EQ(font_dir_from(nullptr, exe), exe / "Resources/fonts");
  fs::create_directories(exe / "../Resources/fonts");
  EXPECT_EQ(font_dir_from(nullptr, exe), exe / "../Resources/fonts");

  fs::path own = root_ / "own";
  fs::create_directories(own);
  EXPECT_EQ(font_dir_from(own.c_str(), exe), own);
  // A root that is not a directory falls back to the executable's places.
  touch(root_ / "file");
  EXPECT_EQ(font_dir_from((root_ / "file").c_str(), exe), exe / "../Resources/fonts");
  // An empty value is not null, but is_dir() rejects the empty path.
  EXPECT_EQ(font_dir_from("", exe), exe / "../Resources/fonts");
}

TEST_F(Fonts, BundledFontsFollowTheEnvironment) {
  touch(root_ / "Noto.ttf");
  ::setenv("QIV_FONT_ROOT", root_.c_str(), 1);
  EXPECT_EQ(bundled_fonts(), std::vector<fs::path>{root_ / "Noto.ttf"});
  EXPECT_EQ(font_dir(), root_);
  ::unsetenv("QIV_FONT_ROOT");
}

}  // namespace
}  // namespace qiv_fonts
