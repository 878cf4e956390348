#pragma once
// Failures of the asynchronous image and export operations. They travel inside the result
// events (ImageDecoded, ImageEncoded, BitmapRendered, PdfRendered), never as return values.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace qiv_spec {

enum class ImageError : std::uint8_t {
  NotDecodable = 0,       // "the bytes are not a decodable image"
  FormatUnsupported = 1,  // "this backend cannot encode that format"
  Unavailable = 2,        // "image support is unavailable on this backend"
  Released = 3,           // "the image was released"
};

std::string_view message(ImageError error) noexcept;

struct ExportUnavailable {
  bool operator==(const ExportUnavailable&) const = default;
};
struct ExportTooLarge {
  std::uint64_t width = 0;  // pixels
  std::uint64_t height = 0;
  bool operator==(const ExportTooLarge&) const = default;
};
struct ExportEmpty {
  bool operator==(const ExportEmpty&) const = default;
};
struct ExportFailed {
  std::string cause;
  bool operator==(const ExportFailed&) const = default;
};

struct ExportError {
  std::variant<ExportUnavailable, ExportTooLarge, ExportEmpty, ExportFailed> value;

  static ExportError unavailable() { return {ExportUnavailable{}}; }
  static ExportError too_large(std::uint64_t w, std::uint64_t h) { return {ExportTooLarge{w, h}}; }
  static ExportError empty() { return {ExportEmpty{}}; }
  static ExportError failed(std::string cause) { return {ExportFailed{std::move(cause)}}; }

  // "this export is unavailable on this backend", "a {w} × {h} pixel bitmap is too large to
  // render", "the drawing has no size or the PDF has no pages", "rendering failed: <cause>".
  std::string message() const;

  bool operator==(const ExportError&) const = default;
};

// The text the window snapshots fail with when no window shows content.
inline constexpr std::string_view kNoWindowContent = "no window content";

}  // namespace qiv_spec
