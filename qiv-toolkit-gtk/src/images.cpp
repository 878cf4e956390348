// The bitmap table: decode through gdk-pixbuf (after checking the declared size against the
// admission limits, before any pixel buffer exists), encode with an optional maximum size
// (gdk-pixbuf's savers, our own GIF writer), EXIF metadata, and PNG snapshots of widgets
// through their render nodes.
#include <cairo.h>

#include <cmath>

#include "gif.hpp"
#include "internal.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_spec/exif.hpp"

namespace qiv_toolkit_gtk {
namespace {

const char* saver_name(qiv_spec::ImageFormat format) {
  switch (format) {
    case qiv_spec::ImageFormat::Png: return "png";
    case qiv_spec::ImageFormat::Jpeg: return "jpeg";
    case qiv_spec::ImageFormat::Tiff: return "tiff";
    case qiv_spec::ImageFormat::Bmp: return "bmp";
    default: return nullptr;
  }
}

bool writable(const char* name) {
  bool found = false;
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* l = formats; l; l = l->next) {
    auto* f = static_cast<GdkPixbufFormat*>(l->data);
    gchar* n = gdk_pixbuf_format_get_name(f);
    if (g_strcmp0(n, name) == 0 && gdk_pixbuf_format_is_writable(f)) found = true;
    g_free(n);
  }
  g_slist_free(formats);
  return found;
}

bool encodable(qiv_spec::ImageFormat format) {
  if (format == qiv_spec::ImageFormat::Gif) return true;
  const char* saver = saver_name(format);
  return saver && writable(saver);
}

struct Admission {
  bool refused = false;
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  // Formats whose header we do not read ourselves are checked here, before the loader allocates.
  if (width > 0 && height > 0 && image_admitted(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
    return;
  static_cast<Admission*>(data)->refused = true;
  gdk_pixbuf_loader_set_size(loader, 1, 1);
}

void send(qiv_spec::Event event) { emit_event(qiv_spec::NodeId::none(), std::move(event)); }

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<qiv_spec::Bytes*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// Waits (at most a second) for the window's next painted frame, so that pending layout and
// redraws are in the render nodes the snapshot reads.
void settle_paint(GtkWidget* widget) {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  GdkFrameClock* clock = gtk_widget_get_mapped(widget) ? gtk_widget_get_frame_clock(widget) : nullptr;
  if (!clock) return;
  bool painted = false, expired = false;
  gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
  guint timer = g_timeout_add(1000, [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &expired);
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
  while (!painted && !expired) g_main_context_iteration(nullptr, TRUE);
  g_signal_handler_disconnect(clock, handler);
  if (!expired) g_source_remove(timer);
}

}  // namespace

bool image_admitted(std::uint64_t width, std::uint64_t height) {
  return width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels;
}

void Gtk::decode_image(std::uint64_t request, qiv_spec::BitmapId bitmap, qiv_spec::SharedBytes bytes) {
  check_main();
  using qiv_spec::ImageError;
  auto fail = [&](ImageError e) { send(qiv_spec::ev::ImageDecoded{request, std::unexpected(e)}); };
  if (!bytes || bytes->empty()) return fail(ImageError::Undecodable);
  if (auto dims = qiv_spec::image_format::dimensions(*bytes); dims && !image_admitted(dims->width, dims->height))
    return fail(ImageError::Undecodable);
  Admission admission;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &admission);
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, bytes->data(), bytes->size(), &error) && !admission.refused;
  g_clear_error(&error);
  ok = gdk_pixbuf_loader_close(loader, &error) && ok && !admission.refused;
  g_clear_error(&error);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  if (!pixbuf) return fail(ImageError::Undecodable);

