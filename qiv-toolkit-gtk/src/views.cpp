// Realizing and updating native views: the kind table, props patches, the child list,
// frames, transforms, opacity, direction and scroll views.
//
// The text area, the picker and the input extension kinds are drawn by their renderers
// (renderers.hpp); lists, outlines and the navigation sidebar are their own views
// (list_view.cpp, tree_view.cpp, nav_menu.cpp); navigation, pages, covers, splits and
// inspectors are frames; a list item is a box of an icon, a label and a flag mark. A
// switch-style toggle is a box [title, switch]; a divider's orientation follows its frame;
// tinted images and built-in symbols are drawn as templates.
#include <charconv>
#include <cmath>

#include "internal.hpp"
#include "renderers.hpp"
#include "image_views.hpp"
#include "scroll_views.hpp"
#include "toasts.hpp"
#include "list_views.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_spec/kinds.hpp"
#include "qiv_spec/placeholder.hpp"
#include "qiv_spec/asset_resolution.hpp"
#include "qiv_spec/keys.hpp"
#include "qiv_spec/symbol.hpp"
#include "qiv_spec/symbol_staging.hpp"

namespace qiv_toolkit_gtk {

// The engine's own style rules, installed once per display: Adwaita has no small button, and
// its dim labels (opacity 0.55) read below 4.5:1 on its window background, so secondary text
// is dimmed less.
void ensure_engine_css() {
  // Remembers the display that already has the rules, so a repeated call is one comparison and
  // does not stack a second provider. With no display yet, nothing is recorded and a later call
  // tries again.
  static GdkDisplay* installed = nullptr;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || display == installed) return;
  installed = display;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      provider,
      "button.qiv-compact { min-height: 20px; min-width: 20px; padding: 1px 6px; font-size: smaller; }\n"
      "label.qiv-secondary { opacity: 0.7; }",
      -1);
  // The display keeps its own reference to the provider, so the one from creation can be dropped
  // right after.
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

namespace {

constexpr std::string_view kTarget = "qiv_toolkit_gtk::views";
// The key under which attach_state hangs a ViewState on its widget and state_of finds it again.
GQuark view_quark() {
  static GQuark q = g_quark_from_static_string("qiv-view-state");
  return q;
}

// An absent field leaves the stored value alone, so the state gathers the latest value of each
// field and a partial patch can be applied from the whole. A patch can replace a stored value this
// way but cannot make it unset again.
template <class T>
void merge(std::optional<T>& into, const std::optional<T>& from) {
  if (from) into = from;
}

void set_sensitive(GtkWidget* w, const std::optional<bool>& enabled) {
  if (enabled) gtk_widget_set_sensitive(w, *enabled);
}

float align_of(qiv_spec::props::TextAlign a) {
  switch (a) {
    case qiv_spec::props::TextAlign::Leading: return 0.f;
    case qiv_spec::props::TextAlign::Center: return 0.5f;
    case qiv_spec::props::TextAlign::Trailing: return 1.f;
  }
  // Reached only by a value outside the three enumerators; it counts as leading.
  return 0.f;
}

// Pictures the main thread makes itself: built-in symbols (our own outlines) and decoded
// bitmaps. Files and bytes go through the pool (image_views.cpp).
GdkTexture* texture_for(Gtk::State& st, const qiv_spec::ImageSource& source) {
  // The result is a new reference that the caller must drop. An id with no stored bitmap gives
  // null, which show_image turns into an empty picture.
  if (const auto* d = std::get_if<qiv_spec::ImageSource::Decoded>(&source.value)) {
    auto it = st.bitmaps.find(d->id.raw);
    return it == st.bitmaps.end() ? nullptr : gdk_texture_new_for_pixbuf(it->second.pixbuf);
  }
  if (const auto* n = std::get_if<qiv_spec::ImageSource::Named>(&source.value)) {
    auto symbol = qiv_spec::symbol_from_name(n->name);
    // A name may be the symbol's own or its image name. The table is searched only when the first
    // lookup failed, and the first match wins.
    for (const auto& info : qiv_spec::symbols())
      if (!symbol && qiv_spec::symbol_image_name(info.symbol) == n->name) symbol = info.symbol;
    if (symbol) {
      // The outline is drawn in black because only its coverage matters once tinted has run.
      // g_bytes_new copies the text, so the string may go out of scope, and an SVG that fails to
      // load gives null.
      std::string svg = qiv_spec::symbol_svg(*symbol, "black");
      GBytes* bytes = g_bytes_new(svg.data(), svg.size());
      GdkTexture* t = gdk_texture_new_from_bytes(bytes, nullptr);
      g_bytes_unref(bytes);
      return t;
    }
  }
  return nullptr;
}

// An indeterminate bar moves its block on the frame clock (so only while it is shown); a
// fraction set afterwards stops it.
constexpr const char* kPulse = "qiv-pulse";

void set_pulsing(GtkWidget* bar, bool on) {
  // The tick callback's id is kept on the bar itself, with 0 for none. That makes the call
  // repeatable: asking twice for the same state neither adds a second callback nor removes one
  // that is gone.
  auto id = static_cast<guint>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(bar), kPulse)));
  if (on && !id) {
    id = gtk_widget_add_tick_callback(
        bar,
        +[](GtkWidget* w, GdkFrameClock* clock, gpointer last) -> gboolean {
          auto* at = static_cast<gint64*>(last);
          gint64 now = gdk_frame_clock_get_frame_time(clock);
          // Frame times are in microseconds, so this is a pulse at most every 0.1 s: at 60 frames
          // a second, about every sixth frame. The stored time starts at 0, so the first tick
          // pulses at once.
          if (now - *at >= 100000) {  // GTK eases the block between pulses
            *at = now;
            gtk_progress_bar_pulse(GTK_PROGRESS_BAR(w));
          }
          return G_SOURCE_CONTINUE;
        },
        new gint64(0), [](gpointer last) { delete static_cast<gint64*>(last); });
    // The first pulse puts the bar in activity mode now, without waiting for a frame.
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
  } else if (!on && id) {
    gtk_widget_remove_tick_callback(bar, id);
    id = 0;
    // Setting a fraction is what leaves activity mode.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)));
  }
  g_object_set_data(G_OBJECT(bar), kPulse, GUINT_TO_POINTER(id));
}

