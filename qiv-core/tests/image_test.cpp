// The image services on the mock: both ways a backend answers, dropped and forgotten requests,
// deferred releases, admission and the capability checks made before any native work.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qiv_async/driven.hpp"
#include "qiv_core/image/image.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core {
namespace {

using image::Bitmap;
using image::ImageError;
using qiv_spec::Cap;
using qiv_spec::Support;

// A 3 × 2 PNG header is all the mock reads.
std::vector<std::uint8_t> png_3x2() {
  return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
          0,    0,   0,   3,   0,    0,    0,    2,    8, 6, 0, 0, 0};
}

using qiv_async::Driven;

// Pending requests and deferred releases are reached through free functions in `image`, not
// through the fixture, so they would carry over into the next test. They are cleared while the
// base fixture is still up.
class ImageServices : public testing_support::TreeFixture {
 protected:
  void TearDown() override {
    image::reset();
    TreeFixture::TearDown();
  }
};

TEST_F(ImageServices, ADecodeCompletesWhetherTheBackendAnswersAtOnceOrLater) {
  // Both modes must end in the same bitmap and the same counts; they differ in whether the first
  // poll is ready.
  for (bool at_once : {true, false}) {
    SCOPED_TRACE(at_once ? "at once" : "later");
    mock->set_images_at_once(at_once);
    Driven d(image::decode(png_3x2()));
    auto first = d.poll();
    EXPECT_EQ(first.is_ready(), at_once);
    // The request stays counted as pending until the mock's posted answer runs, and that answer
    // must wake the future exactly once.
    if (!at_once) {
      EXPECT_EQ(image::pending_count(), 1u);
      mock->run_posted();
      EXPECT_EQ(d.wakes, 1);
    }
    // An immediate answer is already inside the first poll's result, while a later one needs a
    // second poll to collect it.
    auto taken = at_once ? first.take() : d.poll().take();
    ASSERT_TRUE(taken.has_value());
    // The optional lets the test destroy the handle at a chosen moment, so the held count can be
    // checked on both sides of reset().
    std::optional<Bitmap> result = std::move(*taken);
    EXPECT_EQ(result->info().pixels, (qiv_spec::PixelSize{3, 2}));
    EXPECT_EQ(result->debug(), "Bitmap { id: " + std::to_string(result->id().raw) +
                                   ", width: 3, height: 2, scale: 1, format: Png, has_alpha: true }");
    EXPECT_EQ(image::pending_count(), 0u);
    EXPECT_EQ(mock->held_bitmaps(), 1u);
    result.reset();
    EXPECT_EQ(mock->held_bitmaps(), 0u);  // the last handle released it
  }
}

TEST_F(ImageServices, ResultsNobodyTakesAreReleased) {
  // Dropped while pending: released when the answer arrives.
  {
    // The block ends the future's life while the request is unanswered, so no owner is left when
    // run_posted() delivers the bitmap.
    Driven d(image::decode(png_3x2()));
    EXPECT_TRUE(d.poll().is_pending());
  }
  mock->run_posted();
  EXPECT_EQ(mock->count("release_image"), 1u);
  EXPECT_EQ(mock->held_bitmaps(), 0u);

  // Delivered but never taken.
  {
    Driven d(image::decode(png_3x2()));
    EXPECT_TRUE(d.poll().is_pending());
    // The answer has arrived but the future is not polled again, so the undelivered result owns
    // the bitmap, and leaving the block has to release it.
    mock->run_posted();
    EXPECT_EQ(mock->held_bitmaps(), 1u);
  }
  EXPECT_EQ(mock->held_bitmaps(), 0u);

  // Late, after a reset forgot the request: the future fails, the bitmap still goes.
  Driven late(image::render_bitmap({}, 4, 4, 1));
  EXPECT_TRUE(late.poll().is_pending());
  // After the reset the future can no longer be matched with an answer, so it must resolve with a
  // Backend error instead of staying pending.
  image::reset();
  auto failed = late.poll().take();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, ImageError::Kind::Backend);
  mock->run_posted();
  EXPECT_EQ(mock->held_bitmaps(), 0u);
  // The count runs over the whole test: one release for each of the three abandoned results, with
  // none released twice.
  EXPECT_EQ(mock->count("release_image"), 3u);
}

TEST_F(ImageServices, AReleaseWhileTheTreeIsBusyWaitsForThePump) {
  mock->set_images_at_once(true);
  auto decoded = Driven(image::decode(png_3x2())).poll().take();
  ASSERT_TRUE(decoded.has_value());
  std::optional<Bitmap> bitmap = std::move(*decoded);
  // Inside this callback the tree is in use, so dropping the last handle only queues the release.
  // The queue is empty again by the time with_tree returns.
  with_tree([&](TreeOps&) {
    bitmap.reset();
    EXPECT_EQ(image::deferred_release_count(), 1u);
    EXPECT_EQ(mock->count("release_image"), 0u);
  });
  EXPECT_EQ(image::deferred_release_count(), 0u);
  EXPECT_EQ(mock->count("release_image"), 1u);
}

