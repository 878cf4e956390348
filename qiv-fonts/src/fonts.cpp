/*
 * Locates a font directory and lists the font files directly inside it. bundled_fonts() asks
 * font_dir(), which hands the environment value and the executable's directory to font_dir_from(),
 * and passes the result to font_files_in(). The filesystem queries take an error_code, so a
 * missing path counts as "not found" instead of throwing.
 */
#include "qiv_fonts/fonts.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

namespace qiv_fonts {
namespace fs = std::filesystem;
namespace {

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// Where /proc/self/exe cannot be read this is empty, and only the environment value can supply a
// directory.
std::optional<fs::path> exe_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

bool font_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  // Four characters are the dot and three letters, so ".woff2" stops here.
  if (ext.size() != 4) return false;
  for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

}  // namespace

std::optional<fs::path> font_dir_from(const char* font_root, const std::optional<fs::path>& exe) {
  if (font_root && is_dir(font_root)) return fs::path(font_root);
  if (!exe) return std::nullopt;
  for (const char* rel : {"../Resources/fonts", "Resources/fonts", "fonts"}) {
    fs::path candidate = *exe / rel;
    if (is_dir(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> font_dir() { return font_dir_from(std::getenv("QIV_FONT_ROOT"), exe_dir()); }

std::vector<fs::path> font_files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  // An error part-way ends the loop but keeps the entries gathered so far.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    if (font_extension(it->path())) out.push_back(it->path());
  }
  // Directory iteration has no specified order.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<fs::path> bundled_fonts() {
  auto dir = font_dir();
  return dir ? font_files_in(*dir) : std::vector<fs::path>{};
}

}  // namespace qiv_fonts