// A stopped indeterminate bar: still, yet showing its activity block rather than an empty bar.
void hold_pulse(GtkWidget* bar) {
  auto id = static_cast<guint>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(bar), kPulse)));
  // A moving bar is already in activity mode, so removing the callback freezes the block where it
  // stands.
  if (id) gtk_widget_remove_tick_callback(bar, id);
  else gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));  // enters activity mode
  // Clearing the id lets set_pulsing start a new callback later and keeps the removed id from
  // being removed twice.
  g_object_set_data(G_OBJECT(bar), kPulse, GUINT_TO_POINTER(0u));
}

// A tinted image is drawn as a template: every pixel takes the tint, keeping its coverage.
GdkTexture* tinted(GdkTexture* texture, const qiv_geometry::Color& tint) {
  // Takes over the caller's reference and returns one the caller owns. For an empty texture that
  // is the same object, handed back untouched.
  int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
  if (w <= 0 || h <= 0) return texture;
  std::size_t stride = static_cast<std::size_t>(w) * 4;
  auto* data = static_cast<guchar*>(g_malloc(stride * h));
  gdk_texture_download(texture, data, stride);  // premultiplied B, G, R, A in memory order
  double r = std::clamp(tint.r, 0.0, 1.0), g = std::clamp(tint.g, 0.0, 1.0), b = std::clamp(tint.b, 0.0, 1.0);
  double a = std::clamp(tint.a, 0.0, 1.0);
  for (std::size_t i = 0; i < stride * h; i += 4) {
    // The old colour is dropped and only coverage is kept, scaled by the tint's alpha. A pixel
    // with alpha byte 128 under a tint of red 1 and alpha 0.5 gets 128 / 255 * 0.5 = 0.251, so
    // both its red and alpha bytes become 64. Colours are multiplied by alpha because the format
    // is premultiplied.
    double alpha = data[i + 3] / 255.0 * a;
    data[i] = static_cast<guchar>(std::lround(b * alpha * 255));
    data[i + 1] = static_cast<guchar>(std::lround(g * alpha * 255));
    data[i + 2] = static_cast<guchar>(std::lround(r * alpha * 255));
    data[i + 3] = static_cast<guchar>(std::lround(alpha * 255));
  }
  // The bytes take over the buffer and release it with g_free, which is why it came from g_malloc.
  // The new texture holds the bytes, so our reference can go.
  GBytes* bytes = g_bytes_new_take(data, stride * h);
  GdkTexture* out = gdk_memory_texture_new(w, h, GDK_MEMORY_DEFAULT, bytes, stride);
  g_bytes_unref(bytes);
  g_object_unref(texture);
  return out;
}

// Symbols are templates: without a tint of their own they take the label colour of the
// appearance in force, and follow it when it changes.
bool is_symbol(const qiv_spec::ImageSource& source) {
  const auto* n = std::get_if<qiv_spec::ImageSource::Named>(&source.value);
  // The prefix alone is enough. A prefixed name that matches no symbol still stays off the pool,
  // and texture_for then gives null and the picture is emptied.
  return n && (n->name.starts_with("qiv_symbol_") || qiv_spec::symbol_from_name(n->name));
}

void show_image(Gtk& gtk, ViewState& vs);

void on_appearance(GObject*, GParamSpec*, gpointer picture) {
  qiv_process::guard([&] {
    // The state is looked up afresh because release can free it while another reference keeps the
    // picture alive. An image with a tint of its own does not depend on the appearance and is left
    // as it is.
    ViewState* vs = state_of(GTK_WIDGET(picture));
    if (Gtk* gtk = current_backend(); gtk && vs && vs->image_source && !vs->image_tint) show_image(*gtk, *vs);
  });
}

// Chooses who makes the picture: the pool for sources that load there, this thread for symbols and
// the rest. The source must be set, since it is dereferenced without a check; both callers test it
// first.
void show_image(Gtk& gtk, ViewState& vs) {
  bool symbol = is_symbol(*vs.image_source);
  if (!symbol && loads_on_pool(*vs.image_source)) return show_pool_image(gtk, vs);
  // From here this thread decides what the picture shows, so what the pool holds for it is dropped
  // first, also when the source has just changed from a file to a symbol.
  forget_pool_image(vs.widget);
  GdkTexture* texture = texture_for(GtkAccess::state(gtk), *vs.image_source);
  std::optional<qiv_geometry::Color> tint = vs.image_tint;
  if (!tint && symbol) tint = gtk.system_color(qiv_spec::SystemColorRole::Label);
  // tinted consumes our reference and returns another, so there is still exactly one to drop
  // below, after the picture has taken its own.
  if (texture && tint) texture = tinted(texture, *tint);
  gtk_picture_set_paintable(GTK_PICTURE(vs.widget), texture ? GDK_PAINTABLE(texture) : nullptr);
  if (texture) g_object_unref(texture);
  // The mark keeps each later show_image from connecting another pair of handlers. They are tied
  // to the widget's lifetime, and they stay if the source later becomes an ordinary image, which
  // is then simply shown again.
  if (symbol && !g_object_get_data(G_OBJECT(vs.widget), "qiv-follows-appearance")) {
    GtkSettings* settings = gtk_settings_get_default();
    g_signal_connect_object(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_appearance), vs.widget, static_cast<GConnectFlags>(0));
    g_signal_connect_object(settings, "notify::gtk-theme-name", G_CALLBACK(on_appearance), vs.widget, static_cast<GConnectFlags>(0));
    g_object_set_data(G_OBJECT(vs.widget), "qiv-follows-appearance", GINT_TO_POINTER(1));
  }
}

// ---- buttons

// A file's icon through admission, at twice the icon size so it stays sharp at scale 2.
GtkWidget* icon_image(const std::filesystem::path& file) {
  GdkTexture* texture = admitted_icon_texture(file, 32);
  // Null travels up through button_image to apply_button_content, which then shows the title
  // alone.
  if (!texture) return nullptr;
  GtkWidget* image = gtk_image_new_from_paintable(GDK_PAINTABLE(texture));
  g_object_unref(texture);
  return image;
}

// A built-in symbol shows its Adwaita icon when one fits, else its staged outline; any other
// name is an asset (vector first, then image).
GtkWidget* button_image(std::string_view name) {
  for (const auto& info : qiv_spec::symbols()) {
    // Only the symbol's image name matches here, and the first match settles the search: if
    // staging its outline fails, the result is null and no asset of the same name is tried.
    if (qiv_spec::symbol_image_name(info.symbol) != name) continue;
    if (!info.gtk_icon.empty()) return gtk_image_new_from_icon_name(std::string(info.gtk_icon).c_str());
    auto path = qiv_spec::stage_symbol_svg(info.symbol);
    return path ? icon_image(*path) : nullptr;
  }
  auto path = qiv_spec::resolve_vector_svg(name);
  if (!path) path = qiv_spec::resolve_image_file(name);
  return path ? icon_image(*path) : nullptr;
}

