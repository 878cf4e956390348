// Toasts on GTK: a bubble over the window content that takes no input, centred 16 above the
// bottom and at most the width − 24; a second toast replaces the first.
#include <gtest/gtest.h>

#include "support/harness.hpp"
#include "toasts.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_geometry::Rect;

TEST_F(GtkTest, ASecondToastReplacesTheFirstAndLongTextsWrapInsideTheWindow) {
  if (!gtk) GTEST_SKIP();
  auto box = make("qiv.container");
  auto root = show(box, Rect::from_xywh(0, 0, 300, 200));
  // The window's content: its child, or under the toolbar row the box holds it in.
  GtkWidget* content = gtk_window_get_child(GTK_WINDOW(gtk_widget_get_root(box.get())));
  if (content && g_object_get_data(G_OBJECT(content), "qiv-window-box")) content = gtk_widget_get_last_child(content);
  ASSERT_EQ(content, root.get());
  gtk->show_toast(box, "Copied");
  GtkWidget* first = toast_of(content);
  ASSERT_NE(first, nullptr);
  g_object_ref(first);
  EXPECT_FALSE(gtk_widget_get_can_target(first));
  gtk->show_toast(box, std::string(40, 'w') + " " + std::string(40, 'w'));
  GtkWidget* second = toast_of(content);
  EXPECT_NE(second, first);
  EXPECT_EQ(gtk_widget_get_parent(first), nullptr);  // the first is gone at once
  g_object_unref(first);
  settle_gtk();
  graphene_rect_t b;
  ASSERT_TRUE(gtk_widget_compute_bounds(second, content, &b));
  const float width = static_cast<float>(gtk_widget_get_width(content));
  const float height = static_cast<float>(gtk_widget_get_height(content));
  EXPECT_LE(b.size.width, width - 24);
  EXPECT_NEAR(b.origin.x + b.size.width / 2, width / 2, 1);
  EXPECT_NEAR(b.origin.y + b.size.height, height - 16, 1);
  EXPECT_GT(b.size.height, 40);  // wrapped onto more than one line
  // Views inserted later go under it.
  auto later = make("qiv.container");
  gtk->insert(root, later, 1);
  EXPECT_EQ(gtk_widget_get_last_child(content), second);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
