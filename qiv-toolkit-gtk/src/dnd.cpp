// Drag and drop on GTK.
//   Targets: a GtkDropTargetAsync whose formats are the accepted types plus the internal type.
//   Hovering asks the engine's Target; a drop reads the encoded offer when it is there, else
//   one item per local file of "text/uri-list" and per other accepted type, through a reader
//   bounded by the drop limits. Every drop is finished exactly once: taken, refused, failed
//   to read, or its view released meanwhile (the reads are cancelled).
//   Sources: our own GtkGestureDrag starts the drag 4 points from the press (GtkDragSource
//   waits for the desktop's threshold, 8). The content is the encoded offer beside the first
//   item in native form; the icon is a snapshot of the view.
#include <cmath>
#include <memory>

#include "dnd.hpp"
#include "internal.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_spec/transfer_native.hpp"

namespace qiv_toolkit_gtk {

namespace t = qiv_spec::transfer;

namespace {

// Connects the engine's drag sources and drop targets to GTK. A Dnd record on the widget keeps the
// source callback, controllers and counters, while the target sits in the view's state. A drop
// becomes a DropOp that travels through receive, the stream and chunk callbacks and finally
// deliver. One owner holds it at a time: it is released into the user data of each asynchronous
// call and taken back first thing in the callback. On the source side, a press is remembered, and
// enough movement turns it into a GDK drag.
constexpr double kDragStart = 4;
// The most one read returns, and so the most that arrives before the budget is checked again.
constexpr gsize kChunk = 256 * 1024;

// ---- state on the widget

struct Dnd {
  GtkWidget* widget = nullptr;  // not owned: the record lives on it
  qiv_spec::DragSourceFn offer;
  GtkGesture* press = nullptr;
  // Where the button went down; emptied once the movement passes the threshold, so one press tries
  // at most one drag.
  std::optional<qiv_geometry::Point> pressed;
  GtkEventController* drop = nullptr;
  DndStats stats;
};

GQuark dnd_quark() {
  static GQuark q = g_quark_from_static_string("qiv-dnd");
  return q;
}
Dnd* dnd_of(GtkWidget* w) { return w ? static_cast<Dnd*>(g_object_get_qdata(G_OBJECT(w), dnd_quark())) : nullptr; }
Dnd& ensure_dnd(GtkWidget* w) {
  if (Dnd* d = dnd_of(w)) return *d;
  auto* d = new Dnd();
  d->widget = w;
  // The widget owns the record and deletes it when finalized, so handlers of its own controllers
  // may hold a plain pointer to it.
  g_object_set_qdata_full(G_OBJECT(w), dnd_quark(), d, [](gpointer p) { delete static_cast<Dnd*>(p); });
  return *d;
}

// Accepts null, and returns null when the view has no state or no target. It also returns null
// while deliver() has moved the target out.
t::Target* target_of(GtkWidget* w) {
  ViewState* vs = w ? state_of(w) : nullptr;
  return vs && vs->drop_target ? &*vs->drop_target : nullptr;
}

// ---- what a drop offers

std::vector<std::string> drop_types(GdkDrop* drop) {
  std::vector<std::string> out;
  auto add = [&](std::string type) {
    // Several native names can map to the same type; the first one keeps its place and later ones
    // are dropped.
    if (std::find(out.begin(), out.end(), type) == out.end()) out.push_back(std::move(type));
  };
  GdkContentFormats* formats = gdk_drop_get_formats(drop);
  gsize n = 0;
  const char* const* mimes = gdk_content_formats_get_mime_types(formats, &n);
  for (gsize i = 0; i < n; ++i) add(t::offer_type(mimes[i]));
  // GTK sources may offer files or strings as GTypes without a MIME name, so these are translated
  // into the types the engine knows.
  if (gdk_content_formats_contain_gtype(formats, GDK_TYPE_FILE_LIST) || gdk_content_formats_contain_gtype(formats, G_TYPE_FILE))
    add("text/uri-list");
  if (gdk_content_formats_contain_gtype(formats, G_TYPE_STRING)) add("text/plain");
  return out;
}

t::Location location_of(GdkDrop* drop, double x, double y) {
  t::Location l;
  l.types = drop_types(drop);
  if (gdk_drop_get_actions(drop) & GDK_ACTION_COPY) l.allowed = {t::Operation::Copy};
  l.point = {x, y};
  // GDK returns a drag here only when it was started by this same application.
  l.from_app = gdk_drop_get_drag(drop) != nullptr;
  return l;
}

// The native names under which an accepted type may arrive, most preferred first.
std::vector<std::string> native_names(const std::string& type) {
  if (type == "text/plain") return {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};
  return {type};
}

GdkContentFormats* formats_for(const std::vector<std::string>& accepted) {
  GdkContentFormatsBuilder* b = gdk_content_formats_builder_new();
  for (const auto& type : accepted) {
    for (const auto& name : native_names(type)) gdk_content_formats_builder_add_mime_type(b, name.c_str());
    if (type == "text/uri-list") gdk_content_formats_builder_add_gtype(b, GDK_TYPE_FILE_LIST);
    if (type == "text/plain") gdk_content_formats_builder_add_gtype(b, G_TYPE_STRING);
  }
  // Added whatever the target accepts, so that drags carrying our encoded offer always match.
  gdk_content_formats_builder_add_mime_type(b, std::string(t::kInternalType).c_str());
  return gdk_content_formats_builder_free_to_formats(b);
}

// ---- receiving a drop

struct DropOp {
  GdkDrop* drop = nullptr;      // a reference of ours
  GtkWidget* widget = nullptr;  // cleared when the view goes
  // Cancelled when the view goes, which ends a pending read early.
  GCancellable* cancel = g_cancellable_new();
  t::Location location;
  bool internal = false;
  std::vector<std::string> wanted;  // accepted types the drop offers, read in turn
  std::size_t next = 0;
  std::vector<t::ForeignData> read;
  // One budget for the whole drop, so the limits apply to the types together and not to each one.
  t::DropBudget budget;
  GInputStream* stream = nullptr;
  std::vector<std::uint8_t> bytes;
  bool finished = false;

