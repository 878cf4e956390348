#pragma once
// Finds the font files bundled with the application; the backend registers them at start-up.

#include <filesystem>
#include <optional>
#include <vector>

namespace qiv_fonts {

// QIV_FONT_ROOT when it names a directory; otherwise the first existing directory among
// "../Resources/fonts", "Resources/fonts" and "fonts" beside the running executable.
std::optional<std::filesystem::path> font_dir();

// The same decision with its inputs given (the environment value and the executable's directory).
std::optional<std::filesystem::path> font_dir_from(const char* font_root,
                                                   const std::optional<std::filesystem::path>& exe_dir);

// Entries of `dir` ending in .ttf, .otf or .ttc (any ASCII case), sorted; directories are
// skipped, and an unreadable directory lists nothing.
std::vector<std::filesystem::path> font_files_in(const std::filesystem::path& dir);

// font_files_in(font_dir()), or empty when there is no font directory.
std::vector<std::filesystem::path> bundled_fonts();

}  // namespace qiv_fonts
