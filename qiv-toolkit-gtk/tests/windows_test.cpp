// Window events: sizes, states, close requests; where windows go (placement, frames with a
// position, QIV_WINDOW_SCREEN) on X11.
#include <gtest/gtest.h>

#include <limits>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "placement.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "support/harness.hpp"
#include "x11.hpp"
// Xlib last: its macros clash with our headers.
#include <gdk/x11/gdkx.h>

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::NodeId;
namespace ev = qiv_spec::ev;

// Tests that need no window position, so they do not depend on X11. Those that do use
// GtkPositions.
class GtkWindows : public GtkTest {};

TEST_F(GtkWindows, EachResizeReportsItsSizeAndAStateChangeOnlyOnce) {
  qiv_spec::WindowOptions options;
  options.size = {300, 200};
  auto root = gtk->open_window(NodeId(40), options, false);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::WindowResized>() >= 1; }));
  EXPECT_EQ(log->count<ev::WindowStateChanged>(), 1u);  // the first report always goes out
  // Drops the reports from opening, so the counts below cover just the two resizes.
  log->events.clear();
  GtkWidget* window = gtk->window_record(NodeId(40))->window;
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 210);
  // The second size is set only after the first is reported. Set together, the two could merge
  // into one report and the exact count of 2 would fail.
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::WindowResized>() >= 1; }));
  gtk_window_set_default_size(GTK_WINDOW(window), 340, 220);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::WindowResized>() >= 2; }));
  EXPECT_EQ(log->count<ev::WindowResized>(), 2u);
  EXPECT_EQ(log->count<ev::WindowStateChanged>(), 0u);
  auto sizes = log->all<ev::WindowResized>();
  EXPECT_EQ(sizes.back().size, (qiv_geometry::Size{340, 220}));
  // Events are stored as pairs of node and event, so this checks which window the report names.
  EXPECT_EQ(log->events.back().first, NodeId(40));
}

TEST_F(GtkWindows, CloseRequestsAskTheEngineFirst) {
  auto root = gtk->open_window(NodeId(41), {}, true);
  bool allow = false;
  std::vector<NodeId> asked;
  // The handler holds allow by reference, so the test can change the answer later without a new
  // handler.
  gtk->set_close_request_handler([&](NodeId id) {
    asked.push_back(id);
    return allow;
  });
  GtkWidget* window = gtk->window_record(NodeId(41))->window;
  // This takes the route of a user's close request. The handler is asked and its false keeps the
  // window open, with no closing event.
  gtk_window_close(GTK_WINDOW(window));
  settle_gtk();
  EXPECT_EQ(asked, std::vector<NodeId>{NodeId(41)});
  EXPECT_NE(gtk->window_record(NodeId(41))->window, nullptr);
  EXPECT_EQ(log->count<ev::WindowClosing>(), 0u);
  allow = true;
  gtk->close_window(NodeId(41));
  // The record outlives its window and has a null window pointer from then on. That is how the
  // operations below can tell a closed window, while for id 999 there was no window at all.
  ASSERT_TRUE(pump_gtk_until([&] { return gtk->window_record(NodeId(41))->window == nullptr; }));
  EXPECT_EQ(log->count<ev::WindowClosing>(), 1u);
  EXPECT_EQ(log->events.back().first, NodeId(41));
  // Operations on a window that is gone, or never was, do nothing.
  gtk->set_window_title(NodeId(41), "gone");
  gtk->apply_window(NodeId(999), qiv_spec::window_prop::Resizable{false});
  EXPECT_EQ(gtk->window_frame(NodeId(999)), std::nullopt);
}

