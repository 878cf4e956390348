#pragma once
// Leaves that show something: Divider, Spacer, Image, Vector, Markdown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qiv_pieces/decorated.hpp"
#include "qiv_spec/image.hpp"

namespace qiv_pieces {

class Divider : public Decorate<Divider> {
 public:
  explicit Divider(bool vertical = false) : vertical_(vertical) {}
  RNode build(BuildCx& cx) &&;

 private:
  bool vertical_;
};
inline Divider divider() { return Divider(false); }
inline Divider vertical_divider() { return Divider(true); }

// Takes the free space along its stack's axis; draws nothing.
class Spacer : public Decorate<Spacer> {
 public:
  RNode build(BuildCx& cx) &&;
};
inline Spacer spacer() { return {}; }

class Image : public Decorate<Image> {
 public:
  explicit Image(Value<qiv_spec::ImageSource> source) : source_(std::move(source)) {}
  Image fill() &&;
  Image tint(qiv_geometry::Color color) &&;
  RNode build(BuildCx& cx) &&;

 private:
  Value<qiv_spec::ImageSource> source_;
  std::uint8_t scaling_ = 0;
  std::optional<qiv_geometry::Color> tint_;
};

// A named asset, or any image source value (static or reactive).
Image image(std::string_view name);
template <class X>
  requires IntoValue<qiv_spec::ImageSource, X>
Image image_from(X&& source) {
  return Image(into_value<qiv_spec::ImageSource>(std::forward<X>(source)));
}

// An SVG document for path data in a 24 × 24 view box. Characters outside path data are
// dropped, so the path can never leave its attribute.
std::string vector_svg(std::string_view path_data);
// The image name of a vector, and of its variant for the light appearance.
std::string vector_image_name(std::string_view name, bool light);

class Vector : public Decorate<Vector> {
 public:
  Vector(std::string name, std::string path) : name_(std::move(name)), path_(std::move(path)) {}
  RNode build(BuildCx& cx) &&;

 private:
  std::string name_;
  std::string path_;
};
inline Vector vector(std::string name, std::string path_data) { return Vector(std::move(name), std::move(path_data)); }

// Markdown as a column of block rows; a reactive text rebuilds the rows when it changes.
class Markdown : public Decorate<Markdown> {
 public:
  explicit Markdown(TextSource text) : text_(std::move(text)) {}
  RNode build(BuildCx& cx) &&;

 private:
  TextSource text_;
};
template <class X>
  requires IntoText<X>
Markdown markdown(X&& text) {
  return Markdown(into_text(std::forward<X>(text)));
}

}  // namespace qiv_pieces