  // Runs when the widget is destroyed. It must not delete the op, because a pending read still
  // owns it; that read's callback sees the null widget and finishes the drop.
  static void gone(gpointer data, GObject*) {
    auto* op = static_cast<DropOp*>(data);
    op->widget = nullptr;
    g_cancellable_cancel(op->cancel);
  }
  DropOp(GdkDrop* d, GtkWidget* w) : drop(GDK_DROP(g_object_ref(d))), widget(w) {
    g_object_weak_ref(G_OBJECT(w), gone, this);
    if (Dnd* dnd = dnd_of(w)) ++dnd->stats.drops_started;
  }
  ~DropOp() {
    // Catches every path that simply lets the op go: a drop not answered yet is refused here.
    finish(false);
    // Without this, the widget's later destruction would call gone() on a deleted op. A null
    // widget means the weak reference has already fired.
    if (widget) g_object_weak_unref(G_OBJECT(widget), gone, this);
    if (stream) g_object_unref(stream);
    g_object_unref(cancel);
    g_object_unref(drop);
  }
  void finish(bool taken) {
    // The first answer wins, so the drop is finished and counted once even though the destructor
    // calls this again.
    if (finished) return;
    finished = true;
    gdk_drop_finish(drop, taken ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0));
    if (Dnd* dnd = dnd_of(widget)) (taken ? dnd->stats.drops_taken : dnd->stats.drops_refused)++;
  }
};

using DropPtr = std::unique_ptr<DropOp>;

void deliver(DropPtr op, std::optional<t::Offer> offer) {
  // The target is looked up again, because the view may have changed or gone while the data was
  // being read.
  t::Target* target = target_of(op->widget);
  if (!offer || !target) {
    if (target) target->leave();
    op->finish(false);
    return;
  }
  // The handler may set a new target on the view: the one delivering is held apart meanwhile.
  ViewState* vs = state_of(op->widget);
  t::Target held = std::move(*vs->drop_target);
  vs->drop_target.reset();
  const bool taken = held.deliver(op->location, std::move(*offer));
  // The old target goes back only if the view still exists and the handler has not installed
  // another one. op->widget is read afresh, since gone() may have cleared it during the call.
  if (ViewState* now = op->widget ? state_of(op->widget) : nullptr; now && !now->drop_target)
    now->drop_target = std::move(held);
  op->finish(taken);
}

void read_next(DropPtr op);

// A stream has been read to its end.
void stream_done(DropPtr op) {
  // Cleared as it is released, or the destructor would release it a second time.
  g_object_unref(std::exchange(op->stream, nullptr));
  auto bytes = std::exchange(op->bytes, {});
  // An internal drop has a single stream that holds the whole encoded offer, so it is delivered at
  // once; other drops store the item and move on to the next type.
  if (op->internal) {
    deliver(std::move(op), t::Offer::decode(bytes));  // bad bytes: no drop
    return;
  }
  op->read.push_back({op->wanted[op->next], std::move(bytes)});
  ++op->next;
  read_next(std::move(op));
}

void read_chunk(DropPtr op);

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership back, so a return from here without passing the op on frees it and thereby
  // finishes the drop.
  DropPtr op(static_cast<DropOp*>(data));
  qiv_process::guard([&] {
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
    if (!chunk || !op->widget) {
      if (chunk) g_bytes_unref(chunk);
      if (t::Target* target = target_of(op->widget)) target->leave();
      op->finish(false);  // a read error or the view released: no drop
      return;
    }
    gsize size = 0;
    const auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
    // An empty chunk marks the end of the stream; errors come as null instead.
    if (size == 0) {
      g_bytes_unref(chunk);
      stream_done(std::move(op));
      return;
    }
    // Counted as it arrives: nothing is buffered past the limit.
    if (!op->budget.take_bytes(size)) {
      g_bytes_unref(chunk);
      if (t::Target* target = target_of(op->widget)) target->leave();
      op->finish(false);
      return;
    }
    op->bytes.insert(op->bytes.end(), p, p + size);
    g_bytes_unref(chunk);
    read_chunk(std::move(op));
  });
}

