// How realized views draw and take their frames: dividers, titled switches, scroll views that
// clip, canvases that paint their list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qiv_spec/keys.hpp"
#include "support/harness.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_geometry::Rect;
using qiv_spec::Props;
namespace p = qiv_spec::props;

// Shared steps for the tests below. box() gives a shown parent, place() puts a child in it,
// pixel() reads back what was drawn. A frame set by place() reaches the widget only when GTK lays
// out, so tests that check allocated sizes run the main loop with pump_gtk_until before they
// assert.
class GtkViews : public GtkTest {
 protected:
  // A window holding a 300 × 200 container; children are placed in it.
  Gtk::Handle box() {
    auto b = make("qiv.container");
    show(b, Rect::from_xywh(0, 0, 300, 200));
    return b;
  }
  void place(Gtk::Handle& parent, Gtk::Handle& child, Rect frame) {
    // The index is 0 on each call, so a child placed later comes before the siblings placed
    // earlier. GTK draws later siblings on top, which is why the clipping test places the scroll
    // view first and the green view second.
    gtk->insert(parent, child, 0);
    gtk->set_frame(child, frame, nullptr);
  }
  // The pixel (ARGB) at x, y of a snapshot of `view`.
  static std::uint32_t pixel(Gtk& gtk, Gtk::Handle& view, int x, int y) {
    auto png = gtk.snapshot_window_of(view);
    EXPECT_TRUE(png.has_value());
    // ASSERT macros cannot be used in a function that returns a value, hence the plain return. The
    // 0 has an alpha of 0 and so differs from any pixel read below, even from black, which is
    // 0xff000000.
    if (!png) return 0;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, png->data(), png->size(), nullptr);
    // Closing ends the decoding. The pixbuf is complete only after it, and a loader must be closed
    // before its last reference goes.
    gdk_pixbuf_loader_close(loader, nullptr);
    // The pixbuf belongs to the loader, so the pixel is copied out before the unref at the end.
    GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
    std::uint32_t out = 0;
    if (pb && x < gdk_pixbuf_get_width(pb) && y < gdk_pixbuf_get_height(pb)) {
      // Rows can be padded, so a step down is the row stride and not width × channels. With 4
      // channels and a stride of 1200, the pixel at (2, 1) starts at byte 1200 + 8 = 1208. The
      // channel count is asked for because a PNG without alpha has 3.
      const guchar* px = gdk_pixbuf_read_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) + x * gdk_pixbuf_get_n_channels(pb);
      // Alpha is set to 0xff whatever the image holds, so the bytes 255, 0, 0 give 0xffff0000 and
      // tests compare colours alone.
      out = (0xffu << 24) | (px[0] << 16) | (px[1] << 8) | px[2];
    }
    g_object_unref(loader);
    return out;
  }
};

TEST_F(GtkViews, ADividerTakesTheOrientationOfItsFrameAndSpansIt) {
  auto b = box();
  auto vertical = make("qiv.divider"), horizontal = make("qiv.divider");
  // No property names the orientation. It follows from the frame: 5 × 32 is taller than wide and
  // becomes vertical, 280 × 5 becomes horizontal.
  place(b, vertical, Rect::from_xywh(10, 10, 5, 32));
  place(b, horizontal, Rect::from_xywh(10, 100, 280, 5));
  ASSERT_TRUE(pump_gtk_until([&] { return gtk_widget_get_height(vertical.get()) == 32; }));
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(vertical.get())), GTK_ORIENTATION_VERTICAL);
  // An upper bound only, since the line may be thinner than its frame. The long side is compared
  // exactly.
  EXPECT_LE(gtk_widget_get_width(vertical.get()), 5);
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(horizontal.get())), GTK_ORIENTATION_HORIZONTAL);
  EXPECT_EQ(gtk_widget_get_width(horizontal.get()), 280);
  // The measurement rule stays that of a horizontal hairline; the vertical form exchanges it.
  EXPECT_EQ(gtk->measure(vertical, "qiv.divider", {32.0, std::nullopt}), (qiv_geometry::Size{32, 5}));
}

