// The canvas as an input surface: clicks through a decorative canvas, focus and keys by their
// route, text through an input method with its marked text, rotation phases and totals, pans
// at the pointer.
#include <gtest/gtest.h>
#include <gtk/gtkimmodule.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "qiv_spec/keys.hpp"
#include "support/harness.hpp"
#include "support/xinput.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_geometry::Rect;
using qiv_spec::GestureKind;
using qiv_spec::GesturePhase;
using qiv_spec::NodeId;
namespace ev = qiv_spec::ev;

// An input method the tests drive: its pre-edit text is set by hand, it records what the
// client tells it, and it commits every printable key it is given.
struct FakeIm {
  std::string preedit;
  std::vector<std::string> calls;
  GdkRectangle cursor{-1, -1, -1, -1};
};
FakeIm fake;

struct QivTestIm {
  GtkIMContext parent_instance;
};
struct QivTestImClass {
  GtkIMContextClass parent_class;
};
G_DEFINE_TYPE(QivTestIm, qiv_test_im, GTK_TYPE_IM_CONTEXT)

void note(GtkIMContext* self, const char* call) {
  if (g_object_get_data(G_OBJECT(self), "canvas")) fake.calls.push_back(call);
}

void qiv_test_im_class_init(QivTestImClass* klass) {
  auto* im = GTK_IM_CONTEXT_CLASS(klass);
  im->get_preedit_string = [](GtkIMContext*, char** str, PangoAttrList** attrs, int* cursor) {
    if (str) *str = g_strdup(fake.preedit.c_str());
    if (attrs) *attrs = pango_attr_list_new();
    if (cursor) *cursor = static_cast<int>(g_utf8_strlen(fake.preedit.c_str(), -1));
  };
  // Only what canvases say is recorded; text fields use the same input method.
  im->set_client_widget = [](GtkIMContext* self, GtkWidget* client) {
    g_object_set_data(G_OBJECT(self), "canvas", GINT_TO_POINTER(client && is_canvas(client)));
  };
  im->focus_in = [](GtkIMContext* self) { note(self, "focus_in"); };
  im->focus_out = [](GtkIMContext* self) { note(self, "focus_out"); };
  im->reset = [](GtkIMContext* self) { note(self, "reset"); };
  im->set_cursor_location = [](GtkIMContext* self, GdkRectangle* area) {
    if (g_object_get_data(G_OBJECT(self), "canvas")) fake.cursor = *area;
  };
  im->filter_keypress = [](GtkIMContext* self, GdkEvent* event) -> gboolean {
    if (gdk_event_get_event_type(event) != GDK_KEY_PRESS) return FALSE;
    gunichar c = gdk_keyval_to_unicode(gdk_key_event_get_keyval(event));
    if (c == 0 || g_unichar_iscntrl(c)) return FALSE;
    char text[8] = {};
    g_unichar_to_utf8(c, text);
    g_signal_emit_by_name(self, "commit", text);
    return TRUE;
  };
}
void qiv_test_im_init(QivTestIm*) {}

class GtkCanvas : public GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    static bool registered = false;
    if (!registered) {
      g_io_extension_point_implement(GTK_IM_MODULE_EXTENSION_POINT_NAME, qiv_test_im_get_type(), "qiv-test", 0);
      registered = true;
    }
    g_object_set(gtk_settings_get_default(), "gtk-im-module", "qiv-test", nullptr);
    fake = FakeIm{};
  }
  void TearDown() override {
    if (gtk) gtk_settings_reset_property(gtk_settings_get_default(), "gtk-im-module");
    for (NodeId n : claimed_) qiv_spec::keys::forget(n);
    GtkTest::TearDown();
  }
  void claim(NodeId node, bool text) {
    qiv_spec::keys::mark(node);
    if (text) qiv_spec::keys::mark_text(node);
    claimed_.push_back(node);
  }
  // A 300 × 200 window holding `views` at their frames, in order (the last on top).
  void lay_out(std::vector<std::pair<Gtk::Handle*, Rect>> views) {
    box_ = make("qiv.container", {}, 100);
    show(box_, Rect::from_xywh(0, 0, 300, 200));
    std::size_t i = 0;
    for (auto& [view, frame] : views) {
      gtk->insert(box_, *view, i++);
      gtk->set_frame(*view, frame, nullptr);
    }
    GtkWidget* last = views.back().first->get();
    pump_gtk_until([&] { return gtk_widget_get_mapped(last) && gtk_widget_get_width(last) > 1; });
  }
  // The widget the pointer would reach at (x, y) of `view`.
  static GtkWidget* picked_at(GtkWidget* view, double x, double y) {
    auto* window = GTK_WIDGET(gtk_widget_get_root(view));
    double wx = 0, wy = 0;
    gtk_widget_translate_coordinates(view, window, x, y, &wx, &wy);
    return gtk_widget_pick(window, wx, wy, GTK_PICK_DEFAULT);
  }
  static bool within(GtkWidget* picked, GtkWidget* view) {
    return picked && (picked == view || gtk_widget_is_ancestor(picked, view));
  }

  Gtk::Handle box_;
  std::vector<NodeId> claimed_;
};

