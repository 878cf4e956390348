/*
 * Checks how names of assets, images and vectors turn into paths, and the order in which root
 * directories are searched. An in-memory environment stands in for the process variables and the
 * executable path, so the results do not depend on the machine's own settings. The tests that need
 * real files build a small tree in a temporary directory, point the variables at it, and compare
 * the resolved path with the one expected. Pure name rules, such as weight suffixes and
 * conversions between name types, are checked without touching the disk.
 */
#include "qiv_spec/asset_resolution.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include <map>

#include "qiv_spec/asset_names.hpp"
#include "resource_temp_dir.hpp"

using namespace qiv_spec;
namespace fs = std::filesystem;

namespace {

// The lookup owns its copy of the map, so the returned environment outlives the arguments. A
// variable set to an empty string is returned as an empty string, while an absent one gives
// nullopt; the code under test sees both forms.
AssetEnv make_env(std::map<std::string, std::string> vars,
                  std::optional<fs::path> exe = std::nullopt) {
  return AssetEnv{[vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
                    auto it = vars.find(std::string(name));
                    if (it == vars.end()) return std::nullopt;
                    return it->second;
                  },
                  std::move(exe)};
}

// Path equality compares element by element, so doubled separators would go unnoticed. Comparing
// strings pins the exact spelling of each root.
std::vector<std::string> strings(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.string());
  return out;
}

}  // namespace

TEST(AssetResolution, SearchRootsInOrder) {
  auto env = make_env({{"QIV_ASSET_ROOT", "/a"},
                       {"QIV_PIECE_ASSET_ROOT", "/p"},
                       {"QIV_IMAGE_ROOT", "/i"},
                       {"QIV_VECTOR_RASTER_ROOT", "/r"},
                       {"QIV_VECTOR_SVG_ROOT", "/s"},
                       {"QIV_VECTOR_XAML_ROOT", "/x"}},
                      "/opt/q/bin/qivapp");
  // Built from the executable's directory, then ../share, then the executable's own file name. The
  // ".." stays in the expected text because roots are joined, not normalised.
  const std::string share = "/opt/q/bin/../share/qivapp/";
  EXPECT_EQ(strings(search_roots(RootKind::Asset, env)),
            (std::vector<std::string>{"/a", "/p", share + "assets", "/opt/q/bin/Resources/assets",
                                      "/opt/q/bin/assets"}));
  // Images also search the raster and general asset roots, in that order after their own variable.
  // The piece root /p is not among them.
  EXPECT_EQ(strings(search_roots(RootKind::Image, env)),
            (std::vector<std::string>{"/i", "/r", "/a", share + "images", share + "vectors/raster",
                                      share + "assets", "/opt/q/bin/images",
                                      "/opt/q/bin/vectors/raster", "/opt/q/bin/assets"}));
  EXPECT_EQ(strings(search_roots(RootKind::VectorSvg, env)),
            (std::vector<std::string>{"/s", share + "vectors/svg", "/opt/q/bin/vectors/svg"}));
  // XAML has no share directory, unlike SVG: just the variable and the directory beside the
  // executable.
  EXPECT_EQ(strings(search_roots(RootKind::VectorXaml, env)),
            (std::vector<std::string>{"/x", "/opt/q/bin/vectors/xaml"}));

  // Unset (or empty) variables and an unknown executable contribute nothing.
  auto bare = make_env({{"QIV_IMAGE_ROOT", ""}});
  for (auto kind : {RootKind::Asset, RootKind::Image, RootKind::VectorSvg, RootKind::VectorXaml})
    EXPECT_TRUE(search_roots(kind, bare).empty());
  // A bare "qivapp" has no directory part, so no root can be derived from it.
  EXPECT_TRUE(search_roots(RootKind::Asset, make_env({}, "qivapp")).empty());
}

TEST(AssetResolution, WeightAlias) {
  // One trailing __light or __bold is removed, and just one: x__bold__light gives x__bold, not x.
  // Nothing is returned when the remainder would be empty, when the case differs, or when there is
  // a single underscore.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"star__light", "star"},        {"star__bold", "star"},       {"x__bold__light", "x__bold"},
      {"a__light__bold", "a__light"}, {"__bold", std::nullopt},     {"__light", std::nullopt},
      {"star", std::nullopt},         {"star__Bold", std::nullopt}, {"_bold", std::nullopt},
  };
  for (const auto& [name, alias] : cases) {
    // The result is rebuilt as an optional string so that it has the same type as the expected
    // value.
    auto got = weight_alias(name);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, alias) << name;
  }
}

