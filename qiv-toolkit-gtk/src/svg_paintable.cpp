/*
 * Wraps an SVG document in a GdkPaintable that keeps the parsed librsvg handle rather than pixels.
 * The factory loads the file and settles a positive width and height before it creates the object,
 * returning null if either step fails. GTK then reads that size through the interface functions,
 * and each snapshot renders the document anew at the size requested. Handle and size stay fixed
 * until finalize releases the handle.
 */
#include "svg_paintable.hpp"

#include <librsvg/rsvg.h>

#include "qiv_process/ffi_guard.hpp"

namespace qiv_toolkit_gtk {
namespace {

struct QivSvgPaintable {
  GObject parent_instance;
  RsvgHandle* handle;  // owned
  double width, height;  // intrinsic size in CSS pixels
};
struct QivSvgPaintableClass {
  GObjectClass parent_class;
};

void qiv_svg_paintable_iface_init(GdkPaintableInterface* iface);

// Also generates qiv_slg_paintable_parent_class, which finalize needs to chain up.
G_DEFINE_TYPE_WITH_CODE(QivSvgPaintable, qiv_svg_paintable, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GDK_TYPE_PAINTABLE, qiv_svg_paintable_iface_init))

QivSvgPaintable* self_of(GdkPaintable* p) {
  return G_TYPE_CHECK_INSTANCE_CAST(p, qiv_svg_paintable_get_type(), QivSvgPaintable);
}

void snapshot(GdkPaintable* paintable, GdkSnapshot* snap, double width, double height) {
  qiv_process::guard([&] {
    QivSvgPaintable* self = self_of(paintable);
    if (width <= 0 || height <= 0) return;
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    cairo_t* cr = gtk_snapshot_append_cairo(GTK_SNAPSHOT(snap), &bounds);
    // The document fills the box it is given; the picture has already fitted the box to it.
    RsvgRectangle viewport{0, 0, width, height};
    GError* error = nullptr;
    // A snapshot cannot report failure, so the error is freed and whatever was drawn stays.
    if (!rsvg_handle_render_document(self->handle, cr, &viewport, &error)) g_clear_error(&error);
    // The context belongs to this function; destroying it ends the drawing into the snapshot.
    cairo_destroy(cr);
  });
}

// Rounds to the nearest pixel: 24.5 gives 25, while 0.4 gives 0, which GDK takes as no intrinsic
// width.
int intrinsic_width(GdkPaintable* p) { return static_cast<int>(self_of(p)->width + 0.5); }
int intrinsic_height(GdkPaintable* p) { return static_cast<int>(self_of(p)->height + 0.5); }
// Uses the unrounded sizes, so 24.5 by 10 gives 2.45 and not 2.5.
double intrinsic_ratio(GdkPaintable* p) {
  QivSvgPaintable* self = self_of(p);
  return self->height > 0 ? self->width / self->height : 0;
}
// These flags let GTK cache size and contents; code that changes either later must drop them and
// emit the invalidate signals.
GdkPaintableFlags flags(GdkPaintable*) {
  return static_cast<GdkPaintableFlags>(GDK_PAINTABLE_STATIC_SIZE | GDK_PAINTABLE_STATIC_CONTENTS);
}

void qiv_svg_paintable_iface_init(GdkPaintableInterface* iface) {
  iface->snapshot = snapshot;
  iface->get_intrinsic_width = intrinsic_width;
  iface->get_intrinsic_height = intrinsic_height;
  iface->get_intrinsic_aspect_ratio = intrinsic_ratio;
  iface->get_flags = flags;
}

void finalize(GObject* object) {
  auto* self = G_TYPE_CHECK_INSTANCE_CAST(object, qiv_svg_paintable_get_type(), QivSvgPaintable);
  // Accepts a null handle, as init leaves it. The parent's finalize comes last because it frees
  // the instance.
  g_clear_object(&self->handle);
  G_OBJECT_CLASS(qiv_svg_paintable_parent_class)->finalize(object);
}

void qiv_svg_paintable_class_init(QivSvgPaintableClass* klass) { G_OBJECT_CLASS(klass)->finalize = finalize; }
void qiv_svg_paintable_init(QivSvgPaintable* self) {
  self->handle = nullptr;
  self->width = self->height = 0;
}

}  // namespace

GdkPaintable* svg_paintable_new(const std::filesystem::path& file) {
  // The match is case-sensitive, so "a.SVG" also returns null.
  if (file.extension() != ".svg") return nullptr;
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(file.c_str(), &error);
  if (!handle) {
    g_clear_error(&error);
    return nullptr;
  }
  double w = 0, h = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) || w <= 0 || h <= 0) {
    // A document sized only by its view box: take the box's own proportions.
    RsvgRectangle ink{}, logical{};
    RsvgRectangle viewport{0, 0, 1000, 1000};
    if (!rsvg_handle_get_geometry_for_layer(handle, nullptr, &viewport, &ink, &logical, nullptr) ||
        logical.width <= 0 || logical.height <= 0) {
      // No paintable owns the handle yet, so it is released here.
      g_object_unref(handle);
      return nullptr;
    }
    w = logical.width;
    h = logical.height;
  }
  auto* self = static_cast<QivSvgPaintable*>(g_object_new(qiv_svg_paintable_get_type(), nullptr));
  // Ownership moves without an extra reference.
  self->handle = handle;
  self->width = w;
  self->height = h;
  return GDK_PAINTABLE(self);
}

}  // namespace qiv_toolkit_gtk
