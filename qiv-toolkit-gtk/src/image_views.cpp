// Image views on the pool: source identity and natural size from the header, the pixel size a
// view shows, the texture cache, loads (coalesced per picture and size) and their landing.
//
// Sections: the cache · sources · sizes · loads · entry points.
#include "image_views.hpp"

#include <librsvg/rsvg.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qiv_async/blocking.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_spec/asset_resolution.hpp"

namespace qiv_toolkit_gtk {

using qiv_spec::PixelSize;

// ---- the cache

class ImageViews {
 public:
  GdkTexture* find(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) {
      ++stats_.misses;
      return nullptr;
    }
    ++stats_.hits;
    lru_.splice(lru_.begin(), lru_, it->second);
    return it->second->texture;
  }
  void insert(const std::string& key, GdkTexture* texture) {
    if (auto it = index_.find(key); it != index_.end()) drop(it->second);
    std::size_t bytes = static_cast<std::size_t>(gdk_texture_get_width(texture)) *
                        static_cast<std::size_t>(gdk_texture_get_height(texture)) * 4;
    lru_.push_front({key, GDK_TEXTURE(g_object_ref(texture)), bytes});
    index_[key] = lru_.begin();
    stats_.bytes += bytes;
    trim();
  }
  void set_limit(std::size_t bytes) {
    stats_.limit = bytes;
    trim();
  }
  Gtk::ImageCacheStats stats() const {
    auto s = stats_;
    s.entries = lru_.size();
    return s;
  }
  void count_load() { ++stats_.loads; }
  ~ImageViews() {
    while (!lru_.empty()) drop(std::prev(lru_.end()));
  }

  // Loads in flight by cache key, with the views waiting for them.
  struct Waiter {
    GtkWidget* picture;  // referenced until the load lands
    std::uint64_t generation;
  };
  std::unordered_map<std::string, std::vector<Waiter>> in_flight;
  // Natural sizes by source identity (parsing an SVG or reading a file header once).
  std::unordered_map<std::string, std::optional<PixelSize>> natural;

 private:
  struct Entry {
    std::string key;
    GdkTexture* texture;
    std::size_t bytes;
  };
  void drop(std::list<Entry>::iterator it) {
    stats_.bytes -= it->bytes;
    g_object_unref(it->texture);
    index_.erase(it->key);
    lru_.erase(it);
  }
  void trim() {
    // A picture larger than the whole bound is not kept at all.
    while (stats_.bytes > stats_.limit && !lru_.empty()) {
      drop(std::prev(lru_.end()));
      ++stats_.evictions;
    }
  }
  std::list<Entry> lru_;
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  Gtk::ImageCacheStats stats_{0, std::size_t{96} << 20, 0, 0, 0, 0, 0};
};

std::shared_ptr<ImageViews> make_image_views() { return std::make_shared<ImageViews>(); }

