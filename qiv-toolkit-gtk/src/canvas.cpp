// QivCanvas: the drawing area of a "qiv.canvas" as an input surface.
//  - hit testing: a canvas whose node takes no input is not there for the pointer, so clicks
//    reach what lies below it (decorative canvases over controls);
//  - focus: a click gives an input-taking canvas the focus; Tab stops at it only when the engine
//    made it focusable; focus changes reach a node that handles keys;
//  - keys: by the short route, or the full one for a node that takes text;
//  - text: an input method context while a text-taking node is focused; commits become `Key`
//    events with their text, the pre-edit string is kept here as the canvas's marked text.
#include <algorithm>
#include <cmath>

#include "internal.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_spec/keys.hpp"

namespace qiv_toolkit_gtk {

// The input state of one canvas; lives as long as the widget, unlike its ViewState.
struct CanvasInput {
  GtkIMContext* im = nullptr;  // owned; made when a text-taking node first gets the focus
  std::optional<std::string> marked;
  struct Press {
    GdkModifierType state;
    qiv_spec::KeyPhase phase;
  };
  std::optional<Press> pressing;  // the key press the input method is filtering
};

struct QivCanvas {
  GtkDrawingArea parent_instance;
  CanvasInput* input;
};
struct QivCanvasClass {
  GtkDrawingAreaClass parent_class;
};

G_DEFINE_TYPE(QivCanvas, qiv_canvas, GTK_TYPE_DRAWING_AREA)

#define QIV_CANVAS(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), qiv_canvas_get_type(), QivCanvas))

void connect_canvas(GtkWidget* area);  // render.cpp

namespace {

CanvasInput& input_of(GtkWidget* canvas) { return *QIV_CANVAS(canvas)->input; }

bool takes_pointer_input(const ViewState& vs) {
  return !vs.gestures.empty() || vs.focusable || !vs.context_menu.empty() || vs.context_menu_fn ||
         !vs.tooltip.empty() || vs.drag_region || vs.drop_target || vs.drag_source;
}

gboolean canvas_contains(GtkWidget* widget, double x, double y) {
  return qiv_process::guard(FALSE, [&]() -> gboolean {
    if (!canvas_takes_input(widget)) return FALSE;
    return GTK_WIDGET_CLASS(qiv_canvas_parent_class)->contains(widget, x, y);
  });
}

// Tab stops only at canvases the engine made focusable; a click may still focus any canvas
// that takes input.
gboolean canvas_focus(GtkWidget* widget, GtkDirectionType direction) {
  return qiv_process::guard(FALSE, [&]() -> gboolean {
    ViewState* vs = state_of(widget);
    if (!vs || !vs->focusable) return FALSE;
    return GTK_WIDGET_CLASS(qiv_canvas_parent_class)->focus(widget, direction);
  });
}

void canvas_finalize(GObject* object) {
  CanvasInput* input = QIV_CANVAS(object)->input;
  if (input->im) {
    g_signal_handlers_disconnect_by_data(input->im, object);
    gtk_im_context_set_client_widget(input->im, nullptr);
    g_object_unref(input->im);
  }
  delete input;
  G_OBJECT_CLASS(qiv_canvas_parent_class)->finalize(object);
}

// Candidate windows open at the canvas: the engine keeps no caret, so the bounds stand for it.
void report_cursor(GtkWidget* canvas) {
  CanvasInput& in = input_of(canvas);
  if (!in.im) return;
  GdkRectangle area{0, 0, std::max(gtk_widget_get_width(canvas), 1), std::max(gtk_widget_get_height(canvas), 1)};
  gtk_im_context_set_cursor_location(in.im, &area);
}

void on_commit(GtkIMContext*, const char* text, gpointer data) {
  qiv_process::guard([&] {
    auto* canvas = GTK_WIDGET(data);
    CanvasInput& in = input_of(canvas);
    in.marked.reset();
    ViewState* vs = state_of(canvas);
    if (!vs || !text || !*text || !qiv_spec::keys::handled(vs->node)) return;
    auto event = qiv_spec::KeyEvent::typed_text(text);
    // One character typed through a key press keeps that press's modifiers and phase.
    if (in.pressing && event.key.kind() == qiv_spec::Key::Kind::Char) {
      event.modifiers = modifiers_of(in.pressing->state);
      event.phase = in.pressing->phase;
    }
    emit_event(vs->node, qiv_spec::ev::Key{std::move(event)});
  });
}

void on_preedit_changed(GtkIMContext* im, gpointer data) {
  qiv_process::guard([&] {
    char* text = nullptr;
    gtk_im_context_get_preedit_string(im, &text, nullptr, nullptr);
    CanvasInput& in = input_of(GTK_WIDGET(data));
    if (text && *text) in.marked = std::string(text);
    else in.marked.reset();
    g_free(text);
  });
}

GtkIMContext* ensure_im(GtkWidget* canvas) {
  CanvasInput& in = input_of(canvas);
  if (in.im) return in.im;
  in.im = gtk_im_multicontext_new();
  gtk_im_context_set_client_widget(in.im, canvas);
  gtk_im_context_set_use_preedit(in.im, TRUE);
  g_signal_connect(in.im, "commit", G_CALLBACK(on_commit), canvas);
  g_signal_connect(in.im, "preedit-changed", G_CALLBACK(on_preedit_changed), canvas);
  return in.im;
}

void on_focus_enter(GtkEventControllerFocus* c, gpointer) {
  qiv_process::guard([&] {
    GtkWidget* canvas = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c));
    ViewState* vs = state_of(canvas);
    if (!vs) return;
    if (qiv_spec::keys::text(vs->node)) {
      gtk_im_context_focus_in(ensure_im(canvas));
      report_cursor(canvas);
    }
    if (qiv_spec::keys::handled(vs->node) || vs->focusable) emit_event(vs->node, qiv_spec::ev::FocusChanged{true});
  });
}

