// The gallery in a real GTK window, read back from its snapshot: every label's text must be
// legible (contrast at least 4.5:1 against the pixels behind it) in the light and the dark
// appearance, from the first frame and after the desktop switches appearance.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gallery.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_geometry/color.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_spec/ink.hpp"
#include "qiv_toolkit_gtk/gtk.hpp"
#include "qiv_toolkit_gtk/tree.hpp"

namespace {

using qiv_core::RNode;
using qiv_core::TreeOps;
using qiv_core::with_tree;
using qiv_geometry::Color;
using qiv_toolkit_gtk::Gtk;
using qiv_toolkit_gtk::GtkTree;

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  auto start = std::chrono::steady_clock::now();
  bool ok = done();
  while (!ok && std::chrono::steady_clock::now() - start < limit) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(tick);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return ok;
}

// A decoded snapshot.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB
  static Picture from_png(const qiv_spec::Bytes& png) {
    Picture pic;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) {
      pic.width = gdk_pixbuf_get_width(pb);
      pic.height = gdk_pixbuf_get_height(pb);
      const guchar* px = gdk_pixbuf_read_pixels(pb);
      int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
      pic.rgb.resize(static_cast<std::size_t>(pic.width) * pic.height);
      for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
          const guchar* p = px + y * stride + x * n;
          pic.rgb[static_cast<std::size_t>(y) * pic.width + x] = (p[0] << 16) | (p[1] << 8) | p[2];
        }
    }
    g_object_unref(loader);
    return pic;
  }
};

Color color_of(std::uint32_t rgb) {
  return Color{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1};
}

// What a reader sees of one label: the colour most of its frame shows (the background) and the
// pixel that stands out most from it (the glyphs' ink).
struct Legibility {
  std::string text;
  double contrast = 21;
  std::uint32_t ink = 0, background = 0;
};

std::optional<Legibility> read_label(const Picture& pic, graphene_rect_t r) {
  int x0 = std::max(0, static_cast<int>(std::ceil(r.origin.x)));
  int y0 = std::max(0, static_cast<int>(std::ceil(r.origin.y)));
  int x1 = std::min(pic.width, static_cast<int>(std::floor(r.origin.x + r.size.width)));
  int y1 = std::min(pic.height, static_cast<int>(std::floor(r.origin.y + r.size.height)));
  if (x1 - x0 < 2 || y1 - y0 < 2) return std::nullopt;
  std::map<std::uint32_t, int> counts;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) ++counts[pic.rgb[static_cast<std::size_t>(y) * pic.width + x]];
  auto most = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
  Legibility out;
  out.background = most->first;
  out.contrast = 1;
  Color bg = color_of(out.background);
  for (const auto& [c, _] : counts) {
    double k = color_of(c).contrast(bg);
    if (k > out.contrast) out.contrast = k, out.ink = c;
  }
  return out;
}

// The part of a widget that is drawn on screen, in the content's coordinates: inside every
// clipping ancestor, none when it is hidden, insensitive or deliberately faded.
std::optional<graphene_rect_t> shown_rect(GtkWidget* widget, GtkWidget* content) {
  if (!gtk_widget_is_drawable(widget) || !gtk_widget_is_sensitive(widget)) return std::nullopt;
  graphene_rect_t r;
  if (!gtk_widget_compute_bounds(widget, content, &r)) return std::nullopt;
  for (GtkWidget* w = widget; w && w != content; w = gtk_widget_get_parent(w)) {
    if (gtk_widget_get_opacity(w) < 1) return std::nullopt;
    GtkWidget* parent = gtk_widget_get_parent(w);
    if (!parent || parent == content) continue;
    bool clips = gtk_widget_get_overflow(parent) == GTK_OVERFLOW_HIDDEN || GTK_IS_VIEWPORT(parent) ||
                 GTK_IS_SCROLLED_WINDOW(parent);
    if (!clips) continue;
    graphene_rect_t p;
    if (!gtk_widget_compute_bounds(parent, content, &p) || !graphene_rect_intersection(&r, &p, &r)) return std::nullopt;
  }
  return r;
}