TEST_F(ImageServices, AdmissionRefusesBeforeAnyNativeWork) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // `size` is the expected pixel size, points times scale: 4096 at scale 2 gives 8192. For
  // TooLarge it is the size carried by the error, and for InvalidSize it is not compared. 8192 ×
  // 8192 is 67,108,864 pixels and passes, 16384 × 16384 is 268,435,456 and does not, while 16385 ×
  // 1 has few pixels but too long a side. 1e12 saturates at the largest 32-bit value, since a
  // wrapped size could look small enough to admit.
  struct Case {
    double w, h, scale;
    std::optional<ImageError::Kind> error;
    qiv_spec::PixelSize size;
  } cases[] = {
      {8192, 8192, 1, std::nullopt, {8192, 8192}},
      {4096, 4096, 2, std::nullopt, {8192, 8192}},
      {16384, 16384, 1, ImageError::Kind::TooLarge, {16384, 16384}},  // the pixel count
      {16385, 1, 1, ImageError::Kind::TooLarge, {16385, 1}},          // a side
      {1e12, 1e12, 1, ImageError::Kind::TooLarge, {4294967295u, 4294967295u}},  // no wrap
      {0, 10, 1, ImageError::Kind::InvalidSize, {}},
      {10, -1, 1, ImageError::Kind::InvalidSize, {}},
      {10, 10, nan, ImageError::Kind::InvalidSize, {}},
      {inf, 10, 1, ImageError::Kind::InvalidSize, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " @ " + std::to_string(c.scale));
    auto admitted = image::admit_bitmap(c.w, c.h, c.scale);
    if (!c.error) {
      ASSERT_TRUE(admitted.has_value());
      EXPECT_EQ(*admitted, c.size);
      continue;
    }
    ASSERT_FALSE(admitted.has_value());
    EXPECT_EQ(admitted.error().kind, *c.error);
    if (*c.error == ImageError::Kind::TooLarge) {
      EXPECT_EQ(admitted.error().size, c.size);
    }
    // Rendering must repeat the admission error in full and be ready on the first poll, with no
    // posted work run. Admitted cases have already left the loop, so the count of zero below
    // covers refusals alone.
    auto rendered = Driven(image::render_bitmap({}, c.w, c.h, c.scale)).poll();
    ASSERT_TRUE(rendered.is_ready());
    EXPECT_EQ(rendered.take().error(), admitted.error());
  }
  EXPECT_EQ(mock->count("render_bitmap"), 0u);
  EXPECT_EQ(image::ImageError::too_large({16384, 16384}).message(), "a 16384 × 16384 pixel bitmap is too large");

  using qiv_spec::PdfPage;
  // An empty document, a zero width behind a valid first page, and a NaN width: one bad page is
  // enough to refuse the whole export.
  for (const auto& pages : {std::vector<PdfPage>{}, std::vector<PdfPage>{{{}, 100, 100}, {{}, 0, 100}},
                            std::vector<PdfPage>{{{}, nan, 100}}}) {
    auto done = Driven(image::render_pdf(pages)).poll();
    ASSERT_TRUE(done.is_ready());
    EXPECT_EQ(done.take().error().kind, image::ExportError::Kind::InvalidSize);
  }
  EXPECT_EQ(mock->count("render_pdf"), 0u);
}

TEST_F(ImageServices, EachServiceIsRefusedWhenItsCapabilityIsUnsupported) {
  mock->set_support(Cap::ImageDecode, Support::Unsupported);
  mock->set_support(Cap::ImageEncode, Support::Unsupported);
  mock->set_support(Cap::CanvasBitmap, Support::Unsupported);
  mock->set_support(Cap::CanvasPdf, Support::Unsupported);
  // The mock is left in its default mode, where answers come later, so a result on the first poll
  // shows that the refusal was made before the backend was asked.
  EXPECT_EQ(Driven(image::decode(png_3x2())).poll().take().error().kind, ImageError::Kind::Unsupported);
  EXPECT_EQ(Driven(image::render_bitmap({}, 4, 4, 1)).poll().take().error().kind, ImageError::Kind::Unsupported);
  EXPECT_EQ(Driven(image::render_pdf({{{}, 10, 10}})).poll().take().error().kind,
            image::ExportError::Kind::Unsupported);
  EXPECT_TRUE(image::image_encode_formats().empty());
  EXPECT_EQ(image::canvas_exports(), (image::CanvasExports{Support::Unsupported, Support::Unsupported}));
  for (auto op : {"decode_image", "render_bitmap", "render_pdf"}) EXPECT_EQ(mock->count(op), 0u) << op;
}

TEST_F(ImageServices, EncodingAndPdfsComeBackAsBytesAndBackendFailuresAsErrors) {
  mock->set_images_at_once(true);
  // 4 × 3 points at scale 2 make 8 × 6 pixels, and the encoded PNG below must report those same
  // pixel dimensions.
  auto bitmap = Driven(image::render_bitmap({}, 4, 3, 2)).poll().take();
  ASSERT_TRUE(bitmap.has_value());
  EXPECT_EQ(bitmap->info().pixels, (qiv_spec::PixelSize{8, 6}));
  auto png = Driven(bitmap->encode(qiv_spec::ImageFormat::Png)).poll().take();
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(qiv_spec::image_format::dimensions(*png), (qiv_spec::PixelSize{8, 6}));
  // The same bitmap is encoded a second time. This format is turned down by the backend itself,
  // not by a capability check, and its message must reach the caller unchanged.
  auto jpeg = Driven(bitmap->encode(qiv_spec::ImageFormat::Jpeg)).poll().take();
  ASSERT_FALSE(jpeg.has_value());
  EXPECT_EQ(jpeg.error(), image::ExportError::backend("this backend cannot encode that format"));

  auto pdf = Driven(image::render_pdf({{{}, 100, 50}})).poll().take();
  ASSERT_TRUE(pdf.has_value());
  EXPECT_EQ(std::string(pdf->begin(), pdf->begin() + 5), "%PDF-");

  auto garbage = Driven(image::decode(std::vector<std::uint8_t>(16, 0))).poll().take();
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error().message(), "the bytes are not a decodable image");
  // Successful and failed answers alike must remove their pending entry.
  EXPECT_EQ(image::pending_count(), 0u);
}

}  // namespace
}  // namespace qiv_core
