/*
 * Exercises resources held on the heap and mapped from files, then the two ways of opening one by
 * name. File tests write known bytes into a TempDir, open them and compare sizes, partial reads
 * and full copies. Asset lookup gets its root from an injected environment instead of the
 * process's own, while the last test installs a global opener that stays in place.
 */
#include "qiv_spec/resource.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include <unistd.h>

#include "resource_temp_dir.hpp"

using namespace qiv_spec;

namespace {

// Repeats a to z, so the byte at an offset follows from the offset alone: 9998 % 26 = 14 gives
// 'o'. A read from the wrong place is therefore likely to show.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
  return s;
}

// The lambda holds its own copy of root, so the environment doesn't depend on the argument's
// lifetime. Other variable names come back unset.
AssetEnv env_with_asset_root(const std::filesystem::path& root) {
  return AssetEnv{[root](std::string_view name) -> std::optional<std::string> {
                    if (name == "QIV_ASSET_ROOT") return root.string();
                    return std::nullopt;
                  },
                  std::nullopt};
}

}  // namespace

TEST(Resource, HeapBufferReads) {
  auto r = Resource::from_vec({1, 2, 3, 4, 5});
  EXPECT_EQ(r.size(), 5u);
  EXPECT_FALSE(r.is_mapped());
  std::array<std::uint8_t, 3> out{};
  // Only two bytes remain after offset 3, so the three-byte buffer is filled in part and the count
  // says how far.
  EXPECT_EQ(r.read_at(3, out), 2u);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 5);
  // Reading at or past the end yields 0 bytes, not an error.
  EXPECT_EQ(r.read_at(5, out), 0u);
  EXPECT_EQ(r.read_at(99, out), 0u);
  EXPECT_EQ(r.to_vec(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  ASSERT_TRUE(r.heap_bytes());
  EXPECT_EQ(r.heap_bytes()->size(), 5u);
  EXPECT_TRUE(Resource().empty());
}

TEST(Resource, OpensFilesAsCopiesOrMappings) {
  TempDir dir;
  const std::string body = pattern(10000);
  auto file = dir.write("data.bin", body);

  auto copied = open_resource_file(file);
  ASSERT_TRUE(copied);
  EXPECT_FALSE(copied->is_mapped());
  // The second argument lowers the size at which a file is mapped: 10000 bytes are copied by
  // default but mapped with 100.
  auto mapped = open_resource_file(file, 100);
  ASSERT_TRUE(mapped);
  EXPECT_TRUE(mapped->is_mapped());
  EXPECT_FALSE(mapped->heap_bytes());
  // Both kinds must give the same answers, so callers needn't know which one they hold.
  for (const auto* r : {&*copied, &*mapped}) {
    EXPECT_EQ(r->size(), body.size());
    auto v = r->to_vec();
    EXPECT_EQ(std::string(v.begin(), v.end()), body);
    std::array<std::uint8_t, 4> out{};
    EXPECT_EQ(r->read_at(9998, out), 2u);
    EXPECT_EQ(out[0], std::uint8_t(body[9998]));
  }

  auto empty = open_resource_file(dir.write("empty", ""));
  ASSERT_TRUE(empty);  // an empty file is an empty resource, not a failure
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(open_resource_file(dir / "missing"));
  EXPECT_FALSE(open_resource_file(dir.mkdir("a-directory")));
}

TEST(Resource, MappedFileThatShrinksReadsShortInsteadOfFaulting) {
  TempDir dir;
  // The page size varies between systems, and the offsets below must fall on whole pages.
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::string body = pattern(std::size_t(page) * 4);
  auto file = dir.write("shrinks.bin", body);
  auto mapped = open_resource_file(file, 16);
  ASSERT_TRUE(mapped && mapped->is_mapped());

  // Cuts four pages down to 100 bytes while the mapping is still open.
  std::filesystem::resize_file(file, 100);
  // Touching the pages past the new end through a raw pointer would raise SIGBUS.
  auto v = mapped->to_vec();
  // The exact length isn't fixed, since the rest of the first page may still be readable; only the
  // first 100 bytes are certain.
  EXPECT_LT(v.size(), body.size());
  ASSERT_GE(v.size(), 100u);
  EXPECT_EQ(std::string(v.begin(), v.begin() + 100), body.substr(0, 100));
  std::array<std::uint8_t, 64> out{};
  // The fourth page now lies wholly beyond the file, so nothing can be read there.
  EXPECT_EQ(mapped->read_at(std::size_t(page) * 3, out), 0u);

  std::filesystem::resize_file(file, 0);
  EXPECT_TRUE(mapped->to_vec().empty());
}

TEST(Resource, DefaultOpenResolvesAssetFiles) {
  TempDir dir;
  dir.write("icons/a.txt", "hello");
  dir.write("zero", "");
  auto env = env_with_asset_root(dir.path());
  auto r = default_open("icons/a.txt", env);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->to_vec(), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  auto zero = default_open("zero", env);
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->empty());
  EXPECT_FALSE(default_open("nothing", env));
  EXPECT_FALSE(default_open("icons", env));  // a directory is not a resource
}

TEST(Resource, OpenerIsSetOnce) {
  // No other test here installs an opener, so this first call must succeed; default_open is tested
  // directly and doesn't depend on it.
  EXPECT_TRUE(set_resource_opener([](std::string_view name) -> std::optional<Resource> {
    if (name == "first") return Resource::from_vec({1});
    return std::nullopt;
  }));
  EXPECT_FALSE(set_resource_opener(
      [](std::string_view) -> std::optional<Resource> { return Resource::from_vec({2}); }));
  // Byte 1 rather than 2 shows that the refused opener didn't replace the first.
  auto r = open_resource("first");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->to_vec(), std::vector<std::uint8_t>{1});
  EXPECT_FALSE(open_resource("other"));
}
