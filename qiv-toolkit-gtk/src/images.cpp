// The bitmap table: decode through gdk-pixbuf (after checking the declared size against the
// admission limits, before any pixel buffer exists), encode with an optional maximum size
// (gdk-pixbuf's savers, our own GIF writer), EXIF metadata, and PNG snapshots of widgets
// through their render nodes.
//
// Admission reads the header of every format we let a loader see; the loaders themselves
// allocate from what the header declares, and several ignore a smaller size asked for in
// size-prepared (TIFF, PNM, TGA, BMP, PNG: only zero stops them; XPM never asks; ICNS hands
// its pictures to a nested loader; GIF allocates each frame at the frame's own size). Formats
// whose headers we do not read are refused, XPM among them (its colour table is also sized
// by the header).
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gif.hpp"
#include "internal.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_async/blocking.hpp"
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
  std::optional<qiv_spec::PixelSize> target;
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  // SVG is sized here, and this backs the header check up: a size of zero tells a loader that
  // it will be closed and must not allocate (a smaller non-zero size only scales those that
  // scale).
  auto* admission = static_cast<Admission*>(data);
  if (width > 0 && height > 0 && image_admitted(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
    // The size asked for: JPEG and SVG decode at it, the loader scales the others at the end.
    if (admission->target && image_admitted(admission->target->width, admission->target->height))
      gdk_pixbuf_loader_set_size(loader, static_cast<int>(admission->target->width),
                                 static_cast<int>(admission->target->height));
    return;
  }
  admission->refused = true;
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// ---- declared sizes

using ByteSpan = std::span<const std::uint8_t>;
using qiv_spec::PixelSize;

bool starts(ByteSpan b, std::size_t at, std::string_view sig) {
  return at <= b.size() && sig.size() <= b.size() - at && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}
std::uint32_t le16(ByteSpan b, std::size_t i) { return std::uint32_t(b[i + 1]) << 8 | b[i]; }
std::uint32_t le32(ByteSpan b, std::size_t i) { return le16(b, i + 2) << 16 | le16(b, i); }
std::uint32_t be32(ByteSpan b, std::size_t i) {
  return std::uint32_t(b[i]) << 24 | std::uint32_t(b[i + 1]) << 16 | std::uint32_t(b[i + 2]) << 8 | b[i + 3];
}

// Keeps the size that decides admission: the first one beyond the limits, else the largest.
void keep_larger(std::optional<PixelSize>& out, PixelSize s) {
  auto admitted = [](PixelSize p) { return image_admitted(p.width, p.height); };
  auto pixels = [](PixelSize p) { return std::uint64_t{p.width} * p.height; };
  if (!out || (admitted(*out) && (!admitted(s) || pixels(s) > pixels(*out)))) out = s;
}

// The loader gdk-pixbuf picks for these bytes: the one whose MIME type is the content type
// guessed from the first 1024 bytes, which is all it looks at. Empty when there is none.
std::string loader_for(ByteSpan b) {
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(nullptr, b.data(), std::min<std::size_t>(b.size(), 1024), &uncertain);
  std::string found;
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* l = formats; l && found.empty(); l = l->next) {
    auto* f = static_cast<GdkPixbufFormat*>(l->data);
    if (gdk_pixbuf_format_is_disabled(f)) continue;
    gchar** mimes = gdk_pixbuf_format_get_mime_types(f);
    for (gchar** m = mimes; m && *m && found.empty(); ++m) {
      gchar* t = g_content_type_from_mime_type(*m);
      if (t && g_content_type_equals(t, type)) {
        gchar* name = gdk_pixbuf_format_get_name(f);
        found = name;
        g_free(name);
      }
      g_free(t);
    }
    g_strfreev(mimes);
  }
  g_slist_free(formats);
  g_free(type);
  return found;
}

// ICO and CUR: the largest directory entry (a side of 0 means 256). The loader refuses an
// entry whose bitmap header declares another size, so nothing larger is decoded.
std::optional<PixelSize> ico_size(ByteSpan b) {
  if (b.size() < 6 || le16(b, 0) != 0 || (le16(b, 2) != 1 && le16(b, 2) != 2)) return std::nullopt;
  const std::size_t count = le16(b, 4);
  if (count == 0 || count > (b.size() - 6) / 16) return std::nullopt;
  std::optional<PixelSize> out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * i;
    keep_larger(out, {b[at] ? b[at] : 256u, b[at + 1] ? b[at + 1] : 256u});
  }
  return out;
}

