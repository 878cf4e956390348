// Drag and drop on GTK with real pointer input: a drag starts 4 points from the press (not 3)
// and carries every dragged file; a drop of another source's three files gives three paths;
// hovering enters and leaving leaves the target; refused drops are finished too.
#include <gtest/gtest.h>

#include "dnd.hpp"
#include "support/harness.hpp"
#include "support/xinput.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_geometry::Rect;
namespace t = qiv_spec::transfer;
namespace p = qiv_spec::props;

class GtkDnd : public GtkTest {
 protected:
  // Two 100 × 100 views side by side in one window: a source at x 0 and a target at x 200.
  void SetUp() override {
    GtkTest::SetUp();
    if (!gtk) return;
    if (!xinput::available()) GTEST_SKIP() << "no XTest";
    box_ = make("qiv.container");
    show(box_, Rect::from_xywh(0, 0, 400, 200));
    source_ = make("qiv.container", qiv_spec::Props::of(p::ContainerPatch{.background = qiv_geometry::Color{0, 0, 1, 1}}));
    target_ = make("qiv.container", qiv_spec::Props::of(p::ContainerPatch{.background = qiv_geometry::Color{0, 1, 0, 1}}));
    gtk->insert(box_, source_, 0);
    gtk->insert(box_, target_, 1);
    gtk->set_frame(source_, Rect::from_xywh(0, 0, 100, 100), nullptr);
    gtk->set_frame(target_, Rect::from_xywh(200, 0, 100, 100), nullptr);
    settle_gtk();
  }
  void accept_files() {
    t::Target target = t::Target::files();
    target.on_enter = [this](const t::Location& l) {
      ++entered_;
      from_app_ = l.from_app;
    };
    target.on_leave = [this] { ++left_; };
    target.on_drop = [this](const t::Drop& d) {
      paths_ = d.file_paths();
      return true;
    };
    gtk->set_drop_target(target_, target);
  }
  // Presses on the source at (20, 20), moves by `dx`, and pumps.
  void press_and_move(double dx) {
    xinput::press(source_.get(), 20, 20);
    settle_gtk();
    xinput::move_to(source_.get(), 20 + dx, 20);
    settle_gtk();
  }
  // Moves over the target in steps (the drag follows the pointer) and releases there.
  void drop_on_target() {
    for (double x : {40.0, 60.0, 80.0}) {
      xinput::move_to(target_.get(), x, 50);
      settle_gtk();
    }
    xinput::release(target_.get(), 80, 50);
  }
  Gtk::Handle box_, source_, target_;
  int entered_ = 0, left_ = 0;
  bool from_app_ = false;
  std::vector<std::string> paths_;
};

const char* kThreeFiles = "file:///tmp/a.txt\r\nfile:///tmp/b%20c.txt\r\nfile:///tmp/d.txt\r\n";

TEST_F(GtkDnd, ADragStartsAtFourPointsAndCarriesEveryFile) {
  int offers = 0;
  qiv_geometry::Point pressed_at;
  gtk->set_drag_source(source_, [&](qiv_geometry::Point at) -> std::optional<t::Offer> {
    ++offers;
    pressed_at = at;
    return t::Offer{{t::Item{{t::Representation::text("text/uri-list", kThreeFiles)}}}};
  });
  accept_files();
  press_and_move(3);
  EXPECT_EQ(dnd_stats(source_.get()).drags_started, 0u);
  EXPECT_EQ(offers, 0);
  xinput::move_to(source_.get(), 24, 20);
  ASSERT_TRUE(pump_gtk_until([&] { return dnd_stats(source_.get()).drags_started == 1; }));
  EXPECT_EQ(offers, 1);
  EXPECT_EQ(pressed_at, (qiv_geometry::Point{20, 20}));  // the offer is made for the press point
  drop_on_target();
  ASSERT_TRUE(pump_gtk_until([&] { return dnd_stats(target_.get()).drops_taken == 1; }));
  EXPECT_EQ(paths_, (std::vector<std::string>{"/tmp/a.txt", "/tmp/b c.txt", "/tmp/d.txt"}));
  EXPECT_EQ(entered_, 1);
  EXPECT_EQ(left_, 1);  // a delivery leaves
  EXPECT_TRUE(from_app_);
}

TEST_F(GtkDnd, AForeignDropOfThreeFilesGivesThreePaths) {
  accept_files();
  // A plain GTK drag source stands for another application: no encoded offer, files only.
  GtkDragSource* foreign = gtk_drag_source_new();
  GSList* files = nullptr;
  for (const char* path : {"/tmp/d.txt", "/tmp/b c.txt", "/tmp/a.txt"}) files = g_slist_prepend(files, g_file_new_for_path(path));
  GdkContentProvider* content = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, files);
  g_slist_free_full(files, g_object_unref);
  gtk_drag_source_set_content(foreign, content);
  g_object_unref(content);
  gtk_widget_add_controller(source_.get(), GTK_EVENT_CONTROLLER(foreign));
  press_and_move(12);
  xinput::move_to(source_.get(), 40, 20);
  settle_gtk();
  drop_on_target();
  ASSERT_TRUE(pump_gtk_until([&] { return dnd_stats(target_.get()).drops_started == 1 && paths_.size() == 3; }));
  EXPECT_EQ(paths_, (std::vector<std::string>{"/tmp/a.txt", "/tmp/b c.txt", "/tmp/d.txt"}));
  EXPECT_EQ(dnd_stats(target_.get()).drops_taken, 1u);
}

TEST_F(GtkDnd, AStreamPastTheLimitIsNoDropYetFinished) {
  bool dropped = false;
  t::Target big = t::Target::accepting({"application/x-big"});
  big.on_drop = [&](const t::Drop&) { return dropped = true; };
  gtk->set_drop_target(target_, big);
  // 65 MiB from another source: reading stops at 64 MiB, and the drop is finished unused.
  GtkDragSource* foreign = gtk_drag_source_new();
  GBytes* bytes = g_bytes_new_take(g_malloc0(65u << 20), 65u << 20);
  GdkContentProvider* content = gdk_content_provider_new_for_bytes("application/x-big", bytes);
  g_bytes_unref(bytes);
  gtk_drag_source_set_content(foreign, content);
  g_object_unref(content);
  gtk_widget_add_controller(source_.get(), GTK_EVENT_CONTROLLER(foreign));
  press_and_move(12);
  xinput::move_to(source_.get(), 40, 20);
  settle_gtk();
  drop_on_target();
  ASSERT_TRUE(pump_gtk_until([&] { return dnd_stats(target_.get()).drops_refused == 1; }, std::chrono::seconds(30)));
  EXPECT_FALSE(dropped);
  EXPECT_EQ(dnd_stats(target_.get()).drops_taken, 0u);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
