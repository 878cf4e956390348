// The text area: a GtkTextView in a frameless GtkScrolledWindow (overlay vertical scroller, no
// horizontal one), wrapping at words and characters with 6-point margins, its placeholder a
// dim label in the text view's overlay shown while the text is empty.
//
//   buffer "changed"                         → TextChanged (the whole text)
//   Return without Shift (submit on Return)  → Submit, consumed; the input method sees the key
//                                              first, so a composition commits instead
//   focus enter / leave                      → FocusChanged
// Undo is the buffer's own; engine changes are irreversible (no undo step). GTK 4.8 has no
// spell checker: the flag is kept and TextSpellCheck is Unsupported.
#include <charconv>
#include <cmath>

#include "qiv_process/ffi_guard.hpp"
#include "renderers.hpp"

namespace qiv_toolkit_gtk {
namespace {

namespace p = qiv_spec::props;

struct AreaData {
  GtkWidget* placeholder = nullptr;
  GtkCssProvider* font = nullptr;
  bool submit_on_return = false;
  bool spell_check = false;
  ~AreaData() {
    if (font) g_object_unref(font);
  }
};

constexpr int kMargin = 6;

GtkTextView* view_of(ViewState& vs) { return GTK_TEXT_VIEW(vs.inner); }

std::string buffer_text(GtkTextBuffer* buffer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void show_placeholder(ViewState& vs) {
  auto& data = renderer_data<AreaData>(vs.widget);
  if (data.placeholder)
    gtk_widget_set_visible(data.placeholder, gtk_text_buffer_get_char_count(gtk_text_view_get_buffer(view_of(vs))) == 0);
}

std::string number(double v) {
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;  // never printf: LC_NUMERIC
  return std::string(buffer, end);
}

// The font through CSS, the one way GTK 4 sets a text view's font.
void apply_font(ViewState& vs, const qiv_spec::FontSpec& font) {
  auto& data = renderer_data<AreaData>(vs.widget);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStyleContext* ctx = gtk_widget_get_style_context(vs.inner);
  if (data.font) {
    gtk_style_context_remove_provider(ctx, GTK_STYLE_PROVIDER(data.font));
    g_object_unref(data.font);
  }
  std::string css = "textview { font-size: " + number(font.size > 0 && std::isfinite(font.size) ? font.size : 13) + "px;";
  if (font.family) {
    std::string family;
    for (char c : *font.family)
      if (c != '"' && c != '\\' && c != ';' && c != '}' && c != '{') family += c;
    css += " font-family: \"" + family + "\";";
  }
  if (font.css_weight) css += " font-weight: " + std::to_string(font.css_weight) + ";";
  if (font.italic) css += " font-style: italic;";
  css += " }";
  data.font = gtk_css_provider_new();
  gtk_css_provider_load_from_data(data.font, css.c_str(), -1);
  gtk_style_context_add_provider(ctx, GTK_STYLE_PROVIDER(data.font), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The placeholder colour over the text's background, opaque: neither dim-label's opacity nor
// a colour's alpha reaches a text view's overlay on GTK 4.8, a plain colour does.
void recolor_placeholder(GtkWidget* label) {
  Gtk* gtk = current_backend();
  if (!gtk) return;
  qiv_geometry::Color ink = gtk->system_color(qiv_spec::SystemColorRole::Placeholder);
  qiv_geometry::Color base = gtk->system_color(qiv_spec::SystemColorRole::ControlBackground);
  auto mix = [&](double a, double b) { return static_cast<guint16>(std::lround((a * ink.a + b * (1 - ink.a)) * 65535)); };
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_foreground_new(mix(ink.r, base.r), mix(ink.g, base.g), mix(ink.b, base.b)));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
}

void on_appearance(GObject*, GParamSpec*, gpointer label) {
  qiv_process::guard([&] { recolor_placeholder(GTK_WIDGET(label)); });
}

void on_changed(GtkTextBuffer* buffer, gpointer widget) {
  qiv_process::guard([&] {
    ViewState* vs = state_of(GTK_WIDGET(widget));
    if (!vs) return;
    show_placeholder(*vs);
    if (vs->suppress) return;
    emit_event(vs->node, qiv_spec::ev::TextChanged{buffer_text(buffer)});
  });
}

gboolean on_key(GtkEventControllerKey* keys, guint keyval, guint, GdkModifierType state, gpointer widget) {
  return qiv_process::guard(FALSE, [&]() -> gboolean {
    ViewState* vs = reporting(GTK_WIDGET(widget));
    if (!vs || !renderer_data<AreaData>(vs->widget).submit_on_return) return FALSE;
    if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter && keyval != GDK_KEY_ISO_Enter) return FALSE;
    if (state & GDK_SHIFT_MASK) return FALSE;  // a newline
    // An input method composing text takes Return to commit it.
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(keys));
    if (event && gtk_text_view_im_context_filter_keypress(view_of(*vs), event)) return TRUE;
    emit_event(vs->node, qiv_spec::ev::Submit{});
    return TRUE;
  });
}

void on_focus(GtkEventControllerFocus*, gpointer entered, gpointer widget);

void focus_enter(GtkEventControllerFocus* c, gpointer widget) { on_focus(c, GINT_TO_POINTER(1), widget); }
void focus_leave(GtkEventControllerFocus* c, gpointer widget) { on_focus(c, GINT_TO_POINTER(0), widget); }
void on_focus(GtkEventControllerFocus*, gpointer entered, gpointer widget) {
  qiv_process::guard([&] {
    if (ViewState* vs = reporting(GTK_WIDGET(widget))) emit_event(vs->node, qiv_spec::ev::FocusChanged{entered != nullptr});
  });
}

GtkWidget* create(const qiv_spec::Props&, GtkWidget** inner) {
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(scroller), FALSE);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), TRUE);
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), kMargin);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), kMargin);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), kMargin);
  gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(view), kMargin);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), view);
  *inner = view;
  return scroller;
}