// The title alone, the icon alone (empty title), or both side by side.
void apply_button_content(ViewState& vs) {
  // Works from the merged state and not from the patch, so a patch that carries only a new title
  // keeps the icon, and the other way round.
  GtkButton* button = GTK_BUTTON(vs.widget);
  std::string title = vs.button.title.value_or("");
  std::string icon = vs.button.icon.value_or("");
  GtkWidget* image = icon.empty() ? nullptr : button_image(icon);
  // No icon, or one that could not be made. Setting a label replaces whatever child an earlier
  // icon left in the button.
  if (!image) {
    gtk_button_set_label(button, title.c_str());
    return;
  }
  if (title.empty()) {
    gtk_button_set_child(button, image);
    return;
  }
  // The box is built anew on each change; setting it as the child lets the previous one go.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_append(GTK_BOX(box), image);
  gtk_box_append(GTK_BOX(box), gtk_label_new(title.c_str()));
  gtk_button_set_child(button, box);
}

// Colour channels become whole numbers from 0 to 255, while alpha stays a fraction. (1, 0.5, 0,
// 0.25) gives rgba(255,128,0,0.25). A channel that is not a number counts as 0, but such an alpha
// counts as 1, so the colour stays visible.
std::string css_rgba(const qiv_geometry::Color& c) {
  auto channel = [](double v) {
    return std::to_string(static_cast<int>(std::lround(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 255)));
  };
  // 32 characters are enough for the shortest form of any double, so the result of to_chars needs
  // no error check.
  char alpha[32];
  double a = std::clamp(std::isnan(c.a) ? 1.0 : c.a, 0.0, 1.0);
  auto end = std::to_chars(alpha, alpha + sizeof alpha, a).ptr;  // never printf: LC_NUMERIC
  return "rgba(" + channel(c.r) + "," + channel(c.g) + "," + channel(c.b) + "," + std::string(alpha, end) + ")";
}

// Tint and title colours: GTK 4.8 colours widgets only through CSS, so each coloured button
// carries a provider of its own.
constexpr const char* kButtonColors = "qiv-button-colors";
// The rule is rebuilt from the merged state, so patching the tint alone keeps an earlier title
// colour.
void apply_button_colors(ViewState& vs) {
  GtkWidget* w = vs.widget;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStyleContext* ctx = gtk_widget_get_style_context(w);
  // The old provider leaves the style context before the next step drops the reference held on the
  // widget. Without this, providers would pile up with each colour change.
  if (auto* old = static_cast<GtkStyleProvider*>(g_object_get_data(G_OBJECT(w), kButtonColors)))
    gtk_style_context_remove_provider(ctx, old);
  g_object_set_data(G_OBJECT(w), kButtonColors, nullptr);
  if (!vs.button.tint && !vs.button.text_color) return;
  std::string css = "button {";
  if (vs.button.tint) css += " background: " + css_rgba(*vs.button.tint) + "; background-image: none;";
  if (vs.button.text_color) css += " color: " + css_rgba(*vs.button.text_color) + ";";
  css += " }";
  // The creation reference passes to the widget's object data at the end, which releases it when
  // the next colours replace it or the widget goes away.
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1);
  // One step above the priority of the engine's own sheet, so a button's colours win over it.
  gtk_style_context_add_provider(ctx, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_set_data_full(G_OBJECT(w), kButtonColors, provider, g_object_unref);
}

// Style 1 is suggested, 2 flat, 3 compact, and 4 both suggested and compact; any other value is a
// plain button. All three classes are removed first, so going from 4 to 2 leaves nothing of the
// old style behind.
void apply_button_style(GtkWidget* w, std::uint8_t style) {
  for (const char* c : {"suggested-action", "flat", "qiv-compact"}) gtk_widget_remove_css_class(w, c);
  if (style == 1 || style == 4) gtk_widget_add_css_class(w, "suggested-action");
  if (style == 2) gtk_widget_add_css_class(w, "flat");
  if (style == 3 || style == 4) {
    // The compact class has no effect until the sheet that defines it is on the display.
    ensure_engine_css();
    gtk_widget_add_css_class(w, "qiv-compact");
  }
}

