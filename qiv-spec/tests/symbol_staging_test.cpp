/*
 * Checks that a symbol's outline is written as an SVG file into a directory private to the user,
 * and that the path comes back only when that directory and file can be relied on. The staging
 * code looks for XDG_RUNTIME_DIR first and falls back to a per-user directory under TMPDIR. Tests
 * hand it a made-up environment through make_env and real temporary directories, then inspect the
 * modes, contents and file counts left on disk.
 */
#include "qiv_spec/symbol_staging.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "qiv_spec/asset_names.hpp"
#include "resource_temp_dir.hpp"

using namespace qiv_spec;
namespace fs = std::filesystem;

namespace {

// The lookup owns its copy of the map, so the result stays valid after the arguments are gone. A
// name not in the map gives nullopt, as an unset variable would.
AssetEnv make_env(std::map<std::string, std::string> vars) {
  return AssetEnv{[vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
                    auto it = vars.find(std::string(name));
                    if (it == vars.end()) return std::nullopt;
                    return it->second;
                  },
                  std::nullopt};
}

// A file that cannot be opened reads as an empty string, so a comparison with a real document then
// fails.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Uses lstat so that a symlink is reported as itself and not as its target. The mask removes the
// file type but keeps the setuid, setgid and sticky bits, so comparing with 0700 is strict. A
// missing path gives 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

const SymbolArt star{"Star", "qiv_symbol_star", "M12 2l3 7h7l-5.5 4 2 7L12 16l-6.5 4 2-7L2 9h7z"};

// A private runtime directory, as the session manager makes it.
struct RuntimeDir {
  // Declared before runtime, whose initialiser calls it; members are initialised in declaration
  // order.
  TempDir dir;
  fs::path runtime = dir.mkdir("run");
  // The mode is set outright because staging passes over a runtime directory that is open to
  // everyone.
  RuntimeDir() { fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace); }
};

}  // namespace

TEST(SymbolStaging, DocumentHoldsTheOutline) {
  EXPECT_EQ(symbol_svg_document("M0 0h24v24H0z"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
            "<path fill-rule=\"evenodd\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
            "stroke-linecap=\"round\" stroke-linejoin=\"round\" d=\"M0 0h24v24H0z\"/></svg>\n");
  // Quotes, angle brackets and ampersands are escaped, so an outline cannot end the d attribute
  // early.
  EXPECT_NE(symbol_svg_document("a\"b<c&").find("d=\"a&quot;b&lt;c&amp;\""), std::string::npos);
}

TEST(SymbolStaging, BuiltInSymbolsHaveNamesAndOutlines) {
  auto art = builtin_symbol_art();
  ASSERT_EQ(art.size(), kSymbolCount);
  std::set<std::string_view> debug, image;
  for (std::size_t i = 0; i < art.size(); ++i) {
    EXPECT_TRUE(art[i].image_name.starts_with("qiv_symbol_")) << art[i].image_name;
    EXPECT_TRUE(art[i].outline && !art[i].outline->empty()) << art[i].debug_name;
    debug.insert(art[i].debug_name);
    image.insert(art[i].image_name);
    // Comparing addresses shows that the lookup returns the table's own entry and that the
    // enumerator's value is its index.
    EXPECT_EQ(&symbol_art(static_cast<Symbol>(i)), &art[i]);
  }
  // The sets drop duplicates, so a full count proves the names unique. Debug names become file
  // names, and two symbols sharing one would share a file.
  EXPECT_EQ(debug.size(), kSymbolCount);
  EXPECT_EQ(image.size(), kSymbolCount);
  EXPECT_EQ(symbol_debug_name(Symbol::ChevronRight), "ChevronRight");
  EXPECT_EQ(symbol_debug_name(Symbol::XmarkCircle), "XmarkCircle");
  EXPECT_EQ(symbol_image_name(Symbol::ChevronRight), "qiv_symbol_chevron_right");
  EXPECT_EQ(ImageName(Symbol::MapPin).str(), symbol_image_name(Symbol::MapPin));
}

TEST(SymbolStaging, StagesAVocabularySymbol) {
  RuntimeDir rt;
  auto env = make_env({{"XDG_RUNTIME_DIR", rt.runtime.string()}});
  auto path = stage_symbol_svg(Symbol::Heart, env);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, rt.runtime / "qiv-symbols" / "Heart.svg");
  EXPECT_EQ(read(*path), symbol_svg_document(symbol_info(Symbol::Heart).path));
}

TEST(SymbolStaging, WritesIntoAPrivateDirectoryOfTheRuntimeDir) {
  RuntimeDir rt;
  // TMPDIR is set as well, to show that the runtime directory takes precedence.
  auto env =
      make_env({{"XDG_RUNTIME_DIR", rt.runtime.string()}, {"TMPDIR", (rt.dir / "tmp").string()}});
  auto path = stage_symbol_svg(star, env);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, rt.runtime / "qiv-symbols" / "Star.svg");
  EXPECT_EQ(mode_of(rt.runtime / "qiv-symbols"), 0700u);
  EXPECT_EQ(read(*path), symbol_svg_document(*star.outline));
  // Only the file itself is left behind: the temporary it was written under is renamed.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(rt.runtime / "qiv-symbols"), fs::directory_iterator()),
      1);

  // An existing file is returned as it is.
  std::ofstream(*path) << "kept";
  // The text written above is not the symbol's document, so a second write would be noticed.
  EXPECT_EQ(stage_symbol_svg(star, env), path);
  EXPECT_EQ(read(*path), "kept");
}

