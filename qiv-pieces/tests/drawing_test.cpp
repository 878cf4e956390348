// Drawings exported through the image services on the mock: PNG as a render then an encode,
// one-page and multi-page PDFs, and the refusals made before any native work.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qiv_async/driven.hpp"
#include "qiv_pieces/drawing.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using namespace testing_support;
using qiv_core::image::ExportError;
using qiv_geometry::Color;

using qiv_async::Driven;

// Turns the bytes into a string so that PDF output can be searched for text.
std::string text_of(const qiv_spec::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

class DrawingTest : public PieceFixture {
 protected:
  // The image services keep their state outside the fixture, so it is cleared here while the base
  // fixture is still up.
  void TearDown() override {
    qiv_core::image::reset();
    PieceFixture::TearDown();
  }
  // One rectangle over the whole area, so a drawing holds exactly one operation whatever its size.
  Drawing sample(double w = 20, double h = 10) {
    return Drawing::record({w, h}, [](Draw& d, qiv_geometry::Size size) {
      d.fill(Shape::rect(0, 0, size.width, size.height), Color::rgb(1, 0, 0));
    });
  }
};

TEST_F(DrawingTest, APngIsTheRenderedBitmapEncodedWhenTheBackendAnswersLater) {
  Drawing drawing = sample();
  ASSERT_EQ(drawing.ops.size(), 1u);
  // Polled by hand to separate the two steps. The first poll asks for the render, the second,
  // after a wake, asks for the encode, and the third takes the bytes. At scale 2 the 20 × 10
  // drawing gives 40 × 20 pixels.
  Driven png(drawing.to_png(2));
  EXPECT_TRUE(png.poll().is_pending());
  EXPECT_EQ(mock->count("render_bitmap"), 1u);
  mock->run_posted();
  EXPECT_EQ(png.wakes, 1);
  EXPECT_TRUE(png.poll().is_pending());  // the encode is asked for now
  EXPECT_EQ(mock->count("encode_image"), 1u);
  mock->run_posted();
  EXPECT_EQ(png.wakes, 2);
  auto bytes = png.poll().take();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(qiv_spec::image_format::dimensions(*bytes), (qiv_spec::PixelSize{40, 20}));
  EXPECT_EQ(mock->held_bitmaps(), 0u);  // the intermediate bitmap went with the future's answer
  EXPECT_EQ(qiv_core::image::pending_count(), 0u);
}

TEST_F(DrawingTest, BitmapsAndPdfsOfADrawingAndOfADocument) {
  // The mock now answers within the request, so a single poll finishes each export and no posted
  // work has to run.
  mock->set_images_at_once(true);
  auto bitmap = Driven(sample(30, 12).to_bitmap(3)).poll().take();
  ASSERT_TRUE(bitmap.has_value());
  EXPECT_EQ(bitmap->info().pixels, (qiv_spec::PixelSize{90, 36}));

  auto one = Driven(sample(100, 50).to_pdf()).poll().take();
  ASSERT_TRUE(one.has_value());
  EXPECT_TRUE(text_of(*one).starts_with("%PDF-"));
  EXPECT_NE(text_of(*one).find("/Count 1"), std::string::npos);

  PdfDocument doc({"Trip", "Ana"});
  doc.page(sample(100, 50)).page(sample(200, 80)).page(sample(50, 50));
  // Pages are inspected first because render() consumes the moved document.
  ASSERT_EQ(doc.pages().size(), 3u);
  EXPECT_EQ(doc.pages()[1].width, 200);
  auto all = Driven(std::move(doc).render()).poll().take();
  ASSERT_TRUE(all.has_value());
  const std::string pdf = text_of(*all);
  EXPECT_NE(pdf.find("/Count 3"), std::string::npos);
  EXPECT_NE(pdf.find("Trip"), std::string::npos);
  EXPECT_NE(pdf.find("Ana"), std::string::npos);
  EXPECT_NE(pdf.find("200 80"), std::string::npos);  // the second page's media box
}

TEST_F(DrawingTest, RefusalsComeBeforeAnyNativeWork) {
  mock->set_images_at_once(true);
  struct Case {
    const char* name;
    double w, h, scale;
    ExportError::Kind kind;
  };
  // Zero width, a NaN height and a zero scale are invalid sizes. A width of 20000 is a valid
  // number but over the limit.
  for (const Case& c : {Case{"empty", 0, 10, 1, ExportError::Kind::InvalidSize},
                        Case{"not finite", 10, std::nan(""), 1, ExportError::Kind::InvalidSize},
                        Case{"no scale", 10, 10, 0, ExportError::Kind::InvalidSize},
                        Case{"too large", 20000, 10, 1, ExportError::Kind::TooLarge}}) {
    SCOPED_TRACE(c.name);
    auto png = Driven(sample(c.w, c.h).to_png(c.scale)).poll().take();
    ASSERT_FALSE(png.has_value());
    EXPECT_EQ(png.error().kind, c.kind);
  }
  EXPECT_EQ(Driven(PdfDocument().render()).poll().take().error().kind, ExportError::Kind::InvalidSize);
  EXPECT_EQ(Driven(sample(0, 0).to_pdf()).poll().take().error().kind, ExportError::Kind::InvalidSize);
  // Without encoding support a PNG cannot be finished, so not even the render that comes before it
  // may be requested.
  mock->set_support(qiv_spec::Cap::ImageEncode, qiv_spec::Support::Unsupported);
  auto unencodable = Driven(sample().to_png(1)).poll().take();
  ASSERT_FALSE(unencodable.has_value());
  EXPECT_EQ(unencodable.error().kind, ExportError::Kind::Unsupported);
  // The counts cover the whole test, so one zero per operation speaks for every refusal above.
  for (auto op : {"render_bitmap", "encode_image", "render_pdf"}) EXPECT_EQ(mock->count(op), 0u) << op;
}

}  // namespace
}  // namespace qiv_pieces