// Both realize and update come through here: the first props are treated as a patch that happens
// to set more. The type of the props selects one branch, and fields that are absent leave the
// widget as it is.
void apply_patch(Gtk& gtk, ViewState& vs, const qiv_spec::Props& props, qiv_spec::Motion motion = nullptr) {
  namespace p = qiv_spec::props;
  GtkWidget* w = vs.widget;
  ++vs.suppress;  // engine-driven: the controls report nothing
  if (vs.renderer) {
    // A renderer's kind takes only its own props type; a patch of another type changes nothing.
    if (props.type() == vs.renderer->props) vs.renderer->apply(vs, props);
  } else if (const auto* c = props.get<p::ContainerPatch>()) {
    merge(vs.surface.background, c->background);
    merge(vs.surface.fill, c->fill);
    merge(vs.surface.shadow, c->shadow);
    merge(vs.surface.corner_radius, c->corner_radius);
    merge(vs.surface.border_color, c->border_color);
    merge(vs.surface.border_width, c->border_width);
    merge(vs.surface.clips, c->clips);
    // The frame clips its children itself; the widget clips whole only without a shadow,
    // which lies outside its bounds.
    bool shadowed = vs.surface.shadow && vs.surface.shadow->color.a > 0;
    // Decided from the merged state whenever either input changes. With clips on and a shadow of
    // alpha 0.3 the overflow is visible; a later patch that sets the shadow's alpha to 0 turns it
    // to hidden, although clips is not in that patch.
    if (c->clips || c->shadow)
      gtk_widget_set_overflow(w, vs.surface.clips.value_or(false) && !shadowed ? GTK_OVERFLOW_HIDDEN : GTK_OVERFLOW_VISIBLE);
    gtk_widget_queue_draw(w);
  } else if (const auto* lp = props.get<p::ListPatch>()) {
    list_apply(w, *lp);
  } else if (const auto* tp = props.get<p::TreePatch>()) {
    tree_apply(w, *tp);
  } else if (const auto* mp = props.get<p::NavMenuPatch>()) {
    nav_menu_apply(w, *mp);
  } else if (const auto* np = props.get<p::NavPatch>()) {
    // The navigation's title names it for assistive technologies; the window has its own.
    if (np->title) gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, np->title->c_str(), -1);
    if (np->can_go_back) nav_set_can_go_back(w, *np->can_go_back);
  } else if (const auto* ip = props.get<p::ListItemPatch>()) {
    list_item_apply(w, *ip);
  } else if (const auto* l = props.get<p::LabelPatch>()) {
    // A placeholder's text names the kind it stands in for, so label props must not overwrite it.
    if (!vs.placeholder) {
      merge(vs.label.text, l->text);
      merge(vs.label.font_size, l->font_size);
      merge(vs.label.weight, l->weight);
      merge(vs.label.italic, l->italic);
      merge(vs.label.color, l->color);
      merge(vs.label.secondary, l->secondary);
      merge(vs.label.alignment, l->alignment);
      merge(vs.label.max_lines, l->max_lines);
      merge(vs.label.line_height, l->line_height);
      merge(vs.label.runs, l->runs);
      if (GTK_IS_LABEL(w)) apply_label(vs);
      else if (GTK_IS_BUTTON(w) && l->text) gtk_button_set_label(GTK_BUTTON(w), l->text->c_str());
    }
  } else if (const auto* b = props.get<p::ButtonPatch>()) {
    merge(vs.button.title, b->title);
    merge(vs.button.icon, b->icon);
    merge(vs.button.selected, b->selected);
    merge(vs.button.tint, b->tint);
    merge(vs.button.text_color, b->text_color);
    // Title and icon share one child, so a change of either rebuilds both.
    if ((b->title || b->icon) && GTK_IS_BUTTON(w)) apply_button_content(vs);
    if ((b->tint || b->text_color) && GTK_IS_BUTTON(w)) apply_button_colors(vs);
    set_sensitive(w, b->enabled);
    if (b->destructive) {
      if (*b->destructive) gtk_widget_add_css_class(w, "destructive-action");
      else gtk_widget_remove_css_class(w, "destructive-action");
    }
    if (b->style) apply_button_style(w, *b->style);
    // A plain button keeps the selected value in its state but has nothing to show it with.
    if (b->selected && GTK_IS_TOGGLE_BUTTON(w)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), *b->selected);
  } else if (const auto* t = props.get<p::TogglePatch>()) {
    // Only the switch style has an inner switch; for the check button this is null and the widget
    // itself takes the changes.
    GtkWidget* sw = vs.inner && GTK_IS_SWITCH(vs.inner) ? vs.inner : nullptr;
    if (t->on) {
      if (sw) gtk_switch_set_active(GTK_SWITCH(sw), *t->on);
      else if (GTK_IS_CHECK_BUTTON(w)) gtk_check_button_set_active(GTK_CHECK_BUTTON(w), *t->on);
    }
    if (t->title && GTK_IS_CHECK_BUTTON(w)) gtk_check_button_set_label(GTK_CHECK_BUTTON(w), t->title->c_str());
    if (t->title && sw) {
      // A switch has no title of its own: the label before it in the box shows it.
      GtkWidget* title = gtk_widget_get_first_child(w);
      gtk_label_set_text(GTK_LABEL(title), t->title->c_str());
      gtk_widget_set_visible(title, !t->title->empty());
    }
    // Set on the outer widget, which for the switch style greys the title together with the
    // switch.
    set_sensitive(w, t->enabled);
  } else if (const auto* s = props.get<p::SliderPatch>()) {
    if (GTK_IS_RANGE(w)) {
      // The range goes first because GTK clamps the value to it. A patch of max 200 and value 150
      // on a slider from 0 to 1 would end at 1 if the value were set first. A missing bound is
      // read back from the slider.
      GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(w));
      double lo = s->min.value_or(gtk_adjustment_get_lower(adj));
      double hi = s->max.value_or(gtk_adjustment_get_upper(adj));
      // GTK refuses a range whose upper end is below the lower, so a reversed pair collapses to
      // the lower bound.
      if (s->min || s->max) gtk_range_set_range(GTK_RANGE(w), lo, std::max(lo, hi));
      if (s->step) {
        // A step of zero or less means a hundredth of the range: 0 to 50 gives steps of 0.5 and
        // pages of 5. If the range is empty as well, the step falls back to 1 and the page to 10.
        double step = *s->step > 0 ? *s->step : (hi - lo) / 100;
        gtk_range_set_increments(GTK_RANGE(w), step > 0 ? step : 1, step > 0 ? step * 10 : 10);
      }
      if (s->value) gtk_range_set_value(GTK_RANGE(w), *s->value);
    }
    set_sensitive(w, s->enabled);
  } else if (const auto* f = props.get<p::TextFieldPatch>()) {
    // Equal text is not set again, because that would move the cursor of someone who is typing
    // when the engine echoes the text back.
    if (f->text && GTK_IS_EDITABLE(w) && *f->text != editable_text(GTK_EDITABLE(w)))
      gtk_editable_set_text(GTK_EDITABLE(w), f->text->c_str());
    if (f->placeholder) {
      // The password entry is not a GtkEntry and offers its placeholder only as a property.
      if (GTK_IS_ENTRY(w)) gtk_entry_set_placeholder_text(GTK_ENTRY(w), f->placeholder->c_str());
      else if (GTK_IS_PASSWORD_ENTRY(w)) g_object_set(w, "placeholder-text", f->placeholder->c_str(), nullptr);
    }
    if (f->borderless && GTK_IS_ENTRY(w)) gtk_entry_set_has_frame(GTK_ENTRY(w), !*f->borderless);
    if (f->alignment && GTK_IS_EDITABLE(w)) gtk_editable_set_alignment(GTK_EDITABLE(w), align_of(*f->alignment));
    set_sensitive(w, f->enabled);
  } else if (const auto* i = props.get<p::ImagePatch>()) {
    if (GTK_IS_PICTURE(w)) {
      merge(vs.image_source, i->source);
      merge(vs.image_tint, i->tint);
      bool refit = false;
      if (i->scaling) {
        // 1 covers the frame, 2 stretches to fill it, and any other value fits the whole image
        // inside.
        GtkContentFit fit = *i->scaling == 1   ? GTK_CONTENT_FIT_COVER
                            : *i->scaling == 2 ? GTK_CONTENT_FIT_FILL
                                               : GTK_CONTENT_FIT_CONTAIN;
        // Compared before the new fit is set, so a patch that repeats the current scaling does not
        // place the image again.
        refit = gtk_picture_get_content_fit(GTK_PICTURE(w)) != fit;
        gtk_picture_set_content_fit(GTK_PICTURE(w), fit);
      }
      // The fit decides the size a picture is loaded at, so it comes first.
      if ((i->source || i->tint) && vs.image_source) show_image(gtk, vs);
      else if (refit) image_placed(gtk, vs);
    }
  } else if (const auto* g = props.get<p::ProgressPatch>()) {
    if (GTK_IS_PROGRESS_BAR(w)) {
      // An explicit false for indeterminate wins over animating. Otherwise the bar pulses unless
      // animating is false: indeterminate true alone pulses, and together with animating false it
      // shows a still block.
      if (g->indeterminate && !*g->indeterminate) set_pulsing(w, false);
      else if (g->indeterminate || g->animating) {
        if (g->animating.value_or(true)) set_pulsing(w, true);
        else hold_pulse(w);
      }
      // Comes last, because setting a fraction takes the bar out of activity mode.
      if (g->value) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w), std::clamp(*g->value, 0.0, 1.0));
    } else if (GTK_IS_SPINNER(w)) {
      // A spinner told it is not indeterminate stops only if the same patch brings a value; with
      // value 0.4 it stops, without one it goes on. animating is applied after this and so has the
      // last word.
      if (g->indeterminate) gtk_spinner_set_spinning(GTK_SPINNER(w), *g->indeterminate || !g->value);
      if (g->animating) gtk_spinner_set_spinning(GTK_SPINNER(w), *g->animating);
      if (g->large) gtk_widget_set_size_request(w, *g->large ? 32 : 20, *g->large ? 32 : 20);
    }
  } else if (const auto* d = props.get<p::DocumentTabsPatch>()) {
    apply_document_tabs(vs, *d);
  } else if (const auto* sc = props.get<p::ScrollPatch>()) {
    // Motion is used here only by scroll views; update animates a container's colours itself after
    // this function returns.
    scroll_view_apply(w, *sc, motion);
  }
  // suppress is a count, so every branch has to reach this line; an early return above would leave
  // the controls silent for good.
  --vs.suppress;
}