GtkWidget* controller_of(GtkWidget* w, GType type) {
  GListModel* list = gtk_widget_observe_controllers(w);
  GtkWidget* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(list) && !found; ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(list, i));
    if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) found = reinterpret_cast<GtkWidget*>(c);
    g_object_unref(c);
  }
  g_object_unref(list);
  return found;
}

TEST_F(GtkCanvas, ACanvasWithoutInputLetsThePointerThroughToWhatIsBelow) {
  auto button = make("qiv.button", qiv_spec::Props::of(qiv_spec::props::ButtonPatch{.title = "Go"}), 1);
  std::vector<Gtk::Handle> canvases;
  for (std::uint64_t n = 2; n <= 6; ++n) canvases.push_back(make("qiv.canvas", {}, n));
  std::vector<std::pair<Gtk::Handle*, Rect>> views{{&button, Rect::from_xywh(20, 20, 120, 40)}};
  for (auto& c : canvases) views.emplace_back(&c, Rect::from_xywh(0, 0, 300, 200));
  lay_out(views);

  // Each way of taking input makes the topmost canvas the target, one canvas at a time.
  struct Case {
    const char* what;
    std::function<void(Gtk::Handle&, NodeId)> enable;
  };
  std::vector<Case> cases{
      {"a gesture", [&](Gtk::Handle& c, NodeId n) { gtk->enable_gesture(c, n, GestureKind::Tap); }},
      {"a tool tip", [&](Gtk::Handle& c, NodeId) { gtk->set_tooltip(c, "hint"); }},
      {"a context menu", [&](Gtk::Handle& c, NodeId n) { gtk->set_context_menu_fn(c, n, [](qiv_geometry::Point) {
         return std::vector<qiv_spec::MenuItem>{};
       }); }},
      {"focusability", [&](Gtk::Handle& c, NodeId n) { gtk->set_focusable(c, n, true); }},
      {"key handling", [&](Gtk::Handle&, NodeId n) { claim(n, false); }},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Canvases above this one were released, so this one is on top.
    Gtk::Handle& canvas = canvases[canvases.size() - 1 - i];
    NodeId node(6 - i);
    EXPECT_TRUE(within(picked_at(button.get(), 60, 20), button.get())) << "before " << cases[i].what;
    cases[i].enable(canvas, node);
    EXPECT_EQ(picked_at(button.get(), 60, 20), canvas.get()) << cases[i].what;
    if (cases[i].what == std::string("key handling")) {
      qiv_spec::keys::forget(node);  // claims come and go without the backend being told
      EXPECT_TRUE(within(picked_at(button.get(), 60, 20), button.get()));
      claim(node, false);
    }
    gtk->remove(box_, canvas);
    gtk->release(std::move(canvas));
  }
}

TEST_F(GtkCanvas, ARealClickReachesTheButtonUnderADecorativeCanvas) {
  if (!xinput::available()) GTEST_SKIP() << "no XTest on this display";
  auto button = make("qiv.button", qiv_spec::Props::of(qiv_spec::props::ButtonPatch{.title = "Go"}), 1);
  auto canvas = make("qiv.canvas", {}, 2);
  lay_out({{&button, Rect::from_xywh(20, 20, 120, 40)}, {&canvas, Rect::from_xywh(0, 0, 300, 200)}});
  // The middle of the button, in the canvas's coordinates (those of the box as well).
  xinput::click(canvas.get(), 80, 40);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::Activate>() == 1; }));
  EXPECT_EQ(log->events.back().first, NodeId(1));

  gtk->enable_gesture(canvas, NodeId(2), GestureKind::Tap);
  xinput::click(canvas.get(), 80, 40);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::Tap>() == 1; }));
  EXPECT_EQ(log->count<ev::Activate>(), 1u);
  auto tap = log->all<ev::Tap>()[0];
  EXPECT_NEAR(tap.point.x, 80, 1);
  EXPECT_NEAR(tap.point.y, 40, 1);
}

