// PNG pictures of mock views (cairo image surfaces) and the mock's image encoding.
#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "canvas_paint.hpp"
#include "qiv_toolkit_mock/mock.hpp"

namespace qiv_toolkit_mock {
namespace {

// The closure must point to a live qiv_spec::Bytes, since cairo hands it back untyped. Output
// arrives in pieces, so each call appends to the end rather than replacing what is there.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<qiv_spec::Bytes*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// Looks bitmaps up among the mock's rendered pixels.
ImagePixels pixels_in(const std::map<std::uint64_t, std::shared_ptr<void>>& held) {
  // The lookup keeps a reference to the map and gives out a borrowed pointer: the map must outlive
  // the function, and callers must not destroy the surface. An unknown id gives null.
  return [&held](std::uint64_t id) -> cairo_surface_t* {
    auto it = held.find(id);
    return it == held.end() ? nullptr : static_cast<cairo_surface_t*>(it->second.get());
  };
}

// Encodes the surface as it stands and leaves it to the caller to destroy. A cairo failure comes
// back as its status text, and the bytes written up to then are dropped.
qiv_spec::SnapshotResult png_of(cairo_surface_t* surface) {
  qiv_spec::Bytes bytes;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_bytes, &bytes);
  if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string(cairo_status_to_string(status)));
  return bytes;
}

// Draws a view and then its children, in child order, so later children cover earlier ones. The
// root is not moved by its own frame position, which puts its top left corner at the picture's
// origin wherever it sits in its parent.
void draw_view(cairo_t* cr, const MockView& view, bool is_root, const ImagePixels& images) {
  cairo_save(cr);
  if (!is_root) cairo_translate(cr, view.frame.x(), view.frame.y());
  double w = view.frame.width();
  double h = view.frame.height();
  // The view and its whole subtree go into a group that is painted once with the view's opacity.
  // Fading each shape by itself would let the box show through the text. Opacities multiply down
  // the tree: a child at 0.5 in a parent at 0.5 ends at 0.25.
  cairo_push_group(cr);
  // A box per view: a light fill for controls, an outline for everything.
  if (view.kind != "qiv.container" && view.kind != "qiv.label") {
    cairo_set_source_rgb(cr, 0.9, 0.92, 0.96);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0.55, 0.6, 0.7);
  cairo_set_line_width(cr, 1);
  // Half a unit inwards, a line of width 1 fills whole pixels: for a width of 40 it runs from 0.5
  // to 39.5 and covers 0 to 40. The max keeps views narrower than 1 from getting a negative size.
  cairo_rectangle(cr, 0.5, 0.5, std::max(0.0, w - 1), std::max(0.0, h - 1));
  cairo_stroke(cr);
  if (!view.drawing.empty()) paint_ops(cr, view.drawing, images);
  if (view.text && !view.text->empty()) {
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, Mock::kFontSize);
    // cairo places text by its baseline, hence the 0.8 of the font size below the top. Buttons add
    // their inset of 12 across and 4 down.
    cairo_move_to(cr, view.kind == "qiv.button" ? 12 : 0, (view.kind == "qiv.button" ? 4 : 0) + 0.8 * Mock::kFontSize);
    cairo_show_text(cr, view.text->c_str());
  }
  for (const auto& child : view.children)
    if (!child->released) draw_view(cr, *child, false, images);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, std::clamp(view.opacity, 0.0, 1.0));
  cairo_restore(cr);
}

}  // namespace

// Sizes round up, so a width of 40.2 gives 41 pixels, and an empty frame still gives a 1 by 1
// picture. The white ground is painted first because a new ARGB surface is transparent.
qiv_spec::SnapshotResult Mock::snapshot(const MockView& view) const {
  int w = std::max(1, static_cast<int>(std::ceil(view.frame.width())));
  int h = std::max(1, static_cast<int>(std::ceil(view.frame.height())));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  draw_view(cr, view, true, pixels_in(bitmap_pixels_));
  cairo_destroy(cr);
  auto png = png_of(surface);
  cairo_surface_destroy(surface);
  return png;
}