// Runs when release clears the state or when the widget is finalized, whichever is first. Sources
// still pending are removed so that they cannot fire with a freed state; an id of 0 means none is
// pending.
void delete_state(gpointer data) {
  auto* vs = static_cast<ViewState*>(data);
  if (vs->held_tap) g_source_remove(vs->held_tap);
  if (vs->resize_report) g_source_remove(vs->resize_report);
  delete vs;
}

// A divider carries no props: it is vertical when the engine gives it a frame taller than
// wide (the vertical form measures with the axes exchanged). The hairline is centred across
// the frame and spans its length.
void orient_divider(GtkWidget* separator, bool vertical) {
  gtk_orientable_set_orientation(GTK_ORIENTABLE(separator), vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL);
  gtk_widget_set_halign(separator, vertical ? GTK_ALIGN_CENTER : GTK_ALIGN_FILL);
  gtk_widget_set_valign(separator, vertical ? GTK_ALIGN_FILL : GTK_ALIGN_CENTER);
}

// Null when the parent is not one of the engine's frames, for example for a view set directly as a
// window's child; callers then have no frame to allocate again.
GtkWidget* parent_document(GtkWidget* child) {
  GtkWidget* parent = gtk_widget_get_parent(child);
  return parent && is_frame(parent) ? parent : nullptr;
}

}  // namespace

// ---- handles and states

WidgetRef::WidgetRef(GtkWidget* widget) : widget_(widget) {
  // Sinks the floating reference of a new widget, or adds a normal one to a widget that already
  // has an owner. Either way the handle owns exactly one reference.
  if (widget_) g_object_ref_sink(widget_);
}
WidgetRef::WidgetRef(const WidgetRef& other) : widget_(other.widget_) {
  if (widget_) g_object_ref(widget_);
}
WidgetRef::~WidgetRef() {
  if (widget_) g_object_unref(widget_);
}

// Null for a null widget, for one the engine did not make, and for one already released, so
// callers test the result before using it.
ViewState* state_of(GtkWidget* widget) {
  return widget ? static_cast<ViewState*>(g_object_get_qdata(G_OBJECT(widget), view_quark())) : nullptr;
}

// The widget owns the state, so the returned reference lasts only until release or the widget's
// end. Attaching again to the same widget frees the earlier state.
ViewState& attach_state(GtkWidget* widget) {
  auto* vs = new ViewState();
  vs->widget = widget;
  g_object_set_qdata_full(G_OBJECT(widget), view_quark(), vs, delete_state);
  return *vs;
}

void connect_controls(ViewState& vs);  // controls.cpp

// ---- node lifecycle