// ANI: every frame is an "icon" chunk (at the top or in a LIST) read by the ICO loader.
std::optional<PixelSize> ani_size(ByteSpan b) {
  if (!starts(b, 0, "RIFF") || !starts(b, 8, "ACON")) return std::nullopt;
  std::optional<PixelSize> out;
  bool damaged = false;
  auto walk = [&](std::size_t pos, std::size_t end, bool top, auto& self) -> void {
    while (!damaged && pos < end && end - pos >= 8) {
      const std::uint64_t n = le32(b, pos + 4);
      if (n > end - pos - 8) return;  // cut off: the loader has no more either
      if (top && starts(b, pos, "LIST") && n >= 4) self(pos + 12, pos + 8 + n, false, self);
      if (starts(b, pos, "icon")) {
        if (auto s = ico_size(b.subspan(pos + 8, n))) keep_larger(out, *s);
        else damaged = true;
      }
      pos += 8 + n + (n & 1);
    }
  };
  walk(12, b.size(), true, walk);
  if (damaged) return std::nullopt;
  return out;
}

// ICNS: the loader decodes its larger pictures with a nested loader of any format, so each
// element that is not a raw bitmap or metadata must be a PNG within the limits.
std::optional<PixelSize> icns_size(ByteSpan b) {
  if (b.size() < 8 || !starts(b, 0, "icns")) return std::nullopt;
  static constexpr std::string_view kRaw[] = {"ICON", "ICN#", "icm#", "icm4", "icm8", "ics#", "ics4", "ics8", "is32",
                                              "s8mk", "icl4", "icl8", "il32", "l8mk", "ich#", "ich4", "ich8", "ih32",
                                              "h8mk", "it32", "t8mk", "TOC ", "icnV", "name", "info"};
  std::optional<PixelSize> out;
  const std::size_t end = std::min<std::size_t>(b.size(), be32(b, 4));
  for (std::size_t pos = 8; pos < end && end - pos >= 8;) {
    const std::size_t n = be32(b, pos + 4);
    if (n < 8 || n > end - pos) break;
    const std::string_view type(reinterpret_cast<const char*>(b.data() + pos), 4);
    const ByteSpan data = b.subspan(pos + 8, n - 8);
    pos += n;
    if (std::find(std::begin(kRaw), std::end(kRaw), type) != std::end(kRaw)) continue;
    const std::string nested = loader_for(data);
    if (nested.empty()) continue;  // nothing can decode it
    auto size = nested == "png" && qiv_spec::image_format::sniff(data) == qiv_spec::ImageFormat::Png
                    ? qiv_spec::image_format::dimensions(data)
                    : std::nullopt;
    if (!size) return std::nullopt;
    keep_larger(out, *size);
  }
  return out.value_or(PixelSize{128, 128});  // raw icons are at most 128 × 128
}

// PNM: "P1" to "P6", then width and height in decimal, with white space and comments between.
std::optional<PixelSize> pnm_size(ByteSpan b) {
  if (b.size() < 2 || b[0] != 'P' || b[1] < '1' || b[1] > '6') return std::nullopt;
  std::size_t i = 2;
  auto number = [&]() -> std::optional<std::uint32_t> {
    for (;;) {
      while (i < b.size() && (b[i] == ' ' || (b[i] >= '\t' && b[i] <= '\r'))) ++i;
      if (i >= b.size() || b[i] != '#') break;
      while (i < b.size() && b[i] != '\n' && b[i] != '\r') ++i;
    }
    if (i >= b.size() || b[i] < '0' || b[i] > '9') return std::nullopt;
    std::uint64_t v = 0;
    for (; i < b.size() && b[i] >= '0' && b[i] <= '9'; ++i) v = std::min<std::uint64_t>(v * 10 + (b[i] - '0'), 0xFFFFFFFF);
    return static_cast<std::uint32_t>(v);
  };
  auto w = number();
  auto h = w ? number() : std::nullopt;
  if (!h) return std::nullopt;
  return PixelSize{*w, *h};
}