void connect(ViewState& vs) {
  GtkWidget* w = vs.widget;
  GtkTextView* view = view_of(vs);
  g_signal_connect(gtk_text_view_get_buffer(view), "changed", G_CALLBACK(on_changed), w);
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key), w);
  gtk_widget_add_controller(vs.inner, keys);
  GtkEventController* focus = gtk_event_controller_focus_new();
  g_signal_connect(focus, "enter", G_CALLBACK(focus_enter), w);
  g_signal_connect(focus, "leave", G_CALLBACK(focus_leave), w);
  gtk_widget_add_controller(vs.inner, focus);
  auto& data = renderer_data<AreaData>(w);
  data.placeholder = gtk_label_new(nullptr);
  recolor_placeholder(data.placeholder);
  GtkSettings* settings = gtk_settings_get_default();
  for (const char* signal : {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"})
    g_signal_connect_object(settings, signal, G_CALLBACK(on_appearance), data.placeholder, static_cast<GConnectFlags>(0));
  gtk_label_set_xalign(GTK_LABEL(data.placeholder), 0);
  gtk_label_set_wrap(GTK_LABEL(data.placeholder), TRUE);
  gtk_widget_set_can_target(data.placeholder, FALSE);
  gtk_text_view_add_overlay(view, data.placeholder, kMargin, 0);
}

void apply(ViewState& vs, const qiv_spec::Props& props) {
  const auto* a = props.get<p::TextAreaPatch>();
  auto& data = renderer_data<AreaData>(vs.widget);
  GtkTextView* view = view_of(vs);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  if (a->text && *a->text != buffer_text(buffer)) {
    // The engine's text is no step the user can undo.
    gtk_text_buffer_begin_irreversible_action(buffer);
    gtk_text_buffer_set_text(buffer, a->text->data(), static_cast<int>(a->text->size()));
    gtk_text_buffer_end_irreversible_action(buffer);
  }
  if (a->placeholder) gtk_label_set_text(GTK_LABEL(data.placeholder), a->placeholder->c_str());
  if (a->font) {
    apply_font(vs, *a->font);
  }
  if (a->editable) {
    gtk_text_view_set_editable(view, *a->editable);
    gtk_text_view_set_cursor_visible(view, *a->editable);
  }
  if (a->selectable) gtk_widget_set_can_target(vs.inner, *a->selectable || a->editable.value_or(true));
  if (a->spell_check) data.spell_check = *a->spell_check;
  if (a->submit_on_return) data.submit_on_return = *a->submit_on_return;
  if (a->enabled) gtk_widget_set_sensitive(vs.widget, *a->enabled);
  show_placeholder(vs);
}

qiv_geometry::Size measure(ViewState& vs, qiv_spec::SizeProposal proposal) {
  double width = proposal.width ? std::max(120.0, *proposal.width) : 300.0;
  int height = 0;
  gtk_widget_measure(vs.inner, GTK_ORIENTATION_VERTICAL, static_cast<int>(width), nullptr, &height, nullptr, nullptr);
  return {width, proposal.height.value_or(std::ceil(static_cast<double>(height)))};
}

// The placeholder spans the text's width, so it starts at the leading edge in either direction.
void placed(ViewState& vs, qiv_geometry::Rect frame) {
  auto& data = renderer_data<AreaData>(vs.widget);
  if (data.placeholder) gtk_widget_set_size_request(data.placeholder, std::max(0, static_cast<int>(frame.width()) - 2 * kMargin), -1);
}

void read_native(ViewState& vs, qiv_spec::NativeSnapshot& out) {
  out.value = buffer_text(gtk_text_view_get_buffer(view_of(vs)));
}

}  // namespace

Renderer text_area_renderer() {
  return {typeid(p::TextAreaPatch), create, connect, apply, measure, nullptr, placed, read_native};
}

}  // namespace qiv_toolkit_gtk