TEST_F(GtkViews, ASwitchShowsItsTitleBesideItAndIsMeasuredWithIt) {
  auto bare = make("qiv.toggle", Props::of(p::TogglePatch{.on = false}), 5);
  auto titled = make("qiv.toggle", Props::of(p::TogglePatch{.on = true, .title = "Round trip"}), 6);
  ViewState* vs = state_of(titled.get());
  // The handle of a titled toggle is a wrapper around the title and the switch. The GtkSwitch is
  // reached through the view state's inner widget, and casting the handle itself would fail. The
  // check is an assertion because the lines below use both pointers.
  ASSERT_TRUE(vs && vs->inner && GTK_IS_SWITCH(vs->inner));
  EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(vs->inner)));
  auto native = gtk->read_native(titled);
  EXPECT_EQ(native.title, "Round trip");
  EXPECT_EQ(native.role, "switch");
  EXPECT_EQ(native.value, "1");
  // The empty proposal leaves width and height open, so both results are natural sizes and can be
  // compared.
  auto without = gtk->measure(bare, "qiv.toggle", {});
  auto with = gtk->measure(titled, "qiv.toggle", {});
  EXPECT_GT(with.width, without.width + 40);
  EXPECT_GE(with.height, without.height);
  EXPECT_FALSE(gtk->first_baseline(titled, "qiv.toggle", with).has_value());  // toggles align by their box
  // Placed at its measured size, the title is laid out in full beside the switch.
  auto b = box();
  place(b, titled, Rect::from_xywh(0, 0, with.width, with.height));
  // The title is the wrapper's first child, before the switch. The inner pointer taken above stays
  // in use for the switch.
  GtkWidget* title = gtk_widget_get_first_child(titled.get());
  int nat = 0;
  gtk_widget_measure(title, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &nat, nullptr, nullptr);
  // The natural width is the least that shows the text uncut. The wrapper has just the measured
  // width, so this fails if measuring leaves out the title, the switch or the gap between them.
  EXPECT_TRUE(pump_gtk_until([&] { return gtk_widget_get_width(title) >= nat && gtk_widget_get_mapped(vs->inner); }));
  // Clearing the title leaves the switch alone, measured as a bare one.
  gtk->update(titled, "qiv.toggle", Props::of(p::TogglePatch{.title = ""}), nullptr);
  // Equality with the bare size also shows that no gap is kept for the missing title.
  EXPECT_EQ(gtk->measure(titled, "qiv.toggle", {}), without);
}

TEST_F(GtkViews, AShortScrollViewClipsAndScrollsItsTallerDocument) {
  auto b = box();
  auto scroll = make("qiv.scroll", Props::of(p::ScrollPatch{.horizontal = false, .vertical = true}));
  // Green below and red inside, so one pixel tells which of the two views was drawn at a point.
  auto below = make("qiv.container", Props::of(p::ContainerPatch{.background = qiv_geometry::Color{0, 1, 0, 1}}));
  auto content = make("qiv.container", Props::of(p::ContainerPatch{.background = qiv_geometry::Color{1, 0, 0, 1}}));
  place(b, scroll, Rect::from_xywh(0, 0, 200, 40));
  place(b, below, Rect::from_xywh(0, 40, 200, 40));
  gtk->insert(scroll, content, 0);
  gtk->set_frame(content, Rect::from_xywh(0, 0, 200, 200), nullptr);
  // The frame sizes the content view, while this call tells the scroll view how far it can scroll.
  // Both are 200 high here, five times the visible 40.
  gtk->set_scroll_content(scroll, {200, 200});
  ViewState* vs = state_of(scroll.get());
  ASSERT_TRUE(pump_gtk_until([&] { return gtk_widget_get_height(vs->document) == 200; }));
  EXPECT_EQ(gtk_widget_get_height(scroll.get()), 40);
  // The adjustment holds the scroll range: upper is the document's height and the page size is the
  // visible part.
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll.get()));
  EXPECT_EQ(gtk_adjustment_get_upper(v), 200);
  EXPECT_EQ(gtk_adjustment_get_page_size(v), 40);
  // The red document shows inside the 40 points and not over the green view below.
  EXPECT_EQ(pixel(*gtk, b, 100, 20), 0xffff0000u);
  // Row 43 is 3 below the scroll view's lower edge at 40. Unclipped, the document would reach down
  // to 200 and paint this pixel red.
  EXPECT_EQ(pixel(*gtk, b, 100, 43), 0xff00ff00u);  // the scroll view is drawn above it
  gtk->scroll_to(scroll, qiv_spec::ScrollTarget{.kind = qiv_spec::ScrollTarget::Kind::Bottom}, false);
  // The greatest offset is the document less the page, 200 − 40 = 160. It is read without running
  // the main loop, so the jump must be complete when scroll_to returns.
  EXPECT_EQ(gtk->scroll_offset(scroll).y, 160);
}