namespace {

ImageViews& views_of(Gtk& gtk) {
  auto& st = GtkAccess::state(gtk);
  if (!st.image_views) st.image_views = make_image_views();
  return *st.image_views;
}

// ---- sources

// What a view loads, and who it is in the cache.
struct PoolSource {
  std::string identity;  // file (path, time, size) or bytes (key, hash, length), plus the tint
  std::optional<std::filesystem::path> file;
  qiv_spec::SharedBytes bytes;
  bool svg = false;
  std::optional<qiv_geometry::Color> tint;
};

// Per-view data, kept on the picture.
struct PoolImage {
  std::uint64_t generation = 0;
  std::optional<PoolSource> source;
  std::optional<PixelSize> natural;  // from the header, in pixels
  std::optional<PixelSize> shown;    // the picture's pixel size now
  std::optional<PixelSize> wanted;   // the size loading (or shown) for the current frame
};

GQuark pool_quark() {
  static GQuark q = g_quark_from_static_string("qiv-pool-image");
  return q;
}
PoolImage* pool_image(GtkWidget* picture) {
  return static_cast<PoolImage*>(g_object_get_qdata(G_OBJECT(picture), pool_quark()));
}
PoolImage& ensure_pool_image(GtkWidget* picture) {
  if (auto* p = pool_image(picture)) return *p;
  auto* p = new PoolImage();
  g_object_set_qdata_full(G_OBJECT(picture), pool_quark(), p, [](gpointer d) { delete static_cast<PoolImage*>(d); });
  return *p;
}

std::string color_key(const std::optional<qiv_geometry::Color>& c) {
  if (!c) return {};
  auto channel = [](double v) { return std::to_string(std::lround(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 65535)); };
  return "|tint " + channel(c->r) + "," + channel(c->g) + "," + channel(c->b) + "," + channel(c->a);
}

bool looks_like_svg(std::span<const std::uint8_t> b) {
  std::string_view head(reinterpret_cast<const char*>(b.data()), std::min<std::size_t>(b.size(), 1024));
  return head.find("<svg") != std::string_view::npos;
}

std::optional<PoolSource> pool_source(const qiv_spec::ImageSource& source, const std::optional<qiv_geometry::Color>& tint) {
  PoolSource out;
  out.tint = tint;
  if (const auto* n = std::get_if<qiv_spec::ImageSource::Named>(&source.value)) {
    auto path = qiv_spec::resolve_vector_svg(n->name);
    if (!path) path = qiv_spec::resolve_image_file(n->name);
    if (!path) return std::nullopt;
    struct stat st{};
    if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    out.identity = "file " + path->string() + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
                   std::to_string(st.st_mtim.tv_nsec) + "|" + std::to_string(st.st_size);
    out.svg = path->extension() == ".svg";
    out.file = std::move(*path);
  } else if (const auto* b = std::get_if<qiv_spec::ImageSource::Bytes>(&source.value)) {
    if (!b->data || b->data->empty()) return std::nullopt;
    std::string_view all(reinterpret_cast<const char*>(b->data->data()), b->data->size());
    out.identity = "bytes " + b->key + "|" + std::to_string(std::hash<std::string_view>{}(all)) + "|" +
                   std::to_string(all.size());
    out.svg = looks_like_svg(*b->data);
    out.bytes = b->data;
  } else {
    return std::nullopt;
  }
  out.identity += color_key(tint);
  return out;
}

// ---- sizes

// The start of a file: enough for every header admission reads, except where it is not.
std::vector<std::uint8_t> read_file(const std::filesystem::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> out;
  if (!in) return out;
  std::uint8_t buffer[65536];
  while (out.size() < limit && in) {
    in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(std::min(sizeof buffer, limit - out.size())));
    out.insert(out.end(), buffer, buffer + in.gcount());
  }
  return out;
}

std::optional<PixelSize> svg_size(std::span<const std::uint8_t> bytes) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
  g_clear_error(&error);
  if (!handle) return std::nullopt;
  double w = 0, h = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) || !(w > 0) || !(h > 0)) {
    // A document sized only by its view box: the box's proportions.
    RsvgRectangle ink{}, logical{}, viewport{0, 0, 1000, 1000};
    if (rsvg_handle_get_geometry_for_layer(handle, nullptr, &viewport, &ink, &logical, nullptr)) {
      w = logical.width;
      h = logical.height;
    }
  }
  g_object_unref(handle);
  if (!(w > 0) || !(h > 0) || w > kMaxImageSide || h > kMaxImageSide) return std::nullopt;
  return PixelSize{static_cast<std::uint32_t>(std::ceil(w)), static_cast<std::uint32_t>(std::ceil(h))};
}

std::optional<PixelSize> natural_of(ImageViews& views, const PoolSource& source) {
  if (auto it = views.natural.find(source.identity); it != views.natural.end()) return it->second;
  std::optional<PixelSize> size;
  auto from = [&](std::span<const std::uint8_t> bytes) -> std::optional<PixelSize> {
    if (source.svg) return svg_size(bytes);
    auto declared = declared_image(bytes);
    return declared ? declared->size : std::nullopt;
  };
  if (source.bytes) {
    size = from(*source.bytes);
  } else if (source.file) {
    // Most headers sit in the first 64 KiB; a file whose size is not there is read whole.
    auto head = read_file(*source.file, source.svg ? std::size_t{16} << 20 : 65536);
    size = from(head);
    if (!size && !source.svg && head.size() == 65536) size = from(read_file(*source.file, std::size_t{256} << 20));
  }
  views.natural[source.identity] = size;
  return size;
}

