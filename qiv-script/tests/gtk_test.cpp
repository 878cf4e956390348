// Steps on real GTK widgets under a display (skipped without one).
#include <gtk/gtk.h>

#include <chrono>
#include <map>

#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/layout/overlay_layouts.hpp"
#include "qiv_process/base64.hpp"
#include "qiv_script/png.hpp"
#include "qiv_toolkit_gtk/tree.hpp"
#include "support/page.hpp"
#include "support/x_focus.hpp"

namespace qiv_script::testing {
namespace {

using qiv_toolkit_gtk::Gtk;
using namespace std::chrono_literals;
namespace ev = qiv_spec::ev;

// Turns GTK's loop until the condition holds or the time is up, and returns whether it held. The
// condition is tried once before any turn. With a condition that is always false, it serves as a
// plain wait.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
  // The blocking iteration below sleeps until some source is ready. This timer wakes it every 10
  // ms, so the condition and the limit are looked at even when nothing else happens.
  guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  auto start = std::chrono::steady_clock::now();
  bool ok = done();
  while (!ok && std::chrono::steady_clock::now() - start < limit) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  // The timer asks to be kept each time it fires, so it has to be removed by hand. The loop after
  // it handles what is already waiting, without blocking.
  g_source_remove(tick);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return ok;
}

// The step as the waiting loop would run it (one request, so one sequence number), with
// GTK's loop turning between attempts.
Reply run_until_settled(const Step& step) {
  Reply r;
  const std::uint64_t sequence = qiv_script::next_sequence();
  pump_until([&] {
    r = qiv_script::exec(step, sequence);
    // A final failure ends the wait as well as a success. If the time runs out, the caller gets
    // the reply of the last attempt.
    return r.ok || !r.retryable;
  });
  return r;
}

// A missing or undecodable picture gives an empty vector, leaving it to the PNG reader to report
// the failure.
std::vector<std::uint8_t> png_of(const Reply& r) {
  auto bytes = qiv_process::base64::decode(r.png_base64.value_or(""));
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// Puts the test page into a real GTK window and counts the events the engine receives from it. The
// engine owns the tree, while the fixture keeps a plain pointer to look up widgets.
class GtkSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping returns from here with gtk still null, and TearDown runs even so.
    if (!Gtk::display_available()) GTEST_SKIP() << "no display";
    gtk = std::make_shared<Gtk>();
    auto owned = std::make_unique<qiv_toolkit_gtk::GtkTree>(gtk);
    // Taken before the ownership moves to the engine below, and usable only as long as the engine
    // keeps this tree.
    tree = owned.get();
    qiv_spec::WindowOptions options;
    options.size = {420, 420};
    root = owned->open_window_root(options, false);
    owned->set_layout(root, std::make_shared<qiv_core::layout::OverlayLayout>(qiv_core::layout::Alignment::TopStart));
    qiv_core::install_tree(std::move(owned));
    // Toolkit events are put in the engine's queue instead of being handled inside the GTK
    // callback that raised them.
    gtk->set_event_sink([](qiv_spec::NodeId n, qiv_spec::Event e) { qiv_core::enqueue_event(n, std::move(e)); });
    // Every event the engine receives, by node and tag.
    qiv_core::set_event_observer(std::make_shared<qiv_core::EventObserver>([this](qiv_spec::NodeId n, const qiv_spec::Event& e) {
      ++events[{n.raw(), e.tag()}];
      return std::vector<qiv_core::EventPair>{{n, e}};
    }));
    scope = qiv_reactive::Scope::child();
    state = std::make_unique<PageState>();
    build_page(root, scope, *state, 420, 420);
    window = gtk_widget_get_ancestor(tree->view_of(root)->get(), GTK_TYPE_WINDOW);
    // Showing a window takes turns of the loop, so the tests start only once it is mapped.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window); }));
    take_x_focus(window);
    // The result is not asserted: a window that never becomes active costs the full 3 seconds here
    // but does not fail the setup.
    pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window)); });
  }
  void TearDown() override {
    // Nothing was set up if the test was skipped for want of a display.
    if (!gtk) return;
    // The observer points at this fixture and goes first. The scope is disposed before the state,
    // because the page built in it was given that state by reference.
    qiv_core::set_event_observer(nullptr);
    scope.dispose();
    state.reset();
    qiv_core::prepare_remount();
    gtk.reset();
  }

  // Gives null for an unknown id, so callers must be sure that the element exists.
  GtkWidget* widget(std::string_view id) {
    auto e = qiv_script::find(id);
    return e ? tree->view_of(e->view)->get() : nullptr;
  }
  // Looks under the element's view, the node its events are recorded for. An unknown id gives 0,
  // the same as no events.
  std::size_t count(std::string_view id, std::uint8_t tag) {
    auto e = qiv_script::find(id);
    return e ? events[{qiv_core::to_node_id(e->view).raw(), tag}] : 0;
  }

  std::shared_ptr<Gtk> gtk;
  qiv_toolkit_gtk::GtkTree* tree = nullptr;
  qiv_core::RNode root;
  GtkWidget* window = nullptr;
  qiv_reactive::Scope scope = qiv_reactive::Scope::root();
  std::unique_ptr<PageState> state;
  // Never reset within a test, so an expected count covers everything since the page was set up.
  std::map<std::pair<std::uint64_t, std::uint8_t>, std::size_t> events;
};

