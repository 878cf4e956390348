// The capability table, popovers, presentations (alerts through GtkMessageDialog, file panels
// through GtkFileChooserNative), toasts, keep-running, and what has no GTK counterpart
// (toolbars, announcements, sharing: recorded, reported Unsupported).
#include "internal.hpp"
#include "qiv_spec/kinds.hpp"
#include "x11.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_process/log.hpp"

namespace qiv_toolkit_gtk {
namespace {

qiv_spec::CapTable make_caps(bool x11) {
  using qiv_spec::Cap;
  using S = qiv_spec::Support;
  // What is not named here is Unsupported: nothing happens, or only engine-side state is kept
  // (lists, navigation, toolbars, drag and drop, dock and status items, covers, ...).
  auto t = qiv_spec::CapTable::uniform(qiv_spec::kCapCount, S::Unsupported);
  auto set = [&](std::initializer_list<Cap> caps, S s) {
    for (Cap c : caps) t.set(qiv_spec::ordinal(c), s);
  };
  set({Cap::BaselineAlignment, Cap::TextRuns, Cap::TextLinks, Cap::Snapshot, Cap::Appearance, Cap::AppMenu,
       Cap::Dialogs, Cap::FileDialogs, Cap::FolderDialog, Cap::TextEditable, Cap::TextSelectable, Cap::MultiWindow,
       Cap::Cursor, Cap::FontList, Cap::ReduceMotion, Cap::ImageDecode, Cap::ImageEncode, Cap::ImageProperties,
       Cap::WindowStates, Cap::WindowFullscreen, Cap::FramelessWindow, Cap::DragRegion,
       Cap::Monitors, Cap::ScrollOffset, Cap::Focusable, Cap::HitSlop, Cap::EditBridge, Cap::UndoBridge,
       Cap::Animation},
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
  return x11::is_x11_display() ? on_x11 : elsewhere;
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

// ---- presentations

void Gtk::present(qiv_spec::NodeId node, std::uint64_t id, const qiv_spec::PresentSpec& spec) {
  check_main();
  GtkWindow* parent = primary_window() ? GTK_WINDOW(primary_window()) : nullptr;
  struct Pending {
    Gtk* gtk;
    qiv_spec::NodeId node;
    std::uint64_t id;
    GtkWidget* entry = nullptr;
  };
  auto finish = [](Pending* p, qiv_spec::PresentResult result) {
    GtkAccess::state(*p->gtk).dialogs.erase(p->id);
    p->gtk->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Presented{p->id, std::move(result)});
  };
  if (const auto* alert = std::get_if<qiv_spec::PresentSpec::Alert>(&spec.value);
      alert || std::holds_alternative<qiv_spec::PresentSpec::Prompt>(spec.value)) {
    const auto* prompt = std::get_if<qiv_spec::PresentSpec::Prompt>(&spec.value);
    const std::string& title = alert ? alert->title : prompt->title;
    const std::string& message = alert ? alert->message : prompt->message;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
                                               title.c_str());
    if (!message.empty())
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    auto* pending = new Pending{this, node, id};
    if (alert) {
      std::vector<std::string> buttons = alert->buttons.empty() ? std::vector<std::string>{"OK"} : alert->buttons;
      for (std::size_t i = 0; i < buttons.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<int>(i));
    } else {
      GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
      pending->entry = gtk_entry_new();
      gtk_editable_set_text(GTK_EDITABLE(pending->entry), prompt->initial.c_str());
      gtk_box_append(GTK_BOX(area), pending->entry);
      gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", 0);
      gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", 1);
    }
    g_object_set_data_full(G_OBJECT(dialog), "qiv-pending", pending, [](gpointer p) { delete static_cast<Pending*>(p); });
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer) {
                       qiv_process::guard([&] {
                         auto* p = static_cast<Pending*>(g_object_get_data(G_OBJECT(d), "qiv-pending"));
                         qiv_spec::PresentResult result;
                         if (p->entry) {
                           if (response == 1) result.value = qiv_spec::PresentResult::Text{gtk_editable_get_text(GTK_EDITABLE(p->entry))};
                         } else if (response >= 0) {
                           result.value = qiv_spec::PresentResult::Button{static_cast<std::uint32_t>(response)};
                         }
                         Gtk* gtk = p->gtk;
                         std::uint64_t id = p->id;
                         GtkAccess::state(*gtk).dialogs.erase(id);
                         gtk_window_destroy(GTK_WINDOW(d));
                         gtk->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Presented{id, std::move(result)});
                       });
                     }),
                     nullptr);
    state_->dialogs[id] = dialog;
    gtk_window_present(GTK_WINDOW(dialog));
    (void)finish;
    return;
  }
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title;
  if (const auto* open = std::get_if<qiv_spec::PresentSpec::OpenPanel>(&spec.value)) {
    title = open->title;
  } else if (const auto* folder = std::get_if<qiv_spec::PresentSpec::FolderPanel>(&spec.value)) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    title = folder->title;
  } else {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
  }
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
  if (const auto* open = std::get_if<qiv_spec::PresentSpec::OpenPanel>(&spec.value)) {
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), open->multiple);
    if (!open->extensions.empty()) {
      GtkFileFilter* filter = gtk_file_filter_new();
      for (const auto& ext : open->extensions) gtk_file_filter_add_suffix(filter, ext.c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
      g_object_unref(filter);
    }
  }
  if (const auto* save = std::get_if<qiv_spec::PresentSpec::SavePanel>(&spec.value))
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), save->suggested_name.c_str());
  auto* pending = new Pending{this, node, id};
  g_object_set_data_full(G_OBJECT(chooser), "qiv-pending", pending, [](gpointer p) { delete static_cast<Pending*>(p); });
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer) {
                     qiv_process::guard([&] {
                       auto* p = static_cast<Pending*>(g_object_get_data(G_OBJECT(d), "qiv-pending"));
                       qiv_spec::PresentResult result;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         qiv_spec::PresentResult::Paths paths;
                         GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(d));
                         for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
                           auto* file = G_FILE(g_list_model_get_item(files, i));
                           if (char* path = g_file_get_path(file)) {
                             paths.paths.emplace_back(path);
                             g_free(path);
                           }
                           g_object_unref(file);
                         }
                         g_object_unref(files);
                         result.value = std::move(paths);
                       }
                       Gtk* gtk = p->gtk;
                       std::uint64_t id = p->id;
                       GtkAccess::state(*gtk).dialogs.erase(id);
                       gtk->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Presented{id, std::move(result)});
                       g_object_unref(d);
                     });
                   }),
                   nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void Gtk::dismiss(qiv_spec::NodeId, std::uint64_t id) {
  check_main();
  auto it = state_->dialogs.find(id);
  if (it == state_->dialogs.end()) return;
  GtkWidget* dialog = it->second;
  if (GTK_IS_DIALOG(dialog)) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
}