Gtk::Handle Gtk::realize(qiv_spec::NodeId node, std::string_view kind, const qiv_spec::Props& props,
                         const qiv_spec::A11yProps& a11y) {
  check_main();
  namespace p = qiv_spec::props;
  using B = qiv_spec::Builtin;
  std::uint8_t builtin = B::from_key(kind);
  GtkAccessibleRole role = accessible_role(a11y.resolved_role(kind), kind);
  GtkWidget* widget = nullptr;
  GtkWidget* inner = nullptr;
  GtkWidget* document = nullptr;
  bool placeholder = false;
  // Renderers are asked first, so a kind that has one does not reach the switch below.
  const Renderer* renderer = renderers().find(kind);
  if (renderer && props.type() != renderer->props) {
    // Props of another type: the placeholder, noted once per kind.
    renderer = nullptr;
    // No case matches this value, so the switch falls to its default, where the placeholder is
    // made.
    builtin = B::kNotBuiltin;
  }
  if (renderer) {
    widget = renderer->create(props, &inner);
    builtin = B::kNotBuiltin;  // measured by the renderer
  } else switch (builtin) {
    case B::Container: case B::Nav: case B::NavPage: case B::Cover: case B::Inspector: case B::InspectorPane:
    case B::Split: case B::SplitPane: case B::ListCell:
      widget = qiv_frame_new(role);
      // A frame is its own document: insert puts children straight into it.
      document = widget;
      break;
    case B::List:
      widget = list_view_new(node, role);
      break;
    case B::Tree:
      widget = tree_view_new(node);
      break;
    case B::NavMenu:
      widget = nav_menu_new(node);
      break;
    case B::ListItem:
      widget = list_item_new();
      break;
    case B::Label:
      widget = GTK_WIDGET(g_object_new(GTK_TYPE_LABEL, "accessible-role", role, nullptr));
      break;
    case B::Button: {
      const auto* b = props.get<p::ButtonPatch>();
      // Plain and toggle buttons are different GTK classes, so this has to be known when the
      // widget is made; setting selected later works only on the toggle.
      widget = b && b->selectable.value_or(false) ? gtk_toggle_button_new() : gtk_button_new();
      break;
    }
    case B::Toggle: {
      const auto* t = props.get<p::TogglePatch>();
      if (t && t->style.value_or(0) == 1) {
        widget = gtk_check_button_new();
        break;
      }
      // A switch with its title: [title  switch], the title hidden while it is empty. The
      // switch carries the name, so the title is not heard a second time.
      widget = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_HORIZONTAL, "spacing", 8,
                                       "accessible-role", GTK_ACCESSIBLE_ROLE_GENERIC, nullptr));
      gtk_widget_set_halign(widget, GTK_ALIGN_START);
      GtkWidget* title = gtk_label_new(nullptr);
      gtk_label_set_xalign(GTK_LABEL(title), 0);
      gtk_widget_set_visible(title, FALSE);
      inner = gtk_switch_new();
      gtk_widget_set_valign(inner, GTK_ALIGN_CENTER);
      gtk_accessible_update_state(GTK_ACCESSIBLE(title), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
      gtk_box_append(GTK_BOX(widget), title);
      gtk_box_append(GTK_BOX(widget), inner);
      break;
    }
    case B::Slider: {
      const auto* s = props.get<p::SliderPatch>();
      // Without props the scale runs from 0 to 1 in steps of 0.01.
      double lo = s && s->min ? *s->min : 0, hi = s && s->max ? *s->max : 1;
      widget = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, lo, std::max(hi, lo + 1e-9),
                                        s && s->step && *s->step > 0 ? *s->step : (hi - lo) / 100);
      gtk_scale_set_draw_value(GTK_SCALE(widget), FALSE);
      break;
    }
    case B::TextField: {
      const auto* f = props.get<p::TextFieldPatch>();
      // A secure field is another widget class and not a setting of the entry, so the choice falls
      // at creation.
      if (f && f->secure.value_or(false)) {
        widget = gtk_password_entry_new();
        protect_secret(widget);
      } else {
        widget = gtk_entry_new();
      }
      break;
    }
    case B::Divider:
      // Starts horizontal; set_frame turns it once the shape of its frame is known.
      widget = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
      orient_divider(widget, false);
      break;
    case B::Scroll:
      widget = gtk_scrolled_window_new();
      // The handle refers to the scrolled window, but children go into this inner frame, recorded
      // below as the view's document.
      document = qiv_frame_new(GTK_ACCESSIBLE_ROLE_GENERIC);
      gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(widget), document);
      scroll_view_setup(widget, node);
      break;
    case B::Image:
      widget = gtk_picture_new();
      // Lets the picture be smaller than its image, so the engine's frame decides the size and not
      // the file.
      gtk_picture_set_can_shrink(GTK_PICTURE(widget), TRUE);
      gtk_picture_set_content_fit(GTK_PICTURE(widget), GTK_CONTENT_FIT_CONTAIN);
      break;
    case B::Progress: {
      const auto* g = props.get<p::ProgressPatch>();
      if (g && g->spinner.value_or(false)) {
        widget = gtk_spinner_new();
        gtk_spinner_start(GTK_SPINNER(widget));
      } else {
        widget = gtk_progress_bar_new();
        // Keeps the bar at its own height in the middle of a taller frame.
        gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
      }
      break;
    }
    case B::Canvas:
      widget = canvas_new();
      break;
    default:
      if (kind == qiv_spec::kinds::document_tabs) {
        widget = document_tabs_new(role);
        document = widget;
        break;
      }
      placeholder = true;
      widget = gtk_label_new(qiv_spec::placeholder::label_for(kind).c_str());
      qiv_spec::placeholder::note(kind, backend_name());
      break;
  }
  ViewState& vs = attach_state(widget);
  open_role_turn(*this, vs);
  vs.node = node;
  vs.kind = std::string(kind);
  vs.builtin = builtin;  // placeholders of built-in kinds keep their measuring rules
  vs.placeholder = placeholder;
  vs.renderer = renderer;
  vs.inner = inner;
  vs.document = document;
  // A scroll view's inner frame gets a state of its own, where set_scroll_content stores the
  // content size. It names itself as its document, as the other frames do.
  if (document && document != widget) attach_state(document).document = document;
  if (GTK_IS_LABEL(widget)) {
    gtk_label_set_xalign(GTK_LABEL(widget), 0);
    gtk_label_set_yalign(GTK_LABEL(widget), 0);
    // A placeholder keeps the default of no wrapping; real labels wrap at words, and inside a word
    // that is too long for the line.
    if (!placeholder) {
      gtk_label_set_wrap(GTK_LABEL(widget), TRUE);
      gtk_label_set_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
    }
  }
  // Sinks the new widget's floating reference, so the widget is owned before signals and props
  // touch it.
  Handle handle(widget);
  // Signals are connected before the first props are applied; the suppress count in apply_patch
  // keeps those initial values from being reported as input.
  if (renderer) renderer->connect(vs);
  else connect_controls(vs);
  apply_patch(*this, vs, props);
  set_a11y(handle, a11y);
  return handle;
}

namespace {

// A container colour patched with motion moves from the colour shown (transparent when there
// was none) to the new one; without motion it is set at once, ending a change in flight.
void tween_colour(GtkWidget* w, std::optional<ViewState::Tween<qiv_geometry::Color>>& tween,
                  std::optional<qiv_geometry::Color>& shown, const std::optional<qiv_geometry::Color>& before,
                  const std::optional<qiv_geometry::Color>& target, qiv_spec::Motion motion) {
  // A patch without this colour leaves a change in flight running.
  if (!target) return;
  if (motion && gtk_widget_get_mapped(w) && before != target) {
    // With no earlier colour the fade starts from the target at alpha 0, so only the alpha moves
    // and the hue does not pass through black.
    qiv_geometry::Color from = before.value_or(target->with_alpha(0));
    tween = ViewState::Tween<qiv_geometry::Color>{from, *target, *motion};
    // apply_patch has already merged the new colour, so the start is put back here; otherwise the
    // final colour would flash before the animation begins.
    shown = from;
    animate(w);
  } else {
    // The merged state already holds the target, so dropping the tween is enough.
    tween.reset();
  }
}

}  // namespace