// What a view of `frame` points at `scale` shows of a picture `natural` pixels large with
// content fit `fit` (0 contain, 1 cover, 2 fill). Rasters are never decoded larger than they
// are; vectors are drawn at exactly the size shown.
std::optional<PixelSize> shown_pixels(std::optional<PixelSize> natural, qiv_geometry::Size frame, int scale, int fit,
                                      bool vector) {
  if (!(frame.width > 0) || !(frame.height > 0)) return std::nullopt;
  double fw = std::ceil(frame.width * scale), fh = std::ceil(frame.height * scale);
  if (!natural || natural->width == 0 || natural->height == 0) {
    if (!vector) return std::nullopt;
    natural = PixelSize{static_cast<std::uint32_t>(fw), static_cast<std::uint32_t>(fh)};
  }
  double w = natural->width, h = natural->height;
  double tw = fw, th = fh;
  if (fit == 0 || fit == 1) {
    // Proportions kept, rounded as gdk-pixbuf rounds a size kept in proportion.
    bool wider = h * fw > w * fh;  // the picture is taller than the frame
    if ((fit == 0) == wider) {
      tw = std::floor(0.5 + w * fh / h);
      th = fh;
    } else {
      th = std::floor(0.5 + h * fw / w);
      tw = fw;
    }
  }
  if (!vector && (tw > w || th > h)) {
    tw = w;
    th = h;
  }
  tw = std::clamp(tw, 1.0, static_cast<double>(kMaxImageSide));
  th = std::clamp(th, 1.0, static_cast<double>(kMaxImageSide));
  if (!image_admitted(static_cast<std::uint64_t>(tw), static_cast<std::uint64_t>(th))) return std::nullopt;
  return PixelSize{static_cast<std::uint32_t>(tw), static_cast<std::uint32_t>(th)};
}

std::string sized_key(const PoolSource& source, PixelSize size) {
  return source.identity + "@" + std::to_string(size.width) + "x" + std::to_string(size.height);
}

int fit_of(GtkWidget* picture) {
  switch (gtk_picture_get_content_fit(GTK_PICTURE(picture))) {
    case GTK_CONTENT_FIT_COVER: return 1;
    case GTK_CONTENT_FIT_FILL: return 2;
    default: return 0;
  }
}

// ---- loads

// Every pixel takes the tint's colour with its own coverage (templates).
GdkPixbuf* tint_pixbuf(GdkPixbuf* pixbuf, const qiv_geometry::Color& tint) {
  GdkPixbuf* out = gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf) : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  g_object_unref(pixbuf);
  if (!out) return nullptr;
  if (gdk_pixbuf_get_has_alpha(out) && gdk_pixbuf_get_n_channels(out) == 4) {
    // A copy we own: the loader's pixbuf may be shared.
    GdkPixbuf* own = gdk_pixbuf_copy(out);
    g_object_unref(out);
    out = own;
    if (!out) return nullptr;
    auto channel = [](double v) { return static_cast<guchar>(std::lround(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 255)); };
    guchar r = channel(tint.r), g = channel(tint.g), b = channel(tint.b);
    double a = std::clamp(std::isnan(tint.a) ? 1.0 : tint.a, 0.0, 1.0);
    int w = gdk_pixbuf_get_width(out), h = gdk_pixbuf_get_height(out), stride = gdk_pixbuf_get_rowstride(out);
    guchar* px = gdk_pixbuf_get_pixels(out);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        guchar* p = px + y * stride + x * 4;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = static_cast<guchar>(std::lround(p[3] * a));
      }
  }
  return out;
}

