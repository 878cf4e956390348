#pragma once
// Image formats, bitmaps held by the backend and where an image comes from.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qiv_spec {

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  constexpr bool operator==(const PixelSize&) const = default;
};

enum class ImageFormat : std::uint8_t { Png, Jpeg, Webp, Gif, Bmp, Tiff, Heif, Unknown };

std::string_view image_format_name(ImageFormat format);

namespace image_format {

// The format of encoded bytes by their signature; none when no signature matches.
std::optional<ImageFormat> sniff(std::span<const std::uint8_t> bytes);
// The pixel size stored in the header; none when too short, malformed, or not carried here
// (Tiff, Heif, unknown).
std::optional<PixelSize> dimensions(std::span<const std::uint8_t> bytes);

}  // namespace image_format

// A bitmap the backend holds.
struct BitmapId {
  std::uint64_t raw = 0;
  constexpr bool operator==(const BitmapId&) const = default;
};

struct BitmapInfo {
  PixelSize pixels;
  double scale = 1;  // pixels per point
  std::optional<ImageFormat> format;
  bool has_alpha = false;
  bool operator==(const BitmapInfo&) const = default;
};

struct ImageSource {
  struct Named {
    std::string name;
    bool operator==(const Named&) const = default;
  };
  struct Bytes {
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    // The name the image is known by (a vector's name, "__light" for its light variant);
    // empty for anonymous bytes.
    std::string key{};
    bool operator==(const Bytes& o) const {
      return key == o.key && (data == o.data || (data && o.data && *data == *o.data));
    }
  };
  struct Decoded {
    BitmapId id;
    bool operator==(const Decoded&) const = default;
  };

  std::variant<Named, Bytes, Decoded> value;

  static ImageSource named(std::string name) { return {Named{std::move(name)}}; }
  static ImageSource bytes(std::vector<std::uint8_t> data) {
    return {Bytes{std::make_shared<const std::vector<std::uint8_t>>(std::move(data))}};
  }
  static ImageSource keyed(std::string key, std::vector<std::uint8_t> data) {
    return {Bytes{std::make_shared<const std::vector<std::uint8_t>>(std::move(data)), std::move(key)}};
  }
  static ImageSource decoded(BitmapId id) { return {Decoded{id}}; }

  bool operator==(const ImageSource&) const = default;
};

// Pixel size of a drawing of width × height points at `scale`: each side ⌈side × scale⌉, clamped
// to 0..4294967295; a side that is not a number counts as 0.
PixelSize export_pixels(double width, double height, double scale);

enum class ImageError : std::uint8_t { Undecodable, CannotEncode, Unavailable, Released };

// "the bytes are not a decodable image", ...
std::string_view image_error_message(ImageError error);

struct ExportError {
  enum class Kind : std::uint8_t { Unavailable, TooLarge, Empty, Failed };
  Kind kind = Kind::Unavailable;
  PixelSize size;     // TooLarge
  std::string cause;  // Failed

  // "this export is unavailable on this backend", "a {w} × {h} pixel bitmap is too large to
  // render", "the drawing has no size or the PDF has no pages", "rendering failed: {cause}".
  std::string message() const;
  bool operator==(const ExportError&) const = default;
};

}  // namespace qiv_spec