void on_focus_leave(GtkEventControllerFocus* c, gpointer) {
  qiv_process::guard([&] {
    GtkWidget* canvas = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c));
    CanvasInput& in = input_of(canvas);
    if (in.im) {
      // Marked text does not outlive the focus; the input method drops its pre-edit too.
      if (in.marked) {
        in.marked.reset();
        gtk_im_context_reset(in.im);
      }
      gtk_im_context_focus_out(in.im);
    }
    ViewState* vs = state_of(canvas);
    if (!vs || !(qiv_spec::keys::handled(vs->node) || vs->focusable)) return;
    vs->keys_down.clear();
    qiv_spec::keys::forget(vs->node);
    emit_event(vs->node, qiv_spec::ev::FocusChanged{false});
  });
}

gboolean on_key_pressed(GtkEventControllerKey* c, guint keyval, guint, GdkModifierType state, gpointer) {
  return qiv_process::guard(FALSE, [&]() -> gboolean {
    GtkWidget* canvas = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c));
    ViewState* vs = state_of(canvas);
    if (!vs || !qiv_spec::keys::handled(vs->node)) return FALSE;
    CanvasInput& in = input_of(canvas);
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(c));
    if (in.im && event && qiv_spec::keys::text(vs->node)) {
      auto phase = vs->keys_down.contains(keyval) ? qiv_spec::KeyPhase::Repeat : qiv_spec::KeyPhase::Down;
      in.pressing = CanvasInput::Press{state, phase};
      bool taken = gtk_im_context_filter_keypress(in.im, event);
      in.pressing.reset();
      if (taken) {
        if (ViewState* still = state_of(canvas)) still->keys_down.insert(keyval);
        return TRUE;
      }
    }
    return view_key_pressed(canvas, keyval, state);
  });
}

void on_key_released(GtkEventControllerKey* c, guint keyval, guint, GdkModifierType, gpointer) {
  qiv_process::guard([&] {
    GtkWidget* canvas = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c));
    ViewState* vs = state_of(canvas);
    if (!vs) return;
    vs->keys_down.erase(keyval);
    CanvasInput& in = input_of(canvas);
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(c));
    if (in.im && event && qiv_spec::keys::text(vs->node)) gtk_im_context_filter_keypress(in.im, event);
  });
}

void on_canvas_resize(GtkDrawingArea* area, int, int, gpointer) {
  qiv_process::guard([&] {
    if (gtk_widget_has_focus(GTK_WIDGET(area))) report_cursor(GTK_WIDGET(area));
  });
}

}  // namespace

static void qiv_canvas_class_init(QivCanvasClass* klass) {
  GTK_WIDGET_CLASS(klass)->contains = canvas_contains;
  GTK_WIDGET_CLASS(klass)->focus = canvas_focus;
  G_OBJECT_CLASS(klass)->finalize = canvas_finalize;
}

static void qiv_canvas_init(QivCanvas* self) {
  self->input = new CanvasInput();
  GtkWidget* w = GTK_WIDGET(self);
  gtk_widget_set_focusable(w, TRUE);
  // A press focuses the canvas before any gesture of the node sees it; the canvas is only
  // picked when it takes input at all.
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int, double, double, gpointer) {
                     qiv_process::guard([&] { gtk_widget_grab_focus(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g))); });
                   }),
                   nullptr);
  gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(click));
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key_pressed), nullptr);
  g_signal_connect(keys, "key-released", G_CALLBACK(on_key_released), nullptr);
  gtk_widget_add_controller(w, keys);
  GtkEventController* focus = gtk_event_controller_focus_new();
  g_signal_connect(focus, "enter", G_CALLBACK(on_focus_enter), nullptr);
  g_signal_connect(focus, "leave", G_CALLBACK(on_focus_leave), nullptr);
  gtk_widget_add_controller(w, focus);
  g_signal_connect(w, "resize", G_CALLBACK(on_canvas_resize), nullptr);
}

GtkWidget* canvas_new() {
  GtkWidget* w = GTK_WIDGET(g_object_new(qiv_canvas_get_type(), nullptr));
  connect_canvas(w);
  return w;
}

bool is_canvas(GtkWidget* widget) { return widget && G_TYPE_CHECK_INSTANCE_TYPE(widget, qiv_canvas_get_type()); }

bool canvas_takes_input(GtkWidget* canvas) {
  ViewState* vs = state_of(canvas);
  return vs && (qiv_spec::keys::handled(vs->node) || takes_pointer_input(*vs));
}

std::optional<MarkedText> canvas_marked(GtkWidget* canvas) {
  if (!is_canvas(canvas)) return std::nullopt;
  const auto& marked = input_of(canvas).marked;
  if (!marked) return std::nullopt;
  // The range counts UTF-16 code units, as text ranges do everywhere in the engine.
  std::size_t units = 0;
  for (const char* p = marked->c_str(); *p; p = g_utf8_next_char(p)) units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
  return MarkedText{*marked, 0, units};
}

GtkIMContext* canvas_im_context(GtkWidget* canvas) { return is_canvas(canvas) ? input_of(canvas).im : nullptr; }

}  // namespace qiv_toolkit_gtk
