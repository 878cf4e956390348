// Image views on the pool: measured from the header, decoded at the size shown, the texture
// cache (hits, the bound), newer sources winning over older loads, failures shown as nothing,
// and named files and button icons through admission.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/allocation_watch.hpp"
#include "image_views.hpp"
#include "support/harness.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_geometry::Rect;
using qiv_spec::Props;
namespace p = qiv_spec::props;

std::vector<std::uint8_t> png_bytes(int width, int height, std::uint32_t rgba) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  g_object_unref(pixbuf);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

class GtkImageViews : public GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (!gtk) return;
    box_ = make("qiv.container");
    show(box_, Rect::from_xywh(0, 0, 400, 300));
  }
  Gtk::Handle image(qiv_spec::ImageSource source, Rect frame) {
    auto view = make("qiv.image", Props::of(p::ImagePatch{.source = std::move(source)}));
    gtk->insert(box_, view, 0);
    gtk->set_frame(view, frame, nullptr);
    return view;
  }
  static GdkTexture* texture(Gtk::Handle& view) {
    GdkPaintable* p = gtk_picture_get_paintable(GTK_PICTURE(view.get()));
    return GDK_IS_TEXTURE(p) ? GDK_TEXTURE(p) : nullptr;
  }
  // Until `loads` loads have started and every one has landed.
  bool settled(std::uint64_t loads) {
    return pump_gtk_until([&] { return gtk->image_cache_stats().loads >= loads && image_loads_in_flight(*gtk) == 0; });
  }
  // The first pixel (R, G, B) the view shows.
  static std::uint32_t first_pixel(Gtk::Handle& view) {
    GdkTexture* t = texture(view);
    if (!t) return 0;
    std::vector<guchar> data(static_cast<std::size_t>(gdk_texture_get_width(t)) * gdk_texture_get_height(t) * 4);
    gdk_texture_download(t, data.data(), static_cast<std::size_t>(gdk_texture_get_width(t)) * 4);
    return (std::uint32_t(data[2]) << 16) | (std::uint32_t(data[1]) << 8) | data[0];
  }
  Gtk::Handle box_;
};

TEST_F(GtkImageViews, MeasuredFromTheHeaderDecodedAtTheSizeShownAndCached) {
  auto bytes = qiv_spec::ImageSource::bytes(png_bytes(2000, 1500, 0x336699ff));
  auto view = image(bytes, Rect::from_xywh(0, 0, 200, 150));
  // Layout never waits: the size is known before any pixel exists.
  EXPECT_EQ(gtk->measure(view, "qiv.image", {}), (qiv_geometry::Size{2000, 1500}));
  EXPECT_EQ(texture(view), nullptr);
  ASSERT_TRUE(pump_gtk_until([&] { return texture(view) != nullptr; }));
  EXPECT_EQ(gdk_texture_get_width(texture(view)), 200);
  EXPECT_EQ(gdk_texture_get_height(texture(view)), 150);
  EXPECT_EQ(first_pixel(view), 0x336699u);

  // The same picture at the same size in another view: shown at once, from the cache.
  auto before = gtk->image_cache_stats();
  auto again = image(bytes, Rect::from_xywh(200, 0, 200, 150));
  EXPECT_NE(texture(again), nullptr);
  auto after = gtk->image_cache_stats();
  EXPECT_EQ(after.loads, before.loads);
  EXPECT_EQ(after.hits, before.hits + 1);
  EXPECT_EQ(after.bytes, std::size_t{200} * 150 * 4);

  // Shown larger, it is loaded again sharper; a little smaller keeps the picture it has.
  gtk->set_frame(view, Rect::from_xywh(0, 0, 400, 300), nullptr);
  ASSERT_TRUE(pump_gtk_until([&] { return texture(view) && gdk_texture_get_width(texture(view)) == 400; }));
  auto loads = gtk->image_cache_stats().loads;
  gtk->set_frame(view, Rect::from_xywh(0, 0, 380, 285), nullptr);
  EXPECT_EQ(gtk->image_cache_stats().loads, loads);
  EXPECT_EQ(gdk_texture_get_width(texture(view)), 400);
}

TEST_F(GtkImageViews, TheNewestSourceWinsAndAFailedLoadShowsNothing) {
  // The older load is the slow one: it lands after the newer one, and must not be shown.
  auto slow = qiv_spec::ImageSource::bytes(png_bytes(3000, 3000, 0xff0000ff));
  auto quick = qiv_spec::ImageSource::bytes(png_bytes(4, 4, 0x0000ffff));
  auto view = image(slow, Rect::from_xywh(0, 0, 300, 300));
  gtk->update(view, "qiv.image", Props::of(p::ImagePatch{.source = quick}), nullptr);
  ASSERT_TRUE(settled(2));
  EXPECT_EQ(first_pixel(view), 0x0000ffu);
  EXPECT_EQ(gdk_texture_get_width(texture(view)), 4);

  // A picture whose header reads but whose data is garbage: nothing, not the picture before.
  auto broken = png_bytes(50, 50, 0x00ff00ff);
  broken.resize(33);  // the signature and the header chunk
  broken.insert(broken.end(), 64, 0xff);
  gtk->update(view, "qiv.image", Props::of(p::ImagePatch{.source = qiv_spec::ImageSource::bytes(broken)}), nullptr);
  ASSERT_TRUE(settled(3));
  EXPECT_EQ(texture(view), nullptr);
  // Bytes that are no image at all are not even loaded.
  gtk->update(view, "qiv.image", Props::of(p::ImagePatch{.source = quick}), nullptr);
  EXPECT_NE(texture(view), nullptr);  // cached
  gtk->update(view, "qiv.image", Props::of(p::ImagePatch{.source = qiv_spec::ImageSource::bytes({'n', 'o', 'p', 'e'})}),
              nullptr);
  EXPECT_EQ(texture(view), nullptr);
  EXPECT_EQ(gtk->image_cache_stats().loads, 3u);
}