// With a title bar the window is taller than its content: a frame read back and applied again
// must not grow by the title bar (a remembered frame would grow on every launch), while fitting
// sizes the content.
TEST_F(GtkWindows, AFrameReadBackAppliesUnchangedAndFittingSizesTheContent) {
  qiv_spec::WindowOptions options;
  options.size = {300, 240};
  options.chrome = qiv_spec::WindowChrome::OverlayTitleBar;
  gtk->open_window(NodeId(43), options, false);
  const WindowRecord* rec = gtk->window_record(NodeId(43));
  ASSERT_TRUE(pump_gtk_until([&] { return gtk_widget_get_height(rec->content.get()) > 0; }));
  // Both heights are 0 until the first layout, hence the wait above. Their difference is the title
  // bar.
  int bar = gtk_widget_get_height(rec->window) - gtk_widget_get_height(rec->content.get());
  ASSERT_GT(bar, 0);
  auto frame = *gtk->window_frame(NodeId(43));
  // The empty second value leaves the position alone. The size is that of the whole window, so
  // taking it for the content would add the bar's height again.
  gtk->apply_window(NodeId(43), qiv_spec::window_prop::Geometry{frame.size, std::nullopt});
  settle_gtk();
  EXPECT_EQ(gtk->window_frame(NodeId(43))->size, frame.size);
  gtk->fit_window(NodeId(43), {300, 150});
  EXPECT_TRUE(pump_gtk_until([&] { return gtk_widget_get_height(rec->content.get()) == 150; }));
  // Fitting counts the other way, as the content's size. With a bar 40 high, content of 150 makes
  // a window of 190.
  EXPECT_EQ(gtk->window_frame(NodeId(43))->size, (qiv_geometry::Size{300, 150.0 + bar}));
}

// Frames may come from a hand-edited file: absurd numbers become sane sizes, never overflow.
TEST_F(GtkWindows, AbsurdFrameSizesAndPositionsAreKeptInRange) {
  gtk->open_window(NodeId(44), {}, false);
  const WindowRecord* rec = gtk->window_record(NodeId(44));
  ASSERT_TRUE(pump_gtk_until([&] { return gtk_widget_get_height(rec->content.get()) > 0; }));
  // Too large, too small and not a number. Converting such a double to int is undefined in C++, so
  // the value must be bounded before the cast, and NaN needs its own care because comparing it
  // with either bound is false.
  for (double side : {1e12, -1e12, std::numeric_limits<double>::quiet_NaN()}) {
    gtk->apply_window(NodeId(44), qiv_spec::window_prop::Geometry{qiv_geometry::Size{side, side},
                                                                  qiv_geometry::Point{side, side}});
    int w = 0, h = 0;
    // The default size is read right after the call and needs no layout, so each value is checked
    // before the next one is applied.
    gtk_window_get_default_size(GTK_WINDOW(rec->window), &w, &h);
    EXPECT_GE(w, 1) << side;
    EXPECT_GE(h, 1) << side;
    EXPECT_LE(w, 32767 + 200) << side;
    EXPECT_LE(h, 32767 + 200) << side;
  }
}

TEST_F(GtkWindows, PropertiesGtkCannotApplyAreKept) {
  auto root = gtk->open_window(NodeId(42), {}, false);
  namespace wp = qiv_spec::window_prop;
  // Floating and content protection end up in the window record alone, where they can be read
  // back. Resizable and closable are set on the GTK window itself, so those two are asked of GTK
  // below.
  gtk->apply_window(NodeId(42), wp::Floating{true});
  gtk->apply_window(NodeId(42), wp::ContentProtection{true});
  gtk->apply_window(NodeId(42), wp::Resizable{false});
  gtk->apply_window(NodeId(42), wp::Closable{false});
  const WindowRecord* rec = gtk->window_record(NodeId(42));
  EXPECT_TRUE(rec->floating);
  EXPECT_TRUE(rec->content_protected);
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(rec->window)));
  EXPECT_FALSE(gtk_window_get_deletable(GTK_WINDOW(rec->window)));
  // A window without other tabs is its own tab order, not an empty list.
  EXPECT_EQ(gtk->window_tab_order(NodeId(42)), std::vector<NodeId>{NodeId(42)});
}

TEST(GtkPlacement, ScreenNumbersAndCentring) {
  struct Case {
    const char* text;
    std::optional<std::size_t> screen;
  };
  // Blanks around the number and a single plus are accepted. A minus, a second plus, a blank
  // between digits and text without digits are not. The last number is too large for 64 bits and
  // must give no value instead of wrapping to some valid screen.
  for (const Case& c : std::initializer_list<Case>{{" 2 ", 2},
                                                   {"+1", 1},
                                                   {"0", 0},
                                                   {"\t3\n", 3},
                                                   {"++1", std::nullopt},
                                                   {"-1", std::nullopt},
                                                   {"+", std::nullopt},
                                                   {"1 2", std::nullopt},
                                                   {"x", std::nullopt},
                                                   {"", std::nullopt},
                                                   {"99999999999999999999999", std::nullopt}})
    EXPECT_EQ(parse_screen_number(c.text), c.screen) << '"' << c.text << '"';
  auto area = qiv_geometry::Rect::from_xywh(100, 50, 1000, 800);
  // x is 100 + (1000 − 300) / 2 = 450. y is 50 + (800 − 201) / 2 = 349.5, rounded down to 349.
  EXPECT_EQ(centred_in({300, 201}, area), (qiv_geometry::Point{450, 349}));
  // A window larger than the monitor keeps its title bar on it.
  EXPECT_EQ(centred_in({1200, 900}, area), (qiv_geometry::Point{100, 50}));
}

