#pragma once
// Drawings exported off screen: a recording with its size in points, rendered by the backend
// to a bitmap, PNG bytes or a PDF.
//
//   auto drawing = Drawing::record({200, 100}, [](Draw& d, Size size) { d.fill(...); });
//   auto png = co_await drawing.to_png(2);                       // bytes or ExportError
//   auto pdf = co_await PdfDocument({"Trip", std::nullopt}).page(drawing).page(other).render();
//
// The size checks, capabilities and delivery are the image services' (qiv_core::image); a
// recording resolves its inks against the palette current when it is recorded.

#include <utility>
#include <vector>

#include "qiv_core/image/image.hpp"
#include "qiv_pieces/canvas.hpp"

namespace qiv_pieces {

// Renders a bitmap, then encodes it as PNG. A render failure keeps its kind and message.
class PngFuture {
 public:
  using Output = std::expected<qiv_spec::Bytes, qiv_core::image::ExportError>;
  explicit PngFuture(qiv_core::image::RenderBitmap render) : render_(std::move(render)) {}
  qiv_async::Poll<Output> poll(qiv_async::Context& cx);

 private:
  qiv_core::image::RenderBitmap render_;
  std::optional<qiv_core::image::EncodeFuture> encode_;
  bool checked_ = false;
};
static_assert(qiv_async::Future<PngFuture>);

struct Drawing {
  std::vector<DrawOp> ops;
  double width = 0;  // points
  double height = 0;

  // What `draw` records for that size.
  static Drawing record(qiv_geometry::Size size, const DrawFn& draw);

  qiv_core::image::RenderBitmap to_bitmap(double scale) const&;
  qiv_core::image::RenderBitmap to_bitmap(double scale) &&;
  PngFuture to_png(double scale) const&;
  PngFuture to_png(double scale) &&;
  // A one-page PDF of the drawing's size.
  qiv_core::image::RenderPdf to_pdf() const&;
  qiv_core::image::RenderPdf to_pdf() &&;
  bool operator==(const Drawing&) const = default;
};

class PdfDocument {
 public:
  PdfDocument() = default;
  explicit PdfDocument(qiv_spec::PdfInfo info) : info_(std::move(info)) {}
  PdfDocument& page(Drawing drawing);
  // Every page in order, with the title and author when given.
  qiv_core::image::RenderPdf render() const&;
  qiv_core::image::RenderPdf render() &&;
  const std::vector<qiv_spec::PdfPage>& pages() const { return pages_; }
  const qiv_spec::PdfInfo& info() const { return info_; }

 private:
  std::vector<qiv_spec::PdfPage> pages_;
  qiv_spec::PdfInfo info_;
};

}  // namespace qiv_pieces
