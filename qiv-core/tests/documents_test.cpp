// Files to open: launch arguments, sorting requests and delivering batches.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qiv_core/documents/documents.hpp"
#include "qiv_core/documents/urls.hpp"

namespace {

namespace documents = qiv_core::documents;
namespace urls = qiv_core::urls;

// Gives each test an existing file in a directory of its own, and resets the state of both the
// documents and the links module around it, since requests for files can end up in either.
class Documents : public ::testing::Test {
 protected:
  void SetUp() override {
    documents::testing::reset();
    urls::testing::reset();
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("qiv-documents-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    file = (dir / "trip.txt").string();
    std::ofstream(file) << "x";
    dash = (dir / "-dash.txt").string();
  }
  void TearDown() override {
    documents::testing::reset();
    urls::testing::reset();
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  std::string file, dash;
};

TEST_F(Documents, CollectsLaunchArguments) {
  // The file has to exist: its argument must be ignored for the leading dash and not because
  // nothing was found.
  std::ofstream(dir / "-dash.txt") << "x";
  auto cwd = std::filesystem::current_path();
  // Bare names such as trip.txt are looked up in the working directory. It belongs to the whole
  // process and is restored below; the loop uses EXPECT, so a failed case does not skip that.
  std::filesystem::current_path(dir);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> collected;
  };
  // The single-file and link flags take the next argument whatever it looks like, even another
  // flag, and the plural flag takes all that follow. A flag with nothing after it collects
  // nothing. Other arguments count if they name an existing file or carry a scheme, so missing.txt
  // is dropped.
  const Case cases[] = {
      {{"--qiv-open-file", file, "--qiv-open-url", "https://example.org/a"}, {file, "https://example.org/a"}},
      {{"-dash.txt", "-x://y", "--verbose"}, {}},  // "-" first: ignored even as a file or a link
      {{"travel://city/paris", "missing.txt", "trip.txt"}, {"travel://city/paris", "trip.txt"}},
      {{"--qiv-open-url"}, {}},
      {{"--qiv-open-files", "-a", "b", "--qiv-open-url"}, {"-a", "b", "--qiv-open-url"}},
      {{"--qiv-open-file", "--qiv-open-files", "z"}, {"--qiv-open-files"}},
  };
  for (const auto& c : cases) EXPECT_EQ(documents::collect_launch_args(c.args), c.collected);
  std::filesystem::current_path(cwd);
}

TEST_F(Documents, LaunchFilesAreTakenOnce) {
  // What the first call returns depends on how the binary was started, so the result is discarded;
  // the second call must be empty in any case.
  documents::take_launch_files();  // the test binary's own arguments
  EXPECT_TRUE(documents::take_launch_files().empty());
}

TEST_F(Documents, SortsRequestsIntoFilesAndLinks) {
  EXPECT_TRUE(documents::has_url_scheme("mailto:a@b.c"));
  EXPECT_TRUE(documents::has_url_scheme("web+x.y-z:1"));
  // A drive letter before a colon is not taken for a scheme, and neither is a path that starts
  // with a slash.
  EXPECT_FALSE(documents::has_url_scheme("C:\\trip.txt"));
  EXPECT_FALSE(documents::has_url_scheme("/abs:path"));
  // The mail address goes to the links module, while file URLs stay with the files, in either
  // letter case and with their text unchanged.
  documents::request_open_files({"mailto:ana@example.org", file, "", "file:///tmp/x.txt", "FILE:///tmp/y"});
  EXPECT_EQ(urls::pending_links(), 1u);
  std::vector<std::vector<std::string>> seen;
  documents::set_open_files_handler([&](const std::vector<std::string>& batch) { seen.push_back(batch); });
  documents::drain_open_files();
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{file, "file:///tmp/x.txt", "FILE:///tmp/y"}}));
  documents::request_open_files({"", "mailto:x@y.z"});  // nothing stays: no batch
  EXPECT_EQ(documents::pending_batches(), 0u);
}

TEST_F(Documents, BatchesWaitForAHandlerAndArriveInOrder) {
  documents::request_open_files({"a.txt"});
  documents::request_open_files({"b.txt", "c.txt"});
  documents::drain_open_files();  // no handler: they stay
  EXPECT_EQ(documents::pending_batches(), 2u);
  std::vector<std::vector<std::string>> seen;
  documents::set_open_files_handler([&](const std::vector<std::string>& batch) { seen.push_back(batch); });
  documents::drain_open_files();
  // The two requests stay two batches in the order they were made; they are not merged while they
  // wait for a handler.
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"a.txt"}, {"b.txt", "c.txt"}}));
}

TEST_F(Documents, LaunchLinkUsesTheAppScheme) {
  // The variable may be set in the environment of the test run, so it is removed before the
  // default scheme is checked.
  unsetenv("QIV_APP_SCHEME");
  EXPECT_EQ(documents::launch_link("city/paris"), "travel://city/paris");
  setenv("QIV_APP_SCHEME", "atlas", 1);
  EXPECT_EQ(documents::launch_link("trip"), "atlas://trip");
  setenv("QIV_APP_SCHEME", "", 1);
  EXPECT_EQ(documents::launch_link("trip"), "travel://trip");
  // Environment variables outlive the test, so this one is removed again.
  unsetenv("QIV_APP_SCHEME");
}

}  // namespace
