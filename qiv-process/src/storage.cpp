// Storage locations: application identifier, folder names and the directory rules.
#include "qiv_process/storage.hpp"

#include <utility>
#include <vector>

#include "qiv_process/env.hpp"

namespace qiv_process::storage {
namespace {

bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool replaced(char32_t c) {
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return c < 32 || (c >= 127 && c <= 159);
  }
}

// One code point of UTF-8 at `i`: its value and length; a malformed byte is (U+FFFD, 1).
std::pair<char32_t, std::size_t> next_code_point(std::string_view s, std::size_t i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = b0 < 0x80           ? 1
                    : (b0 >> 5) == 0x6  ? 2
                    : (b0 >> 4) == 0xE  ? 3
                    : (b0 >> 3) == 0x1E ? 4
                                        : 0;
  if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (b & 0x3F);
  }
  static constexpr char32_t min_for_len[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < min_for_len[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xFFFD, 1};
  return {c, len};
}

std::optional<std::filesystem::path> absolute_var(const EnvLookup& env, std::string_view name) {
  if (!env) return std::nullopt;
  auto value = env(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

}  // namespace

const EnvLookup& process_env() {
  static const EnvLookup lookup = [](std::string_view name) {
    return qiv_process::env(std::string(name).c_str());
  };
  return lookup;
}

std::string folder_name(std::string_view text) {
  // Pieces of the text: kept bytes as they are, replaced characters as "_", so that trimming
  // can run over code points without re-decoding.
  struct Piece {
    std::string_view bytes;
    bool space;
  };
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < text.size();) {
    auto [c, len] = next_code_point(text, i);
    std::string_view raw = text.substr(i, len);
    if (c == 0xFFFD && len == 1 && static_cast<unsigned char>(text[i]) >= 0x80) {
      pieces.push_back({"_", false});  // a stray byte is no part of a valid name
    } else if (replaced(c)) {
      pieces.push_back({"_", false});
    } else {
      pieces.push_back({raw, white_space(c)});
    }
    i += len;
  }
  std::size_t b = 0, e = pieces.size();
  while (b < e && pieces[b].space) ++b;
  while (e > b && pieces[e - 1].space) --e;
  std::string out;
  for (std::size_t k = b; k < e; ++k) out += pieces[k].bytes;
  if (out.empty() || out == "." || out == "..") return "qiv-app";
  return out;
}

std::string app_id(const EnvLookup& env) {
  if (env) {
    if (auto value = env("QIV_APP_ID"); value && !value->empty()) return folder_name(*value);
  }
  return folder_name(default_app_id);
}

std::optional<std::filesystem::path> resolve(Kind kind, std::string_view folder,
                                             const EnvLookup& env) {
  if (kind == Kind::Cache) {
    if (auto dir = absolute_var(env, "QIV_CACHE_DIR")) return dir;
  }
  if (auto dir = absolute_var(env, "QIV_DATA_DIR")) {
    switch (kind) {
      case Kind::Data:
        if (folder == app_id(env)) return dir;
        // "cache" and "config" below it are the cache and configuration directories, so those
        // names move under a "data-" prefix; names that already start with it get one more, so
        // no two store names ever share a directory.
        if (folder == "cache" || folder == "config" || folder.starts_with("data-"))
          return *dir / ("data-" + std::string(folder));
        return *dir / std::string(folder);
      case Kind::Cache:
        return *dir / "cache";
      case Kind::Config:
        return *dir / "config";
    }
  }
  const char* xdg = kind == Kind::Data    ? "XDG_DATA_HOME"
                    : kind == Kind::Cache ? "XDG_CACHE_HOME"
                                          : "XDG_CONFIG_HOME";
  if (auto dir = absolute_var(env, xdg)) return *dir / std::string(folder);
  if (auto home = absolute_var(env, "HOME")) {
    const char* rel = kind == Kind::Data    ? ".local/share"
                      : kind == Kind::Cache ? ".cache"
                                            : ".config";
    return *home / rel / std::string(folder);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> data_dir(const EnvLookup& env) {
  return resolve(Kind::Data, app_id(env), env);
}
std::optional<std::filesystem::path> cache_dir(const EnvLookup& env) {
  return resolve(Kind::Cache, app_id(env), env);
}
std::optional<std::filesystem::path> config_dir(const EnvLookup& env) {
  return resolve(Kind::Config, app_id(env), env);
}
std::optional<std::filesystem::path> data_dir_for(std::string_view name, const EnvLookup& env) {
  return resolve(Kind::Data, folder_name(name), env);
}

}  // namespace qiv_process::storage