TEST_F(GtkCanvas, TextComesThroughTheInputMethodWithItsMarkedText) {
  auto canvas = make("qiv.canvas", {}, 10);
  auto other = make("qiv.text_field", {}, 11);
  lay_out({{&canvas, Rect::from_xywh(10, 10, 200, 100)}, {&other, Rect::from_xywh(10, 150, 200, 30)}});
  claim(NodeId(10), true);
  gtk->focus(canvas, "qiv.canvas", true);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::FocusChanged>() == 1; }));
  EXPECT_TRUE(log->all<ev::FocusChanged>()[0].focused);
  GtkIMContext* im = canvas_im_context(canvas.get());
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(fake.calls, std::vector<std::string>{"focus_in"});
  // Candidate windows open at the canvas.
  EXPECT_EQ(fake.cursor.x, 0);
  EXPECT_EQ(fake.cursor.y, 0);
  EXPECT_EQ(fake.cursor.width, 200);
  EXPECT_EQ(fake.cursor.height, 100);

  // The marked range counts UTF-16 code units.
  struct Marked {
    const char* preedit;
    std::size_t length;
  };
  for (Marked m : {Marked{"日本", 2}, Marked{"\U0001F600", 2}, Marked{"a", 1}}) {
    fake.preedit = m.preedit;
    g_signal_emit_by_name(im, "preedit-changed");
    auto marked = canvas_marked(canvas.get());
    ASSERT_TRUE(marked) << m.preedit;
    EXPECT_EQ(marked->text, m.preedit);
    EXPECT_EQ(marked->location, 0u);
    EXPECT_EQ(marked->length, m.length) << m.preedit;
  }
  fake.preedit = "";
  g_signal_emit_by_name(im, "preedit-changed");
  EXPECT_FALSE(canvas_marked(canvas.get()));

  // A commit is one key event with the text, and leaves no marked text; an empty one sends nothing.
  fake.preedit = "かめい";
  g_signal_emit_by_name(im, "preedit-changed");
  g_signal_emit_by_name(im, "commit", "仮名");
  g_signal_emit_by_name(im, "commit", "");
  EXPECT_FALSE(canvas_marked(canvas.get()));
  auto keys = log->all<ev::Key>();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].event, qiv_spec::KeyEvent::typed_text("仮名"));

  // Focus leaving drops marked text in the input method too, and the node's key claims.
  fake.preedit = "x";
  g_signal_emit_by_name(im, "preedit-changed");
  gtk->focus(other, "qiv.text_field", true);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::FocusChanged>() >= 2; }));
  auto lost = std::find_if(log->events.begin(), log->events.end(), [](const auto& e) {
    const auto* f = e.second.template get<ev::FocusChanged>();
    return f && !f->focused;
  });
  ASSERT_NE(lost, log->events.end());
  EXPECT_EQ(lost->first, NodeId(10));
  EXPECT_FALSE(canvas_marked(canvas.get()));
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"focus_in", "reset", "focus_out"}));
  EXPECT_FALSE(qiv_spec::keys::handled(NodeId(10)));
}

