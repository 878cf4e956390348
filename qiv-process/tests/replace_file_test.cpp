/*
 * Runs replace_file on real files in a fresh directory for each test, checking contents,
 * permission bits and leftovers. Failures are provoked both through the step hook and by a
 * directory that refuses new files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "qiv_process/replace_file.hpp"

namespace qiv_process {
namespace {

namespace fs = std::filesystem;

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the name is
    // final only after the call.
    std::string templ = (fs::temp_directory_path() / "qiv-replace-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir = templ;
  }
  // A test may have left the directory read-only, which would stop its entries from being deleted.
  void TearDown() override {
    ::chmod(dir.c_str(), 0700);
    fs::remove_all(dir);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  // Counts everything in the directory, so a forgotten temporary file shows up as one too many.
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})); }
  fs::path dir;
};

TEST_F(ReplaceFile, ANewFileIsPrivateAndAnOldOneKeepsItsPermissionBits) {
  fs::path fresh = dir / "fresh.txt";
  ASSERT_TRUE(replace_file(fresh, "new"));
  EXPECT_EQ(read(fresh), "new");
  EXPECT_EQ(mode_of(fresh), 0600u);
  fs::path shared = dir / "shared.txt";
  std::ofstream(shared) << "old";
  ::chmod(shared.c_str(), 0644);
  // The default options carry 0644 over to the new file instead of the private 0600.
  ASSERT_TRUE(replace_file(shared, "newer"));
  EXPECT_EQ(read(shared), "newer");
  EXPECT_EQ(mode_of(shared), 0644u);
  EXPECT_EQ(entries(), 2u);  // no temporary file left behind
}

TEST_F(ReplaceFile, AFailureAtAnyStepLeavesTheTargetAsItWas) {
  fs::path target = dir / "keep.txt";
  std::ofstream(target) << "precious";
  for (auto failing : {ReplaceStep::Write, ReplaceStep::Sync, ReplaceStep::Rename}) {
    ReplaceOptions options;
    // Refuses exactly one step and lets the others through.
    options.hook = [failing](ReplaceStep s) { return s != failing; };
    auto done = replace_file(target, "half written", options);
    EXPECT_FALSE(done.has_value());
    EXPECT_EQ(read(target), "precious");
    // Only the target remains, so the temporary file was removed on this path too.
    EXPECT_EQ(entries(), 1u);
  }
}

TEST_F(ReplaceFile, ADirectoryThatTakesNoFilesIsAnErrorNotASilentSuccess) {
  fs::path target = dir / "file.txt";
  std::ofstream(target) << "old";
  ::chmod(dir.c_str(), 0500);
  // Root writes into read-only directories; /proc takes no new files from anyone.
  const bool root = ::geteuid() == 0;
  auto done = replace_file(root ? fs::path("/proc/qiv-replace-test.txt") : target, "new");
  ASSERT_FALSE(done.has_value());
  // An error code of 0 would read as success.
  EXPECT_NE(done.error().value(), 0);
  EXPECT_EQ(read(target), "old");
}

}  // namespace
}  // namespace qiv_process