void read_chunk(DropPtr op) {
  // Both pointers are copied out first because arguments are evaluated in no fixed order: after
  // op.release(), reading op->stream in the same call would go through null.
  GInputStream* stream = op->stream;
  GCancellable* cancel = op->cancel;
  g_input_stream_read_bytes_async(stream, kChunk, G_PRIORITY_DEFAULT, cancel, on_chunk, op.release());
}

void on_stream(GObject* source, GAsyncResult* result, gpointer data) {
  DropPtr op(static_cast<DropOp*>(data));
  qiv_process::guard([&] {
    GInputStream* stream = gdk_drop_read_finish(GDK_DROP(source), result, nullptr, nullptr);
    if (!stream || !op->widget) {
      if (stream) g_object_unref(stream);
      // An internal drop has no second type to fall back on, so a failed read ends it.
      if (op->internal || !op->widget) {
        if (t::Target* target = target_of(op->widget)) target->leave();
        op->finish(false);
        return;
      }
      ++op->next;  // this type could not be given after all: the next one
      read_next(std::move(op));
      return;
    }
    op->stream = stream;
    read_chunk(std::move(op));
  });
}

void read_type(DropPtr op, const std::vector<std::string>& names) {
  std::vector<const char*> list;
  for (const auto& n : names) list.push_back(n.c_str());
  // GDK expects a null-terminated array. The strings still belong to names, which must outlive the
  // call.
  list.push_back(nullptr);
  GdkDrop* drop = op->drop;
  GCancellable* cancel = op->cancel;
  gdk_drop_read_async(drop, list.data(), G_PRIORITY_DEFAULT, cancel, on_stream, op.release());
}

void read_next(DropPtr op) {
  // All types have been tried; the offer is built from those that could be read.
  if (op->next >= op->wanted.size()) {
    auto offer = t::foreign_offer(op->read, op->budget);
    deliver(std::move(op), std::move(offer));
    return;
  }
  read_type(std::move(op), native_names(op->wanted[op->next]));
}

void receive(GtkWidget* widget, GdkDrop* drop, const t::Location& location) {
  auto op = std::make_unique<DropOp>(drop, widget);
  op->location = location;
  GdkContentFormats* formats = gdk_drop_get_formats(drop);
  const std::string internal(t::kInternalType);
  // The encoded offer is preferred over the native forms beside it, and none of those are read.
  if (gdk_content_formats_contain_mime_type(formats, internal.c_str())) {
    op->internal = true;
    read_type(std::move(op), {internal});
    return;
  }
  // Types are read in the order the target accepts them, not in the source's order. The caller has
  // checked that a target exists.
  for (const auto& type : target_of(widget)->accepted)
    if (std::find(location.types.begin(), location.types.end(), type) != location.types.end()) op->wanted.push_back(type);
  read_next(std::move(op));
}

// ---- drop target signals

gboolean on_accept(GtkDropTargetAsync*, GdkDrop*, gpointer) { return TRUE; }  // the Target decides