TEST_F(GtkViews, FramesOfProgressBarsAreHonouredBelowTheirThemeMinimum) {
  auto b = box();
  auto bar = make("qiv.progress", Props::of(p::ProgressPatch{.indeterminate = true}));
  place(b, bar, Rect::from_xywh(0, 0, 60, 20));
  // Waits for any width and compares afterwards, so a bar held at its theme minimum fails with its
  // real width instead of a timeout.
  ASSERT_TRUE(pump_gtk_until([&] { return gtk_widget_get_width(bar.get()) > 0; }));
  EXPECT_EQ(gtk_widget_get_width(bar.get()), 60);
  // An indeterminate bar keeps moving while shown; a fraction stops it.
  double before = 0;
  // With no text shown, the trough is the progress bar's first child and the moving block is the
  // trough's.
  GtkWidget* trough = gtk_widget_get_first_child(bar.get());
  GtkWidget* block = trough ? gtk_widget_get_first_child(trough) : nullptr;
  ASSERT_NE(block, nullptr);
  graphene_rect_t at;
  // The bounds are taken relative to the bar, so a changed x means that the block moved within it.
  ASSERT_TRUE(gtk_widget_compute_bounds(block, bar.get(), &at));
  before = at.origin.x;
  // Just a difference from the first x is asked for, since the block travels both ways. If it
  // stands still, the wait runs out and the test fails.
  EXPECT_TRUE(pump_gtk_until([&] {
    graphene_rect_t now;
    return gtk_widget_compute_bounds(block, bar.get(), &now) && now.origin.x != before;
  }));
  // One patch sets the fraction and ends the indeterminate mode, and the fraction must hold as
  // soon as update returns.
  gtk->update(bar, "qiv.progress", Props::of(p::ProgressPatch{.value = 0.5, .indeterminate = false}), nullptr);
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar.get())), 0.5);
}

TEST_F(GtkViews, ATintedImageIsDrawnInItsTintKeepingItsShape) {
  // With an alpha channel and 8 bits per sample a pixel takes 4 bytes, so byte 3 below is the
  // alpha of (0, 0).
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 4);
  gdk_pixbuf_fill(pb, 0x000000ff);  // opaque black
  guchar* pixels = gdk_pixbuf_get_pixels(pb);
  pixels[3] = 0;  // one transparent pixel at (0, 0)
  gchar* buffer = nullptr;
  gsize size = 0;
  // PNG is lossless and keeps alpha, so the colours can be compared exactly after decoding.
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buffer, &size, "png", nullptr, nullptr));
  g_object_unref(pb);
  // The vector copies the bytes, after which the buffer that GLib allocated can be freed.
  auto source = qiv_spec::ImageSource::bytes(std::vector<std::uint8_t>(buffer, buffer + size));
  g_free(buffer);
  // The first pixel (B, G, R, A) and the second of the image a picture shows.
  auto shown = [](Gtk::Handle& image) {
    auto* texture = GDK_TEXTURE(gtk_picture_get_paintable(GTK_PICTURE(image.get())));
    std::vector<guchar> data(4 * 4 * 4);
    // The download writes 4 bytes per pixel, so a row of 4 pixels needs a stride of 16 and the
    // whole image the 64 bytes above.
    gdk_texture_download(texture, data.data(), 16);
    return std::pair(std::vector<guchar>(data.begin(), data.begin() + 4), std::vector<guchar>(data.begin() + 4, data.begin() + 8));
  };
  auto b = box();
  auto placed = [&](p::ImagePatch patch) {
    auto view = make("qiv.image", Props::of(patch));
    place(b, view, Rect::from_xywh(0, 0, 4, 4));
    return view;
  };
  // The picture may get its texture after make has returned. Each test step waits for it, as
  // shown() casts the paintable without a check.
  auto loaded = [](Gtk::Handle& image) {
    return pump_gtk_until([&] { return GDK_IS_TEXTURE(gtk_picture_get_paintable(GTK_PICTURE(image.get()))); });
  };
  auto plain = placed(p::ImagePatch{.source = source});
  ASSERT_TRUE(loaded(plain));
  EXPECT_EQ(shown(plain).second, (std::vector<guchar>{0, 0, 0, 255}));
  auto tinted = placed(p::ImagePatch{.source = source, .tint = qiv_geometry::Color{1, 0, 0, 1}});
  ASSERT_TRUE(loaded(tinted));
  // The tint replaces the colour instead of multiplying it, for black times red would stay black.
  // Only alpha survives from the source, which the next line checks on the transparent pixel.
  EXPECT_EQ(shown(tinted).second, (std::vector<guchar>{0, 0, 255, 255}));
  EXPECT_EQ(shown(tinted).first[3], 0);
  // A later tint applies to the source already shown.
  gtk->update(plain, "qiv.image", Props::of(p::ImagePatch{.tint = qiv_geometry::Color{0, 0, 1, 1}}), nullptr);
  ASSERT_TRUE(loaded(plain));
  EXPECT_EQ(shown(plain).second, (std::vector<guchar>{255, 0, 0, 255}));
}

