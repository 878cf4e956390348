// The capability table, popovers, toasts, keep-running, and what has no GTK counterpart
// (announcements, sharing: recorded, reported Unsupported).
#include "internal.hpp"
#include "toasts.hpp"
#include "qiv_spec/kinds.hpp"
#include "status_items.hpp"
#include "x11.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_process/log.hpp"

namespace qiv_toolkit_gtk {
namespace {

qiv_spec::CapTable make_caps(bool x11) {
  using qiv_spec::Cap;
  using S = qiv_spec::Support;
  // What is not named here is Unsupported: nothing happens, or only engine-side state is kept
  // (lists, navigation, toolbars, dock and status items, covers, ...).
  auto t = qiv_spec::CapTable::uniform(qiv_spec::kCapCount, S::Unsupported);
  auto set = [&](std::initializer_list<Cap> caps, S s) {
    for (Cap c : caps) t.set(qiv_spec::ordinal(c), s);
  };
  set({Cap::BaselineAlignment, Cap::TextRuns, Cap::TextLinks, Cap::Snapshot, Cap::Appearance, Cap::AppMenu,
       Cap::Dialogs, Cap::FileDialogs, Cap::FolderDialog, Cap::TextEditable, Cap::TextSelectable, Cap::MultiWindow,
       Cap::Cursor, Cap::FontList, Cap::ReduceMotion, Cap::ImageDecode, Cap::ImageEncode, Cap::ImageProperties,
       Cap::WindowStates, Cap::WindowFullscreen, Cap::FramelessWindow, Cap::DragRegion,
       Cap::Monitors, Cap::ScrollOffset, Cap::Focusable, Cap::HitSlop, Cap::EditBridge, Cap::UndoBridge,
       Cap::Animation, Cap::Toolbar, Cap::ToolbarSearch},
      S::Native);
  // The input extension kinds (renderers.hpp): GtkSpinButton, a calendar popover,
  // GtkColorButton and GtkComboBoxText. Titles stay beside controls (no FormTrailing, no
  // FieldLabel) and GTK 4.8 has no spell checker (TextSpellCheck).
  set({Cap::Stepper, Cap::DateTimePicker, Cap::ColorPicker, Cap::ComboBox}, S::Native);
  // Only an X11 display lets a client place its windows (Wayland does not).
  if (x11) set({Cap::WindowGeometry, Cap::WindowPosition}, S::Native);
  // Off-screen cairo renders, and attention by presenting the window (the window manager
  // decides how urgent it looks; critical and informational requests look alike).
  set({Cap::CanvasBitmap, Cap::CanvasPdf, Cap::RequestAttention}, S::Native);
  // Composed by the engine and the pieces from frames and canvases: the pager, the split view
  // with its drawn divider, disclosure headers, and the inspector's pane placed by the engine.
  set({Cap::Pager, Cap::Split, Cap::DisclosureGroup, Cap::Inspector}, S::Emulated);
  // Lists and outlines on GtkListView (recycled cells, sections, viewport reports, aligned
  // scrolling, drag reordering), the standard row, the sidebar on GtkListBox. Swipe actions
  // have no desktop counterpart: they are offered in the row's context menu. Deleting and
  // editing modes, and sectioned outlines, are not there.
  set({Cap::ListRecycling, Cap::ListSections, Cap::ListViewport, Cap::ListScrollAlign, Cap::ListReorder, Cap::ListItem,
       Cap::Tree, Cap::TreeMove, Cap::NavSplit, Cap::NavReorder},
      S::Native);
  set({Cap::ListSwipeActions}, S::Emulated);
  // Scroll views report offsets and phases natively; snapping runs on the frame clock and
  // zoom scales the document's children (GTK 4.8 has neither).
  set({Cap::ScrollPhases}, S::Native);
  set({Cap::ScrollSnap, Cap::ScrollZoom}, S::Emulated);
  // Drags between views and with other applications, several items, files by reference;
  // deferred receipt, file promises and moves have no counterpart here.
  set({Cap::DragDrop, Cap::DragExternalImport, Cap::DragExternalExport, Cap::DragMultipleItems,
       Cap::DragFileReferences},
      S::Native);
  return t;
}

struct PopoverData {
  qiv_spec::NodeId node;
  bool silent = false;  // closed by the engine: no PopoverDismissed
};

void send(qiv_spec::NodeId node, qiv_spec::Event event) { emit_event(node, std::move(event)); }

}  // namespace

bool Gtk::renders_kind(std::string_view kind) {
  return qiv_spec::Builtin::from_key(kind) != qiv_spec::Builtin::kNotBuiltin || kind == qiv_spec::kinds::document_tabs;
}

const qiv_spec::CapTable& Gtk::capabilities() const {
  static const qiv_spec::CapTable on_x11 = make_caps(true), elsewhere = make_caps(false);
  const qiv_spec::CapTable& base = x11::is_x11_display() ? on_x11 : elsewhere;
  // What the session offers now: a bus for the launcher entry, our desktop entry for the
  // launcher's actions.
  bool bus = state_->app && g_application_get_dbus_connection(G_APPLICATION(state_->app));
  Gtk& self = const_cast<Gtk&>(*this);
  bool hosts = status_hosts_present(self);
  if (!bus && !state_->entry_marked && !hosts) return base;
  state_->caps = base;
  using qiv_spec::Cap;
  if (hosts) state_->caps.set(qiv_spec::ordinal(Cap::StatusItem), qiv_spec::Support::Native);
  if (bus) {
    state_->caps.set(qiv_spec::ordinal(Cap::AppBadgeCount), qiv_spec::Support::Native);
    state_->caps.set(qiv_spec::ordinal(Cap::AppProgress), qiv_spec::Support::Native);
  }
  if (state_->entry_marked) state_->caps.set(qiv_spec::ordinal(Cap::DynamicShortcuts), qiv_spec::Support::Native);
  return state_->caps;
}

void Gtk::set_keep_running(bool keep) {
  check_main();
  keep_running_ = keep;
  if (!state_->app || !state_->running) return;
  if (keep && !state_->held) {
    g_application_hold(G_APPLICATION(state_->app));
    state_->held = true;
  } else if (!keep && state_->held) {
    g_application_release(G_APPLICATION(state_->app));
    state_->held = false;
  }
}

// ---- popovers

bool Gtk::open_popover(Handle& anchor, Handle& content, qiv_spec::NodeId node, double width, double height) {
  check_main();
  if (!gtk_widget_get_root(anchor.get())) return false;
  close_popover(content);
  GtkWidget* popover = gtk_popover_new();
  auto* data = new PopoverData{node};
  g_object_set_data_full(G_OBJECT(popover), "qiv-popover", data, [](gpointer p) { delete static_cast<PopoverData*>(p); });
  gtk_widget_set_size_request(content.get(), static_cast<int>(width), static_cast<int>(height));
  gtk_popover_set_child(GTK_POPOVER(popover), content.get());
  gtk_widget_set_parent(popover, anchor.get());
  g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer) {
                     qiv_process::guard([&] {
                       auto* d = static_cast<PopoverData*>(g_object_get_data(G_OBJECT(p), "qiv-popover"));
                       if (d && !d->silent) {
                         d->silent = true;
                         send(d->node, qiv_spec::ev::PopoverDismissed{});
                       }
                     });
                   }),
                   nullptr);
  state_->popovers[content.get()] = {popover, node};
  gtk_popover_popup(GTK_POPOVER(popover));
  return true;
}

