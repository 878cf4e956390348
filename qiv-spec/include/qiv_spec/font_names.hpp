#pragma once
// Names of OpenType / TrueType fonts, read from the font's "name" table.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qiv_spec {

class Resource;

struct FontNames {
  std::string family;                     // typographic family (name 16), else family (name 1)
  std::optional<std::string> postscript;  // name 6
  friend bool operator==(const FontNames&, const FontNames&) = default;
};

// Reads the names of a font file's bytes (the first face of a collection). None when the data
// is not a font, has no family name, or any length or offset it uses points outside the data.
// The texts are always valid UTF-8.
std::optional<FontNames> parse_font_names(std::span<const std::uint8_t> bytes);
std::optional<FontNames> parse_font_names(const Resource& resource);

// The first bundled font file (qiv_fonts::bundled_fonts) whose family or PostScript name equals
// `name` without regard to ASCII case.
std::optional<std::filesystem::path> resolve_font_file(std::string_view name);

// The first of `files`, in sorted order, whose family or PostScript name equals `name` without
// regard to ASCII case.
std::optional<std::filesystem::path> resolve_font_file_in(
    std::span<const std::filesystem::path> files, std::string_view name);

// An identifier made of the name: ASCII letters lowered, letters and digits kept, every other
// character "_", and "r" in front unless it begins with a letter.
std::string font_ident(std::string_view name);

}  // namespace qiv_spec