TEST_F(GtkImageViews, TheCacheEvictsTheLeastRecentlyUsedPastItsBound) {
  const std::size_t picture = std::size_t{100} * 100 * 4;
  gtk->set_image_cache_limit(picture * 3);
  std::vector<qiv_spec::ImageSource> sources;
  for (std::uint32_t i = 0; i < 4; ++i) sources.push_back(qiv_spec::ImageSource::bytes(png_bytes(100, 100, 0x10203000 | i)));
  auto view = image(sources[0], Rect::from_xywh(0, 0, 100, 100));
  ASSERT_TRUE(settled(1));
  for (std::size_t i = 1; i < 4; ++i) {
    gtk->update(view, "qiv.image", Props::of(p::ImagePatch{.source = sources[i]}), nullptr);
    ASSERT_TRUE(settled(i + 1));
  }
  auto stats = gtk->image_cache_stats();
  EXPECT_EQ(stats.entries, 3u);
  EXPECT_EQ(stats.bytes, picture * 3);
  EXPECT_EQ(stats.evictions, 1u);
  // The first went; the last three are still there.
  gtk->update(view, "qiv.image", Props::of(p::ImagePatch{.source = sources[1]}), nullptr);
  EXPECT_EQ(gtk->image_cache_stats().loads, 4u);
  gtk->update(view, "qiv.image", Props::of(p::ImagePatch{.source = sources[0]}), nullptr);
  EXPECT_EQ(gtk->image_cache_stats().loads, 5u);
  ASSERT_TRUE(settled(5));
  // A smaller bound trims at once.
  gtk->set_image_cache_limit(picture);
  EXPECT_EQ(gtk->image_cache_stats().entries, 1u);
}

TEST_F(GtkImageViews, NamedFilesAndButtonIconsGoThroughAdmission) {
  if (!allocation_watch_available()) GTEST_SKIP() << "the allocator cannot be watched in sanitizer builds";
  char templ[] = "/tmp/qiv-images-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::filesystem::path dir = templ;
  // A TIFF header declaring 16000 × 16000 (gdk-pixbuf would allocate 976 MB for it).
  std::vector<std::uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0,
                                    0, 1, 3, 0, 1, 0, 0, 0, 0x80, 0x3e, 0, 0,  // ImageWidth 16000
                                    1, 1, 3, 0, 1, 0, 0, 0, 0x80, 0x3e, 0, 0,  // ImageLength 16000
                                    0, 0, 0, 0};
  {
    std::ofstream(dir / "huge.tiff", std::ios::binary).write(reinterpret_cast<const char*>(tiff.data()),
                                                              static_cast<std::streamsize>(tiff.size()));
    auto ok = png_bytes(8, 8, 0x00ff00ff);
    std::ofstream(dir / "small.png", std::ios::binary).write(reinterpret_cast<const char*>(ok.data()),
                                                              static_cast<std::streamsize>(ok.size()));
  }
  setenv("QIV_IMAGE_ROOT", templ, 1);
  {
    AllocationWatch watch;
    auto refused = image(qiv_spec::ImageSource::named("huge.tiff"), Rect::from_xywh(0, 0, 300, 300));
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(texture(refused), nullptr);
    auto button = make("qiv.button", Props::of(p::ButtonPatch{.title = "", .icon = "huge.tiff"}));
    EXPECT_FALSE(GTK_IS_IMAGE(gtk_button_get_child(GTK_BUTTON(button.get()))));
    EXPECT_LT(watch.largest(), std::size_t{4} << 20);
  }
  auto shown = image(qiv_spec::ImageSource::named("small.png"), Rect::from_xywh(0, 0, 8, 8));
  EXPECT_EQ(gtk->measure(shown, "qiv.image", {}), (qiv_geometry::Size{8, 8}));
  ASSERT_TRUE(pump_gtk_until([&] { return texture(shown) != nullptr; }));
  EXPECT_EQ(first_pixel(shown), 0x00ff00u);
  auto button = make("qiv.button", Props::of(p::ButtonPatch{.title = "", .icon = "small.png"}));
  EXPECT_TRUE(GTK_IS_IMAGE(gtk_button_get_child(GTK_BUTTON(button.get()))));
  unsetenv("QIV_IMAGE_ROOT");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
