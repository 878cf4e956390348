// QivFrame: the container of every realized node's children. GTK's layout never moves a
// child: each one is allocated exactly at the frame the engine sent, with its transform about
// its centre. The frame draws the node's surface (background, corner radius, border) and
// reports its own size changes when it is a window's content.
#include <cmath>
#include <type_traits>
#include <variant>
#include <vector>

#include "internal.hpp"
#include "toasts.hpp"
#include "list_views.hpp"
#include "qiv_process/ffi_guard.hpp"

namespace qiv_toolkit_gtk {

struct QivFrame {
  GtkWidget parent_instance;
};
struct QivFrameClass {
  GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(QivFrame, qiv_frame, GTK_TYPE_WIDGET)

namespace {

void frame_dispose(GObject* object) {
  GtkWidget* widget = GTK_WIDGET(object);
  while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
  G_OBJECT_CLASS(qiv_frame_parent_class)->dispose(object);
}

void frame_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural, int* min_baseline,
                   int* nat_baseline) {
  // A scroll document is as large as its content; any other frame is sized by the engine.
  int size = 0;
  ViewState* s = state_of(widget);
  if (s && s->has_content_size)
    size = static_cast<int>(
        std::ceil((orientation == GTK_ORIENTATION_HORIZONTAL ? s->content_width : s->content_height) * s->magnification));
  // A cell is as tall as the engine laid it out (an estimate until then, so that a list view
  // never binds an unbounded number of empty rows); a sidebar row as tall as its row node.
  if (s && s->cell_host && orientation == GTK_ORIENTATION_VERTICAL)
    size = s->placed ? static_cast<int>(std::ceil(s->frame.height())) : 24;
  if (s && s->row_host && orientation == GTK_ORIENTATION_VERTICAL) {
    ViewState* child = state_of(gtk_widget_get_first_child(widget));
    size = child && child->placed ? static_cast<int>(std::ceil(child->frame.height())) : 28;
  }
  *minimum = size;
  *natural = size;
  *min_baseline = -1;
  *nat_baseline = -1;
}

GskTransform* child_transform(const ViewState& s, double magnification) {
  const auto& r = s.frame;
  graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(r.x()), static_cast<float>(r.y()));
  // A zoomed document scales its children about its own origin.
  GskTransform* t = magnification != 1 ? gsk_transform_scale(nullptr, static_cast<float>(magnification),
                                                             static_cast<float>(magnification))
                                       : nullptr;
  t = gsk_transform_translate(t, &origin);
  if (s.transform) {
    const auto& m = *s.transform;
    float cx = static_cast<float>(r.width() / 2), cy = static_cast<float>(r.height() / 2);
    graphene_point_t centre = GRAPHENE_POINT_INIT(cx, cy), back = GRAPHENE_POINT_INIT(-cx, -cy);
    graphene_matrix_t matrix;
    graphene_matrix_init_from_2d(&matrix, m.a, m.b, m.c, m.d, m.tx, m.ty);
    t = gsk_transform_translate(t, &centre);
    t = gsk_transform_matrix(t, &matrix);
    t = gsk_transform_translate(t, &back);
  }
  return t;
}

void frame_size_allocate(GtkWidget* widget, int width, int height, int) {
  qiv_process::guard([&] {
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
      if (GTK_IS_POPOVER(child)) {
        gtk_popover_present(GTK_POPOVER(child));
        continue;
      }
      if (is_toast(child)) {
        toast_allocate(child, width, height);
        continue;
      }
      if (is_nav_back_button(child)) {
        nav_back_allocate(widget, child, width);
        continue;
      }
      ViewState* s = state_of(child);
      // GTK wants every child measured before it is allocated. A composite control (a button,
      // an entry) cannot lay its own parts out below its minimum, so a smaller frame is widened
      // to it; every other widget gets exactly the engine's frame. A scroll view exists to
      // clip (its scroll bars' minimum would otherwise make a short one spill over what
      // follows), and a progress bar's trough only draws shorter.
      int min_w = 0, nat_w = 0, min_h = 0, nat_h = 0;
      gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &min_w, &nat_w, nullptr, nullptr);
      if (!s || !s->placed) {
        gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, min_w, &min_h, &nat_h, nullptr, nullptr);
        gtk_widget_allocate(child, min_w, min_h, -1, nullptr);  // not shown until placed
        continue;
      }
      bool composite = !is_frame(child) && gtk_widget_get_first_child(child) != nullptr &&
                       !GTK_IS_SCROLLED_WINDOW(child) && !GTK_IS_PROGRESS_BAR(child);
      int w = std::max(composite ? min_w : 0, static_cast<int>(std::lround(s->frame.width())));
      gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, w, &min_h, &nat_h, nullptr, nullptr);
      int h = std::max(composite ? min_h : 0, static_cast<int>(std::lround(s->frame.height())));
      if (const ViewState* self = state_of(widget); self && self->row_host) {
        // The row is where the list box put it; the row node sits in its middle.
        graphene_point_t at = GRAPHENE_POINT_INIT(0.f, static_cast<float>(std::max(0, (height - h) / 2)));
        gtk_widget_allocate(child, width, h, -1, gsk_transform_translate(nullptr, &at));
        continue;
      }
      ViewState* self = state_of(widget);
      gtk_widget_allocate(child, w, h, -1, child_transform(*s, self ? self->magnification : 1));
    }
    ViewState* self = state_of(widget);
    if (self && self->window_root && !self->resize_report && (width != self->reported_width || height != self->reported_height)) {
      // Reported on the next turn: the engine lays out in answer, which must not happen
      // inside GTK's own allocation pass.
      self->resize_report = g_idle_add_full(
          G_PRIORITY_DEFAULT, +[](gpointer w) -> gboolean {
            qiv_process::guard([&] {
              GtkWidget* frame = GTK_WIDGET(w);
              ViewState* s = state_of(frame);
              if (!s) return;
              s->resize_report = 0;
              s->reported_width = gtk_widget_get_width(frame);
              s->reported_height = gtk_widget_get_height(frame);
              if (Gtk* gtk = current_backend()) GtkAccess::frame_resized(*gtk, s->window_of, s->reported_width, s->reported_height);
            });
            return G_SOURCE_REMOVE;
          },
          g_object_ref(widget), g_object_unref);
    }
  });
}

