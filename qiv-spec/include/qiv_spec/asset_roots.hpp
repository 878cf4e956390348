#pragma once
// The directories searched for the files that ship with the application.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv_spec {

// Where lookups get their environment from; tests pass their own.
struct AssetEnv {
  // Value of an environment variable, none when unset.
  std::function<std::optional<std::string>(std::string_view name)> var;
  // Path of the running executable, none when unknown.
  std::optional<std::filesystem::path> exe_path;

  // The real environment and /proc/self/exe.
  static const AssetEnv& process();
};

enum class RootKind { Asset, Image, VectorSvg, VectorXaml };

// The roots of one lookup, in search order. Environment roots take part only when set; the
// roots beside the executable only when its path and parent are known. The installed data
// directory of an executable at <prefix>/bin/<app> is <prefix>/share/<app>.
std::vector<std::filesystem::path> search_roots(RootKind kind,
                                                const AssetEnv& env = AssetEnv::process());

// Whether a name stays inside any root it is joined to: relative, no "..", no NUL.
bool contained_name(std::string_view name);

}  // namespace qiv_spec