// Placement needs an X11 display (Wayland lets no client place a window).
class GtkPositions : public GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skip in the base class returns from its own SetUp only, so without this check the code
    // below would go on to ask for a display.
    if (IsSkipped()) return;
    if (!x11::is_x11_display()) GTEST_SKIP() << "not an X11 display";
  }
  void TearDown() override {
    // The environment belongs to the process, so a value left here would move windows in later
    // tests. TearDown runs after a failed assertion too, which an unset at the end of a test would
    // not.
    unsetenv("QIV_WINDOW_SCREEN");
    unsetenv("QIV_WINDOW");
    GtkTest::TearDown();
    for (const auto& dir : dirs_) std::filesystem::remove_all(dir);
  }
  // A configuration directory of its own (no frame saved by an earlier run); its frames file.
  std::filesystem::path fresh_frames_file() {
    // A string of its own because g_mkdtemp fills in the X characters in place.
    std::string templ = (std::filesystem::temp_directory_path() / "qiv-placement-XXXXXX").string();
    EXPECT_NE(g_mkdtemp(templ.data()), nullptr);
    dirs_.push_back(templ);
    setenv("QIV_DATA_DIR", templ.c_str(), 1);
    // Only the path is returned. Neither the config directory nor the file exists yet, and a test
    // that wants a saved frame creates both.
    return std::filesystem::path(templ) / "config" / "qiv-windows.txt";
  }
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    // A file that cannot be opened reads as an empty string, which then fails the comparison with
    // the expected content.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> dirs_;
  // Where the X server says the window is, asked directly.
  static std::optional<qiv_geometry::Point> x_position(GtkWidget* window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    // Until the surface is mapped there is no position to trust. The empty result equals no point,
    // so callers that poll just keep waiting.
    if (!surface || !gdk_surface_get_mapped(surface)) return std::nullopt;
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    int x = 0, y = 0;
    Window child = 0;
    // Translates the window's corner into root coordinates. A window manager may put the window
    // inside a frame window, and the window's own x and y would then be relative to that frame.
    XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display), 0, 0, &x, &y,
                          &child);
    return qiv_geometry::Point{static_cast<double>(x), static_cast<double>(y)};
  }
  static bool lands_at(GtkWidget* window, qiv_geometry::Point at) {
    // Moves go through the X server and take effect later, so the position is polled and not read
    // once.
    return pump_gtk_until([&] { return x_position(window) == at; });
  }
  // The height of GTK's menu bar, which the primary window has above its content (the window
  // grows by it so that the content keeps the options' size).
  static double menubar_height() {
    GMenu* menu = g_menu_new();
    GMenu* file = g_menu_new();
    // The empty submenu gives the bar one item, so that it has the height of a line of text.
    g_menu_append_submenu(menu, "File", G_MENU_MODEL(file));
    // A new widget has a floating reference. Sinking it makes this function the owner, so the
    // unref below destroys the bar, which was never put in a window.
    GtkWidget* bar = GTK_WIDGET(g_object_ref_sink(gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(menu))));
    int min = 0, nat = 0;
    gtk_widget_measure(bar, GTK_ORIENTATION_VERTICAL, -1, &min, &nat, nullptr, nullptr);
    g_object_unref(bar);
    g_object_unref(file);
    g_object_unref(menu);
    return nat;
  }

  qiv_geometry::Rect first_work_area() {
    auto monitors = gtk->monitors();
    // Without a monitor the result is an empty rectangle, which the width assertion in the
    // centring test catches.
    return monitors.empty() ? qiv_geometry::Rect{} : monitors.front().work_area;
  }
  // The primary window of a run with `options`; `during_start` runs inside the start-up function.
  std::optional<qiv_geometry::Point> primary_lands(const qiv_spec::WindowOptions& options,
                                                   std::optional<qiv_geometry::Point> expected,
                                                   std::function<void()> during_start = nullptr) {
    std::optional<qiv_geometry::Point> seen;
    // run returns only after quit_app, so the callbacks can hold this function's locals by
    // reference.
    gtk->run(
        [&] {
          if (during_start) during_start();
          // Shared, because each step posts the next one and the function must still exist when
          // that step runs, long after the start-up function has returned.
          auto poll = std::make_shared<std::function<void(int)>>();
          *poll = [&, poll](int left) {
            const WindowRecord* rec = gtk->window_record(NodeId::none());
            // A placement still in the record means that the window has yet to be moved. A
            // position read then could be where the window manager first put it, so it does not
            // count.
            seen = rec && !rec->placement ? x_position(rec->window) : std::nullopt;
            // Ends at the expected point, or at any point if none is given. When the 300 tries run
            // out, the last position stays in seen, so a failure shows where the window really
            // was.
            if ((seen && (!expected || seen == expected)) || left == 0) return gtk->quit_app();
            gtk->post_delayed(10, [poll, left] { (*poll)(left - 1); });
          };
          // Posted and not called directly, because the primary window is placed only after the
          // start-up function has returned.
          gtk->post([poll] { (*poll)(300); });
        },
        options);
    return seen;
  }
};

