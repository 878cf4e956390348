#pragma once
// Built-in symbols written out as SVG files, for backends that load vector icons from disk.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qiv_spec/asset_roots.hpp"
#include "qiv_spec/symbol.hpp"

namespace qiv_spec {

// What staging needs to know of one built-in symbol.
struct SymbolArt {
  std::string_view debug_name;              // file name stem
  std::string_view image_name;              // "qiv_symbol_..." name it is looked up by
  std::optional<std::string_view> outline;  // 24x24 path data; none when it has no outline
};

// The built-in symbols in their declaration order.
std::span<const SymbolArt> builtin_symbol_art();
const SymbolArt& symbol_art(Symbol symbol);
// "qiv_symbol_" and the symbol's name with "_" for ".": "qiv_symbol_chevron_right".
std::string_view symbol_image_name(Symbol symbol);
// The enumerator's name: "ChevronRight".
std::string_view symbol_debug_name(Symbol symbol);

// The SVG document for one outline: one even-odd path, stroked the way the outlines are
// drawn (2 points, round caps and joins, in currentColor).
std::string symbol_svg_document(std::string_view outline);

// The per-user private directory symbols are staged in, created on first use:
// $XDG_RUNTIME_DIR/qiv-symbols when that is a private directory of ours, otherwise
// $TMPDIR (or /tmp) + "/qiv-symbols-<uid>". A directory that is not ours, is a symlink, or is
// writable by others is refused.
std::optional<std::filesystem::path> symbol_staging_dir(const AssetEnv& env = AssetEnv::process());

// Path of the staged SVG file of a symbol, written on first use; none on any failure.
std::optional<std::filesystem::path> stage_symbol_svg(const SymbolArt& symbol,
                                                      const AssetEnv& env = AssetEnv::process());
std::optional<std::filesystem::path> stage_symbol_svg(Symbol symbol,
                                                      const AssetEnv& env = AssetEnv::process());

}  // namespace qiv_spec