TEST(AssetResolution, ImageExtensionFallbackAndAliases) {
  TempDir dir;
  auto images = dir.mkdir("images");
  auto assets = dir.mkdir("assets");
  // The files are laid out so that each rule has a competitor: two extensions for one name, an
  // alias in the earlier root against the full name in the later one, and a directory whose name
  // looks like an image.
  dir.write("images/flag.jpg");
  dir.write("images/both.jpg");
  dir.write("images/both.png");
  dir.write("assets/star.png");
  dir.write("assets/moon__bold.gif");
  dir.write("images/moon.png");
  dir.write("images/sub/leaf.webp");
  dir.mkdir("images/folder.png");  // not a regular file
  auto env = make_env({{"QIV_IMAGE_ROOT", images.string()}, {"QIV_ASSET_ROOT", assets.string()}});

  // Both roots are searched with images first. "both" has a .jpg and a .png in the same root, and
  // the .png is chosen. "star__light" has no file of its own in either root, so it falls back to
  // star.png.
  const std::vector<std::pair<std::string, std::optional<fs::path>>> cases = {
      {"flag", images / "flag.jpg"},
      {"flag.jpg", images / "flag.jpg"},
      {"flag.png", std::nullopt},  // a name with an extension gets no other one
      {"both", images / "both.png"},
      {"star", assets / "star.png"},
      {"star__light", assets / "star.png"},
      {"star__bold", assets / "star.png"},
      // The full name in a later root wins over the alias in an earlier one.
      {"moon__bold", assets / "moon__bold.gif"},
      {"sub/leaf", images / "sub/leaf.webp"},
      {"folder", std::nullopt},
      {"__bold", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(resolve_image_file(name, env), expected) << name;
}

TEST(AssetResolution, VectorFilesPreferTheVariantInAnyRoot) {
  TempDir dir;
  auto first = dir.mkdir("svg");
  // This directory is found through the executable path bin/app set below, not through a variable,
  // so it ranks after the "svg" root. The executable itself is not created; its parent directory
  // is what counts.
  auto exe_svg = dir.mkdir("bin/vectors/svg");
  auto xaml = dir.mkdir("xaml");
  dir.write("svg/star.svg");
  dir.write("bin/vectors/svg/star__light.svg");
  dir.write("svg/heart.svg");
  dir.write("bin/vectors/svg/qiv_symbol_custom.svg");
  dir.write("xaml/star.xaml");
  dir.write("bin/vectors/xaml/star__bold.xaml");
  auto run = dir.mkdir("run");
  // Replacing the permissions drops group and other access, giving the owner-only mode that the
  // XDG base directory rules require of XDG_RUNTIME_DIR.
  fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
  auto env = make_env({{"QIV_VECTOR_SVG_ROOT", first.string()},
                       {"QIV_VECTOR_XAML_ROOT", xaml.string()},
                       {"XDG_RUNTIME_DIR", run.string()}},
                      dir / "bin/app");

  EXPECT_EQ(resolve_vector_svg("star", env), first / "star.svg");
  // The variant sits in the later root and star.svg in the earlier one. The full name is tried in
  // all roots before the alias is tried in any.
  EXPECT_EQ(resolve_vector_svg("star__light", env), exe_svg / "star__light.svg");
  // No heart__light.svg exists in either root, so the suffix is removed and the search starts
  // again with heart.
  EXPECT_EQ(resolve_vector_svg("heart__light", env), first / "heart.svg");
  // Vector names are given without an extension, so this finds nothing although heart.svg exists.
  EXPECT_EQ(resolve_vector_svg("heart.svg", env), std::nullopt);
  EXPECT_EQ(resolve_vector_svg("qiv_symbol_custom", env), exe_svg / "qiv_symbol_custom.svg");
  EXPECT_EQ(resolve_vector_svg("qiv_symbol_no_such_symbol", env), std::nullopt);
  // Neither a symbol found as a file nor an unknown one may create the staging directory. This
  // must run before the chevron lookup below, which does create it.
  EXPECT_FALSE(fs::exists(dir / "run/qiv-symbols"));

  // A built-in symbol with no file of its name is staged; a file of its name wins.
  EXPECT_EQ(resolve_vector_svg("qiv_symbol_chevron_right", env),
            run / "qiv-symbols/ChevronRight.svg");
  // Written only now, so the heart lookups find a file in a root and need no staged copy. The bold
  // name reaches the same file through its alias.
  dir.write("svg/qiv_symbol_heart.svg");
  EXPECT_EQ(resolve_vector_svg("qiv_symbol_heart", env), first / "qiv_symbol_heart.svg");
  EXPECT_EQ(resolve_vector_svg("qiv_symbol_heart__bold", env), first / "qiv_symbol_heart.svg");

  EXPECT_EQ(resolve_vector_xaml("star", env), xaml / "star.xaml");
  EXPECT_EQ(resolve_vector_xaml("star__bold", env), dir / "bin/vectors/xaml/star__bold.xaml");
  EXPECT_EQ(resolve_vector_xaml("star__light", env), xaml / "star.xaml");
  EXPECT_EQ(resolve_vector_xaml("moon", env), std::nullopt);
}

TEST(AssetResolution, AssetDirectoriesAndFiles) {
  TempDir dir;
  auto a = dir.mkdir("a");
  auto p = dir.mkdir("p");
  dir.mkdir("p/maps/world");
  // The earlier root holds "maps" as a plain file and the later one as a directory. A directory
  // lookup passes over the file, while a file lookup stops at it.
  dir.write("a/maps", "a file, not a directory");
  dir.write("p/readme.txt");
  // A link inside one root to a directory in another. Directory results are canonical, so the
  // link's name is absent from the path returned.
  fs::create_symlink(p / "maps", a / "linked");
  auto env = make_env({{"QIV_ASSET_ROOT", a.string()}, {"QIV_PIECE_ASSET_ROOT", p.string()}});

  // Directories are canonical and must be directories; files are any entry, as joined.
  EXPECT_EQ(resolve_asset_dir("maps", env), fs::canonical(p / "maps"));
  EXPECT_EQ(resolve_asset_dir("linked/world", env), fs::canonical(p / "maps/world"));
  EXPECT_EQ(resolve_asset_dir("readme.txt", env), std::nullopt);
  EXPECT_EQ(resolve_asset_file("maps", env), a / "maps");
  EXPECT_EQ(resolve_asset_file("readme.txt", env), p / "readme.txt");
  // a/maps is a file and has nothing below it, so the second root supplies the path, returned as
  // joined.
  EXPECT_EQ(resolve_resource_path("maps/world", env), p / "maps/world");
  EXPECT_EQ(resolve_asset_file("nothing", env), std::nullopt);
}

TEST(AssetResolution, NamesNeverEscapeTheirRoot) {
  TempDir dir;
  // Two levels deep, so that ../../secret lands exactly on the files written next to "root". They
  // exist with each extension a resolver may add, so a name that got out would find something and
  // the test would fail.
  auto root = dir.mkdir("root/inner");
  dir.write("secret.svg");
  dir.write("secret.xaml");
  dir.write("secret.png");
  dir.write("secret");
  dir.mkdir("outside");
  dir.write("root/inner/ok.png");
  const auto r = root.string();
  auto env = make_env({{"QIV_ASSET_ROOT", r},
                       {"QIV_IMAGE_ROOT", r},
                       {"QIV_VECTOR_SVG_ROOT", r},
                       {"QIV_VECTOR_XAML_ROOT", r}});

  // Absolute paths, parent components at the start or after another component, and an embedded
  // NUL. The length 19 counts "ok", the NUL, ten characters of "/../../../" and "secret"; without
  // it the string would end at the NUL and become plain "ok", which names a real image.
  const std::vector<std::string> hostile = {
      (dir / "secret").string(),
      "../../secret",
      "../../outside",
      "a/../../../secret",
      "..",
      "../..",
      std::string("ok\0/../../../secret", 19),
      "/",
  };
  for (const auto& name : hostile) {
    EXPECT_EQ(resolve_asset_file(name, env), std::nullopt) << name;
    EXPECT_EQ(resolve_asset_dir(name, env), std::nullopt) << name;
    EXPECT_EQ(resolve_image_file(name, env), std::nullopt) << name;
    EXPECT_EQ(resolve_vector_svg(name, env), std::nullopt) << name;
    EXPECT_EQ(resolve_vector_xaml(name, env), std::nullopt) << name;
  }
  // Two dots count only as a whole path component, so a..b and ..ok stay acceptable, as do empty
  // and "." components.
  for (std::string ok : {"ok", "a..b", "..ok", ".hidden", "x//ok", "./ok"})
    EXPECT_TRUE(contained_name(ok)) << ok;
  // The "./" survives in the result, since image paths are returned as joined and path comparison
  // treats "." as an element of its own.
  EXPECT_EQ(resolve_image_file("./ok", env), root / "./ok.png");
}

TEST(AssetResolution, NameConversions) {
  VectorName vector("flag");
  // Copy initialisation compiles only while these conversions are implicit, so this pins that as
  // well as the value.
  ImageName image = vector;
  Icon icon = vector;
  EXPECT_EQ(image.str(), "flag");
  EXPECT_EQ(icon, Icon::image("flag"));
  std::ostringstream shown;
  // A symbol turns into an image name with the qiv_symbol_ prefix, the same form that the vector
  // lookups above accept.
  shown << vector << ' ' << ImageName(Symbol::Star) << ' ' << FontFamily("Inter");
  EXPECT_EQ(shown.str(), "flag qiv_symbol_star Inter");
  EXPECT_EQ(AssetDir{"/a"}.join("b/c"), fs::path("/a/b/c"));
}