void Gtk::update(Handle& view, std::string_view, const qiv_spec::Props& patch, qiv_spec::Motion motion) {
  check_main();
  // Runs before the state is read, because it takes the handle itself; a state fetched earlier
  // might not belong to the widget the handle holds afterwards.
  rebuild_for_patch(*this, view, patch);
  ViewState* vs = state_of(view.get());
  if (!vs) return;
  const auto* c = patch.get<qiv_spec::props::ContainerPatch>();
  // Copied before the patch, since merging overwrites them and the tweens need the colours that
  // were on show.
  const auto background = vs->surface.background, border = vs->surface.border_color;
  apply_patch(*this, *vs, patch, motion);
  reapply_accessible(*vs);
  if (!c || vs->placeholder) return;
  tween_colour(view.get(), vs->background_tween, vs->surface.background, background, c->background, motion);
  tween_colour(view.get(), vs->border_tween, vs->surface.border_color, border, c->border_color, motion);
}

void Gtk::insert(Handle& parent, Handle& child, std::size_t index) {
  check_main();
  if (is_nav_menu(parent.get())) return nav_menu_insert(parent.get(), child.get(), index);
  ViewState* ps = state_of(parent.get());
  GtkWidget* doc = ps ? ps->document : nullptr;
  if (!doc) {
    qiv_process::log::debug(kTarget, "insert into a {} that holds no children", ps ? ps->kind : "widget");
    return;
  }
  GtkWidget* w = child.get();
  // GTK inserts only a widget with no parent or with this same one, so a view from elsewhere is
  // detached first. One already here stays attached and is merely reordered.
  if (GtkWidget* old = gtk_widget_get_parent(w); old && old != doc) gtk_widget_unparent(w);
  GtkWidget* sibling = nullptr;
  std::size_t i = 0;
  for (GtkWidget* c = gtk_widget_get_first_child(doc); c; c = gtk_widget_get_next_sibling(c)) {
    // The index counts the engine's views only: popovers, the back button and the toast are
    // skipped, and so is the view being moved. Moving A to index 1 in A, B, C counts B as 0 and C
    // as 1, goes before C and gives B, A, C.
    if (c == w || GTK_IS_POPOVER(c) || is_nav_back_button(c) || is_toast(c)) continue;
    if (i++ == index) {
      sibling = c;
      break;
    }
  }
  // The back button stays above what the engine inserts.
  if (!sibling) sibling = nav_back_button(doc);
  // Views also go under the window's toast.
  if (!sibling) sibling = toast_of(doc);
  // A null sibling means the end of the child list.
  gtk_widget_insert_before(w, doc, sibling);
  // Shown once the engine has placed it.
  if (ViewState* cs = state_of(w); cs && !cs->placed) gtk_widget_set_child_visible(w, FALSE);
  gtk_widget_queue_allocate(doc);
}

// insert leaves the moved view out of its count, so index is the position it has afterwards.
void Gtk::move_child(Handle& parent, Handle& child, std::size_t index) { insert(parent, child, index); }

void Gtk::remove(Handle& parent, Handle& child) {
  check_main();
  if (is_nav_menu(parent.get())) {
    if (ViewState* cs = state_of(child.get())) qiv_spec::keys::forget(cs->node);
    return nav_menu_remove(parent.get(), child.get());
  }
  ViewState* ps = state_of(parent.get());
  GtkWidget* w = child.get();
  // A view out of the window takes no keys: its claims and held keys go.
  if (ViewState* cs = state_of(w)) {
    qiv_spec::keys::forget(cs->node);
    cs->keys_down.clear();
  }
  // Detached only if it really is in this parent, so a late remove cannot pull out a view that has
  // since moved elsewhere.
  if (ps && ps->document && gtk_widget_get_parent(w) == ps->document) gtk_widget_unparent(w);
}

// The handle comes by value and keeps its reference until the end, so the widget outlives being
// detached from its parent below.
void Gtk::release(Handle view) {
  check_main();
  GtkWidget* w = view.get();
  if (!w) return;
  if (auto it = state_->popovers.find(w); it != state_->popovers.end()) {
    // Copied out because erasing the entry invalidates the iterator. The content is then taken out
    // of the popover before the popover itself is detached.
    GtkWidget* popover = it->second.first;
    state_->popovers.erase(it);
    gtk_popover_set_child(GTK_POPOVER(popover), nullptr);
    gtk_widget_unparent(popover);
  }
  if (ViewState* vs = state_of(w); vs && vs->focusable) qiv_spec::keys::forget(vs->node);
  if (GTK_IS_PICTURE(w)) forget_pool_image(w);
  if (GtkWidget* parent = gtk_widget_get_parent(w)) {
    // A window, a box and a popover each keep their own record of the child, so each is told
    // through its own call; only the engine's frames can be left by a bare unparent.
    if (GTK_IS_WINDOW(parent)) gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    else if (g_object_get_data(G_OBJECT(parent), "qiv-window-box")) gtk_box_remove(GTK_BOX(parent), w);
    else if (GTK_IS_POPOVER(parent)) gtk_popover_set_child(GTK_POPOVER(parent), nullptr);
    else if (is_frame(parent)) gtk_widget_unparent(w);
  }
  // Frees the state now, with its pending sources, even if another handle keeps the widget alive.
  // From here state_of gives null for it.
  g_object_set_qdata(G_OBJECT(w), view_quark(), nullptr);
}

Gtk::Handle Gtk::adopt(qiv_spec::RawCell raw) {
  check_main();
  // A null cell is a broken contract and stops here. Any other is cast as a widget without a type
  // check, and the handle takes a reference of its own.
  if (!raw) qiv_process::panic(std::string(messages::kNullCell));
  return Handle(static_cast<GtkWidget*>(raw));
}

void Gtk::release_piece(std::string_view, Handle&) {}

// ---- geometry