  Bitmap entry;
  entry.pixbuf = pixbuf;
  entry.info.pixels = {static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf)),
                       static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf))};
  entry.info.scale = 1;
  entry.info.format = qiv_spec::image_format::sniff(*bytes);
  entry.info.has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // gdk-pixbuf carries the resolution as an option; the EXIF entries we read ourselves.
  if (const char* dpi = gdk_pixbuf_get_option(pixbuf, "x-dpi")) {
    double v = g_ascii_strtod(dpi, nullptr);
    if (v > 0 && std::abs(v - 72) > 0.5) entry.properties.dpi = v;
  }
  qiv_spec::exif::read_into(*bytes, entry.properties);
  qiv_spec::BitmapInfo info = entry.info;
  auto& slot = state_->bitmaps[bitmap.raw];
  if (slot.pixbuf) g_object_unref(slot.pixbuf);
  slot = std::move(entry);
  send(qiv_spec::ev::ImageDecoded{request, info});
}

void Gtk::encode_image(std::uint64_t request, qiv_spec::BitmapId bitmap, const qiv_spec::EncodeOptions& options) {
  check_main();
  using qiv_spec::ImageError;
  auto fail = [&](ImageError e) { send(qiv_spec::ev::ImageEncoded{request, std::unexpected(e)}); };
  if (!encodable(options.format)) return fail(ImageError::CannotEncode);
  auto it = state_->bitmaps.find(bitmap.raw);
  if (it == state_->bitmaps.end()) return fail(ImageError::Released);
  GdkPixbuf* source = it->second.pixbuf;
  if (!source) return fail(ImageError::CannotEncode);
  int w = gdk_pixbuf_get_width(source), h = gdk_pixbuf_get_height(source);
  GdkPixbuf* pixbuf = g_object_ref(source);
  if ((options.max_width || options.max_height) && w > 0 && h > 0) {
    double f = 1;
    if (options.max_width) f = std::min(f, static_cast<double>(*options.max_width) / w);
    if (options.max_height) f = std::min(f, static_cast<double>(*options.max_height) / h);
    if (f < 1) {
      // Never enlarged; each side at least one pixel.
      int nw = std::max(1, static_cast<int>(std::lround(w * f)));
      int nh = std::max(1, static_cast<int>(std::lround(h * f)));
      GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, nw, nh, GDK_INTERP_BILINEAR);
      g_object_unref(pixbuf);
      if (!scaled) return fail(ImageError::CannotEncode);
      pixbuf = scaled;
    }
  }
  if ((options.format == qiv_spec::ImageFormat::Jpeg || options.format == qiv_spec::ImageFormat::Bmp) &&
      gdk_pixbuf_get_has_alpha(pixbuf)) {
    // Neither JPEG nor gdk-pixbuf's 24-bit BMP keeps alpha: flatten onto white, so that
    // transparent pixels do not show whatever colour they happen to hold.
    GdkPixbuf* flat = gdk_pixbuf_composite_color_simple(pixbuf, gdk_pixbuf_get_width(pixbuf),
                                                        gdk_pixbuf_get_height(pixbuf), GDK_INTERP_NEAREST, 255, 8,
                                                        0xffffffff, 0xffffffff);
    GdkPixbuf* rgb = flat ? gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, gdk_pixbuf_get_width(flat),
                                           gdk_pixbuf_get_height(flat))
                          : nullptr;
    if (rgb) {
      int fw = gdk_pixbuf_get_width(flat), fh = gdk_pixbuf_get_height(flat);
      const guchar* src = gdk_pixbuf_read_pixels(flat);
      guchar* dst = gdk_pixbuf_get_pixels(rgb);
      int ss = gdk_pixbuf_get_rowstride(flat), ds = gdk_pixbuf_get_rowstride(rgb);
      for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x)
          for (int c = 0; c < 3; ++c) dst[y * ds + x * 3 + c] = src[y * ss + x * 4 + c];
    }
    if (flat) g_object_unref(flat);
    g_object_unref(pixbuf);
    if (!rgb) return fail(ImageError::CannotEncode);
    pixbuf = rgb;
  }
  if (options.format == qiv_spec::ImageFormat::Gif) {
    auto gif = gif::encode({gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                            gdk_pixbuf_get_rowstride(pixbuf), gdk_pixbuf_get_n_channels(pixbuf)});
    g_object_unref(pixbuf);
    if (!gif) return fail(ImageError::CannotEncode);
    return send(qiv_spec::ev::ImageEncoded{request, std::move(*gif)});
  }
  std::vector<char*> keys, values;
  std::string quality;
  if (options.quality && options.format == qiv_spec::ImageFormat::Jpeg) {
    quality = std::to_string(static_cast<int>(std::lround(std::clamp(*options.quality, 0.0, 1.0) * 100)));
    keys.push_back(const_cast<char*>("quality"));
    values.push_back(quality.data());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  bool ok = gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, saver_name(options.format), keys.data(), values.data(),
                                       &error);
  g_clear_error(&error);
  g_object_unref(pixbuf);
  if (!ok || !buffer) return fail(ImageError::CannotEncode);
  std::vector<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  send(qiv_spec::ev::ImageEncoded{request, std::move(out)});
}