TEST_F(GtkViews, ASymbolIsDrawnInTheLabelColourOfTheAppearanceInForce) {
  // The colour (R, G, B) of the most covered pixel the picture shows.
  auto ink = [](Gtk::Handle& image) {
    auto* texture = GDK_TEXTURE(gtk_picture_get_paintable(GTK_PICTURE(image.get())));
    EXPECT_NE(texture, nullptr);
    if (!texture) return std::vector<int>{};
    int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
    std::vector<guchar> data(static_cast<std::size_t>(w) * h * 4);
    gdk_texture_download(texture, data.data(), static_cast<std::size_t>(w) * 4);
    std::size_t best = 0;
    // Edge pixels are partly covered and their downloaded colour is premultiplied by alpha, hence
    // darker than the ink. The pixel with the highest alpha is the nearest to the pure colour, and
    // the first one wins a tie.
    for (std::size_t i = 0; i < data.size(); i += 4)
      if (data[i + 3] > data[best + 3]) best = i;
    // Turns the B, G, R order of the download into R, G, B.
    return std::vector<int>{data[best + 2], data[best + 1], data[best]};
  };
  // The bare name and the prefixed one must both be coloured as symbols.
  for (const char* name : {"star", "qiv_symbol_star"}) {
    gtk->set_appearance(0);
    auto symbol = make("qiv.image", Props::of(p::ImagePatch{.source = qiv_spec::ImageSource::named(name)}));
    EXPECT_EQ(ink(symbol), (std::vector<int>{0x24, 0x1f, 0x31})) << name;
    // The same view is kept and gets no update, so the change of appearance itself must redraw it
    // from the dark ink to white.
    gtk->set_appearance(1);
    EXPECT_EQ(ink(symbol), (std::vector<int>{0xff, 0xff, 0xff})) << name;
    gtk->release(std::move(symbol));
  }
  gtk->set_appearance(2);
}

// A vector asset is drawn at the size it is shown: an edge in a 40 × 20 document shown 300
// wide stays one pixel sharp instead of being smeared by scaling a small raster.
TEST_F(GtkViews, AVectorAssetStaysSharpAtTheSizeItIsShown) {
  // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
  // characters in place.
  char templ[] = "/tmp/qiv-svg-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::filesystem::path dir = templ;
  {
    // The inner block closes the stream, so the document is fully on disk before the image looks
    // for it.
    std::ofstream out(dir / "halves.svg");
    out << R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 20" width="40" height="20">)"
        << R"(<rect width="20" height="20" fill="#ff0000"/><rect x="20" width="20" height="20" fill="#0000ff"/></svg>)";
  }
  // Has to be set before the view is made, since the name "halves" is looked up under this
  // directory.
  setenv("QIV_VECTOR_SVG_ROOT", templ, 1);
  auto b = box();
  auto image = make("qiv.image", Props::of(p::ImagePatch{.source = qiv_spec::ImageSource::named("halves"), .scaling = 2}));
  place(b, image, Rect::from_xywh(0, 0, 300, 150));
  // Measuring still gives the document's own size, whatever frame the view has.
  EXPECT_EQ(gtk->measure(image, "qiv.image", {}), (qiv_geometry::Size{40, 20}));
  auto* picture = GTK_PICTURE(image.get());
  ASSERT_TRUE(pump_gtk_until([&] { return GDK_IS_TEXTURE(gtk_picture_get_paintable(picture)); }));
  // The texture is as wide as the frame, so it was drawn from the vector at 300 and not enlarged
  // from 40.
  EXPECT_EQ(gdk_texture_get_width(GDK_TEXTURE(gtk_picture_get_paintable(picture))), 300);
  // The scale is 300 / 40 = 7.5, which puts the edge at 20 × 7.5 = 150. The probes at 148 and 151
  // lie close on either side, where an enlarged raster would show a mix of red and blue.
  EXPECT_EQ(pixel(*gtk, b, 148, 75), 0xffff0000u);
  EXPECT_EQ(pixel(*gtk, b, 151, 75), 0xff0000ffu);
  unsetenv("QIV_VECTOR_SVG_ROOT");
  gtk->release(std::move(image));
  std::filesystem::remove_all(dir);
}