class GalleryOnGtk : public testing::Test {
 protected:
  void SetUp() override {
    if (!Gtk::display_available()) GTEST_SKIP() << "no display";
    static const std::string data_dir = [] {
      std::string templ = (std::filesystem::temp_directory_path() / "qiv-gallery-gtk-XXXXXX").string();
      return g_mkdtemp(templ.data()) ? templ : std::string("/nonexistent");
    }();
    setenv("QIV_DATA_DIR", data_dir.c_str(), 1);
  }
  void TearDown() override {
    if (!tree_) return;
    scope_.dispose();
    qiv_core::prepare_remount();
    gtk_settings_reset_property(gtk_settings_get_default(), "gtk-application-prefer-dark-theme");
    gtk_.reset();
  }

  // The desktop prefers the appearance before anything exists; then the gallery is shown.
  void show_gallery(bool dark) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    // Whatever palette an earlier run left in force, the launch must replace it before the
    // first frame.
    qiv_spec::Palette::set_current(dark ? qiv_spec::Palette::light() : qiv_spec::Palette::dark_default());
    gtk_ = std::make_shared<Gtk>();
    auto owned = std::make_unique<GtkTree>(gtk_);
    tree_ = owned.get();
    qiv_spec::WindowOptions options;
    options.size = {900, 1320};
    root_ = tree_->open_window_root(options, false);
    gtk_->set_event_sink([](qiv_spec::NodeId n, qiv_spec::Event e) { qiv_core::enqueue_event(n, std::move(e)); });
    qiv_core::install_tree(std::move(owned));
    qiv_gallery::install_catalog();
    scope_ = qiv_reactive::Scope::child();
    scope_.enter([&] {
      qiv_core::BuildCx cx(root_);
      qiv_gallery::gallery().build(cx);
    });
    settle();
  }
  void settle() {
    qiv_reactive::flush_sync();
    with_tree([&](TreeOps& t) { t.layout_if_needed(); });
    GtkWidget* content = tree_->view_of(root_)->get();
    pump_until([&] { return gtk_widget_get_mapped(content) && gtk_widget_get_height(content) > 0; },
               std::chrono::milliseconds(3000));
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    with_tree([&](TreeOps& t) { t.layout_if_needed(); });
    pump_until([] { return false; }, std::chrono::milliseconds(100));
  }

  // Every shown label that reads below 4.5:1, and how many were read.
  std::pair<std::vector<Legibility>, std::size_t> illegible_labels() {
    GtkWidget* content = tree_->view_of(root_)->get();
    auto png = gtk_->snapshot_window_of(*tree_->view_of(root_));
    EXPECT_TRUE(png.has_value());
    if (!png) return {};
    Picture pic = Picture::from_png(*png);
    std::vector<Legibility> poor;
    std::size_t read = 0;
    std::function<void(RNode)> walk = [&](RNode n) {
      auto [kind, kids] = with_tree([&](TreeOps& t) { return std::pair(t.node_kind(n), t.children_of(n)); });
      if (kind == "qiv.label") {
        if (auto* view = tree_->view_of(n); view && *gtk_label_get_text(GTK_LABEL(view->get()))) {
          if (auto rect = shown_rect(view->get(), content)) {
            if (auto l = read_label(pic, *rect)) {
              ++read;
              l->text = gtk_label_get_text(GTK_LABEL(view->get()));
              if (l->contrast < 4.5) poor.push_back(*l);
            }
          }
        }
      }
      for (RNode c : kids) walk(c);
    };
    walk(root_);
    return {poor, read};
  }

  void expect_legible(const char* appearance) {
    auto [poor, read] = illegible_labels();
    EXPECT_GT(read, 25u) << appearance;
    for (const auto& l : poor)
      ADD_FAILURE() << appearance << ": \"" << l.text << "\" reads " << fmt::format("{:.2f}", l.contrast)
                    << fmt::format(":1 (#{:06x} on #{:06x})", l.ink, l.background);
  }

  std::shared_ptr<Gtk> gtk_;
  GtkTree* tree_ = nullptr;
  RNode root_;
  qiv_reactive::Scope scope_ = qiv_reactive::Scope::root();
};

TEST_F(GalleryOnGtk, EveryLabelIsLegibleInBothAppearancesFromTheFirstFrameAndAfterAChange) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark first" : "light first");
    show_gallery(dark);
    ASSERT_EQ(qiv_core::dark_mode(), dark);
    expect_legible(dark ? "dark, first frame" : "light, first frame");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? FALSE : TRUE, nullptr);
    ASSERT_TRUE(pump_until([&] { return qiv_core::dark_mode() != dark; }, std::chrono::milliseconds(3000)));
    settle();
    expect_legible(dark ? "light, after the change" : "dark, after the change");
    TearDown();
    tree_ = nullptr;
  }
}

}  // namespace
