/*
 * Exercises FileStore against real files in scratch directories. Most checks open a second store
 * on the same path, so that they see what reached the disk and not what the first store remembers.
 * Failures are provoked through the step hook passed to the constructor, and a crash through a
 * forked child that exits inside that hook. The remaining tests cover two stores sharing a file,
 * contents the store cannot read as strings or as JSON, and text that is not UTF-8.
 */
#include "qiv_part_preferences/file_store.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "prefs_temp_dir.hpp"

using namespace qiv_part_preferences;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration has no specified order, so two listings can be compared only once sorted.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(FileStore, RoundTripsThroughTheFile) {
  PrefsTempDir dir;
  const fs::path file = dir / "app/config/preferences.json";
  {
    FileStore store(file);
    EXPECT_EQ(store.get("missing"), std::nullopt);
    EXPECT_TRUE(store.set("theme", "dark"));
    // Quotes, a line break and non-ASCII letters have to survive the trip through the JSON text.
    EXPECT_TRUE(store.set("name", "Zo\u00eb \"quoted\"\n\u65e5\u672c"));
    EXPECT_TRUE(store.set("empty", ""));
    EXPECT_TRUE(store.set("theme", "light"));
    EXPECT_EQ(store.get("theme"), "light");
  }
  FileStore reopened(file);  // a relaunch
  EXPECT_EQ(reopened.get("theme"), "light");
  EXPECT_EQ(reopened.get("name"), "Zo\u00eb \"quoted\"\n\u65e5\u672c");
  EXPECT_EQ(reopened.get("empty"), "");
  // An empty value is stored as a value and stays distinct from a key that was never set.
  EXPECT_TRUE(reopened.contains("empty"));
  EXPECT_TRUE(reopened.remove("theme"));
  EXPECT_FALSE(reopened.remove("theme"));
  EXPECT_FALSE(FileStore(file).contains("theme"));
  // Masking with all permission bits leaves exactly owner read and write, mode 0600.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A removal with nothing to remove must not create the file or its parent directory as a side
// effect.
TEST(FileStore, RemovingANeverSetKeyCreatesNothing) {
  PrefsTempDir dir;
  FileStore store(dir / "nowhere/preferences.json");
  EXPECT_FALSE(store.remove("k"));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(FileStore, FailedWriteLeavesTheOldFileWhole) {
  for (auto failing :
       {WriteStep::CreateDir, WriteStep::Write, WriteStep::Sync, WriteStep::Rename}) {
    PrefsTempDir dir;
    const fs::path file = dir / "cfg/preferences.json";
    // Seeding would create the directory, so the CreateDir case starts with no file and later
    // expects no value at all.
    if (failing != WriteStep::CreateDir) {
      FileStore seed(file);
      ASSERT_TRUE(seed.set("kept", "old"));
    }
    const std::string before = fs::exists(file) ? slurp(file) : "";
    // The listing taken before the failed writes is compared afterwards, which would expose a
    // leftover temporary file.
    const auto listing =
        fs::exists(file.parent_path()) ? entries(file.parent_path()) : std::vector<std::string>{};

    // The hook returns false for the chosen step, which makes the store treat that step as failed.
    FileStore store(file, [&](WriteStep step) { return step != failing; });
    EXPECT_FALSE(store.set("kept", "new")) << int(failing);
    EXPECT_FALSE(store.set("other", "value")) << int(failing);
    // The store keeps reporting what is on disk, and nothing else is left behind.
    EXPECT_EQ(store.get("kept"),
              failing == WriteStep::CreateDir ? std::nullopt : std::optional<std::string>("old"));
    EXPECT_EQ(store.get("other"), std::nullopt);
    EXPECT_EQ(fs::exists(file) ? slurp(file) : "", before);
    if (fs::exists(file.parent_path())) {
      EXPECT_EQ(entries(file.parent_path()), listing);
    }
  }
}

TEST(FileStore, CrashMidWriteLeavesTheOldFileWhole) {
  PrefsTempDir dir;
  const fs::path file = dir / "preferences.json";
  ASSERT_TRUE(FileStore(file).set("kept", "old"));
  const std::string before = slurp(file);

  // The fork lets the hook end the writing process without ending the test. _exit runs no
  // destructors, so nothing in the child gets a chance to tidy up.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Dies with half of the new file written.
    FileStore store(file, [](WriteStep step) {
      if (step == WriteStep::Write) ::_exit(3);
      return true;
    });
    store.set("kept", std::string(10000, 'n'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Code 3 proves that the child stopped in the Write step; 0 would mean that set returned and the
  // test had shown nothing.
  ASSERT_EQ(WEXITSTATUS(status), 3);

  EXPECT_EQ(slurp(file), before);
  FileStore relaunched(file);
  EXPECT_EQ(relaunched.get("kept"), "old");
  // Whatever the dead child left in the directory must not block the next write.
  EXPECT_TRUE(relaunched.set("kept", "newer"));
  EXPECT_EQ(FileStore(file).get("kept"), "newer");
}

TEST(FileStore, WritersOfOneFileKeepEachOthersKeys) {
  PrefsTempDir dir;
  const fs::path file = dir / "preferences.json";
  FileStore a(file), b(file);
  EXPECT_EQ(a.get("x"), std::nullopt);  // both have read the (absent) file
  EXPECT_EQ(b.get("y"), std::nullopt);
  ASSERT_TRUE(a.set("x", "1"));
  // Store b read the file before x was in it. Its write must start from the current contents, or
  // it would drop x.
  ASSERT_TRUE(b.set("y", "2"));
  EXPECT_EQ(a.get("y"), "2");
  EXPECT_EQ(FileStore(file).get("x"), "1");
}

TEST(FileStore, KeepsValuesOfOtherTypesAndUnreadableFiles) {
  PrefsTempDir dir;
  const fs::path file = dir / "preferences.json";
  spill(file, R"({"count": 3, "flag": true, "s": "text"})");
  FileStore store(file);
  EXPECT_EQ(store.get("count"), std::nullopt);  // holds no string
  EXPECT_TRUE(store.contains("count"));
  // Changing one string rewrites the file, and the number and the boolean must be carried over.
  ASSERT_TRUE(store.set("s", "changed"));
  EXPECT_TRUE(FileStore(file).contains("flag"));
  EXPECT_TRUE(FileStore(file).contains("count"));

  const std::string garbage = "{\"torn\": \"by an editor";
  spill(file, garbage);
  // The file was replaced under an open store, which has to notice and report nothing instead of
  // its earlier value.
  EXPECT_EQ(store.get("s"), std::nullopt);
  ASSERT_TRUE(store.set("fresh", "1"));
  EXPECT_EQ(FileStore(file).get("fresh"), "1");
  // The write starts a new file but keeps the text it could not parse beside it, under the added
  // suffix.
  EXPECT_EQ(slurp(fs::path(file.string() + ".unreadable")), garbage);
}

// Both sides are checked: 0xff cannot occur in UTF-8, and 0xc3 opens a two-byte sequence whose
// second byte is absent from the key.
TEST(FileStore, RefusesTextThatIsNotUtf8) {
  PrefsTempDir dir;
  FileStore store(dir / "preferences.json");
  ASSERT_TRUE(store.set("ok", "1"));
  EXPECT_FALSE(store.set("bad", "\xff\xfe"));
  EXPECT_FALSE(store.set("\xc3", "v"));
  EXPECT_EQ(store.get("ok"), "1");
  EXPECT_EQ(store.get("bad"), std::nullopt);
}