// The runtime directory is unset, open to everyone, or a relative path; each time staging moves on
// to TMPDIR. The user id in the directory name keeps users of a shared temporary directory apart.
TEST(SymbolStaging, FallsBackToAPerUserTemporaryDirectory) {
  TempDir dir;
  auto tmp = dir.mkdir("tmp");
  auto loose_runtime = dir.mkdir("run");
  fs::permissions(loose_runtime, fs::perms::all, fs::perm_options::replace);
  const std::string leaf = "qiv-symbols-" + std::to_string(::geteuid());
  for (const auto& env :
       {make_env({{"TMPDIR", tmp.string()}}),
        make_env({{"TMPDIR", tmp.string()}, {"XDG_RUNTIME_DIR", loose_runtime.string()}}),
        make_env({{"TMPDIR", tmp.string()}, {"XDG_RUNTIME_DIR", "relative/run"}})}) {
    auto path = stage_symbol_svg(star, env);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, tmp / leaf / "Star.svg");
    EXPECT_EQ(mode_of(tmp / leaf), 0700u);
  }
  EXPECT_FALSE(fs::exists(loose_runtime / "qiv-symbols"));
}

// The steps reuse one staging path, so each clears what the one before left there.
TEST(SymbolStaging, RefusesPlantedDirectories) {
  TempDir dir;
  auto tmp = dir.mkdir("tmp");
  auto env = make_env({{"TMPDIR", tmp.string()}});
  const fs::path staging = tmp / ("qiv-symbols-" + std::to_string(::geteuid()));

  // A symlink to somewhere else is not followed.
  auto elsewhere = dir.mkdir("elsewhere");
  fs::create_directory_symlink(elsewhere, staging);
  EXPECT_FALSE(stage_symbol_svg(star, env));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // Removes the link itself and leaves its target in place.
  fs::remove(staging);

  // A directory others can write to may already hold their files.
  fs::create_directory(staging);
  fs::permissions(staging, fs::perms::all, fs::perm_options::replace);
  EXPECT_FALSE(stage_symbol_svg(star, env));
  EXPECT_FALSE(symbol_staging_dir(env));

  // A readable one of ours is only tightened.
  fs::permissions(staging, fs::perms(0755), fs::perm_options::replace);
  // With mode 0755 nobody else could have added files, so the directory is accepted and then
  // reduced to 0700.
  EXPECT_TRUE(stage_symbol_svg(star, env));
  EXPECT_EQ(mode_of(staging), 0700u);
  // Star.svg now exists here and would block the symlink created under that name below.
  fs::remove_all(staging);

  // A staged name that is not a regular file is not handed out.
  fs::create_directory(staging, tmp);
  // The directory itself is acceptable here, which leaves the symlink as the only reason to
  // refuse.
  fs::permissions(staging, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_symlink("/etc/passwd", staging / "Star.svg");
  EXPECT_FALSE(stage_symbol_svg(star, env));
}

// The mode is a correct 0700, so ownership alone must cause the refusal. Root could write there
// regardless of permissions, which is why the directory is also checked to be empty.
TEST(SymbolStaging, RefusesADirectoryOwnedBySomeoneElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
  TempDir dir;
  auto tmp = dir.mkdir("tmp");
  const fs::path staging = tmp / "qiv-symbols-0";
  fs::create_directory(staging);
  fs::permissions(staging, fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_EQ(::chown(staging.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(stage_symbol_svg(star, make_env({{"TMPDIR", tmp.string()}})));
  EXPECT_TRUE(fs::is_empty(staging));
}

// The debug name is used as a file name, so one containing a path separator is refused, as is a
// symbol with no outline.
TEST(SymbolStaging, SymbolWithoutOutlineOrUnusableNameGivesNone) {
  RuntimeDir rt;
  auto env = make_env({{"XDG_RUNTIME_DIR", rt.runtime.string()}});
  EXPECT_FALSE(stage_symbol_svg(SymbolArt{"Blank", "qiv_symbol_blank", std::nullopt}, env));
  EXPECT_FALSE(stage_symbol_svg(SymbolArt{"../Escape", "qiv_symbol_x", "M0 0"}, env));
  EXPECT_FALSE(fs::exists(rt.dir / "Escape.svg"));
}

TEST(SymbolStaging, ThreadsStagingTogetherLeaveOneWholeFile) {
  RuntimeDir rt;
  auto env = make_env({{"XDG_RUNTIME_DIR", rt.runtime.string()}});
  std::vector<std::optional<fs::path>> got(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t) {
    // t is captured by value because the loop changes it. Each thread writes only its own element
    // of got, so no lock is needed, and the last symbol staged, Cloud, is what remains there.
    threads.emplace_back([&, t] {
      for (Symbol s : {Symbol::Sun, Symbol::Moon, Symbol::Cloud}) got[t] = stage_symbol_svg(s, env);
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& p : got) EXPECT_EQ(p, rt.runtime / "qiv-symbols" / "Cloud.svg");
  for (Symbol s : {Symbol::Sun, Symbol::Moon, Symbol::Cloud}) {
    EXPECT_EQ(read(rt.runtime / "qiv-symbols" / (std::string(symbol_debug_name(s)) + ".svg")),
              symbol_svg_document(symbol_info(s).path));
  }
  // Three files for three symbols: no thread left a temporary behind.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(rt.runtime / "qiv-symbols"), fs::directory_iterator()),
      3);
}
