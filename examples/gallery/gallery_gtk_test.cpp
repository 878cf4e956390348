// The gallery in a real GTK window, read back from its snapshot: every label's text must be
// legible (contrast at least 4.5:1 against the pixels behind it) in the light and the dark
// appearance, from the first frame and after the desktop switches appearance; and the keyboard
// reaches every control in reading order.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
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

// One stop of the keyboard order: the realized node GTK's focus is in, what it is heard as,
// and where it is in the window.
struct Stop {
  RNode node;
  std::string name;
  graphene_rect_t bounds;
  std::string widget;  // the focused widget's class, for messages
};

class GalleryKeyboard : public GalleryOnGtk {
 protected:
  // The stops Tab (or Shift+Tab) visits from nothing focused to the end, where GTK wraps.
  std::vector<Stop> order(GtkDirectionType direction) {
    GtkWidget* content = tree_->view_of(root_)->get();
    GtkWidget* window = GTK_WIDGET(gtk_widget_get_root(content));
    std::map<GtkWidget*, RNode> nodes;  // every realized node's widget
    std::function<void(RNode)> walk = [&](RNode n) {
      if (auto* v = tree_->view_of(n)) nodes[v->get()] = n;
      for (RNode c : with_tree([&](TreeOps& t) { return t.children_of(n); })) walk(c);
    };
    walk(root_);
    gtk_window_set_focus(GTK_WINDOW(window), nullptr);
    std::vector<Stop> stops;
    // What the Tab key does: the window's move-focus binding, which wraps around at the end.
    GtkWidget* first = nullptr;
    // GTK 4.8 stops at every row of a list (500 in the gallery) before it moves on.
    for (int i = 0; i < 3000; ++i) {
      g_signal_emit_by_name(window, "move-focus", direction);
      GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
      if (!focus || focus == first) break;  // round the end and back to the start
      if (!first) first = focus;
      std::optional<RNode> node;
      for (GtkWidget* up = focus; up && !node; up = gtk_widget_get_parent(up))
        if (auto it = nodes.find(up); it != nodes.end()) node = it->second;
      if (!node || !gtk_widget_is_ancestor(focus, content)) continue;  // the menu bar
      Stop stop{*node, "", {}, G_OBJECT_TYPE_NAME(focus)};
      if (auto a = with_tree([&](TreeOps& t) { return t.node_accessible(*node); })) stop.name = a->name;
      if (!gtk_widget_compute_bounds(focus, content, &stop.bounds)) continue;
      if (stops.empty() || stops.back().node != stop.node) stops.push_back(stop);
    }
    return stops;
  }
  static std::string describe(const std::vector<Stop>& stops) {
    std::string out;
    for (const auto& s : stops)
      out += fmt::format("\n  '{}' ({}) at {:.0f},{:.0f}", s.name, s.widget, s.bounds.origin.x, s.bounds.origin.y);
    return out;
  }
};

// Tab visits every control in reading order (right to left under a right-to-left layout),
// Shift+Tab the same backwards, a disabled control never; focus rings are drawn.
TEST_F(GalleryKeyboard, TabVisitsTheControlsInReadingOrder) {
  for (bool rtl : {false, true}) {
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    qiv_core::set_layout_direction(rtl);
    // What the launch does for the negotiated locale's direction.
    gtk_widget_set_default_direction(rtl ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
    show_gallery(false);
    auto forward = order(GTK_DIR_TAB_FORWARD);
    auto backward = order(GTK_DIR_TAB_BACKWARD);
    std::cout << (rtl ? "right to left:" : "left to right:") << describe(forward) << std::endl;
    auto has = [&](const std::string& name) {
      return std::any_of(forward.begin(), forward.end(), [&](const Stop& s) { return s.name == name; });
    };
    for (const char* name : {"Save", "Compact", "Plain", "Name", "Password", "Round trip", "Nights", "Next page", "Details"})
      EXPECT_TRUE(has(name)) << name << " is not reached" << describe(forward);
    EXPECT_FALSE(has("Disabled")) << "a disabled control takes the focus";
    std::reverse(backward.begin(), backward.end());
    std::vector<RNode> f, b;
    for (auto& s : forward) f.push_back(s.node);
    for (auto& s : backward) b.push_back(s.node);
    EXPECT_EQ(f, b) << "Shift+Tab is not Tab backwards" << describe(backward);
    // Reading order: the next stop is on a later line, or on the same line further along.
    for (std::size_t i = 1; i < forward.size(); ++i) {
      const auto &a = forward[i - 1].bounds, &c = forward[i].bounds;
      bool same_line = c.origin.y < a.origin.y + a.size.height && a.origin.y < c.origin.y + c.size.height;
      bool further = rtl ? c.origin.x + c.size.width <= a.origin.x + a.size.width : c.origin.x >= a.origin.x;
      EXPECT_TRUE(same_line ? further : c.origin.y >= a.origin.y)
          << "'" << forward[i].name << "' comes after '" << forward[i - 1].name << "'";
    }
    // The focus is visible: once the keyboard moved it, the focused control draws its ring.
    if (!rtl) {
      GtkWidget* content = tree_->view_of(root_)->get();
      GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(content));
      gtk_window_set_focus(window, nullptr);
      GtkWidget* focused = nullptr;
      for (int i = 0; i < 600 && !(focused && GTK_IS_BUTTON(focused)); ++i) {
        g_signal_emit_by_name(window, "move-focus", GTK_DIR_TAB_FORWARD);
        focused = gtk_root_get_focus(GTK_ROOT(window));
      }
      ASSERT_TRUE(focused);
      auto shot = [&](bool visible) {
        gtk_window_set_focus_visible(window, visible);
        // Adwaita fades the ring in over 200 ms.
        pump_until([] { return false; }, std::chrono::milliseconds(600));
        auto bytes = gtk_->snapshot_window_of(*tree_->view_of(root_)).value_or(qiv_spec::Bytes{});
        return Picture::from_png(bytes);
      };
      Picture plain = shot(false), ringed = shot(true);
      // Measured once the window has scrolled the focused control into view.
      graphene_rect_t r;
      ASSERT_TRUE(gtk_widget_compute_bounds(focused, content, &r));
      std::size_t changed = 0;
      for (int y = std::max(0, int(r.origin.y) - 3); y < std::min(plain.height, int(r.origin.y + r.size.height) + 3); ++y)
        for (int x = std::max(0, int(r.origin.x) - 3); x < std::min(plain.width, int(r.origin.x + r.size.width) + 3); ++x)
          changed += plain.rgb[std::size_t(y) * plain.width + x] != ringed.rgb[std::size_t(y) * ringed.width + x];
      EXPECT_GT(changed, 20u) << "no focus ring around " << G_OBJECT_TYPE_NAME(focused);
    }
    TearDown();
    tree_ = nullptr;
    qiv_core::reset_layout_direction();
    gtk_widget_set_default_direction(GTK_TEXT_DIR_LTR);
  }
}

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