void rounded(GskRoundedRect* out, float w, float h, float radius) {
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
  gsk_rounded_rect_init_from_rect(out, &bounds, radius);
}

GdkRGBA rgba(const qiv_geometry::Color& c) {
  return GdkRGBA{static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), static_cast<float>(c.a)};
}

// A gradient fill over the frame (points relative to its bounds, as in canvas paints).
void append_gradient(GtkSnapshot* snapshot, const qiv_spec::Paint& paint, const graphene_rect_t& bounds) {
  const float w = bounds.size.width, h = bounds.size.height;
  auto stops_of = [](const std::vector<qiv_spec::GradientStop>& stops) {
    std::vector<GskColorStop> out;
    auto offsets = qiv_spec::normalized_offsets(stops);
    for (std::size_t i = 0; i < stops.size(); ++i)
      out.push_back({static_cast<float>(offsets[i]), rgba(stops[i].ink.resolve(qiv_spec::Palette::current()))});
    return out;
  };
  std::visit(
      [&](const auto& g) {
        using G = std::decay_t<decltype(g)>;
        if constexpr (!std::is_same_v<G, qiv_spec::Ink>) {
          auto stops = stops_of(g.stops);
          if (stops.empty()) return;
          if (stops.size() == 1) {
            gtk_snapshot_append_color(snapshot, &stops[0].color, &bounds);
            return;
          }
          if constexpr (std::is_same_v<G, qiv_spec::LinearGradient>) {
            graphene_point_t a = GRAPHENE_POINT_INIT(static_cast<float>(g.start.x) * w, static_cast<float>(g.start.y) * h);
            graphene_point_t b = GRAPHENE_POINT_INIT(static_cast<float>(g.end.x) * w, static_cast<float>(g.end.y) * h);
            gtk_snapshot_append_linear_gradient(snapshot, &bounds, &a, &b, stops.data(), stops.size());
          } else if constexpr (std::is_same_v<G, qiv_spec::RadialGradient>) {
            graphene_point_t c = GRAPHENE_POINT_INIT(static_cast<float>(g.center.x) * w, static_cast<float>(g.center.y) * h);
            float r = std::isfinite(g.radius) ? std::max(static_cast<float>(g.radius) * std::max(w, h) / 2, 0.01f) : 0.01f;
            gtk_snapshot_append_radial_gradient(snapshot, &bounds, &c, r, r, 0, 1, stops.data(), stops.size());
          } else {
            graphene_point_t c = GRAPHENE_POINT_INIT(static_cast<float>(g.center.x) * w, static_cast<float>(g.center.y) * h);
            // GSK starts at the top; our angles start on the x axis, both clockwise.
            gtk_snapshot_append_conic_gradient(snapshot, &bounds, &c, static_cast<float>(g.start_angle + 90),
                                               stops.data(), stops.size());
          }
        }
      },
      paint.value);
}