// Runs on entry and on each movement; the returned action tells the source whether a drop here
// would be taken.
GdkDragAction on_hover(GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer widget) {
  return qiv_process::guard(static_cast<GdkDragAction>(0), [&] {
    t::Target* target = target_of(GTK_WIDGET(widget));
    if (!target) return static_cast<GdkDragAction>(0);
    return target->proposal(location_of(drop, x, y)) == t::Operation::Copy ? GDK_ACTION_COPY
                                                                             : static_cast<GdkDragAction>(0);
  });
}

void on_leave(GtkDropTargetAsync*, GdkDrop*, gpointer widget) {
  qiv_process::guard([&] {
    if (t::Target* target = target_of(GTK_WIDGET(widget))) target->leave();
  });
}

gboolean on_drop(GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer widget) {
  // Always ours to finish, taken or not.
  qiv_process::guard([&] {
    auto* w = GTK_WIDGET(widget);
    t::Target* target = target_of(w);
    const t::Location location = location_of(drop, x, y);
    // Asked again at the drop itself, so the decision is made for the final position.
    if (!target || target->proposal(location) != t::Operation::Copy) {
      if (target) target->leave();
      // Creating the op and letting it go is the refusal: its destructor finishes the drop with no
      // action and counts it.
      DropOp refused(drop, w);
      return;
    }
    receive(w, drop, location);
  });
  return TRUE;
}

// ---- starting a drag

GdkContentProvider* bytes_provider(const char* mime, std::vector<std::uint8_t> bytes) {
  // The bytes are moved to the heap rather than copied, and the free function deletes them when
  // the last reference to the GBytes goes.
  auto* held = new std::vector<std::uint8_t>(std::move(bytes));
  GBytes* b = g_bytes_new_with_free_func(held->data(), held->size(),
                                         [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, held);
  GdkContentProvider* p = gdk_content_provider_new_for_bytes(mime, b);
  g_bytes_unref(b);
  return p;
}

}  // namespace

GdkContentProvider* drag_content(std::vector<std::uint8_t> encoded, const t::NativeItem& native) {
  std::vector<GdkContentProvider*> parts;
  parts.push_back(bytes_provider(std::string(t::kInternalType).c_str(), std::move(encoded)));
  if (native.text) parts.push_back(gdk_content_provider_new_typed(G_TYPE_STRING, native.text->c_str()));
  if (!native.file_uris.empty()) {
    // Every file of the item, as files for GTK readers and as the URI list for the rest.
    GSList* files = nullptr;
    // Prepending reverses the order, so the list is walked backwards: c, b, a prepended in turn
    // gives a, b, c.
    for (auto it = native.file_uris.rbegin(); it != native.file_uris.rend(); ++it)
      files = g_slist_prepend(files, g_file_new_for_uri(it->c_str()));
    parts.push_back(gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, files));
    // The provider keeps its own copy of the list, so ours is freed along with its file
    // references.
    g_slist_free_full(files, g_object_unref);
  }
  for (const auto& r : native.data) parts.push_back(bytes_provider(r.type.c_str(), r.data));
  // The union takes over the references to the parts, so they are not released here.
  return gdk_content_provider_new_union(parts.data(), parts.size());
}

