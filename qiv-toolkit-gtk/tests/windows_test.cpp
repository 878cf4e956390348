// Window events: sizes, states, close requests.
#include <gtest/gtest.h>

#include "support/harness.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::NodeId;
namespace ev = qiv_spec::ev;

class GtkWindows : public GtkTest {};

TEST_F(GtkWindows, EachResizeReportsItsSizeAndAStateChangeOnlyOnce) {
  qiv_spec::WindowOptions options;
  options.size = {300, 200};
  auto root = gtk->open_window(NodeId(40), options, false);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::WindowResized>() >= 1; }));
  EXPECT_EQ(log->count<ev::WindowStateChanged>(), 1u);  // the first report always goes out
  log->events.clear();
  GtkWidget* window = gtk->window_record(NodeId(40))->window;
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 210);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::WindowResized>() >= 1; }));
  gtk_window_set_default_size(GTK_WINDOW(window), 340, 220);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::WindowResized>() >= 2; }));
  EXPECT_EQ(log->count<ev::WindowResized>(), 2u);
  EXPECT_EQ(log->count<ev::WindowStateChanged>(), 0u);
  auto sizes = log->all<ev::WindowResized>();
  EXPECT_EQ(sizes.back().size, (qiv_geometry::Size{340, 220}));
  EXPECT_EQ(log->events.back().first, NodeId(40));
}

TEST_F(GtkWindows, CloseRequestsAskTheEngineFirst) {
  auto root = gtk->open_window(NodeId(41), {}, true);
  bool allow = false;
  std::vector<NodeId> asked;
  gtk->set_close_request_handler([&](NodeId id) {
    asked.push_back(id);
    return allow;
  });
  GtkWidget* window = gtk->window_record(NodeId(41))->window;
  gtk_window_close(GTK_WINDOW(window));
  settle_gtk();
  EXPECT_EQ(asked, std::vector<NodeId>{NodeId(41)});
  EXPECT_NE(gtk->window_record(NodeId(41))->window, nullptr);
  EXPECT_EQ(log->count<ev::WindowClosing>(), 0u);
  allow = true;
  gtk->close_window(NodeId(41));
  ASSERT_TRUE(pump_gtk_until([&] { return gtk->window_record(NodeId(41))->window == nullptr; }));
  EXPECT_EQ(log->count<ev::WindowClosing>(), 1u);
  EXPECT_EQ(log->events.back().first, NodeId(41));
  // Operations on a window that is gone, or never was, do nothing.
  gtk->set_window_title(NodeId(41), "gone");
  gtk->apply_window(NodeId(999), qiv_spec::window_prop::Resizable{false});
  EXPECT_EQ(gtk->window_frame(NodeId(999)), std::nullopt);
}

TEST_F(GtkWindows, PropertiesGtkCannotApplyAreKept) {
  auto root = gtk->open_window(NodeId(42), {}, false);
  namespace wp = qiv_spec::window_prop;
  gtk->apply_window(NodeId(42), wp::Floating{true});
  gtk->apply_window(NodeId(42), wp::ContentProtection{true});
  gtk->apply_window(NodeId(42), wp::Resizable{false});
  gtk->apply_window(NodeId(42), wp::Closable{false});
  const WindowRecord* rec = gtk->window_record(NodeId(42));
  EXPECT_TRUE(rec->floating);
  EXPECT_TRUE(rec->content_protected);
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(rec->window)));
  EXPECT_FALSE(gtk_window_get_deletable(GTK_WINDOW(rec->window)));
  EXPECT_EQ(gtk->window_tab_order(NodeId(42)), std::vector<NodeId>{NodeId(42)});
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