void Gtk::set_presented(Handle& view, bool presented) {
  check_main();
  gtk_widget_set_visible(view.get(), presented);
  if (ViewState* vs = state_of(view.get())) reapply_accessible(*vs);
}

void Gtk::show_toast(Handle& anchor, std::string_view text) {
  check_main();
  if (!gtk_widget_get_root(anchor.get())) return;
  GtkWidget* popover = gtk_popover_new();
  gtk_popover_set_autohide(GTK_POPOVER(popover), FALSE);
  gtk_popover_set_child(GTK_POPOVER(popover), gtk_label_new(std::string(text).c_str()));
  gtk_widget_set_parent(popover, anchor.get());
  gtk_popover_popup(GTK_POPOVER(popover));
  g_object_ref(popover);
  g_timeout_add_once(2500, [](gpointer p) {
    GtkWidget* w = GTK_WIDGET(p);
    if (gtk_widget_get_parent(w)) gtk_widget_unparent(w);
    g_object_unref(w);
  }, popover);
  // Seen, and heard: the toast's text is announced.
  announce(text, false);
}

void Gtk::share(const qiv_spec::ShareRequest&, qiv_spec::NodeId) {
  check_main();
  qiv_process::log::debug("qiv_toolkit_gtk", "sharing has no GTK counterpart");
}

void Gtk::update_toolbar(Handle&, const qiv_spec::ToolbarPatch&) { check_main(); }

bool Gtk::edit_toolbar(Handle& root, const std::vector<qiv_spec::ToolbarOp>& ops) {
  check_main();
  // No native toolbar: the edits are kept for automation, and the caller learns none exists.
  ViewState* vs = state_of(root.get());
  if (!vs || !vs->window_root) return false;
  auto& kept = state_->toolbar_ops[vs->window_of.raw()];
  kept.insert(kept.end(), ops.begin(), ops.end());
  return false;
}

}  // namespace qiv_toolkit_gtk
