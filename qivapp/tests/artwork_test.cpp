// The city artwork: one poster per destination, found the way the application finds it,
// 16:9, filling its frame, and no two alike.
#include <gtest/gtest.h>

#include <librsvg/rsvg.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "qiv_spec/asset_resolution.hpp"
#include "qivapp/destinations.hpp"
#include "qivapp/page.hpp"

namespace {

// A poster rendered into a small thumbnail: premultiplied ARGB, row by row.
struct Thumbnail {
  // 32 by 18 is itself 16:9, so a poster of the right shape covers all 576 pixels.
  static constexpr int kWidth = 32, kHeight = 18;
  std::vector<std::uint32_t> pixels;
  bool rendered = false;
  // Stays 0 when the file gives no usable pixel size, which then fails the 16:9 check in the test.
  double ratio = 0;
};

// A file that cannot be loaded is recorded as a test failure here and comes back with no pixels,
// rendered false and ratio 0. Otherwise the pixels are copied out, so the result does not depend
// on any cairo or librsvg object.
Thumbnail render(const std::filesystem::path& file) {
  Thumbnail t;
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(file.c_str(), &error);
  if (!handle) {
    ADD_FAILURE() << file << ": " << error->message;
    g_clear_error(&error);
    return t;
  }
  double w = 0, h = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && h > 0) t.ratio = w / h;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Thumbnail::kWidth, Thumbnail::kHeight);
  cairo_t* cr = cairo_create(surface);
  // librsvg fits the drawing into this rectangle and by default keeps its proportions, so a poster
  // of another shape would leave transparent bars that the test can count.
  RsvgRectangle viewport{0, 0, Thumbnail::kWidth, Thumbnail::kHeight};
  t.rendered = rsvg_handle_render_document(handle, cr, &viewport, &error);
  if (!t.rendered) g_clear_error(&error);
  cairo_destroy(cr);
  // Cairo requires a flush before the pixel memory is read directly; without it, pending drawing
  // might not be there yet.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows are addressed by the stride, because cairo may pad a row beyond width times 4 bytes.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < Thumbnail::kHeight; ++y)
    for (int x = 0; x < Thumbnail::kWidth; ++x)
      t.pixels.push_back(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4));
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return t;
}

// Mean difference of the colour channels, 0 … 255.
double difference(const Thumbnail& a, const Thumbnail& b) {
  // Shifts 0, 8 and 16 pick blue, green and red; alpha is left out. Both thumbnails must have the
  // same number of pixels, as the loop runs over the first. Two equal images give 0, solid black
  // against solid white gives 255.
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    for (int shift : {0, 8, 16}) sum += std::abs(int((a.pixels[i] >> shift) & 0xff) - int((b.pixels[i] >> shift) & 0xff));
  return sum / (a.pixels.size() * 3.0);
}

// The lookup callback answers nothing for every name, so the posters have to be found from the
// executable's path alone.
TEST(Artwork, EveryDestinationHasItsOwnPosterFillingA16By9Frame) {
  // Found beside the executable in build/bin, as an installed one finds share/qivapp.
  qiv_spec::AssetEnv env{[](std::string_view) -> std::optional<std::string> { return std::nullopt; },
                         std::filesystem::path(QIVAPP_BINARY_DIR) / "bin" / "qivapp"};
  std::vector<Thumbnail> posters;
  for (std::size_t i = 0; i < qivapp::kCityCount; ++i) {
    const std::string name = qivapp::destinations::artwork(i);
    auto file = qiv_spec::resolve_vector_svg(name, env);
    ASSERT_TRUE(file) << name;
    Thumbnail t = render(*file);
    EXPECT_TRUE(t.rendered) << name;
    // The tolerance only absorbs floating-point noise: 1600 by 900 passes, 1600 by 901 does not.
    EXPECT_NEAR(t.ratio, 16.0 / 9.0, 1e-9) << name;
    // The surface starts fully transparent and alpha is the top byte, so any pixel below 0xff was
    // not completely painted. Half-covered edge pixels count too.
    std::size_t see_through = 0;
    for (auto px : t.pixels) see_through += (px >> 24) != 0xff;
    EXPECT_EQ(see_through, 0u) << name << " leaves part of its frame empty";
    posters.push_back(std::move(t));
  }
  // Compares each pair once, which for 28 posters is 28 * 27 / 2 = 378 comparisons. The threshold
  // of 12 is a little under 5 % of the full range of 255.
  for (std::size_t i = 0; i < posters.size(); ++i)
    for (std::size_t j = i + 1; j < posters.size(); ++j)
      EXPECT_GT(difference(posters[i], posters[j]), 12.0)
          << qivapp::destinations::artwork(i) << " looks like " << qivapp::destinations::artwork(j);
}

}  // namespace