// GIF: the loader allocates each frame at the size its image descriptor gives, which may be
// larger than the logical screen.
std::optional<PixelSize> gif_size(ByteSpan b) {
  auto out = qiv_spec::image_format::dimensions(b);  // the logical screen
  if (!out || b.size() < 13) return std::nullopt;
  auto table = [](std::uint8_t flags) -> std::size_t { return flags & 0x80 ? std::size_t{3} << ((flags & 7) + 1) : 0; };
  std::size_t pos = 13 + table(b[10]);
  auto skip_sub_blocks = [&] {
    while (pos < b.size()) {
      const std::size_t n = b[pos];
      pos += 1 + n;
      if (n == 0) return true;
    }
    return false;
  };
  while (pos < b.size() && b[pos] != 0x3B) {
    if (b[pos] == 0x21) {
      pos += 2;
      if (!skip_sub_blocks()) break;
    } else if (b[pos] == 0x2C) {
      if (b.size() - pos < 10) break;
      keep_larger(out, {le16(b, pos + 5), le16(b, pos + 7)});
      pos += 10 + table(b[pos + 9]) + 1;  // and the LZW code size
      if (!skip_sub_blocks()) break;
    } else {
      ++pos;  // a stray byte
    }
  }
  return out;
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

std::optional<DeclaredImage> declared_image(std::span<const std::uint8_t> bytes) {
  using F = qiv_spec::ImageFormat;
  DeclaredImage out{loader_for(bytes), std::nullopt};
  const std::string& loader = out.loader;
  static constexpr std::pair<std::string_view, F> kShared[] = {
      {"png", F::Png}, {"jpeg", F::Jpeg}, {"gif", F::Gif}, {"bmp", F::Bmp}, {"webp", F::Webp}, {"tiff", F::Tiff}};
  const auto* shared = std::find_if(std::begin(kShared), std::end(kShared), [&](auto& s) { return s.first == loader; });
  if (shared != std::end(kShared)) {
    // The header read must be the one the loader reads.
    if (qiv_spec::image_format::sniff(bytes) != shared->second) return std::nullopt;
    if (shared->second == F::Tiff) out.size = qiv_spec::exif::tiff_size(bytes);
    else if (shared->second == F::Bmp && bytes.size() >= 22 && le32(bytes, 14) == 12)
      out.size = PixelSize{le16(bytes, 18), le16(bytes, 20)};  // OS/2 core header: 16-bit sides
    else if (shared->second == F::Gif) out.size = gif_size(bytes);
    else out.size = qiv_spec::image_format::dimensions(bytes);
  } else if (loader == "ico") {
    out.size = ico_size(bytes);
  } else if (loader == "ani") {
    out.size = ani_size(bytes);
  } else if (loader == "icns") {
    out.size = icns_size(bytes);
  } else if (loader == "pnm") {
    out.size = pnm_size(bytes);
  } else if (loader == "tga") {
    if (bytes.size() >= 18) out.size = PixelSize{le16(bytes, 12), le16(bytes, 14)};
  } else if (loader == "svg") {
    return out;
  }
  if (!out.size) return std::nullopt;
  return out;
}

GdkPixbuf* load_admitted_pixbuf(std::span<const std::uint8_t> bytes, std::optional<qiv_spec::PixelSize> target) {
  auto declared = declared_image(bytes);
  if (!declared || (declared->size && !image_admitted(declared->size->width, declared->size->height)))
    return nullptr;
  if (target && (target->width == 0 || target->height == 0)) return nullptr;
  // The loader whose header we read, not one chosen again from the bytes.
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(declared->loader.c_str(), &error);
  g_clear_error(&error);
  if (!loader) return nullptr;
  Admission admission;
  admission.target = target;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &admission);
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) && !admission.refused;
  g_clear_error(&error);
  ok = gdk_pixbuf_loader_close(loader, &error) && ok && !admission.refused;
  g_clear_error(&error);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf && image_admitted(static_cast<std::uint64_t>(gdk_pixbuf_get_width(pixbuf)),
                               static_cast<std::uint64_t>(gdk_pixbuf_get_height(pixbuf))))
    g_object_ref(pixbuf);
  else pixbuf = nullptr;
  g_object_unref(loader);
  return pixbuf;
}

