#pragma once
// Name-to-file lookups over the search roots. Every lookup answers none rather than failing,
// and a name that would leave its root (absolute, or with a ".." part) finds nothing.

#include <filesystem>
#include <optional>
#include <string_view>

#include "qiv_spec/asset_roots.hpp"

namespace qiv_spec {

// The name without a trailing "__light" or "__bold", when it is longer than the suffix.
std::optional<std::string_view> weight_alias(std::string_view name);

std::optional<std::filesystem::path> resolve_asset_dir(std::string_view name,
                                                       const AssetEnv& env = AssetEnv::process());
std::optional<std::filesystem::path> resolve_asset_file(std::string_view name,
                                                        const AssetEnv& env = AssetEnv::process());
std::optional<std::filesystem::path> resolve_resource_path(
    std::string_view name, const AssetEnv& env = AssetEnv::process());
std::optional<std::filesystem::path> resolve_image_file(std::string_view name,
                                                        const AssetEnv& env = AssetEnv::process());
std::optional<std::filesystem::path> resolve_vector_svg(std::string_view name,
                                                        const AssetEnv& env = AssetEnv::process());
std::optional<std::filesystem::path> resolve_vector_xaml(std::string_view name,
                                                         const AssetEnv& env = AssetEnv::process());

}  // namespace qiv_spec