namespace {

void on_press(GtkGestureDrag*, double x, double y, gpointer data) {
  static_cast<Dnd*>(data)->pressed = qiv_geometry::Point{x, y};
}

void on_press_moved(GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
  qiv_process::guard([&] {
    auto* d = static_cast<Dnd*>(data);
    // Movement is the straight distance from the press: (3, 2) is about 3.6 and waits, (3, 3) is
    // about 4.2 and starts the drag.
    if (!d->pressed || std::hypot(dx, dy) < kDragStart) return;
    const qiv_geometry::Point at = *std::exchange(d->pressed, std::nullopt);
    if (!d->offer) return;
    auto offer = qiv_process::guard(std::optional<t::Offer>{}, [&] { return d->offer(at); });
    if (!offer) return;
    auto encoded = offer->encode();
    if (!encoded) return;  // an offer breaking a limit is not dragged
    GtkWidget* widget = d->widget;
    GtkNative* native = gtk_widget_get_native(widget);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    GdkDevice* device = gtk_gesture_get_device(GTK_GESTURE(gesture));
    if (!surface || !device) return;
    // Claiming the sequence cancels other gestures on it, so the release does not also count as a
    // click. It comes after the checks, so a press that yields no drag keeps its normal effect.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    // GDK wants the press point relative to where the pointer is now. The press is mapped to the
    // native widget, shifted by the surface transform, and the current position is subtracted: 40
    // + 12 - 57 gives -5.
    double nx = at.x, ny = at.y, sx = 0, sy = 0, px = 0, py = 0;
    gtk_widget_translate_coordinates(widget, GTK_WIDGET(native), at.x, at.y, &nx, &ny);
    gtk_native_get_surface_transform(native, &sx, &sy);
    gdk_surface_get_device_position(surface, device, &px, &py, nullptr);
    GdkContentProvider* content = drag_content(std::move(*encoded), t::native_item(*offer));
    GdkDrag* drag = gdk_drag_begin(surface, device, content, GDK_ACTION_COPY, std::round(nx + sx - px),
                                   std::round(ny + sy - py));
    // The drag holds its own reference to the content.
    g_object_unref(content);
    ++d->stats.drags_started;
    if (!drag) return;
    GdkPaintable* live = gtk_widget_paintable_new(widget);
    // A fixed image, so the icon does not change when the view redraws during the drag.
    GdkPaintable* still = gdk_paintable_get_current_image(live);
    // The press point becomes the hot spot, so the icon hangs from the pointer where it was
    // grabbed.
    gtk_drag_icon_set_from_paintable(drag, still, static_cast<int>(at.x), static_cast<int>(at.y));
    g_object_unref(still);
    g_object_unref(live);
    // The session holds the drag; it is released when the drop has been answered or given up.
    g_signal_connect(drag, "dnd-finished", G_CALLBACK(+[](GdkDrag* g, gpointer) { g_object_unref(g); }), nullptr);
    g_signal_connect(drag, "cancel", G_CALLBACK(+[](GdkDrag* g, GdkDragCancelReason, gpointer) { g_object_unref(g); }),
                     nullptr);
    gtk_event_controller_reset(GTK_EVENT_CONTROLLER(gesture));
  });
}

}  // namespace

void Gtk::set_drag_source(Handle& view, qiv_spec::DragSourceFn source) {
  check_main();
  GtkWidget* w = view.get();
  ViewState* vs = w ? state_of(w) : nullptr;
  if (!vs) return;
  vs->drag_source = static_cast<bool>(source);
  Dnd& d = ensure_dnd(w);
  d.offer = std::move(source);
  // Forgets a press made under the previous source, so it cannot start a drag with the new one.
  d.pressed.reset();
  // The gesture exists only while there is a source. Replacing one source by another keeps it,
  // since the handler reads d.offer when the drag starts.
  if (d.offer && !d.press) {
    d.press = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(d.press), GDK_BUTTON_PRIMARY);
    g_signal_connect(d.press, "drag-begin", G_CALLBACK(on_press), &d);
    g_signal_connect(d.press, "drag-update", G_CALLBACK(on_press_moved), &d);
    gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(d.press));
  } else if (!d.offer && d.press) {
    // The widget owns the gesture and removal may free it, so our pointer is cleared in the same
    // step.
    gtk_widget_remove_controller(w, GTK_EVENT_CONTROLLER(std::exchange(d.press, nullptr)));
  }
}

void Gtk::set_drop_target(Handle& view, const t::Target& target) {
  check_main();
  GtkWidget* w = view.get();
  ViewState* vs = w ? state_of(w) : nullptr;
  if (!vs) return;
  vs->drop_target = t::Target(target).guarded();
  Dnd& d = ensure_dnd(w);
  // The accepted formats are fixed when the controller is made, so a new target replaces the whole
  // controller. Leaving the old one in place would answer each drop twice.
  if (d.drop) gtk_widget_remove_controller(w, std::exchange(d.drop, nullptr));
  GdkContentFormats* formats = formats_for(target.accepted);
  GtkDropTargetAsync* drop = gtk_drop_target_async_new(formats, GDK_ACTION_COPY);  // takes the formats
  g_signal_connect(drop, "accept", G_CALLBACK(on_accept), w);
  g_signal_connect(drop, "drag-enter", G_CALLBACK(on_hover), w);
  g_signal_connect(drop, "drag-motion", G_CALLBACK(on_hover), w);
  g_signal_connect(drop, "drag-leave", G_CALLBACK(on_leave), w);
  g_signal_connect(drop, "drop", G_CALLBACK(on_drop), w);
  d.drop = GTK_EVENT_CONTROLLER(drop);
  gtk_widget_add_controller(w, d.drop);
}

DndStats dnd_stats(GtkWidget* widget) {
  Dnd* d = dnd_of(widget);
  return d ? d->stats : DndStats{};
}

}  // namespace qiv_toolkit_gtk