namespace {

// A pixbuf owned by a task that may be dropped unrun (the queue closed with the backend).
struct OwnedPixbuf {
  GdkPixbuf* pixbuf = nullptr;
  explicit OwnedPixbuf(GdkPixbuf* p) : pixbuf(p) {}
  OwnedPixbuf(OwnedPixbuf&& o) noexcept : pixbuf(std::exchange(o.pixbuf, nullptr)) {}
  OwnedPixbuf& operator=(OwnedPixbuf&&) = delete;
  ~OwnedPixbuf() {
    if (pixbuf) g_object_unref(pixbuf);
  }
};

struct Decoded {
  OwnedPixbuf pixbuf{nullptr};
  qiv_spec::BitmapInfo info;
  qiv_spec::ImageProperties properties;
};

Decoded decode_bytes(const qiv_spec::Bytes& bytes) {
  Decoded out;
  if (bytes.empty()) return out;
  GdkPixbuf* pixbuf = load_admitted_pixbuf(bytes);
  if (!pixbuf) return out;
  out.pixbuf.pixbuf = pixbuf;
  out.info.pixels = {static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf)),
                     static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf))};
  out.info.scale = 1;
  out.info.format = qiv_spec::image_format::sniff(bytes);
  out.info.has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // gdk-pixbuf carries the resolution as an option; the EXIF entries we read ourselves.
  if (const char* dpi = gdk_pixbuf_get_option(pixbuf, "x-dpi")) {
    double v = g_ascii_strtod(dpi, nullptr);
    if (v > 0 && std::abs(v - 72) > 0.5) out.properties.dpi = v;
  }
  qiv_spec::exif::read_into(bytes, out.properties);
  return out;
}

// The answer for a request on the main thread, with the bitmap entered into the table first.
void answer_decode(std::uint64_t request, qiv_spec::BitmapId bitmap, Decoded decoded) {
  Gtk* gtk = current_backend();
  if (!gtk) return;
  if (!decoded.pixbuf.pixbuf) return send(qiv_spec::ev::ImageDecoded{request, std::unexpected(qiv_spec::ImageError::Undecodable)});
  Bitmap entry;
  entry.pixbuf = std::exchange(decoded.pixbuf.pixbuf, nullptr);
  entry.info = decoded.info;
  entry.properties = std::move(decoded.properties);
  auto& slot = GtkAccess::state(*gtk).bitmaps[bitmap.raw];
  if (slot.pixbuf) g_object_unref(slot.pixbuf);
  slot = std::move(entry);
  send(qiv_spec::ev::ImageDecoded{request, decoded.info});
}

}  // namespace

void Gtk::decode_image(std::uint64_t request, qiv_spec::BitmapId bitmap, qiv_spec::SharedBytes bytes) {
  check_main();
  std::shared_ptr<PostQueue> queue = state_->queue;
  if (!bytes || bytes->empty()) {
    queue->push([request, bitmap] { answer_decode(request, bitmap, Decoded{}); });
    return;
  }
  // Admission and decoding on the pool, so several decodes run at once; the bitmap table
  // stays the main thread's. A job the pool never runs still answers (undecodable).
  struct Answer {
    std::shared_ptr<PostQueue> queue;
    std::uint64_t request;
    qiv_spec::BitmapId bitmap;
    bool sent = false;
    void send(Decoded decoded) {
      sent = true;
      queue->push([request = request, bitmap = bitmap, decoded = std::move(decoded)]() mutable {
        answer_decode(request, bitmap, std::move(decoded));
      });
    }
    Answer(std::shared_ptr<PostQueue> q, std::uint64_t r, qiv_spec::BitmapId b) : queue(std::move(q)), request(r), bitmap(b) {}
    Answer(Answer&& o) noexcept : queue(std::move(o.queue)), request(o.request), bitmap(o.bitmap), sent(std::exchange(o.sent, true)) {}
    ~Answer() {
      if (!sent && queue) send(Decoded{});
    }
  };
  qiv_async::blocking_pool::submit([answer = Answer(queue, request, bitmap), bytes = std::move(bytes)]() mutable {
    answer.send(decode_bytes(*bytes));
  });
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
  // Under the content, the colour the window shows there (the theme's window background).
  qiv_geometry::Color bg{0xfa / 255.0, 0xfa / 255.0, 0xfa / 255.0, 1};
  if (Gtk* gtk = current_backend()) bg = gtk->system_color(qiv_spec::SystemColorRole::WindowBackground);
  cairo_set_source_rgb(cr, bg.r, bg.g, bg.b);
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
