#pragma once
// Leaves that show something: Divider, Spacer, Image, Vector, Markdown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_pieces/decorated.hpp"
#include "qiv_spec/image.hpp"
#include "qiv_spec/styled.hpp"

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

class Image;
template <class D>
class ImageBuilder : public PieceBuilder<D, Image> {
  using B = PieceBuilder<D, Image>;

 public:
  // Fills its frame (cropping) instead of fitting inside it.
  D fill() && { return B::set([](auto& i) { i.scaling_ = 1; }); }
  D tint(qiv_geometry::Color color) && { return B::set([&](auto& i) { i.tint_ = color; }); }
};

class Image : public Decorate<Image>, public ImageBuilder<Image> {
 public:
  template <class D>
  using Builder = ImageBuilder<D>;

  explicit Image(Value<qiv_spec::ImageSource> source) : source_(std::move(source)) {}
  RNode build(BuildCx& cx) &&;

 private:
  template <class>
  friend class ImageBuilder;
  Value<qiv_spec::ImageSource> source_;
  std::uint8_t scaling_ = 0;
  std::optional<qiv_geometry::Color> tint_;
};

// Whether the backend knows an image's size from its source (a named asset or symbol, a
// decoded bitmap, bytes whose header carries dimensions): such an image is measured by the
// backend; any other takes the size proposed to it.
bool image_size_known(const qiv_spec::ImageSource& source);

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

// A code block of markdown: its text (lines joined by newlines) and its info-string language.
struct MarkdownCode {
  std::string text;
  std::string language;
  bool operator==(const MarkdownCode&) const = default;
};

// How a block row is shown: text rows (paragraphs, headings, list items) or a code block.
struct RowStyle {
  enum class Kind : std::uint8_t { Text, Code };
  Kind kind = Kind::Text;
  std::uint8_t heading = 0;  // 0: body text, else the heading level
  std::optional<double> indent;  // list items: their indentation in points
  MarkdownCode source;           // Code rows

  static RowStyle text(std::uint8_t heading = 0, std::optional<double> indent = std::nullopt) {
    return {Kind::Text, heading, indent, {}};
  }
  static RowStyle code(MarkdownCode code) { return {Kind::Code, 0, std::nullopt, std::move(code)}; }
  bool operator==(const RowStyle&) const = default;
};

// One block of a markdown text: its text, the styled runs over it and its style.
struct BlockRow {
  std::string text;
  std::vector<qiv_spec::TextRun> runs;
  RowStyle style;
};

// The block rows of a markdown text.
std::vector<BlockRow> block_rows(std::string_view markdown);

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