void frame_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  qiv_process::guard([&] {
    ViewState* s = state_of(widget);
    float w = static_cast<float>(gtk_widget_get_width(widget));
    float h = static_cast<float>(gtk_widget_get_height(widget));
    float radius = s && s->surface.corner_radius ? static_cast<float>(*s->surface.corner_radius) : 0.f;
    bool clip = s && (s->surface.clips.value_or(false));
    GskRoundedRect shape;
    rounded(&shape, w, h, std::min(radius, std::max(std::min(w, h) / 2, 0.f)));
    if (s && s->surface.shadow && s->surface.shadow->color.a > 0) {
      const auto& sh = *s->surface.shadow;
      GdkRGBA color = rgba(sh.color);
      auto finite = [](double v) { return std::isfinite(v) ? static_cast<float>(v) : 0.f; };
      gtk_snapshot_append_outset_shadow(snapshot, &shape, &color, finite(sh.offset.x), finite(sh.offset.y), 0,
                                        std::max(finite(sh.radius), 0.f));
    }
    const bool gradient = s && s->surface.fill && s->surface.fill->is_gradient();
    if (s && (gradient || s->surface.background)) {
      if (radius > 0) gtk_snapshot_push_rounded_clip(snapshot, &shape);
      if (gradient) {
        append_gradient(snapshot, *s->surface.fill, shape.bounds);
      } else {
        GdkRGBA color = rgba(*s->surface.background);
        gtk_snapshot_append_color(snapshot, &color, &shape.bounds);
      }
      if (radius > 0) gtk_snapshot_pop(snapshot);
    }
    if (clip) gtk_snapshot_push_rounded_clip(snapshot, &shape);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
      gtk_widget_snapshot_child(widget, child, snapshot);
    if (clip) gtk_snapshot_pop(snapshot);
    if (s && s->surface.border_width && *s->surface.border_width > 0) {
      float bw = static_cast<float>(*s->surface.border_width);
      GdkRGBA c = rgba(s->surface.border_color.value_or(qiv_geometry::Color{0, 0, 0, 0.2}));
      float widths[4] = {bw, bw, bw, bw};
      GdkRGBA colors[4] = {c, c, c, c};
      gtk_snapshot_append_border(snapshot, &shape, widths, colors);
    }
  });
}

gboolean frame_contains(GtkWidget* widget, double x, double y) {
  return qiv_process::guard(FALSE, [&]() -> gboolean {
    ViewState* s = state_of(widget);
    double l = 0, t = 0, r = 0, b = 0;
    if (s) {
      l = s->hit_slop.left;
      t = s->hit_slop.top;
      r = s->hit_slop.right;
      b = s->hit_slop.bottom;
    }
    return x >= -l && y >= -t && x < gtk_widget_get_width(widget) + r && y < gtk_widget_get_height(widget) + b;
  });
}

GtkSizeRequestMode frame_request_mode(GtkWidget*) { return GTK_SIZE_REQUEST_CONSTANT_SIZE; }

}  // namespace

static void qiv_frame_class_init(QivFrameClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  object_class->dispose = frame_dispose;
  widget_class->measure = frame_measure;
  widget_class->size_allocate = frame_size_allocate;
  widget_class->snapshot = frame_snapshot;
  widget_class->contains = frame_contains;
  widget_class->get_request_mode = frame_request_mode;
  gtk_widget_class_set_css_name(widget_class, "qivframe");
}

static void qiv_frame_init(QivFrame*) {}

GtkWidget* qiv_frame_new(GtkAccessibleRole role) {
  return GTK_WIDGET(g_object_new(qiv_frame_get_type(), "accessible-role", role, nullptr));
}

GtkWidget* make_cell_host() {
  GtkWidget* host = qiv_frame_new(GTK_ACCESSIBLE_ROLE_GROUP);
  ViewState& vs = attach_state(host);
  vs.kind = "qiv.list_cell";
  vs.builtin = qiv_spec::Builtin::ListCell;
  vs.document = host;
  vs.cell_host = true;
  return host;
}

bool is_cell_host(GtkWidget* widget) {
  ViewState* s = state_of(widget);
  return s && s->cell_host;
}

bool is_frame(GtkWidget* widget) { return widget && G_TYPE_CHECK_INSTANCE_TYPE(widget, qiv_frame_get_type()); }

}  // namespace qiv_toolkit_gtk