TEST_F(GtkPositions, PlacementPointsAndFramesMoveTheWindowAndReadBack) {
  qiv_spec::WindowOptions options;
  options.size = {300, 200};
  options.placement = qiv_geometry::Point{120, 90};
  gtk->open_window(NodeId(50), options, false);
  GtkWidget* window = gtk->window_record(NodeId(50))->window;
  ASSERT_TRUE(lands_at(window, {120, 90}));
  // The frame read back joins the position from the server with the size from the options.
  EXPECT_EQ(gtk->window_frame(NodeId(50)), qiv_geometry::Rect::from_xywh(120, 90, 300, 200));
  // A frame with a position moves a window that is already shown.
  gtk->apply_window(NodeId(50), qiv_spec::window_prop::Geometry{qiv_geometry::Size{320, 210}, qiv_geometry::Point{40, 30}});
  ASSERT_TRUE(lands_at(window, {40, 30}));
  // Size and position take effect separately, so reaching the point does not mean that the new
  // size is there yet.
  ASSERT_TRUE(pump_gtk_until([&] { return gtk->window_frame(NodeId(50))->size == qiv_geometry::Size{320, 210}; }));
  EXPECT_EQ(gtk->window_frame(NodeId(50))->origin, (qiv_geometry::Point{40, 30}));
  EXPECT_EQ(gtk->capabilities().get(qiv_spec::ordinal(qiv_spec::Cap::WindowPosition)), qiv_spec::Support::Native);
  EXPECT_EQ(gtk->capabilities().get(qiv_spec::ordinal(qiv_spec::Cap::WindowGeometry)), qiv_spec::Support::Native);
}

TEST_F(GtkPositions, CentredAndSecondaryWindowsGoToTheMiddleOfTheWorkArea) {
  auto area = first_work_area();
  // Leaves room for the 300 wide window, so its centre position is not held at the area's edge.
  ASSERT_GT(area.width(), 400);
  GdkRectangle geometry;
  gdk_monitor_get_geometry(GDK_MONITOR(g_list_model_get_item(gdk_display_get_monitors(gdk_display_get_default()), 0)),
                           &geometry);
  // The frame is the whole monitor as GTK reports it, while centring uses the work area, which can
  // be smaller where panels take space.
  EXPECT_EQ(gtk->monitors().front().frame, qiv_geometry::Rect::from_xywh(geometry.x, geometry.y, geometry.width, geometry.height));
  qiv_spec::WindowOptions centred;
  centred.size = {300, 200};
  centred.placement = qiv_spec::PlaceCentered{};
  gtk->open_window(NodeId(51), centred, false);
  qiv_spec::WindowOptions plain;
  // No placement is given for this window. It is centred because it is opened as a secondary one.
  plain.size = {200, 100};
  gtk->open_window(NodeId(52), plain, true);
  // Rounded down as in centred_in: with a work area 1001 wide, (1001 − 300) / 2 = 350.5 becomes
  // 350.
  qiv_geometry::Point middle{area.x() + std::floor((area.width() - 300) / 2), area.y() + std::floor((area.height() - 200) / 2)};
  EXPECT_TRUE(lands_at(gtk->window_record(NodeId(51))->window, middle));
  qiv_geometry::Point secondary{area.x() + std::floor((area.width() - 200) / 2), area.y() + std::floor((area.height() - 100) / 2)};
  EXPECT_TRUE(lands_at(gtk->window_record(NodeId(52))->window, secondary));
}