// On the pool: the bytes (read from the file), admitted and decoded at the size, tinted.
GdkPixbuf* load(const PoolSource& source, PixelSize size) {
  std::vector<std::uint8_t> file_bytes;
  std::span<const std::uint8_t> bytes;
  if (source.bytes) {
    bytes = *source.bytes;
  } else if (source.file) {
    file_bytes = read_file(*source.file, std::size_t{256} << 20);
    bytes = file_bytes;
  }
  if (bytes.empty()) return nullptr;
  GdkPixbuf* pixbuf = load_admitted_pixbuf(bytes, size);
  if (pixbuf && source.tint) pixbuf = tint_pixbuf(pixbuf, *source.tint);
  return pixbuf;
}

void set_picture(GtkWidget* picture, GdkTexture* texture) {
  gtk_picture_set_paintable(GTK_PICTURE(picture), texture ? GDK_PAINTABLE(texture) : nullptr);
}

// On the main thread: the texture enters the cache and the views still waiting for it show it.
using SharedPixbuf = std::shared_ptr<GdkPixbuf>;
SharedPixbuf share(GdkPixbuf* pixbuf) {
  return pixbuf ? SharedPixbuf(pixbuf, [](GdkPixbuf* p) { g_object_unref(p); }) : nullptr;
}

void land(std::weak_ptr<ImageViews> weak, const std::string& key, PixelSize size, const SharedPixbuf& pixbuf) {
  auto views = weak.lock();
  GdkTexture* texture = pixbuf ? gdk_texture_new_for_pixbuf(pixbuf.get()) : nullptr;
  if (!views) {
    if (texture) g_object_unref(texture);
    return;
  }
  if (texture) views->insert(key, texture);
  auto waiting = std::move(views->in_flight[key]);
  views->in_flight.erase(key);
  for (const auto& w : waiting) {
    PoolImage* image = pool_image(w.picture);
    if (image && image->generation == w.generation) {
      set_picture(w.picture, texture);  // none: a failed load shows nothing, not the last picture
      image->shown = texture ? std::optional<PixelSize>(size) : std::nullopt;
    }
    g_object_unref(w.picture);
  }
  if (texture) g_object_unref(texture);
}

void start_load(Gtk& gtk, GtkWidget* picture, PoolImage& image, PixelSize size) {
  ImageViews& views = views_of(gtk);
  const PoolSource& source = *image.source;
  image.wanted = size;
  std::string key = sized_key(source, size);
  if (GdkTexture* hit = views.find(key)) {
    set_picture(picture, hit);
    image.shown = size;
    return;
  }
  auto [it, fresh] = views.in_flight.try_emplace(key);
  it->second.push_back({GTK_WIDGET(g_object_ref(picture)), image.generation});
  if (!fresh) return;  // the same picture at the same size is already on its way
  views.count_load();
  std::weak_ptr<ImageViews> weak = GtkAccess::state(gtk).image_views;
  std::shared_ptr<PostQueue> queue = GtkAccess::state(gtk).queue;
  // The answer comes back even when the pool drops the job unrun (then as a failure).
  struct Landing {
    std::weak_ptr<ImageViews> views;
    std::shared_ptr<PostQueue> queue;
    std::string key;
    PixelSize size;
    bool sent = false;
    void send(SharedPixbuf pixbuf) {
      sent = true;
      queue->push([views = views, key = key, size = size, pixbuf = std::move(pixbuf)]() mutable {
        qiv_process::guard([&] { land(views, key, size, pixbuf); });
      });
    }
    Landing(std::weak_ptr<ImageViews> v, std::shared_ptr<PostQueue> q, std::string k, PixelSize s)
        : views(std::move(v)), queue(std::move(q)), key(std::move(k)), size(s) {}
    Landing(Landing&& o) noexcept
        : views(std::move(o.views)), queue(std::move(o.queue)), key(std::move(o.key)), size(o.size),
          sent(std::exchange(o.sent, true)) {}
    ~Landing() {
      if (!sent && queue) send(nullptr);
    }
  };
  qiv_async::blocking_pool::submit(
      [landing = Landing(weak, queue, key, size), source = source, size]() mutable {
        landing.send(share(load(source, size)));
      });
}

