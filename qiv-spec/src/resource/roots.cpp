/*
 * Lists the directories in which assets of a given kind are looked up and vets the names joined to
 * them. search_roots puts directories from environment variables first, then those derived from
 * the executable's location. Order matters, because the resolvers take the first match.
 * Directories are listed without checking that they exist.
 */
#include "qiv_spec/asset_roots.hpp"

#include <cstdlib>
#include <system_error>

namespace qiv_spec {

namespace {

std::optional<std::filesystem::path> current_exe() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

}  // namespace

const AssetEnv& AssetEnv::process() {
  // Built once on first use, so the executable path is fixed from then on, while variables are
  // read afresh at each lookup.
  static const AssetEnv env{
      [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      current_exe(),
  };
  return env;
}

std::vector<std::filesystem::path> search_roots(RootKind kind, const AssetEnv& env) {
  std::vector<std::filesystem::path> roots;
  auto from_env = [&](std::string_view var) {
    if (!env.var) return;
    // An empty value names no directory; joining to it would search the working directory.
    if (auto value = env.var(var); value && !value->empty()) roots.emplace_back(*value);
  };
  std::optional<std::filesystem::path> exe_dir;
  std::optional<std::filesystem::path> data_dir;
  if (env.exe_path && env.exe_path->has_parent_path() && env.exe_path->has_filename()) {
    // For "/opt/bin/qiv", exe_dir is "/opt/bin" and data_dir is "/opt/bin/../share/qiv".
    exe_dir = env.exe_path->parent_path();
    data_dir = *exe_dir / ".." / "share" / env.exe_path->filename();
  }
  auto beside = [&](const std::optional<std::filesystem::path>& base, const char* rel) {
    if (base) roots.push_back(*base / rel);
  };
  switch (kind) {
    case RootKind::Asset:
      from_env("QIV_ASSET_ROOT");
      from_env("QIV_PIECE_ASSET_ROOT");
      beside(data_dir, "assets");
      beside(exe_dir, "Resources/assets");
      beside(exe_dir, "assets");
      break;
    case RootKind::Image:
      from_env("QIV_IMAGE_ROOT");
      from_env("QIV_VECTOR_RASTER_ROOT");
      from_env("QIV_ASSET_ROOT");
      beside(data_dir, "images");
      beside(data_dir, "vectors/raster");
      beside(data_dir, "assets");
      beside(exe_dir, "images");
      beside(exe_dir, "vectors/raster");
      beside(exe_dir, "assets");
      break;
    case RootKind::VectorSvg:
      from_env("QIV_VECTOR_SVG_ROOT");
      beside(data_dir, "vectors/svg");
      beside(exe_dir, "vectors/svg");
      break;
    case RootKind::VectorXaml:
      from_env("QIV_VECTOR_XAML_ROOT");
      beside(exe_dir, "vectors/xaml");
      break;
  }
  return roots;
}

// Refuses absolute names and ".." as a whole segment: "a/../b" fails but "a..b" passes. An empty
// name passes too.
bool contained_name(std::string_view name) {
  // An embedded NUL would cut the path short in system calls, so the file opened would differ from
  // the name checked.
  if (name.find('\0') != std::string_view::npos) return false;
  if (!name.empty() && name.front() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace qiv_spec