void Mock::encode_image(std::uint64_t request, qiv_spec::BitmapId bitmap, const qiv_spec::EncodeOptions& options) {
  record({"encode_image", qiv_spec::NodeId::none(), qiv_spec::NodeId::none(), request, {}});
  qiv_spec::ev::ImageEncoded result;
  result.request = request;
  auto it = bitmaps_.find(bitmap.raw);
  // A missing bitmap is reported before the format is looked at, so a released one gives Released
  // whatever format was asked for.
  if (it == bitmaps_.end()) {
    result.result = std::unexpected(qiv_spec::ImageError::Released);
  } else if (options.format != qiv_spec::ImageFormat::Png) {
    result.result = std::unexpected(qiv_spec::ImageError::CannotEncode);
  } else {
    std::uint32_t w = std::max<std::uint32_t>(1, it->second.pixels.width);
    std::uint32_t h = std::max<std::uint32_t>(1, it->second.pixels.height);
    if (options.max_width) w = std::min(w, std::max<std::uint32_t>(1, *options.max_width));
    if (options.max_height) h = std::min(h, std::max<std::uint32_t>(1, *options.max_height));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    auto png = png_of(surface);
    cairo_surface_destroy(surface);
    if (png)
      result.result = std::move(*png);
    else
      result.result = std::unexpected(qiv_spec::ImageError::Unavailable);
  }
  deliver_image(std::move(result));
}

namespace {

// Largest side the mock renders, as a real backend's memory limit would.
constexpr std::uint32_t kMaxSide = 16384;

}  // namespace

// Every outcome, errors included, goes out through deliver_image with the request number. A failed
// render changes neither map, so an earlier bitmap under the same id stays.
void Mock::render_bitmap(std::uint64_t request, qiv_spec::BitmapId bitmap, const std::vector<qiv_spec::DrawOp>& ops,
                         double width, double height, double scale) {
  record({"render_bitmap", qiv_spec::NodeId::none(), qiv_spec::NodeId::none(), request, {}});
  qiv_spec::ev::BitmapRendered result;
  result.request = request;
  qiv_spec::PixelSize pixels = qiv_spec::export_pixels(width, height, scale);
  if (pixels.width == 0 || pixels.height == 0) {
    result.result = std::unexpected(qiv_spec::ExportError{qiv_spec::ExportError::Kind::Empty});
  } else if (pixels.width > kMaxSide || pixels.height > kMaxSide) {
    result.result = std::unexpected(qiv_spec::ExportError{qiv_spec::ExportError::Kind::TooLarge, pixels});
  } else {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pixels.width), static_cast<int>(pixels.height));
    cairo_t* cr = cairo_create(surface);
    // Operations stay in unscaled units: at scale 2, a 100 by 50 drawing fills 200 by 100 pixels.
    cairo_scale(cr, scale, scale);
    paint_ops(cr, ops, pixels_in(bitmap_pixels_));
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // The map entry takes over the surface and its deleter destroys it, so there is no destroy
    // call here. Storing after painting means that operations naming this same id still found the
    // earlier pixels.
    bitmap_pixels_[bitmap.raw] = std::shared_ptr<void>(surface, [](void* s) { cairo_surface_destroy(static_cast<cairo_surface_t*>(s)); });
    qiv_spec::BitmapInfo info;
    info.pixels = pixels;
    info.scale = scale;
    info.format = qiv_spec::ImageFormat::Png;
    info.has_alpha = true;
    bitmaps_[bitmap.raw] = info;
    result.result = info;
  }
  deliver_image(std::move(result));
}

void Mock::render_pdf(std::uint64_t request, const std::vector<qiv_spec::PdfPage>& pages, const qiv_spec::PdfInfo& info) {
  record({"render_pdf", qiv_spec::NodeId::none(), qiv_spec::NodeId::none(), request, {}});
  qiv_spec::ev::PdfRendered result;
  result.request = request;
  if (pages.empty()) {
    result.result = std::unexpected(qiv_spec::ExportError{qiv_spec::ExportError::Kind::Empty});
  } else {
    // Declared outside the surface's lifetime because cairo writes into it until the surface is
    // finished.
    qiv_spec::Bytes bytes;
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(append_bytes, &bytes, pages.front().width, pages.front().height);
    if (info.title) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, info.title->c_str());
    if (info.author) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, info.author->c_str());
    cairo_t* cr = cairo_create(surface);
    for (const auto& page : pages) {
      // cairo wants the page size before anything is drawn on that page, so it is set at the top
      // of each round, the first page included.
      cairo_pdf_surface_set_size(surface, page.width, page.height);
      paint_ops(cr, page.ops);
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes the rest of the document through append_bytes. The status is read after it,
    // to catch errors from that last write, and before the surface is destroyed.
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
      result.result = std::unexpected(qiv_spec::ExportError{qiv_spec::ExportError::Kind::Failed, {}, cairo_status_to_string(status)});
    else
      result.result = std::move(bytes);
  }
  deliver_image(std::move(result));
}

}  // namespace qiv_toolkit_mock