void load_for_frame(Gtk& gtk, ViewState& vs, PoolImage& image) {
  if (!image.source || !vs.placed) return;
  const qiv_geometry::Rect& frame = vs.frame_tween ? vs.frame_tween->to : vs.frame;
  auto size = shown_pixels(image.natural, frame.size, gtk_widget_get_scale_factor(vs.widget), fit_of(vs.widget),
                           image.source->svg);
  if (!size) {
    ++image.generation;
    set_picture(vs.widget, nullptr);
    image.shown.reset();
    image.wanted.reset();
    return;
  }
  if (image.wanted == size) return;
  ++image.generation;
  start_load(gtk, vs.widget, image, *size);
}

}  // namespace

// ---- entry points

bool loads_on_pool(const qiv_spec::ImageSource& source) {
  return std::holds_alternative<qiv_spec::ImageSource::Named>(source.value) ||
         std::holds_alternative<qiv_spec::ImageSource::Bytes>(source.value);
}

void show_pool_image(Gtk& gtk, ViewState& vs) {
  PoolImage& image = ensure_pool_image(vs.widget);
  ++image.generation;
  image.wanted.reset();
  image.shown.reset();
  set_picture(vs.widget, nullptr);  // never the previous source's picture
  image.source = vs.image_source ? pool_source(*vs.image_source, vs.image_tint) : std::nullopt;
  image.natural = image.source ? natural_of(views_of(gtk), *image.source) : std::nullopt;
  load_for_frame(gtk, vs, image);
}

void image_placed(Gtk& gtk, ViewState& vs) {
  PoolImage* image = pool_image(vs.widget);
  if (!image || !image->source) return;
  const qiv_geometry::Rect& frame = vs.frame_tween ? vs.frame_tween->to : vs.frame;
  auto size = shown_pixels(image->natural, frame.size, gtk_widget_get_scale_factor(vs.widget), fit_of(vs.widget),
                           image->source->svg);
  // A picture a little larger than needed stays; a sharper or much smaller one is loaded.
  if (size && image->wanted && size->width <= image->wanted->width && size->height <= image->wanted->height &&
      size->width * 2 >= image->wanted->width && size->height * 2 >= image->wanted->height)
    return;
  load_for_frame(gtk, vs, *image);
}

std::optional<qiv_geometry::Size> image_natural_size(GtkWidget* picture) {
  PoolImage* image = pool_image(picture);
  if (!image || !image->source) return std::nullopt;
  if (!image->natural) return qiv_geometry::Size{};
  return qiv_geometry::Size{static_cast<double>(image->natural->width), static_cast<double>(image->natural->height)};
}

void forget_pool_image(GtkWidget* picture) {
  if (PoolImage* image = pool_image(picture)) {
    ++image->generation;
    image->source.reset();
  }
}

GdkTexture* admitted_icon_texture(const std::filesystem::path& file, int side) {
  auto bytes = read_file(file, std::size_t{16} << 20);
  if (bytes.empty()) return nullptr;
  std::optional<PixelSize> natural;
  bool svg = file.extension() == ".svg";
  if (svg) natural = svg_size(bytes);
  else if (auto declared = declared_image(bytes)) natural = declared->size;
  qiv_geometry::Size box{static_cast<double>(side), static_cast<double>(side)};
  auto size = shown_pixels(natural, box, 1, 0, svg);
  if (!size) return nullptr;
  GdkPixbuf* pixbuf = load_admitted_pixbuf(bytes, *size);
  if (!pixbuf) return nullptr;
  GdkTexture* texture = gdk_texture_new_for_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return texture;
}

void set_image_cache_limit(Gtk& gtk, std::size_t bytes) { views_of(gtk).set_limit(bytes); }
std::size_t image_loads_in_flight(Gtk& gtk) { return views_of(gtk).in_flight.size(); }
Gtk::ImageCacheStats image_cache_stats(Gtk& gtk) { return views_of(gtk).stats(); }

}  // namespace qiv_toolkit_gtk

namespace qiv_toolkit_gtk {

void Gtk::set_image_cache_limit(std::size_t bytes) {
  check_main();
  qiv_toolkit_gtk::set_image_cache_limit(*this, bytes);
}

Gtk::ImageCacheStats Gtk::image_cache_stats() {
  check_main();
  return qiv_toolkit_gtk::image_cache_stats(*this);
}

}  // namespace qiv_toolkit_gtk