void Gtk::set_frame(Handle& view, qiv_geometry::Rect rect, qiv_spec::Motion motion) {
  check_main();
  ViewState* vs = state_of(view.get());
  if (!vs) return;
  // Worked out before the frame is overwritten below. The first placement counts as a resize even
  // if the size equals the default one.
  bool resized = !vs->placed || vs->frame.size != rect.size;
  // A first placement, a view not on screen and an unchanged frame are not animated; the frame is
  // then set at once and any movement in flight ends.
  if (motion && vs->placed && gtk_widget_get_mapped(view.get()) && vs->frame != rect) {
    vs->frame_tween = ViewState::Tween<qiv_geometry::Rect>{vs->frame, rect, *motion};
    animate(view.get());
  } else {
    vs->frame_tween.reset();
    vs->frame = rect;
  }
  vs->placed = true;
  // The renderer gets the final rectangle right away, also when the frame is still moving towards
  // it.
  if (vs->renderer && vs->renderer->placed && resized) vs->renderer->placed(*vs, rect);
  if (resized && vs->builtin == qiv_spec::Builtin::Image) image_placed(*this, *vs);
  // A frame of 1 by 40 makes the divider vertical; a square one stays horizontal.
  if (GTK_IS_SEPARATOR(view.get())) orient_divider(view.get(), rect.height() > rect.width());
  // Ends the hiding that insert put on a view without a frame.
  gtk_widget_set_child_visible(view.get(), TRUE);
  if (GtkWidget* parent = parent_document(view.get())) gtk_widget_queue_allocate(parent);
  if (resized && is_frame(view.get())) gtk_widget_queue_draw(view.get());
  // A cell's height is the list row's: the list view measures it again; so does a sidebar row.
  if (resized && vs->cell_host) gtk_widget_queue_resize(view.get());
  if (resized) {
    // A view may have no parent yet; state_of accepts that null and the block is skipped.
    if (GtkWidget* parent = gtk_widget_get_parent(view.get()); ViewState* ps = state_of(parent))
      if (ps->row_host) gtk_widget_queue_resize(parent);
  }
}

void Gtk::set_transform(Handle& view, const qiv_geometry::Transform& transform, qiv_spec::Motion motion) {
  check_main();
  ViewState* vs = state_of(view.get());
  if (!vs) return;
  // No stored transform means the identity.
  qiv_geometry::Transform shown = vs->transform.value_or(qiv_geometry::Transform{});
  if (motion && gtk_widget_get_mapped(view.get()) && shown != transform) {
    vs->transform_tween = ViewState::Tween<qiv_geometry::Transform>{shown, transform, *motion};
    animate(view.get());
  } else {
    vs->transform_tween.reset();
    // The identity is stored as no transform at all, so an unset value is the one form of an
    // untransformed view.
    if (transform == qiv_geometry::Transform{}) vs->transform.reset();
    else vs->transform = transform;
  }
  if (GtkWidget* parent = parent_document(view.get())) gtk_widget_queue_allocate(parent);
}

void Gtk::set_opacity(Handle& view, qiv_spec::Motion motion, double opacity) {
  check_main();
  ViewState* vs = state_of(view.get());
  // Not a number counts as fully opaque, and values outside the range are clamped: 1.7 becomes 1.
  double target = std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0);
  // Read from the widget, so a fade that interrupts another starts from the opacity on show and
  // does not jump.
  double shown = gtk_widget_get_opacity(view.get());
  if (vs && motion && gtk_widget_get_mapped(view.get()) && shown != target) {
    vs->opacity_tween = ViewState::Tween<double>{shown, target, *motion};
    animate(view.get());
    // The target is not written here; the tween carries the opacity there.
    return;
  }
  if (vs) vs->opacity_tween.reset();
  gtk_widget_set_opacity(view.get(), target);
}

qiv_spec::Displayed Gtk::read_displayed(Handle& view) {
  check_main();
  qiv_spec::Displayed out;
  GtkWidget* w = view.get();
  ViewState* vs = state_of(w);
  out.opacity = gtk_widget_get_opacity(w);
  graphene_rect_t bounds;
  GtkWidget* root = GTK_WIDGET(gtk_widget_get_root(w));
  // Frames are in the content's coordinates: below the window's toolbar row, if it has one.
  GtkWidget* content = root && GTK_IS_WINDOW(root) ? gtk_window_get_child(GTK_WINDOW(root)) : nullptr;
  // In a window with a toolbar row, the content is the last child of the box that holds both.
  if (content && g_object_get_data(G_OBJECT(content), "qiv-window-box")) content = gtk_widget_get_last_child(content);
  // Fails when the two share no ancestor. Then, as for a view outside any window, the stored frame
  // is reported.
  if (content && gtk_widget_compute_bounds(w, content, &bounds)) {
    out.frame = qiv_geometry::Rect::from_xywh(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
  } else if (vs) {
    out.frame = vs->frame;
  }
  if (vs && vs->transform) out.translation = {vs->transform->tx, vs->transform->ty};
  if (vs && vs->surface.background) out.background = vs->surface.background;
  return out;
}


void Gtk::set_layout_direction(Handle& view, std::string_view, bool right_to_left) {
  check_main();
  GtkTextDirection dir = right_to_left ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR;
  gtk_widget_set_direction(view.get(), dir);
  ViewState* vs = state_of(view.get());
  // GTK sets the direction on one widget and does not pass it to its children, so the inner
  // control is told separately.
  if (vs && vs->inner) gtk_widget_set_direction(vs->inner, dir);
  if (vs && GTK_IS_LABEL(view.get()) && !vs->placeholder) apply_label(*vs);
}

// ---- scroll views

void Gtk::set_scroll_content(Handle& view, qiv_geometry::Size size) {
  check_main();
  ViewState* vs = state_of(view.get());
  if (!vs || !GTK_IS_SCROLLED_WINDOW(view.get()) || !vs->document) return;
  ViewState* doc = state_of(vs->document);
  // The size goes into the state of the inner frame and not that of the scrolled window, since the
  // frame is what scrolls.
  doc->content_width = size.width;
  doc->content_height = size.height;
  // The flag tells a content size of zero from one that was not given yet.
  doc->has_content_size = true;
  gtk_widget_queue_resize(vs->document);
}

qiv_geometry::Point Gtk::scroll_offset(Handle& view) {
  check_main();
  return scroll_view_offset(view.get());
}

void Gtk::scroll_to(Handle& view, qiv_spec::ScrollTarget target, bool animated) {
  check_main();
  scroll_view_to(view.get(), target, animated);
}

void Gtk::attach_list(Handle& view, qiv_spec::ListSource source) {
  check_main();
  list_attach(view.get(), std::move(source));
}
void Gtk::attach_tree(Handle& view, qiv_spec::TreeSource source) {
  check_main();
  tree_attach(view.get(), std::move(source));
}
void Gtk::list_scroll(Handle& view, std::size_t row, qiv_spec::ScrollAlign align, bool) {
  check_main();
  list_scroll_to(view.get(), row, align);
}
void Gtk::attach_refresh(Handle&, qiv_spec::NodeId) { check_main(); }

}  // namespace qiv_toolkit_gtk