// The primary window: centred, unless the start-up function restored a frame with a position;
// then the options' placement; then QIV_WINDOW_SCREEN, which wins over both.
TEST_F(GtkPositions, ThePrimaryWindowIsPlacedAfterStartUpInOrder) {
  auto area = first_work_area();
  // The primary window is taller than its content by the menu bar, and centring uses the whole
  // height. A bar of 30 makes it 230 high and moves its top up by 15.
  const double height = 200 + menubar_height();
  qiv_geometry::Point middle{area.x() + std::floor((area.width() - 300) / 2), area.y() + std::floor((area.height() - height) / 2)};
  struct Case {
    const char* name;
    std::optional<const char*> screen;
    bool restore;  // the start-up function applies a remembered frame at (200, 100)
    bool placed;   // the options place the window at (10, 20)
    qiv_geometry::Point expected;
  };
  // Screen 0 is the one that middle was worked out for. The screen cases also set a placement or a
  // remembered frame, so landing in the middle shows that the screen won, and landing at (10, 20)
  // shows that a bad value was ignored.
  std::vector<Case> cases = {
      {"centred by default", std::nullopt, false, false, middle},
      {"options' placement", std::nullopt, false, true, {10, 20}},
      {"remembered frame", std::nullopt, true, false, {200, 100}},
      {"screen after placement", " +0 ", false, true, middle},
      {"screen after remembered frame", "0", true, false, middle},
      {"screen out of range", "7", false, true, {10, 20}},
      {"screen unparsable", "first", false, true, {10, 20}},
  };
  auto& log_lines = qiv_process::testing::capture_log();
  for (const Case& c : cases) {
    // A run saves the primary window's frame, so without a new directory each case would start
    // where the one before it ended.
    fresh_frames_file();
    if (c.screen) setenv("QIV_WINDOW_SCREEN", *c.screen, 1);
    else unsetenv("QIV_WINDOW_SCREEN");
    // Throws away lines logged so far, so a warning from an earlier case is not counted for this
    // one.
    log_lines.take();
    qiv_spec::WindowOptions options;
    options.title = "Placement test";
    options.size = {300, 200};
    if (c.placed) options.placement = qiv_geometry::Point{10, 20};
    auto seen = primary_lands(options, c.expected, [&] {
      if (!c.restore) return;
      // The engine names the primary by its root node.
      gtk->set_primary_root(NodeId(77));
      // A position without a size, so the window keeps the size of the options.
      gtk->apply_window(NodeId(77), qiv_spec::window_prop::Geometry{std::nullopt, qiv_geometry::Point{200, 100}});
    });
    EXPECT_EQ(seen, c.expected) << c.name;
    bool warned = false;
    for (const auto& line : log_lines.take()) warned |= line.find("QIV_WINDOW_SCREEN") != std::string::npos;
    // A warning is expected exactly when a screen was given but not used, which here are "7" and
    // "first". For " +0 " and "0" the window lands in the middle and the log must stay silent.
    EXPECT_EQ(warned, c.screen && c.expected != middle) << c.name;
    // The next case must start without a root, as a new program would.
    gtk->set_primary_root(NodeId::none());
  }
}