TEST_F(GtkViews, ACanvasPaintsItsReplayedList) {
  auto b = box();
  auto canvas = make("qiv.canvas");
  place(b, canvas, Rect::from_xywh(20, 10, 6, 100));
  ASSERT_TRUE(pump_gtk_until([&] { return gtk_widget_get_height(canvas.get()) == 100; }));
  const std::uint32_t window = 0xfff6f5f4u;  // Adwaita's window background
  EXPECT_EQ(pixel(*gtk, b, 22, 50), window);  // nothing replayed yet
  // The canvas starts at x 20 and the filled rectangle covers canvas x 2 to 3, so just column 22
  // of the box turns blue and column 21 keeps the background.
  gtk->replay(canvas,
              {qiv_spec::DrawOp::fill(qiv_spec::Shape::rect(2, 0, 1, 100), qiv_geometry::Color{0, 0, 1, 1})},
              {6, 100});
  EXPECT_EQ(pixel(*gtk, b, 22, 50), 0xff0000ffu);
  EXPECT_EQ(pixel(*gtk, b, 21, 50), window);
  // On screen too, a shadow is blurred past its hard edge (canvas x = 50).
  auto shadowed = make("qiv.canvas");
  place(b, shadowed, Rect::from_xywh(100, 10, 100, 100));
  ASSERT_TRUE(pump_gtk_until([&] { return gtk_widget_get_height(shadowed.get()) == 100; }));
  gtk->replay(shadowed,
              {{qiv_spec::DrawOp::Shadow{qiv_spec::DrawOp::ShadowSpec{10, 10, 6, qiv_geometry::Color{1, 0, 0, 1}}}},
               qiv_spec::DrawOp::fill(qiv_spec::Shape::rect(10, 10, 30, 30), qiv_geometry::Color{0, 0, 1, 1})},
              {100, 100});
  // Green measures how much shadow covers the background: the pure red shadow has none and the
  // background has 0xf5. The rectangle ends at canvas x 40 and its shadow, moved by 10, at 50, so
  // the probe at 45 meets the shadow alone.
  auto green = [&](int x) { return (pixel(*gtk, b, 100 + x, 10 + 35) >> 8) & 0xff; };
  EXPECT_LT(green(45), 0x20);                      // inside the shadow
  EXPECT_GT(green(51), 0x40);                      // its edge is soft
  EXPECT_LT(green(51), 0xd0);
  EXPECT_EQ(green(62), (window >> 8) & 0xff);      // and it ends
}