TEST_F(GtkSteps, StepsChangeRealWidgetsWithOneEventEach) {
  ASSERT_TRUE(run_until_settled(Step::Tap{.id = "save"}).ok);
  EXPECT_EQ(state->taps.get_untracked(), 1);
  EXPECT_EQ(count("save", qiv_spec::event_tag<ev::Activate>), 1u);
  EXPECT_TRUE(run_until_settled(Step::AssertNative{.id = "count", .text = "1"}).ok);

  ASSERT_TRUE(run_until_settled(Step::Input{.id = "name", .text = "Grace"}).ok);
  // Waits a fixed 50 ms, so that a second event caused by the widget's own change signal would
  // have arrived and spoil the count of one.
  pump_until([] { return false; }, 50ms);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(widget("name"))), "Grace");
  EXPECT_EQ(count("name", qiv_spec::event_tag<ev::TextChanged>), 1u);

  ASSERT_TRUE(run_until_settled(Step::Toggle{.id = "round"}).ok);
  pump_until([] { return false; }, 50ms);
  EXPECT_TRUE(state->round_trip.get_untracked());
  EXPECT_EQ(count("round", qiv_spec::event_tag<ev::Toggled>), 1u);

  ASSERT_TRUE(run_until_settled(Step::SetValue{.id = "nights", .value = 12}).ok);
  pump_until([] { return false; }, 50ms);
  EXPECT_EQ(gtk_range_get_value(GTK_RANGE(widget("nights"))), 12);
  EXPECT_EQ(count("nights", qiv_spec::event_tag<ev::ValueChanged>), 1u);
  // A set value counts as a finished change, so it is both changed and committed, once each.
  EXPECT_EQ(count("nights", qiv_spec::event_tag<ev::ValueCommitted>), 1u);

  EXPECT_TRUE(run_until_settled(Step::AssertNative{.id = "name", .text = "Grace", .enabled = true}).ok);
  EXPECT_TRUE(run_until_settled(Step::AssertNative{.id = "round", .checked = true}).ok);
  EXPECT_TRUE(run_until_settled(Step::AssertNative{.id = "nights", .number = 12}).ok);
  // Run once without waiting, as the field already holds "Grace" and the failure is the expected
  // outcome.
  Reply wrong = qiv_script::step(Step::AssertNative{.id = "name", .text = "Ada"});
  EXPECT_EQ(wrong.error, "\"name\": native text \"Grace\" ≠ expected \"Ada\"");
}

TEST_F(GtkSteps, SecureFieldsNeverShowTheirText) {
  Reply text = qiv_script::step(Step::AssertText{.id = "secret", .text = "guess"});
  Reply native = qiv_script::step(Step::AssertNative{.id = "secret", .text = "guess"});
  for (const Reply& r : {text, native}) {
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error->find("hunter2"), std::string::npos) << *r.error;
    // The marker shows that the comparison did take place; a failure for another reason, such as a
    // missing element, would lack it.
    EXPECT_NE(r.error->find("<hidden>"), std::string::npos) << *r.error;
  }
}

TEST_F(GtkSteps, FocusIsReportedByTheToolkit) {
  Reply r = run_until_settled(Step::Focus{.id = "name"});
  EXPECT_TRUE(r.ok) << r.error.value_or("");
  // GtkEntry gives the focus to its text child.
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
  EXPECT_TRUE(focus && (focus == widget("name") || gtk_widget_is_ancestor(focus, widget("name"))));
  EXPECT_TRUE(run_until_settled(Step::AssertFocused{.id = "name"}).ok);
  // The same step also takes the focus away, and succeeds once that is settled.
  EXPECT_TRUE(run_until_settled(Step::Focus{.id = "name", .focused = false}).ok);
}

TEST_F(GtkSteps, AScreenshotAfterAChangeShowsIt) {
  Reply before = run_until_settled(Step::Screenshot{.name = "before", .in_process = true});
  ASSERT_TRUE(before.ok) << before.error.value_or("");
  ASSERT_TRUE(before.capture_revision);
  ASSERT_TRUE(run_until_settled(Step::Toggle{.id = "round"}).ok);
  Reply after = run_until_settled(Step::Screenshot{.name = "after", .in_process = true});
  ASSERT_TRUE(after.ok) << after.error.value_or("");
  // A later revision shows that the second capture was made after the switch changed and is not
  // the first one again.
  EXPECT_GT(*after.capture_revision, *before.capture_revision);
  auto a = Png::read(png_of(before)), b = Png::read(png_of(after));
  ASSERT_TRUE(a && b);
  auto frame = qiv_script::find("round");
  ASSERT_TRUE(frame);
  auto box = qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.read_displayed(frame->view); });
  ASSERT_TRUE(box);
  // The picture may have more pixels than the window has units. At a width of 840 the scale is 2,
  // so the point 100 is read at pixel 200.
  const double scale = static_cast<double>(a->width) / 420.0;
  int differing = 0;
  // Looks at every second point in both directions within the switch's frame, so changes elsewhere
  // in the window do not count.
  for (double y = box->frame.origin.y; y < box->frame.max_y(); y += 2)
    for (double x = box->frame.origin.x; x < box->frame.max_x(); x += 2) {
      auto px = static_cast<std::uint32_t>(x * scale), py = static_cast<std::uint32_t>(y * scale);
      auto pa = Png::pixel(*a, px, py), pb = Png::pixel(*b, px, py);
      // Points outside either picture have no pixel and are passed over, so a wrong frame shows as
      // too few differences.
      if (pa && pb && Png::rgba_of(*a, *pa) != Png::rgba_of(*b, *pb)) ++differing;
    }
  EXPECT_GT(differing, 10) << "the switch looks the same before and after";
  // Without in_process: the revision only, no picture.
  Reply bare = run_until_settled(Step::Screenshot{.name = "bare"});
  EXPECT_TRUE(bare.ok);
  EXPECT_TRUE(bare.capture_revision);
  EXPECT_FALSE(bare.png_base64);
}

}  // namespace
}  // namespace qiv_script::testing
