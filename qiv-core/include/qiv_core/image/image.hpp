#pragma once
// The engine's image services: bitmaps the backend holds, and futures that decode bytes into
// bitmaps, encode bitmaps, and render drawing operations to a bitmap or a PDF.
//
//   auto bitmap = co_await qiv_core::image::decode(bytes);           // Bitmap or ImageError
//   auto png = co_await bitmap->encode(qiv_spec::ImageFormat::Png);  // bytes or ExportError
//
// The backend does the work and answers with a completion event (ImageDecoded, ImageEncoded,
// BitmapRendered, PdfRendered) that the pump hands to `deliver`; a backend may answer before
// its operation returns. Each kind of request has its own table of pending requests on this
// thread. Request ids are never reused, and a decode or bitmap render names its bitmap by its
// request id, so a result that arrives for a request nobody waits for any more (dropped,
// or late after `reset`) can still be released. Main thread only.
//
// Sections: errors · Bitmap · futures · admission and support · engine side.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qiv_async/future.hpp"
#include "qiv_spec/cap.hpp"
#include "qiv_spec/draw_op.hpp"
#include "qiv_spec/event.hpp"
#include "qiv_spec/image.hpp"
#include "qiv_spec/native_state.hpp"
#include "qiv_spec/support.hpp"
#include "qiv_spec/toolkit.hpp"

namespace qiv_core::image {

// ---- errors

// Largest bitmap the engine asks a backend for.
inline constexpr std::uint32_t kMaxSide = 16384;
inline constexpr std::uint64_t kMaxPixels = 67108864;

namespace detail {
// Decoding and rendering errors (ImageError) and encoding and PDF errors (ExportError) have
// one shape and stay distinct types.
template <int Tag>
struct ServiceError {
  enum class Kind : std::uint8_t { Unsupported, TooLarge, InvalidSize, Backend };
  Kind kind = Kind::Unsupported;
  qiv_spec::PixelSize size;  // TooLarge
  std::string cause;         // Backend: the backend's own message

  static ServiceError unsupported() { return {Kind::Unsupported, {}, {}}; }
  static ServiceError too_large(qiv_spec::PixelSize size) { return {Kind::TooLarge, size, {}}; }
  static ServiceError invalid_size() { return {Kind::InvalidSize, {}, {}}; }
  static ServiceError backend(std::string cause) { return {Kind::Backend, {}, std::move(cause)}; }

  // "unsupported on this backend", "a 16384 × 16384 pixel bitmap is too large",
  // "the size is not finite and positive", or the backend's message.
  std::string message() const;
  bool operator==(const ServiceError&) const = default;
};
}  // namespace detail

using ImageError = detail::ServiceError<0>;
using ExportError = detail::ServiceError<1>;

// ---- Bitmap

class EncodeFuture;

// A shared handle of a bitmap the backend holds. The last handle to go releases the backend
// bitmap; a release while the tree is busy waits for `flush_deferred_releases` (the pump's
// next pass).
class Bitmap {
 public:
  qiv_spec::BitmapId id() const;
  const qiv_spec::BitmapInfo& info() const;
  // The platform's properties of the image (resolution, EXIF); none when it has none.
  std::optional<qiv_spec::ImageProperties> properties() const;
  EncodeFuture encode(qiv_spec::EncodeOptions options) const;
  EncodeFuture encode(qiv_spec::ImageFormat format) const;
  // What an image view shows it as.
  qiv_spec::ImageSource source() const { return qiv_spec::ImageSource::decoded(id()); }
  // "Bitmap { id: 7, width: 4, height: 2, scale: 1, format: Png, has_alpha: true }"
  std::string debug() const;
  long use_count() const { return held_.use_count(); }
  bool operator==(const Bitmap& other) const { return held_ == other.held_; }

 private:
  struct Held;
  explicit Bitmap(std::shared_ptr<const Held> held) : held_(std::move(held)) {}
  std::shared_ptr<const Held> held_;
  friend Bitmap bitmap_from(qiv_spec::BitmapId id, qiv_spec::BitmapInfo info);
};

// Takes ownership of a bitmap the backend made (the handle releases it).
Bitmap bitmap_from(qiv_spec::BitmapId id, qiv_spec::BitmapInfo info);

// Releases that were deferred while the tree was busy (run at the start of every pump pass).
void flush_deferred_releases();
std::size_t deferred_release_count();

// ---- futures

namespace detail {
template <class T, class E>
struct Slot {
  std::optional<std::expected<T, E>> result;
  qiv_async::Waker waker;
};
using DecodeSlot = Slot<Bitmap, ImageError>;
using EncodeSlot = Slot<qiv_spec::Bytes, ExportError>;
using BitmapSlot = Slot<Bitmap, ImageError>;
using PdfSlot = Slot<qiv_spec::Bytes, ExportError>;

// The part every request future shares: an answer known before starting, or the slot the
// backend's answer lands in.
template <class T, class E>
class Pending {
 public:
  using Output = std::expected<T, E>;

 protected:
  qiv_async::Poll<Output> finish(qiv_async::Context& cx);
  bool started_ = false;
  std::optional<Output> early_;
  std::shared_ptr<Slot<T, E>> slot_;
};
}  // namespace detail

// Bytes to a bitmap (capability ImageDecode).
class DecodeFuture : public detail::Pending<Bitmap, ImageError> {
 public:
  explicit DecodeFuture(qiv_spec::SharedBytes bytes) : bytes_(std::move(bytes)) {}
  qiv_async::Poll<Output> poll(qiv_async::Context& cx);

