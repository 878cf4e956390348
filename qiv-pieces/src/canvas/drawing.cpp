// Off-screen exports of drawings over the image services' render futures.
#include "qiv_pieces/drawing.hpp"

#include <utility>

namespace qiv_pieces {

namespace image = qiv_core::image;

namespace {
// Rendering reports an ImageError; a PNG export reports what encoding would.
image::ExportError as_export(const image::ImageError& e) {
  return {static_cast<image::ExportError::Kind>(e.kind), e.size, e.cause};
}
}  // namespace

qiv_async::Poll<PngFuture::Output> PngFuture::poll(qiv_async::Context& cx) {
  if (!encode_) {
    // Nothing is rendered for a PNG that could not be encoded.
    if (!std::exchange(checked_, true) && image::image_encode_support() == qiv_spec::Support::Unsupported)
      return Output(std::unexpect, image::ExportError::unsupported());
    auto rendered = render_.poll(cx);
    if (rendered.is_pending()) return qiv_async::pending;
    auto bitmap = rendered.take();
    if (!bitmap) return Output(std::unexpect, as_export(bitmap.error()));
    encode_.emplace(bitmap->encode(qiv_spec::ImageFormat::Png));
  }
  auto encoded = encode_->poll(cx);
  if (encoded.is_ready()) encode_.reset();  // the bitmap is released as the bytes arrive
  return encoded;
}

Drawing Drawing::record(qiv_geometry::Size size, const DrawFn& draw) {
  Draw d;
  draw(d, size);
  return {d.take(), size.width, size.height};
}

image::RenderBitmap Drawing::to_bitmap(double scale) const& { return image::render_bitmap(ops, width, height, scale); }
image::RenderBitmap Drawing::to_bitmap(double scale) && {
  return image::render_bitmap(std::move(ops), width, height, scale);
}
PngFuture Drawing::to_png(double scale) const& { return PngFuture(to_bitmap(scale)); }
PngFuture Drawing::to_png(double scale) && { return PngFuture(std::move(*this).to_bitmap(scale)); }
image::RenderPdf Drawing::to_pdf() const& { return image::render_pdf({{ops, width, height}}); }
image::RenderPdf Drawing::to_pdf() && { return image::render_pdf({{std::move(ops), width, height}}); }

PdfDocument& PdfDocument::page(Drawing drawing) {
  pages_.push_back({std::move(drawing.ops), drawing.width, drawing.height});
  return *this;
}

image::RenderPdf PdfDocument::render() const& { return image::render_pdf(pages_, info_); }
image::RenderPdf PdfDocument::render() && { return image::render_pdf(std::move(pages_), std::move(info_)); }

}  // namespace qiv_pieces