// A container draws a gradient fill over its frame and casts its shadow outside it, even when
// it clips its content.
TEST_F(GtkViews, AContainerDrawsItsGradientAndCastsItsShadow) {
  auto b = box();
  p::ContainerPatch surface;
  // Background and gradient are both set, and the gradient must win. Otherwise the right end would
  // be red.
  surface.background = qiv_geometry::Color{1, 0, 0, 1};
  surface.fill = qiv_spec::Paint(qiv_spec::LinearGradient::horizontal(qiv_geometry::Color{1, 0, 0, 1},
                                                                       qiv_geometry::Color{0, 0, 1, 1}));
  surface.clips = true;
  surface.shadow = p::SurfaceShadow{qiv_geometry::Color{0, 0, 0, 1}, 0, {0, 10}};
  auto card = make("qiv.container", Props::of(surface));
  place(b, card, Rect::from_xywh(20, 20, 200, 40));
  ASSERT_TRUE(pump_gtk_until([&] { return gtk_widget_get_width(card.get()) == 200; }));
  auto red = [](std::uint32_t px) { return (px >> 16) & 0xff; };
  auto blue = [](std::uint32_t px) { return px & 0xff; };
  // The card spans x 20 to 220. Each probe is 2 inside an end, where the gradient is almost pure,
  // hence limits instead of exact colours.
  std::uint32_t left = pixel(*gtk, b, 22, 40), right = pixel(*gtk, b, 218, 40);
  EXPECT_GT(red(left), 0xe0u);
  EXPECT_LT(blue(left), 0x20u);
  EXPECT_GT(blue(right), 0xe0u);
  EXPECT_LT(red(right), 0x20u);
  // The card ends at y 60 and its shadow, moved down by 10, at 70, so row 65 shows the shadow
  // alone.
  EXPECT_EQ(pixel(*gtk, b, 120, 65), 0xff000000u);  // the hard shadow 10 points below
  // A solid fill replaces the gradient.
  gtk->update(card, "qiv.container",
              Props::of(p::ContainerPatch{.background = qiv_geometry::Color{0, 1, 0, 1},
                                          .fill = qiv_spec::Paint(qiv_geometry::Color{0, 1, 0, 1})}),
              nullptr);
  // Probes the end that was blue, where a gradient left in place would show.
  EXPECT_EQ(pixel(*gtk, b, 218, 40), 0xff00ff00u);
}

TEST_F(GtkViews, AButtonShowsItsIconItsCompactStyleAndItsColours) {
  auto icon_only = make("qiv.button", Props::of(p::ButtonPatch{.title = "", .icon = "qiv_symbol_star", .style = std::uint8_t{3}}));
  // Without a title the image is the button's direct child, with no box around it.
  GtkWidget* child = gtk_button_get_child(GTK_BUTTON(icon_only.get()));
  EXPECT_TRUE(GTK_IS_IMAGE(child));
  EXPECT_TRUE(gtk_widget_has_css_class(icon_only.get(), "qiv-compact"));
  EXPECT_FALSE(gtk_widget_has_css_class(icon_only.get(), "suggested-action"));

  auto both = make("qiv.button", Props::of(p::ButtonPatch{.title = "Save", .icon = "qiv_symbol_heart"}));
  // With a title and an icon the child is a box, the image first and the label last. The title
  // then has to be read from that label, as read_native does below.
  GtkWidget* row = gtk_button_get_child(GTK_BUTTON(both.get()));
  ASSERT_TRUE(GTK_IS_BOX(row));
  EXPECT_TRUE(GTK_IS_IMAGE(gtk_widget_get_first_child(row)));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_widget_get_last_child(row))), "Save");
  EXPECT_EQ(gtk->read_native(both).title, "Save");
  gtk->update(both, "qiv.button", Props::of(p::ButtonPatch{.icon = ""}), nullptr);
  // GTK returns a label here only for a button that holds a plain label, so this also shows that
  // the box is gone.
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(both.get())), "Save");

  auto b = box();
  auto tinted = make("qiv.button", Props::of(p::ButtonPatch{.title = "", .tint = qiv_geometry::Color{1, 0, 0, 1}}));
  place(b, tinted, Rect::from_xywh(10, 10, 80, 30));
  ASSERT_TRUE(pump_gtk_until([&] { return gtk_widget_get_width(tinted.get()) >= 40; }));
  // The button has no title, so no glyph can cover the tint at this point inside its frame. The
  // width is printed to help explain a failure.
  EXPECT_EQ(pixel(*gtk, b, 30, 25), 0xffff0000u) << gtk_widget_get_width(tinted.get());
}

TEST_F(GtkViews, ARemovedViewTakesNoKeys) {
  auto b = box();
  auto child = make("qiv.container", {}, 70);
  place(b, child, Rect::from_xywh(0, 0, 20, 20));
  // Marks are kept by node id and not in the widget. Removing the view must clear them, or a later
  // view with id 70 would seem to have handled the key.
  qiv_spec::keys::mark(qiv_spec::NodeId(70));
  gtk->remove(b, child);
  EXPECT_FALSE(qiv_spec::keys::handled(qiv_spec::NodeId(70)));
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