 private:
  qiv_spec::SharedBytes bytes_;
};

// A bitmap to encoded bytes (capability ImageEncode). Keeps the bitmap while it runs.
class EncodeFuture : public detail::Pending<qiv_spec::Bytes, ExportError> {
 public:
  EncodeFuture(Bitmap bitmap, qiv_spec::EncodeOptions options) : bitmap_(std::move(bitmap)), options_(options) {}
  qiv_async::Poll<Output> poll(qiv_async::Context& cx);

 private:
  Bitmap bitmap_;
  qiv_spec::EncodeOptions options_;
};

// Drawing operations to a bitmap of width × height points at a scale (capability
// CanvasBitmap); admitted first (`admit_bitmap`).
class RenderBitmap : public detail::Pending<Bitmap, ImageError> {
 public:
  RenderBitmap(std::vector<qiv_spec::DrawOp> ops, double width, double height, double scale)
      : ops_(std::move(ops)), width_(width), height_(height), scale_(scale) {}
  qiv_async::Poll<Output> poll(qiv_async::Context& cx);

 private:
  std::vector<qiv_spec::DrawOp> ops_;
  double width_, height_, scale_;
};

// Pages to a PDF document (capability CanvasPdf); admitted first (`admit_pdf`).
class RenderPdf : public detail::Pending<qiv_spec::Bytes, ExportError> {
 public:
  explicit RenderPdf(std::vector<qiv_spec::PdfPage> pages, qiv_spec::PdfInfo info = {})
      : pages_(std::move(pages)), info_(std::move(info)) {}
  qiv_async::Poll<Output> poll(qiv_async::Context& cx);

 private:
  std::vector<qiv_spec::PdfPage> pages_;
  qiv_spec::PdfInfo info_;
};

static_assert(qiv_async::Future<DecodeFuture> && qiv_async::Future<EncodeFuture> &&
              qiv_async::Future<RenderBitmap> && qiv_async::Future<RenderPdf>);

DecodeFuture decode(qiv_spec::SharedBytes bytes);
DecodeFuture decode(std::vector<std::uint8_t> bytes);
RenderBitmap render_bitmap(std::vector<qiv_spec::DrawOp> ops, double width, double height, double scale);
RenderPdf render_pdf(std::vector<qiv_spec::PdfPage> pages, qiv_spec::PdfInfo info = {});

// ---- admission and support

// The pixel size of a width × height point bitmap at `scale`: unsupported without
// CanvasBitmap, invalid unless all three are finite and positive, too large past 16384 pixels
// a side or 67 108 864 pixels.
std::expected<qiv_spec::PixelSize, ImageError> admit_bitmap(double width, double height, double scale);
// Invalid size unless there is a page and every page's width and height are finite and
// positive.
std::expected<void, ExportError> admit_pdf(const std::vector<qiv_spec::PdfPage>& pages);

// What the installed backend answers for a capability (Unsupported without a tree).
qiv_spec::Support support(qiv_spec::Cap cap);
qiv_spec::Support image_decode_support();
qiv_spec::Support image_encode_support();
std::vector<qiv_spec::ImageFormat> image_encode_formats();
struct CanvasExports {
  qiv_spec::Support bitmap = qiv_spec::Support::Unsupported;
  qiv_spec::Support pdf = qiv_spec::Support::Unsupported;
  bool operator==(const CanvasExports&) const = default;
};
CanvasExports canvas_exports();

// ---- engine side

// Register a pending request and ask the backend; the answer lands in the slot.
std::shared_ptr<detail::DecodeSlot> start_decode(qiv_spec::SharedBytes bytes);
std::shared_ptr<detail::EncodeSlot> start_encode(const Bitmap& bitmap, const qiv_spec::EncodeOptions& options);
std::shared_ptr<detail::BitmapSlot> start_bitmap(std::vector<qiv_spec::DrawOp> ops, double width, double height,
                                                 double scale);
std::shared_ptr<detail::PdfSlot> start_pdf(std::vector<qiv_spec::PdfPage> pages, const qiv_spec::PdfInfo& info);

// The backend's answers. An unknown id is ignored, except that a bitmap it made is released.
void resolve_image_decode(std::uint64_t id, const qiv_spec::Result<qiv_spec::BitmapInfo, qiv_spec::ImageError>& result);
void resolve_image_encode(std::uint64_t id, qiv_spec::Result<qiv_spec::Bytes, qiv_spec::ImageError> result);
void resolve_bitmap_render(std::uint64_t id, const qiv_spec::Result<qiv_spec::BitmapInfo, qiv_spec::ExportError>& result);
void resolve_pdf_render(std::uint64_t id, qiv_spec::Result<qiv_spec::Bytes, qiv_spec::ExportError> result);
// Any of the four completion events; false for other events.
bool deliver(const qiv_spec::Event& event);

// Requests waiting for an answer, all four tables.
std::size_t pending_count();
// Forgets every pending request (their futures fail) after flushing deferred releases; run
// at uninstall and remount.
void reset();
// Hooks the services into the pump and the remount resets (once per thread; every start
// does it).
void install_image_hooks();

}  // namespace qiv_core::image