std::vector<qiv_spec::ImageFormat> Gtk::encode_formats() {
  std::vector<qiv_spec::ImageFormat> out;
  for (auto f : {qiv_spec::ImageFormat::Png, qiv_spec::ImageFormat::Jpeg, qiv_spec::ImageFormat::Tiff,
                 qiv_spec::ImageFormat::Bmp, qiv_spec::ImageFormat::Gif})
    if (encodable(f)) out.push_back(f);
  return out;
}

std::optional<qiv_spec::BitmapInfo> Gtk::image_info(qiv_spec::BitmapId bitmap) {
  auto it = state_->bitmaps.find(bitmap.raw);
  if (it == state_->bitmaps.end()) return std::nullopt;
  return it->second.info;
}

std::optional<qiv_spec::ImageProperties> Gtk::image_properties(qiv_spec::BitmapId bitmap) {
  auto it = state_->bitmaps.find(bitmap.raw);
  if (it == state_->bitmaps.end()) return std::nullopt;
  return it->second.properties;
}

void Gtk::release_image(qiv_spec::BitmapId bitmap) {
  auto it = state_->bitmaps.find(bitmap.raw);
  if (it == state_->bitmaps.end()) return;
  if (it->second.pixbuf) g_object_unref(it->second.pixbuf);
  state_->bitmaps.erase(it);
}

// ---- snapshots

qiv_spec::SnapshotResult snapshot_widget(GtkWidget* widget) {
  if (!gtk_widget_get_root(widget)) return std::unexpected(std::string("view is not in a window"));
  settle_paint(widget);
  int w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
  if (w <= 0 || h <= 0) return std::unexpected(std::string("zero-size window"));
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), w, h);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  g_object_unref(paintable);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  // Under the content, the window's background colour.
  GtkWidget* root = GTK_WIDGET(gtk_widget_get_root(widget));
  bool dark = false;
  if (Gtk* gtk = current_backend()) dark = gtk->dark_mode();
  (void)root;
  if (dark) cairo_set_source_rgb(cr, 0x24 / 255.0, 0x24 / 255.0, 0x24 / 255.0);
  else cairo_set_source_rgb(cr, 0xfa / 255.0, 0xfa / 255.0, 0xfa / 255.0);
  cairo_paint(cr);
  if (node) {
    gsk_render_node_draw(node, cr);
    gsk_render_node_unref(node);
  }
  cairo_destroy(cr);
  qiv_spec::Bytes png;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_bytes, &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS || png.empty()) return std::unexpected(std::string("png encode failed"));
  return png;
}

qiv_spec::SnapshotResult Gtk::snapshot_window() {
  check_main();
  const WindowRecord* rec = window_record(qiv_spec::NodeId::none());
  if (!rec || !rec->window || !rec->content) return std::unexpected(std::string(messages::kNoWindowContent));
  return snapshot_widget(rec->content.get());
}

qiv_spec::SnapshotResult Gtk::snapshot_window_chrome() {
  check_main();
  const WindowRecord* rec = window_record(qiv_spec::NodeId::none());
  if (!rec || !rec->window || !rec->content) return std::unexpected(std::string(messages::kNoWindowContent));
  return snapshot_widget(rec->window);
}

qiv_spec::SnapshotResult Gtk::snapshot_window_of(Handle& view) {
  check_main();
  return snapshot_widget(view.get());
}

}  // namespace qiv_toolkit_gtk