TEST_F(GtkCanvas, OnlyATextTakingCanvasGetsAnInputMethod) {
  auto canvas = make("qiv.canvas", {}, 12);
  lay_out({{&canvas, Rect::from_xywh(0, 0, 100, 100)}});
  claim(NodeId(12), false);
  gtk->focus(canvas, "qiv.canvas", true);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::FocusChanged>() == 1; }));
  EXPECT_EQ(canvas_im_context(canvas.get()), nullptr);
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(GtkCanvas, RealKeysFollowTheCanvasRoute) {
  if (!xinput::available()) GTEST_SKIP() << "no XTest on this display";
  auto text = make("qiv.canvas", {}, 20);
  auto plain = make("qiv.canvas", {}, 21);
  lay_out({{&text, Rect::from_xywh(0, 0, 100, 100)}, {&plain, Rect::from_xywh(150, 0, 100, 100)}});
  claim(NodeId(20), true);
  claim(NodeId(21), false);
  xinput::focus_window(text.get());

  // A click focuses a canvas that takes input; typed characters come through the input method
  // with the modifiers of their key press, other keys by the full route.
  xinput::click(text.get(), 50, 50);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::FocusChanged>() == 1; }));
  EXPECT_EQ(log->events.back().first, NodeId(20));
  xinput::type_key(GDK_KEY_a, {GDK_KEY_Shift_L});
  xinput::type_key(GDK_KEY_Return);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::Key>() == 2; }));
  auto keys = log->all<ev::Key>();
  EXPECT_EQ(keys[0].event, qiv_spec::KeyEvent::typed_text("A", qiv_spec::Modifiers::shift()));
  EXPECT_EQ(keys[1].event, qiv_spec::KeyEvent::named("Enter"));

  // A canvas that takes no text gets the arrows and digits only, and no input method.
  log->events.clear();
  xinput::click(plain.get(), 50, 50);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::FocusChanged>() == 2; }));
  xinput::type_key(GDK_KEY_a);
  xinput::type_key(GDK_KEY_Left);
  xinput::type_key(GDK_KEY_7);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::Key>() == 2; }));
  settle_gtk();
  keys = log->all<ev::Key>();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].event.key.name(), "ArrowLeft");
  EXPECT_EQ(keys[1].event.key.name(), "7");
  EXPECT_EQ(canvas_im_context(plain.get()), nullptr);
}

TEST_F(GtkCanvas, RotationReportsItsRunningTotalInThreePhases) {
  auto canvas = make("qiv.canvas", {}, 30);
  gtk->enable_gesture(canvas, NodeId(30), GestureKind::Rotate);
  GtkWidget* rotate = controller_of(canvas.get(), GTK_TYPE_GESTURE_ROTATE);
  ASSERT_NE(rotate, nullptr);
  // GTK measures from where the gesture began, clockwise, in [0, 2π): two counter-clockwise
  // steps of 5 degrees, then a clockwise one back past the start.
  constexpr double kDeg = std::numbers::pi / 180;
  g_signal_emit_by_name(rotate, "begin", nullptr);
  for (double delta : {2 * std::numbers::pi - 5 * kDeg, 2 * std::numbers::pi - 10 * kDeg, 3 * kDeg})
    g_signal_emit_by_name(rotate, "angle-changed", 0.0, delta);
  g_signal_emit_by_name(rotate, "end", nullptr);
  auto turns = log->all<ev::Rotate>();
  ASSERT_EQ(turns.size(), 5u);
  std::vector<std::pair<double, GesturePhase>> want{{0, GesturePhase::Began},
                                                    {-0.0873, GesturePhase::Changed},
                                                    {-0.1745, GesturePhase::Changed},
                                                    {0.0524, GesturePhase::Changed},
                                                    {0.0524, GesturePhase::Ended}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(turns[i].angle, want[i].first, 1e-4) << i;
    EXPECT_EQ(turns[i].phase, want[i].second) << i;
  }
  // A new rotation starts from nothing.
  g_signal_emit_by_name(rotate, "begin", nullptr);
  g_signal_emit_by_name(rotate, "end", nullptr);
  EXPECT_EQ(log->all<ev::Rotate>().back().angle, 0);
}

TEST_F(GtkCanvas, APanReportsThePointerInTheCanvas) {
  if (!xinput::available()) GTEST_SKIP() << "no XTest on this display";
  auto canvas = make("qiv.canvas", {}, 40);
  lay_out({{&canvas, Rect::from_xywh(20, 30, 200, 120)}});
  gtk->enable_gesture(canvas, NodeId(40), GestureKind::Pan);
  xinput::click(canvas.get(), 50, 40, 5);  // the wheel turned down once
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::Pan>() >= 1; }));
  auto pan = log->all<ev::Pan>().back();
  EXPECT_NEAR(pan.location.x, 50, 1);
  EXPECT_NEAR(pan.location.y, 40, 1);
  EXPECT_GT(pan.delta.y, 0);
  EXPECT_EQ(pan.phase, GesturePhase::Changed);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
