/*
 * Keeps image, vector and font family names apart as separate string types, each owning its text.
 * Construction from text or a symbol is implicit, so callers can pass a plain literal. A vector
 * name also turns into an image name with the same text, or into an icon through Icon::image. The
 * constructors do not check that a file of that name exists.
 */
#pragma once
// Short names by which applications refer to the files that ship with them.

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "qiv_spec/icon.hpp"
#include "qiv_spec/symbol.hpp"

namespace qiv_spec {

struct VectorName;

// "qiv_symbol_" and the symbol's name with "_" for ".": "qiv_symbol_chevron_right".
std::string_view symbol_image_name(Symbol symbol);

struct ImageName {
  std::string name;

  ImageName() = default;
  ImageName(std::string text) : name(std::move(text)) {}
  ImageName(std::string_view text) : name(text) {}
  // Needed beside the other two: a literal converts equally well to std::string and
  // std::string_view, so the call would be ambiguous. The pointer must not be null.
  ImageName(const char* text) : name(text) {}
  ImageName(const VectorName& vector);
  ImageName(Symbol symbol) : name(symbol_image_name(symbol)) {}

  std::string_view str() const { return name; }
  friend bool operator==(const ImageName&, const ImageName&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ImageName& n) { return out << n.name; }
};

struct VectorName {
  std::string name;

  VectorName() = default;
  VectorName(std::string text) : name(std::move(text)) {}
  VectorName(std::string_view text) : name(text) {}
  VectorName(const char* text) : name(text) {}

  std::string_view str() const { return name; }
  operator Icon() const { return Icon::image(name); }
  friend bool operator==(const VectorName&, const VectorName&) = default;
  friend std::ostream& operator<<(std::ostream& out, const VectorName& n) { return out << n.name; }
};

// Defined here because reading vector.name needs the complete VectorName.
inline ImageName::ImageName(const VectorName& vector) : name(vector.name) {}

struct FontFamily {
  std::string name;

  FontFamily() = default;
  FontFamily(std::string text) : name(std::move(text)) {}
  FontFamily(std::string_view text) : name(text) {}
  FontFamily(const char* text) : name(text) {}

  std::string_view str() const { return name; }
  friend bool operator==(const FontFamily&, const FontFamily&) = default;
  friend std::ostream& operator<<(std::ostream& out, const FontFamily& n) { return out << n.name; }
};

// A resolved asset directory.
struct AssetDir {
  std::filesystem::path path;

  std::filesystem::path join(const std::filesystem::path& relative) const {
    // An absolute argument replaces path instead of extending it, as operator/ of std::filesystem
    // does.
    return path / relative;
  }
  friend bool operator==(const AssetDir&, const AssetDir&) = default;
};

}  // namespace qiv_spec
