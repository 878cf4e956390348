/*
 * Turns asset, image and vector names into paths by trying the directories from search_roots in
 * order and returning the first hit. The public resolvers first reject names that contained_name
 * refuses, since the name is joined straight onto a root. Image and vector lookups try the full
 * name in the roots before falling back to the name without its weight suffix, and vector SVG
 * lookup can also stage built-in symbol art on disk.
 */
#include "qiv_spec/asset_resolution.hpp"

#include <array>
#include <string>
#include <system_error>

#include "qiv_spec/symbol_staging.hpp"

namespace qiv_spec {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 8> image_extensions{"png", "jpg",  "jpeg", "gif",
                                                           "bmp", "webp", "pdf",  "svg"};

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::optional<fs::path> find_with_suffix(const std::vector<fs::path>& roots, std::string_view name,
                                         std::string_view suffix) {
  // The suffix is appended, not swapped in, so "a.b" looks for "a.b.svg".
  std::string file(name);
  file += suffix;
  for (const auto& root : roots) {
    fs::path p = root / file;
    if (is_regular(p)) return p;
  }
  return std::nullopt;
}

}  // namespace

// "star__bold" yields "star". The length test rejects a bare "__bold", which would leave an empty
// name.
std::optional<std::string_view> weight_alias(std::string_view name) {
  for (std::string_view suffix : {std::string_view("__light"), std::string_view("__bold")}) {
    if (name.size() > suffix.size() && name.ends_with(suffix))
      return name.substr(0, name.size() - suffix.size());
  }
  return std::nullopt;
}

std::optional<fs::path> resolve_asset_dir(std::string_view name, const AssetEnv& env) {
  if (!contained_name(name)) return std::nullopt;
  for (const auto& root : search_roots(RootKind::Asset, env)) {
    std::error_code ec;
    // canonical fails for a path that does not exist, so a missing entry moves on to the next
    // root.
    fs::path p = fs::canonical(root / name, ec);
    if (!ec && fs::is_directory(p, ec)) return p;
  }
  return std::nullopt;
}

std::optional<fs::path> resolve_asset_file(std::string_view name, const AssetEnv& env) {
  if (!contained_name(name)) return std::nullopt;
  for (const auto& root : search_roots(RootKind::Asset, env)) {
    fs::path p = root / name;
    std::error_code ec;
    // Accepts a directory too; open_resource_file later turns down what is not a regular file.
    if (fs::exists(p, ec)) return p;
  }
  return std::nullopt;
}

std::optional<fs::path> resolve_resource_path(std::string_view name, const AssetEnv& env) {
  return resolve_asset_file(name, env);
}

std::optional<fs::path> resolve_image_file(std::string_view name, const AssetEnv& env) {
  if (!contained_name(name)) return std::nullopt;
  // A name that already has an extension is matched as written, without trying the image
  // extensions.
  const bool bare = !fs::path(name).has_extension();
  const auto roots = search_roots(RootKind::Image, env);
  std::array<std::optional<std::string_view>, 2> candidates{name, weight_alias(name)};
  for (const auto& candidate : candidates) {
    if (!candidate) continue;
    for (const auto& root : roots) {
      fs::path p = root / *candidate;
      if (is_regular(p)) return p;
      if (!bare) continue;
      for (std::string_view ext : image_extensions) {
        fs::path q = root / (std::string(*candidate) + "." + std::string(ext));
        if (is_regular(q)) return q;
      }
    }
  }
  return std::nullopt;
}

std::optional<fs::path> resolve_vector_svg(std::string_view name, const AssetEnv& env) {
  if (!contained_name(name)) return std::nullopt;
  const auto roots = search_roots(RootKind::VectorSvg, env);
  // A file in the roots comes before the built-in art, so it can override a symbol of the same
  // name.
  if (auto found = find_with_suffix(roots, name, ".svg")) return found;
  if (name.starts_with("qiv_symbol_")) {
    for (const auto& art : builtin_symbol_art()) {
      // Returns even if staging fails; the weight alias is not tried for a name found in the
      // table.
      if (art.image_name == name) return stage_symbol_svg(art, env);
    }
  }
  if (auto alias = weight_alias(name)) return find_with_suffix(roots, *alias, ".svg");
  return std::nullopt;
}

std::optional<fs::path> resolve_vector_xaml(std::string_view name, const AssetEnv& env) {
  if (!contained_name(name)) return std::nullopt;
  const auto roots = search_roots(RootKind::VectorXaml, env);
  if (auto found = find_with_suffix(roots, name, ".xaml")) return found;
  if (auto alias = weight_alias(name)) return find_with_suffix(roots, *alias, ".xaml");
  return std::nullopt;
}

}  // namespace qiv_spec