// The primary window's frame is kept under "qiv.main": the next run starts where the last one
// ended, unless that frame is off every screen or the run sets QIV_WINDOW.
TEST_F(GtkPositions, ThePrimaryWindowStartsWhereTheLastRunEnded) {
  auto area = first_work_area();
  struct Case {
    const char* name;
    const char* saved;
    bool qiv_window;
    qiv_geometry::Rect expected;  // where the window opens
    std::string kept;             // the file afterwards (after a move to (60, 70))
  };
  // Unrestored, the frame is the options' content size with the menu bar above it.
  const double height = 200 + menubar_height();
  qiv_geometry::Point middle{area.x() + std::floor((area.width() - 300) / 2), area.y() + std::floor((area.height() - height) / 2)};
  // After the name, a line holds x, y, width and height. In the first case the entry for Other
  // must survive while qiv.main is rewritten after it. In the second, x 9000 is on no screen, so
  // the window is centred and that frame is replaced. In the last, the file must stay as it was:
  // such a run neither restores the frame nor saves the move.
  std::vector<Case> cases = {
      {"restored", "qiv.main\t150\t110\t320\t210\t0\nOther\t1\t2\t3\t4\t0\n", false,
       qiv_geometry::Rect::from_xywh(150, 110, 320, 210), "Other\t1\t2\t3\t4\t0\nqiv.main\t60\t70\t320\t210\t0\n"},
      {"off every screen", "qiv.main\t9000\t110\t320\t210\t0\n", false, {middle, {300, height}},
       "qiv.main\t60\t70\t300\t" + std::to_string(static_cast<int>(height)) + "\t0\n"},
      {"QIV_WINDOW set", "qiv.main\t150\t110\t320\t210\t0\n", true, {middle, {300, height}},
       "qiv.main\t150\t110\t320\t210\t0\n"},
  };
  for (const Case& c : cases) {
    auto file = fresh_frames_file();
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the frames are on disk
    // before the run reads them. The directory is made first because a stream does not create it.
    std::ofstream(file) << c.saved;
    // The same size as in the options, so the expected frame holds whichever of the two is used.
    if (c.qiv_window) setenv("QIV_WINDOW", "300x200", 1);
    else unsetenv("QIV_WINDOW");
    qiv_spec::WindowOptions options;
    options.title = "Autosave test";
    options.size = {300, 200};
    // Also marks the stage of the polling below. While it is empty the window has not reached its
    // first frame, and once it is set the test waits for the move.
    std::optional<qiv_geometry::Rect> opened;
    gtk->run(
        [&] {
          auto poll = std::make_shared<std::function<void(int)>>();
          *poll = [&, poll](int left) {
            if (!opened) {
              const WindowRecord* rec = gtk->window_record(NodeId::none());
              auto at = x_position(rec->window);
              // Position and size must both be right and no placement pending. Moving the window
              // earlier would mix the restored frame with the move.
              if (at && !rec->placement && at == c.expected.origin &&
                  gtk->window_frame(NodeId::none())->size == c.expected.size) {
                opened = gtk->window_frame(NodeId::none());
                // Only the position changes, so the saved line shows the new point with the size
                // the window opened with, such as 60, 70, 320, 210.
                gtk->apply_window(NodeId::none(), qiv_spec::window_prop::Geometry{std::nullopt, qiv_geometry::Point{60, 70}});
              }
            } else if (x_position(gtk->window_record(NodeId::none())->window) == qiv_geometry::Point{60, 70}) {
              // Quits only once the server confirms the move, since the frame at the end of the
              // run is the one that is kept.
              return gtk->quit_app();
            }
            // If the first frame was not reached in 300 tries, opened is still empty and the
            // comparison after the run fails.
            if (left == 0) return gtk->quit_app();
            gtk->post_delayed(10, [poll, left] { (*poll)(left - 1); });
          };
          gtk->post([poll] { (*poll)(300); });
        },
        options);
    EXPECT_EQ(opened, c.expected) << c.name;
    EXPECT_EQ(read_file(file), c.kept) << c.name;
  }
}