void Gtk::resize_popover(Handle& content, qiv_geometry::Size size) {
  check_main();
  if (state_->popovers.contains(content.get()))
    gtk_widget_set_size_request(content.get(), static_cast<int>(size.width), static_cast<int>(size.height));
}

void Gtk::close_popover(Handle& content) {
  check_main();
  auto it = state_->popovers.find(content.get());
  if (it == state_->popovers.end()) return;
  GtkWidget* popover = it->second.first;
  state_->popovers.erase(it);
  if (auto* d = static_cast<PopoverData*>(g_object_get_data(G_OBJECT(popover), "qiv-popover"))) d->silent = true;
  gtk_popover_popdown(GTK_POPOVER(popover));
  gtk_popover_set_child(GTK_POPOVER(popover), nullptr);
  gtk_widget_unparent(popover);
}

void Gtk::set_presented(Handle& view, bool presented) {
  check_main();
  gtk_widget_set_visible(view.get(), presented);
  if (ViewState* vs = state_of(view.get())) reapply_accessible(*vs);
}

void Gtk::show_toast(Handle& anchor, std::string_view text) {
  check_main();
  GtkRoot* root = gtk_widget_get_root(anchor.get());
  GtkWidget* content = root && GTK_IS_WINDOW(root) ? gtk_window_get_child(GTK_WINDOW(root)) : nullptr;
  // Under the window's toolbar row, when it has one.
  if (content && g_object_get_data(G_OBJECT(content), "qiv-window-box")) content = gtk_widget_get_last_child(content);
  if (!content || !is_frame(content)) return;
  toast_show(content, text);
  // Seen, and heard: the toast's text is announced.
  announce(text, false);
}

void Gtk::share(const qiv_spec::ShareRequest&, qiv_spec::NodeId) {
  check_main();
  qiv_process::log::debug("qiv_toolkit_gtk", "sharing has no GTK counterpart");
}

}  // namespace qiv_toolkit_gtk