TEST_F(GtkWindows, SizesTheEngineSetsStayWithinTheMaximum) {
  namespace wp = qiv_spec::window_prop;
  qiv_spec::WindowOptions options;
  options.size = {500, 400};
  options.max_size = qiv_geometry::Size{450, 350};
  // Hidden, so no window manager takes part and the default size is exactly what the toolkit asked
  // for.
  options.start_hidden = true;
  gtk->open_window(NodeId(43), options, false);
  GtkWindow* window = GTK_WINDOW(gtk->window_record(NodeId(43))->window);
  auto default_size = [&] {
    int w = 0, h = 0;
    gtk_window_get_default_size(window, &w, &h);
    return qiv_geometry::Size{static_cast<double>(w), static_cast<double>(h)};
  };
  // The options ask for 500 × 400, and the maximum cuts that down already when the window opens.
  EXPECT_EQ(default_size(), (qiv_geometry::Size{450, 350}));
  // The first value is the minimum, left unset here, and the second the maximum. It replaces the
  // one from the options.
  gtk->apply_window(NodeId(43), wp::Limits{std::nullopt, qiv_geometry::Size{300, 200}});
  EXPECT_EQ(gtk->window_record(NodeId(43))->max_size, (qiv_geometry::Size{300, 200}));
  gtk->fit_window(NodeId(43), {320, 180});
  // Each side is limited by itself: 320 is cut to 300, while 180 is under 200 and stays.
  EXPECT_EQ(default_size(), (qiv_geometry::Size{300, 180}));
  // No maximum: any size again.
  gtk->apply_window(NodeId(43), wp::Limits{});
  gtk->fit_window(NodeId(43), {320, 180});
  EXPECT_EQ(default_size(), (qiv_geometry::Size{320, 180}));
}

TEST_F(GtkWindows, AnAttentionRequestIsKeptUntilTheWindowIsActive) {
  qiv_spec::WindowOptions options;
  // A hidden window cannot be active, so the request has to wait instead of being met at once.
  options.start_hidden = true;
  gtk->open_window(NodeId(44), options, false);
  gtk->apply_window(NodeId(44), qiv_spec::window_prop::RequestAttention{true});
  const WindowRecord* rec = gtk->window_record(NodeId(44));
  // The record keeps the value of the request, and an empty optional means that none is waiting.
  EXPECT_EQ(rec->attention, std::optional<bool>(true));
  EXPECT_TRUE(gtk_widget_get_visible(rec->window));  // presented: the window manager's urgency
  // Reports the activation directly, because real focus is up to the window manager and would make
  // the test depend on it.
  GtkAccess::window_active(*gtk, NodeId(44), true);
  EXPECT_EQ(rec->attention, std::nullopt);
}

// The application is active while any of its windows is: focus moving from one window to
// another is no resign-and-become pair.
TEST_F(GtkWindows, TheApplicationIsActiveWhileAnyOfItsWindowsIs) {
  qiv_spec::WindowOptions hidden;
  hidden.start_hidden = true;  // never focused for real: the test says which window is
  gtk->open_window(NodeId(45), hidden, false);
  gtk->open_window(NodeId(46), hidden, true);
  // A change of activity is checked later, not at once. The field is 0 again when no check is
  // waiting, so after this the lifecycle events can be compared.
  auto settle = [&] { return pump_gtk_until([&] { return GtkAccess::state(*gtk).activity_check == 0; }); };
  auto phases = [&] {
    std::vector<qiv_spec::Lifecycle> out;
    for (const auto& l : log->all<ev::Lifecycle>()) out.push_back(l.phase);
    return out;
  };
  using L = qiv_spec::Lifecycle;
  GtkAccess::window_active(*gtk, NodeId(45), true);
  ASSERT_TRUE(settle());
  EXPECT_EQ(phases(), std::vector<L>{L::DidBecomeActive});
  GtkAccess::window_active(*gtk, NodeId(45), false);
  // Both changes are made before the loop runs, as when focus moves. The delayed check then finds
  // window 46 active. Settling between the two lines would find no active window and report a
  // resignation.
  GtkAccess::window_active(*gtk, NodeId(46), true);
  ASSERT_TRUE(settle());
  // Still the single event from before, so neither a resignation nor a second activation was sent.
  EXPECT_EQ(phases(), std::vector<L>{L::DidBecomeActive});
  EXPECT_EQ(log->all<ev::WindowKey>().size(), 1u);  // the secondary window still reports its key state
  // Now no window is active, and the resignation is reported once.
  GtkAccess::window_active(*gtk, NodeId(46), false);
  ASSERT_TRUE(settle());
  EXPECT_EQ(phases(), (std::vector<L>{L::DidBecomeActive, L::WillResignActive}));
  for (const auto& [node, e] : log->events)
    if (e.is<ev::Lifecycle>()) {
      // Lifecycle events belong to the application, so they carry no window's node.
      EXPECT_EQ(node, NodeId::none());
    }
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
